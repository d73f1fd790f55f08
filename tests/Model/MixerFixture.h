#pragma once

#include "Model/Mixer.h"
#include "Model/MixerTestPeer.h"
#include "platform/applescript/AppleScript.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/Clock.h"
#include "platform/responsibility/Responsibility.h"
#include "support/FakeBackend.h"
#include "support/FakeFramework.h"
#include "support/FakeWorkspace.h"
#include "support/ManualClock.h"
#include "support/RecordingBridge.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace modeltest {

// Bundle identifiers of the applications the tests play.
inline constexpr const char* kBrave = "com.brave.Browser";
inline constexpr const char* kChrome = "com.google.Chrome";
inline constexpr const char* kMail = "com.apple.mail";
inline constexpr const char* kMusic = "com.spotify.client";
inline constexpr const char* kSafari = "com.apple.Safari";
inline constexpr const char* kSlack = "com.tinyspeck.slackmacgap";
inline constexpr const char* kVlc = "org.videolan.vlc";
inline constexpr const char* kZoom = "us.zoom.xos";

// What the Mixer told the program-wide services.
struct ServiceLog {
    std::vector<std::pair<std::string, MixerServices::Parameters>> events;
    std::vector<std::pair<std::string, MixerServices::Parameters>> errors;
    int reportingApplied = 0;
    std::vector<bool> updatesEnabled;
    int updateChecks = 0;
};

// Browsers whose window scripts answer with scripted output; a browser without output fails. Made
// unavailable, it stands for a system where no browser can be scripted.
class ScriptedBrowsers final : public platform::applescript::Backend {
public:
    void setOutput(const std::string& bundleID, const std::string& output);
    void setAvailable(bool available);
    int scriptsRun() const;
    bool available() const override;
    std::unique_ptr<platform::applescript::Script> create(const std::string& source) override;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_outputs;
    bool m_available = true;
    int m_runs = 0;
};

// The permission framework every Mixer test reads, opened once per process by the audio engine.
platform::tcc::FakeFramework& permissionFramework();

// A Mixer over a fake audio system, a fake desktop, a fake bridge, a hand-driven clock and a
// settings domain of its own. Applications are scripted as processes with process objects.
class MixerFixture : public ::testing::Test {
protected:
    static constexpr platform::coreaudio::AudioObjectID kSpeakers = 50;

    MixerFixture();
    ~MixerFixture() override;

    // Created on first use, so that a test can store settings first.
    Mixer& mixer();
    MixerTestPeer peer() { return MixerTestPeer(mixer()); }
    // start(), with the tick left to the test.
    void start();
    // Drops the Mixer; the next use creates one over the same settings, as the next launch does.
    void relaunch();
    platform::defaults::UserDefaults& defaults() { return *m_defaults; }

    // A regular application with one process object per id, all playing or all silent.
    void addApp(pid_t pid, const std::string& bundleID, const std::string& name,
        std::vector<platform::coreaudio::AudioObjectID> objects, bool playing = true, bool mic = false);
    // A running application of the desktop without audio processes.
    void addIdleApp(pid_t pid, const std::string& bundleID, const std::string& name);
    void addProcess(pid_t pid, platform::coreaudio::AudioObjectID object, bool playing = true);
    void setPlaying(platform::coreaudio::AudioObjectID object, bool playing);
    void setMic(platform::coreaudio::AudioObjectID object, bool mic);
    // Takes the application's process objects out of the audio system and it off the desktop.
    void removeApp(pid_t pid);

    // Advances the clock by one tick and runs the tick, `count` times.
    void tick(int count = 1);
    // Ticks until the tick count is a multiple of 5 (the next scan) and one more tick has passed
    // when the count already is one.
    void tickToNextScan();
    // Runs the main queue's pending work until the condition holds (bounded).
    bool runUntil(const std::function<bool()>& condition);
    // The Mixer's row with the id, or nullptr.
    const MixerRow* row(const std::string& id) const;

    testsupport::TempDir m_dir;
    std::unique_ptr<platform::defaults::UserDefaults> m_defaults;
    std::shared_ptr<platform::coreaudio::FakeBackend> m_backend;
    const platform::coreaudio::ScopedBackend m_installedBackend;
    std::shared_ptr<platform::workspace::FakeWorkspace> m_workspace;
    const platform::workspace::ScopedWorkspace m_installedWorkspace;
    std::shared_ptr<ScriptedBrowsers> m_browsers;
    const platform::applescript::ScopedBackend m_installedBrowsers;
    const platform::responsibility::ScopedFunction m_installedResponsibility;
    platform::dispatch::ManualClock m_clock;
    std::shared_ptr<ServiceLog> m_services = std::make_shared<ServiceLog>();
    RecordingBridge* m_bridge = nullptr;
    std::unique_ptr<Mixer> m_mixer;

private:
    struct Process {
        platform::coreaudio::AudioObjectID object = 0;
        pid_t pid = 0;
    };
    void publishProcessList();

    std::vector<Process> m_processes;
};

BrowserTab makeTab(std::int64_t id, const std::string& browser, bool audible = true, bool mic = false,
    std::int64_t window = 1, const std::string& title = "tab");

} // namespace modeltest
