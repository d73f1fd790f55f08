// The main thread keeps running whatever the audio server does: a tap made while the server is
// stopped, or while its session manager is gone, costs the caller no wait, and a tap made while the
// server was stopped takes effect once it runs again.
#include "BackendFixture.h"
#include "ServerFaults.h"

#include "Audio/ProcessTap.h"
#include "platform/coreaudio/pipewire/PipeWireBackend.h"

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <memory>

namespace {

using namespace std::chrono_literals;
using namespace testsupport;
using platform::coreaudio::pipewire::PipeWireBackend;
namespace ca = platform::coreaudio;

class ServerFaultTest : public BackendFixture<> {
protected:
    void SetUp() override
    {
        BackendFixture::SetUp();
        if (HasFatalFailure())
            return;
        m_player = std::make_unique<TonePlayer>(TonePlayer::Tool::PwPlay, m_session.stateDir());
        ASSERT_TRUE(eventually(
            [&] { return processOf(m_player->pid()).has_value() && linkedToSpeakers(graph(), m_player->pid()); }));
    }
    void TearDown() override
    {
        m_player.reset();
        BackendFixture::TearDown();
    }

    std::unique_ptr<TonePlayer> m_player;
};

TEST_F(ServerFaultTest, ATapMadeWhileTheServerIsStoppedCostsNoWaitAndWorksOnceItRuns)
{
    const auto server = m_session.daemonPid("pipewire");
    ASSERT_TRUE(server.has_value());
    const auto process = processOf(m_player->pid())->objectID;
    const auto output = *defaultOutputUID();

    std::unique_ptr<ProcessTap> tap;
    const auto stall = longestStall([&] {
        ::kill(static_cast<pid_t>(*server), SIGSTOP);
        // Made and dropped once, then made again: none of it may wait for the stopped server.
        tap = std::make_unique<ProcessTap>(std::vector<AudioObjectID> { process }, output, 0.5f);
        runEventLoop(300ms);
        tap.reset();
        tap = std::make_unique<ProcessTap>(std::vector<AudioObjectID> { process }, output, 0.5f);
        runEventLoop(700ms);
        ::kill(static_cast<pid_t>(*server), SIGCONT);
    });
    std::cout << "[ figure ] longest stall " << stall.count() << " ms\n";
    EXPECT_LT(stall, 500ms);
    EXPECT_TRUE(eventually([&] { return linkedToTap(graph(), m_player->pid()) && tap->shared().inPeak.load() > 0; }));
    runEventLoop(200ms);
    const auto level = measureSpeakerLevel(m_session.stateDir(), 700ms);
    ASSERT_TRUE(level.has_value());
    EXPECT_NEAR(*level, kToneRms * 0.5, kToneRms * 0.01);
}

// Without a session manager nothing links streams, so a tap made then has nothing to carry yet; making
// and dropping it must still cost the main thread no wait. (A restarted WirePlumber 0.4 leaves the
// streams it finds unlinked; the full restart of the audio daemons is another test's.)
TEST_F(ServerFaultTest, TapsMadeWithoutASessionManagerCostNoWait)
{
    const auto manager = m_session.daemonPid("wireplumber");
    ASSERT_TRUE(manager.has_value());
    const auto process = processOf(m_player->pid())->objectID;
    const auto output = *defaultOutputUID();

    const auto stall = longestStall([&] {
        ::kill(static_cast<pid_t>(*manager), SIGKILL);
        runEventLoop(300ms);
        for (int i = 0; i < 3; ++i) {
            auto tap = std::make_unique<ProcessTap>(std::vector<AudioObjectID> { process }, output, 0.5f);
            runEventLoop(300ms);
        }
    });
    std::cout << "[ figure ] longest stall " << stall.count() << " ms\n";
    EXPECT_LT(stall, 500ms);
}

} // namespace
