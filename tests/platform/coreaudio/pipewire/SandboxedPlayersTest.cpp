// Players in pid namespaces of their own, as sandboxed applications run: each is listed under its host pid
// and its application, and a tap on it works, whether it speaks PipeWire or the pulse protocol.
#include "BackendFixture.h"

#include "Audio/ProcessTap.h"
#include "platform/coreaudio/pipewire/PipeWireBackend.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>

namespace testsupport {

void PrintTo(TonePlayer::Tool tool, std::ostream* out)
{
    *out << (tool == TonePlayer::Tool::PwPlay ? "pw-play" : "paplay");
}

} // namespace testsupport

namespace {

using namespace std::chrono_literals;
using namespace testsupport;
using platform::coreaudio::pipewire::Graph;
using platform::coreaudio::pipewire::PipeWireBackend;
namespace ca = platform::coreaudio;

// A pid namespace of its own as a sandbox makes one, with the user mapped to itself: the pulse protocol
// passes the user's credentials, which an unmapped user cannot. The player dies with unshare.
const QStringList kSandbox { "unshare", "--user", "--map-current-user", "--pid", "--fork", "--mount-proc",
    "--kill-child" };

std::optional<pid_t> innermostPid(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("NSpid:"))
            return std::stoi(line.substr(line.find_last_of(" \t") + 1));
    }
    return std::nullopt;
}

class SandboxedPlayersTest : public BackendFixture<::testing::TestWithParam<TonePlayer::Tool>> { };

TEST_P(SandboxedPlayersTest, ListedUnderItsHostPidAndApplicationAndTappable)
{
    TonePlayer player(GetParam(), m_session.stateDir(), 440, kSandbox);
    std::optional<pid_t> hostPid;
    ASSERT_TRUE(eventually([&] {
        const auto child = childOf(player.pid()); // the player, seen from here
        hostPid = child ? std::optional<pid_t>(static_cast<pid_t>(*child)) : std::nullopt;
        return hostPid.has_value();
    }));
    ASSERT_NE(innermostPid(*hostPid), *hostPid) << "the player is not in a pid namespace of its own";

    ASSERT_TRUE(eventually([&] {
        const auto listed = processOf(*hostPid);
        return listed && listed->isRunningOutput && linkedToSpeakers(graph(), *hostPid);
    }));
    const auto process = *processOf(*hostPid);
    // Nothing is listed under the pid it has inside its namespace.
    EXPECT_FALSE(processOf(*innermostPid(*hostPid)).has_value());

    const auto apps = AudioProcesses::groupByApp(AudioProcesses::list());
    const auto app = std::find_if(apps.begin(), apps.end(), [&](const AudioApp& a) { return a.pid == *hostPid; });
    ASSERT_NE(app, apps.end());
    const auto executable
        = std::filesystem::read_symlink("/proc/" + std::to_string(*hostPid) + "/exe").filename().string();
    EXPECT_EQ(app->bundleID, executable);
    EXPECT_EQ(app->processes, std::vector<AudioObjectID> { process.objectID });

    runEventLoop(200ms);
    const auto untapped = measureSpeakerLevel(m_session.stateDir(), 700ms);
    ASSERT_TRUE(untapped.has_value());
    ASSERT_NEAR(*untapped, kToneRms, kToneRms * 0.01);
    ProcessTap tap({ process.objectID }, *defaultOutputUID(), 0.5f);
    ASSERT_TRUE(eventually([&] { return linkedToTap(graph(), *hostPid) && tap.shared().inPeak.load() > 0; }));
    runEventLoop(200ms);
    const auto half = measureSpeakerLevel(m_session.stateDir(), 700ms);
    ASSERT_TRUE(half.has_value());
    EXPECT_NEAR(*half, *untapped * 0.5, *untapped * 0.005);
}

INSTANTIATE_TEST_SUITE_P(Players, SandboxedPlayersTest,
    ::testing::Values(TonePlayer::Tool::PwPlay, TonePlayer::Tool::Paplay),
    [](const auto& test) { return std::string(test.param == TonePlayer::Tool::PwPlay ? "PwPlay" : "Paplay"); });

} // namespace
