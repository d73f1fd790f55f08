/*
 * Exercises a serial queue that runs its items on one worker thread of its own: submission order,
 * delayed items, nested sync, and what happens to pending work on destruction. Results cross from
 * the worker to the test through a sync call, a promise or the queue's destructor, and the test
 * reads them only after that point.
 */
#include "platform/dispatch/Queue.h"
#include "support/Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::dispatch::Queue;

TEST(Queue, RunsItemsInSubmissionOrderOnItsOwnThread)
{
    Queue queue("varnick.test");
    std::vector<int> order;
    std::thread::id worker;
    for (int i = 0; i < 100; ++i)
        queue.async([&order, &worker, i] {
            order.push_back(i);
            worker = std::this_thread::get_id();
        });
    // An empty item behind the hundred others acts as a barrier: once it has run, so have they,
    // and order and worker can be read here without a lock.
    queue.sync([] {});

    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[static_cast<size_t>(i)], i);
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_EQ(queue.label(), "varnick.test");
}

TEST(Queue, StartsItsThreadWithTheFirstItemOnly)
{
    const std::pair<const char*, std::function<void(Queue&, Queue::Work)>> dispatches[] = {
        { "async", [](Queue& queue, Queue::Work work) { queue.async(std::move(work)); } },
        { "asyncAfter", [](Queue& queue, Queue::Work work) { queue.asyncAfter(1ms, std::move(work)); } },
        { "sync", [](Queue& queue, Queue::Work work) { queue.sync(work); } },
    };
    for (const auto& [name, dispatch] : dispatches) {
        SCOPED_TRACE(name);
        Queue queue("varnick.lazy");
        // From the second round on this also shows that the previous round's queue took its thread
        // with it when it was destroyed.
        EXPECT_EQ(testsupport::threadsNamed("varnick.lazy"), 0);
        EXPECT_FALSE(queue.isCurrent());

        std::promise<std::pair<int, bool>> ran;
        dispatch(queue, [&] { ran.set_value({ testsupport::threadsNamed("varnick.lazy"), queue.isCurrent() }); });

        // The item itself counts the threads and asks isCurrent, so the pair means one thread of
        // that name existed and the item was running on it.
        EXPECT_EQ(ran.get_future().get(), std::pair(1, true));
    }
    EXPECT_EQ(testsupport::threadsNamed("varnick.lazy"), 0);
}

TEST(Queue, SyncFromTheQueueItselfRunsAtOnce)
{
    Queue queue("varnick.test");
    bool inner = false;
    queue.sync([&] {
        EXPECT_TRUE(queue.isCurrent());
        // The worker is busy with the outer item, so queueing this one and waiting for it would
        // never end; it has to run in place.
        queue.sync([&] { inner = true; });
    });
    EXPECT_TRUE(inner);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(Queue, DelayedItemsRunInDueOrderAfterReadyOnes)
{
    Queue queue("varnick.test");
    std::mutex mutex;
    std::vector<std::string> order;
    std::promise<void> last;
    auto record = [&](std::string name) {
        std::lock_guard lock(mutex);
        order.push_back(std::move(name));
    };
    // Submitted in the reverse of the expected order, so plain submission order would give late,
    // early, now and fail.
    queue.asyncAfter(60ms, [&] {
        record("late");
        last.set_value();
    });
    queue.asyncAfter(20ms, [&] { record("early"); });
    queue.async([&] { record("now"); });

    ASSERT_EQ(last.get_future().wait_for(5s), std::future_status::ready);
    const std::vector<std::string> expected { "now", "early", "late" };
    EXPECT_EQ(order, expected);
}

TEST(Queue, DelayedItemsCanBeAddedWhileTheQueueWaitsForAnEarlierOne)
{
    Queue queue("varnick.test");
    queue.asyncAfter(10s, [] {});
    // Returns once the worker is up and has run this item, so the additions below meet a queue
    // with only the 10 s item left to wait for.
    queue.sync([] {});
    // Each addition wakes the waiting queue while the heap it waits on grows and reorders.
    for (int i = 0; i < 200; ++i)
        queue.asyncAfter(9s - std::chrono::milliseconds(i), [] {});
    std::promise<void> ran;
    // Due before everything else in the heap, whose nearest item is 8.801 s away (9 s less 199
    // ms). It meets the 5 s limit only if the worker shortens the wait it is already in.
    queue.asyncAfter(1ms, [&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(5s), std::future_status::ready);
}

TEST(Queue, DestructionRunsSubmittedWorkAndDropsUndueDelayedWork)
{
    std::atomic<int> ran { 0 };
    std::atomic<bool> delayedRan { false };
    {
        Queue queue("varnick.test");
        queue.async([&] {
            // Keeps the worker busy while the scope ends, so the second item is normally still
            // queued when the destructor starts.
            std::this_thread::sleep_for(20ms);
            ++ran;
        });
        queue.async([&] { ++ran; });
        queue.asyncAfter(10s, [&] { delayedRan = true; });
    }
    EXPECT_EQ(ran.load(), 2);
    EXPECT_FALSE(delayedRan.load());
}

} // namespace
