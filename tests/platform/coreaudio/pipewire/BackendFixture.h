/*
 * Gives a test its own audio session and installs a PipeWire backend on it in SetUp; TearDown
 * undoes this before the session member is destroyed.
 */
#pragma once

#include "BackendTestSupport.h"

#include "platform/coreaudio/pipewire/PipeWireBackend.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace testsupport {

// A private audio server with the PipeWire backend installed for the test's lifetime.
template <typename Base = ::testing::Test> class BackendFixture : public Base {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_session.isRunning());
        m_backend = std::make_shared<platform::coreaudio::pipewire::PipeWireBackend>();
        m_installed.emplace(m_backend);
    }
    void TearDown() override
    {
        // Uninstalled before the fixture lets go of the backend, so calls stop reaching it first.
        m_installed.reset();
        m_backend.reset();
    }

    const platform::coreaudio::pipewire::Graph& graph() { return m_backend->connection().graph(); }

    AudioSession m_session;
    std::shared_ptr<platform::coreaudio::pipewire::PipeWireBackend> m_backend;
    std::optional<platform::coreaudio::ScopedBackend> m_installed;
};

} // namespace testsupport
