/*
 * Checks how the audio-capture permission is read and requested, with one scripted framework in
 * place of the system's. A global test environment installs an opener that records each path it is
 * asked for and hands back that same fake, and the fixture returns the fake to a granted state
 * before each of its tests. A test then scripts an answer, calls the status or request function
 * and compares what comes back, including whether the answer is delivered on the main queue.
 */
#include "Audio/AudioPermission.h"

#include "platform/dispatch/MainQueue.h"
#include "support/FakeFramework.h"
#include "support/InstallForAllTests.h"

#include "support/EventLoop.h"
#include <QCoreApplication>

#include <gtest/gtest.h>

namespace tcc = platform::tcc;

namespace {

// The engine opens the framework once, so one scripted framework serves every test; each test
// scripts it afresh.
struct Opened {
    std::shared_ptr<tcc::FakeFramework> framework = std::make_shared<tcc::FakeFramework>();
    std::vector<std::string> paths;
};

// A function-local static is built on first use, so it exists in time whether the opener or the
// fixture asks for it first.
Opened& opened()
{
    static Opened instance;
    return instance;
}

// The pointer is there so that registration runs as a static initialiser, ahead of the test run;
// GoogleTest owns the environment and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(
    new testsupport::InstallForAllTests<tcc::ScopedOpener>([](std::string_view path) {
        opened().paths.emplace_back(path);
        return std::shared_ptr<const tcc::Framework>(opened().framework);
    }));

class AudioPermissionTest : public ::testing::Test {
protected:
    // The fake outlives each test, so a symbol removed by one test would still be missing in the
    // next without this.
    void SetUp() override
    {
        m_framework.restoreSymbols();
        m_framework.setPreflightResult(0);
    }

    tcc::FakeFramework& m_framework = *opened().framework;
};

TEST_F(AudioPermissionTest, MapsThePreflightAnswer)
{
    // Only 0 and 1 have a meaning of their own. The negative and the large value must land on
    // unknown, so that an unexpected answer does not read as a grant.
    const std::pair<int, AudioPermission::Status> cases[] = {
        { 0, AudioPermission::Status::granted },
        { 1, AudioPermission::Status::denied },
        { 2, AudioPermission::Status::unknown },
        { -1, AudioPermission::Status::unknown },
        { 7, AudioPermission::Status::unknown },
    };
    for (const auto& [answer, status] : cases) {
        m_framework.setPreflightResult(answer);
        EXPECT_EQ(AudioPermission::status(), status) << answer;
    }
}

TEST_F(AudioPermissionTest, AsksTheAudioCaptureServiceAtTheFrameworksPathEveryTime)
{
    // Two answers within one test show that the status is asked for anew: 1 gives denied, then 0
    // gives granted.
    m_framework.setPreflightResult(1);
    EXPECT_EQ(AudioPermission::status(), AudioPermission::Status::denied);
    m_framework.setPreflightResult(0);
    EXPECT_EQ(AudioPermission::status(), AudioPermission::Status::granted);

    // The paths are gathered for the whole program and not cleared between tests, so a second
    // opening anywhere before this point would add a second entry.
    EXPECT_EQ(opened().paths,
        (std::vector<std::string> { "/System/Library/PrivateFrameworks/TCC.framework/Versions/A/TCC" }));
    const auto services = m_framework.services();
    // The loop below would also pass on an empty list.
    ASSERT_FALSE(services.empty());
    for (const auto& service : services)
        EXPECT_EQ(service, "kTCCServiceAudioCapture");
    EXPECT_TRUE(m_framework.optionsWereAlwaysNull());
}

TEST_F(AudioPermissionTest, AMissingPreflightIsUnknown)
{
    m_framework.removeSymbol("TCCAccessPreflight");
    EXPECT_EQ(AudioPermission::status(), AudioPermission::Status::unknown);
}

TEST_F(AudioPermissionTest, TheRequestsAnswerArrivesOnTheMainQueue)
{
    for (bool answer : { true, false }) {
        m_framework.setRequestAnswer(answer);
        std::optional<bool> received;
        bool onMain = false;
        AudioPermission::request([&](bool granted) {
            received = granted;
            onMain = platform::dispatch::MainQueue::isCurrent();
        });
        // The request must return before it answers, so nothing has arrived yet.
        EXPECT_FALSE(received) << "answered before the framework did";
        // the answer comes from another thread: wait for it in the event loop, not in a busy loop that can
        // run out before the answer is sent
        EXPECT_TRUE(testsupport::spinUntil([&] { return received.has_value(); }));
        EXPECT_EQ(received, answer);
        EXPECT_TRUE(onMain);
    }
}

TEST_F(AudioPermissionTest, AMissingRequestCompletesAtOnce)
{
    // No event loop runs in this test, so the callback has to be called with false before the
    // request returns; an answer posted for later would leave the optional empty.
    m_framework.removeSymbol("TCCAccessRequest");
    std::optional<bool> received;
    AudioPermission::request([&](bool granted) { received = granted; });
    EXPECT_EQ(received, false);
}

TEST(AudioPermissionNames, AreTheCaseNames)
{
    EXPECT_EQ(AudioPermission::name(AudioPermission::Status::granted), "granted");
    EXPECT_EQ(AudioPermission::name(AudioPermission::Status::denied), "denied");
    EXPECT_EQ(AudioPermission::name(AudioPermission::Status::unknown), "unknown");
}

} // namespace
