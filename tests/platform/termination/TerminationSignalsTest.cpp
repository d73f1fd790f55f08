/*
 * Raises real signals and checks how they reach the program. While a watcher lives, a signal comes
 * out as a Qt signal once the event loop runs, and its destruction brings back the default action.
 * The startup mode, which ends the process at once, is tried in forked children so that the test
 * program survives.
 */
#include "platform/termination/TerminationSignals.h"

#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using platform::termination::TerminationSignals;

// A null new action makes sigaction only report the current one, so looking changes nothing.
void (*currentHandler(int signalNumber))(int)
{
    struct sigaction action { };
    sigaction(signalNumber, nullptr, &action);
    return action.sa_handler;
}

class TerminationSignalsTest : public ::testing::TestWithParam<int> { };

TEST_P(TerminationSignalsTest, ArrivesOnTheEventLoopAndTheProcessLivesOn)
{
    std::vector<int> received;
    {
        TerminationSignals watcher;
        ASSERT_TRUE(watcher.isWatching());
        QObject::connect(&watcher, &TerminationSignals::received, [&](int number) { received.push_back(number); });

        ASSERT_EQ(std::raise(GetParam()), 0);
        // the handler only writes to the pipe: nothing is delivered before the loop runs
        EXPECT_TRUE(received.empty());
        ASSERT_TRUE(testsupport::spinUntil([&] { return !received.empty(); }, std::chrono::seconds(2)));
        EXPECT_EQ(received, std::vector { GetParam() });
    }
    // gone: the signal's default action is back
    EXPECT_EQ(currentHandler(GetParam()), SIG_DFL);
}

// The wait status of a child process that runs the body and then exits with status 3.
template <class Body> int statusOfChild(Body body)
{
    // Status 3 means that the body returned, so a caller can tell it from an exit made by a signal
    // handler (0) and from death by the signal itself. The child leaves through _exit, which skips
    // the exit handlers and the stdio buffers it inherited from the test program.
    const pid_t child = fork();
    if (child == 0) {
        body();
        _exit(3);
    }
    int status = -1;
    waitpid(child, &status, 0);
    return status;
}

TEST_P(TerminationSignalsTest, WhileStartingARequestEndsTheProcessNormallyUntilDeliveryStarts)
{
    const int signalNumber = GetParam();
    const int starting = statusOfChild([&] {
        platform::termination::endAtOnceOnRequest();
        std::raise(signalNumber);
    });
    ASSERT_TRUE(WIFEXITED(starting)) << "ended by the signal itself";
    EXPECT_EQ(WEXITSTATUS(starting), 0);

    const int started = statusOfChild([&] {
        platform::termination::endAtOnceOnRequest();
        TerminationSignals watcher;
        // From here on the signal is only queued for an event loop, which this child never runs,
        // so the body returns and the status is 3.
        watcher.startDelivering();
        std::raise(signalNumber);
    });
    ASSERT_TRUE(WIFEXITED(started));
    EXPECT_EQ(WEXITSTATUS(started), 3) << "the process lives on to end through its quit";
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignalsTest, ::testing::Values(SIGTERM, SIGINT));

TEST(TerminationSignals, ABurstIsDeliveredWhole)
{
    TerminationSignals watcher;
    int received = 0;
    QObject::connect(&watcher, &TerminationSignals::received, [&](int) { ++received; });
    // Each raise returns only after its handler has run, so the three signals cannot merge into
    // one pending signal and three deliveries are due.
    for (int i = 0; i < 3; ++i)
        std::raise(SIGTERM);
    EXPECT_TRUE(testsupport::spinUntil([&] { return received == 3; }, std::chrono::seconds(2)));
}

} // namespace
