#pragma once

#include "integration/AudioSession.h"

#include "Model/Mixer.h"
#include "platform/coreaudio/pipewire/PipeWireBackend.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/workspace/Workspace.h"
#include "support/NullBridge.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace testsupport {

// A started Mixer on the real PipeWire backend of a private audio session, its settings in the
// session's state folder, without a bridge. The moving icon is off (nothing watches it), so a tap
// can stand at 100 %.
class SessionMixerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_session.isRunning());
        m_backend = std::make_shared<platform::coreaudio::pipewire::PipeWireBackend>();
        m_installedBackend.emplace(m_backend);
        m_defaults = std::make_unique<platform::defaults::UserDefaults>("com.dorrin.varnick", m_session.stateDir());
        m_mixer = std::make_unique<Mixer>(*m_defaults, std::make_unique<NullBridge>(), MixerServices {});
        m_mixer->setLiveIcon(false);
        m_mixer->start();
    }
    void TearDown() override
    {
        m_mixer.reset();
        m_installedBackend.reset();
        m_backend.reset();
    }

    std::string bundleIDOf(qint64 pid) const
    {
        const auto app = platform::workspace::shared().runningApplication(static_cast<pid_t>(pid));
        return app && app->bundleIdentifier ? *app->bundleIdentifier : "";
    }

    AudioSession m_session;
    std::shared_ptr<platform::coreaudio::pipewire::PipeWireBackend> m_backend;
    std::optional<platform::coreaudio::ScopedBackend> m_installedBackend;
    std::unique_ptr<platform::defaults::UserDefaults> m_defaults;
    std::unique_ptr<Mixer> m_mixer;
};

} // namespace testsupport
