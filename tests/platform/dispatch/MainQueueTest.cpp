/*
 * Checks that work given to the main queue, and the ticks of a repeating timer, run on the main
 * thread by way of its event loop. The test bodies occupy that same thread, so they wait with
 * spinUntil, which keeps events flowing; a plain blocking wait would starve the work it waits for.
 */
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RepeatingTimer.h"
#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>

namespace {

using namespace std::chrono_literals;
namespace MainQueue = platform::dispatch::MainQueue;
using platform::dispatch::Queue;
using platform::dispatch::RepeatingTimer;
using testsupport::spinUntil;

TEST(MainQueue, AsyncFromAnotherThreadRunsOnTheMainThreadInOrder)
{
    ASSERT_TRUE(MainQueue::isCurrent());
    Queue worker("varnick.test");
    std::vector<int> order;
    bool allOnMain = true;
    worker.async([&] {
        EXPECT_FALSE(MainQueue::isCurrent());
        for (int i = 0; i < 10; ++i)
            MainQueue::async([&, i] {
                allOnMain = allOnMain && MainQueue::isCurrent();
                order.push_back(i);
            });
    });
    ASSERT_TRUE(spinUntil([&] { return order.size() == 10; }));
    EXPECT_TRUE(allOnMain);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(order[static_cast<size_t>(i)], i);
}

TEST(MainQueue, SyncFromAnotherThreadWaitsForTheMainThread)
{
    Queue worker("varnick.test");
    std::atomic<bool> sawResult { false };
    int value = 0;
    worker.async([&] {
        // Holds the worker until the main thread has run the item, so value is already written
        // when the next line reads it.
        MainQueue::sync([&] { value = MainQueue::isCurrent() ? 42 : -1; });
        sawResult = (value == 42);
    });
    ASSERT_TRUE(spinUntil([&] { return sawResult.load(); }));
}

TEST(MainQueue, SyncOnTheMainThreadRunsAtOnce)
{
    bool ran = false;
    MainQueue::sync([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(MainQueue, AsyncAfterWaitsAtLeastTheDelay)
{
    QElapsedTimer elapsed;
    // Started before the item is scheduled, so the measured time cannot come out shorter than the
    // real delay.
    elapsed.start();
    qint64 firedAt = -1;
    MainQueue::asyncAfter(50ms, [&] { firedAt = elapsed.elapsed(); });
    ASSERT_TRUE(spinUntil([&] { return firedAt >= 0; }));
    EXPECT_GE(firedAt, 50);
}

TEST(RepeatingTimer, FiresOnTheMainThreadUntilInvalidated)
{
    int fired = 0;
    RepeatingTimer timer(5ms, [&] { ++fired; });
    EXPECT_FALSE(timer.isValid());
    timer.start();
    EXPECT_TRUE(timer.isValid());
    ASSERT_TRUE(spinUntil([&] { return fired >= 3; }));
    timer.invalidate();
    const int atStop = fired;
    // The predicate stays false, so the loop runs for the full 30 ms: room for about six more
    // ticks if the 5 ms timer were still live.
    spinUntil([] { return false; }, 30ms);
    EXPECT_EQ(fired, atStop);
    EXPECT_FALSE(timer.isValid());
}

} // namespace
