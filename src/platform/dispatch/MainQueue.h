#pragma once

#include <chrono>
#include <functional>

// The main queue: work items run on the main thread by Qt's event loop, in submission order.
// A QCoreApplication (or QApplication) must exist before work is submitted.
namespace platform::dispatch::MainQueue {

using Work = std::function<void()>;

// Whether the calling thread is the main (GUI) thread.
bool isCurrent();

// Queues the work from any thread.
void async(Work work);

// Runs the work on the main thread and waits for it; from the main thread it runs at once.
// The main thread itself never waits for another queue, so this cannot deadlock as long as no
// other queue is waited on from the main thread.
void sync(const Work& work);

// Queues the work to run on the main thread after the delay.
void asyncAfter(std::chrono::nanoseconds delay, Work work);

} // namespace platform::dispatch::MainQueue
