#pragma once

#include "platform/responsibility/Responsibility.h"
#include "support/FakeBackend.h"
#include "support/FakeWorkspace.h"

#include <gtest/gtest.h>
#include <map>

namespace testsupport {

// Each test gets a fresh scripted audio system and workspace, and responsible processes scripted
// per test: a pid maps to itself unless the map says otherwise.
class ScriptedAudioSystem : public ::testing::Test {
protected:
    std::shared_ptr<platform::coreaudio::FakeBackend> m_backend = std::make_shared<platform::coreaudio::FakeBackend>();
    std::shared_ptr<platform::workspace::FakeWorkspace> m_workspace
        = std::make_shared<platform::workspace::FakeWorkspace>();
    std::map<pid_t, pid_t> m_responsibleOf;

private:
    const platform::coreaudio::ScopedBackend m_installedBackend { m_backend };
    const platform::workspace::ScopedWorkspace m_installedWorkspace { m_workspace };
    const platform::responsibility::ScopedFunction m_installedResponsibility { [this](pid_t pid) {
        const auto it = m_responsibleOf.find(pid);
        return it == m_responsibleOf.end() ? pid : it->second;
    } };
};

} // namespace testsupport
