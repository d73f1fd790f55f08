#pragma once

#include "platform/defaults/UserDefaults.h"
#include "support/FakeBackend.h"
#include "support/FakeWorkspace.h"

#include <QTemporaryDir>

#include <memory>
#include <string>

// The fake audio system and desktop installed for a benchmark's Mixer, the settings in a folder of
// their own and a speaker as the default output.
class FakeDesktop {
public:
    FakeDesktop()
        : m_backend(std::make_shared<platform::coreaudio::FakeBackend>())
        , m_workspace(std::make_shared<platform::workspace::FakeWorkspace>())
        , m_installedBackend(m_backend)
        , m_installedWorkspace(m_workspace)
        , m_defaults("com.dorrin.varnick", m_dir.path().toStdString())
    {
        m_backend->setDefaultOutputDevice(50, "Speakers", "speakers-uid");
    }

    // Application number `index` ("App <index>", pid 1000 + index), playing.
    void addPlayingApplication(int index, const std::string& bundleID)
    {
        const pid_t pid = 1000 + index;
        m_workspace->add(platform::workspace::regularApplication(pid, bundleID, "App " + std::to_string(index)));
        m_backend->addProcess(
            { static_cast<platform::coreaudio::AudioObjectID>(10 + index), pid, bundleID, true, false });
    }

    platform::defaults::UserDefaults& defaults() { return m_defaults; }

private:
    QTemporaryDir m_dir;
    std::shared_ptr<platform::coreaudio::FakeBackend> m_backend;
    std::shared_ptr<platform::workspace::FakeWorkspace> m_workspace;
    const platform::coreaudio::ScopedBackend m_installedBackend;
    const platform::workspace::ScopedWorkspace m_installedWorkspace;
    platform::defaults::UserDefaults m_defaults;
};
