/*
 * Runs submitted work one item at a time on a single worker thread. async appends to m_ready,
 * asyncAfter pushes onto a heap of due times, and run() loops on nextWork, which moves due items
 * behind those already ready and hands out the front one. m_mutex guards both containers and the
 * stop flag but is released while work runs, so an item may submit more.
 */
#include "platform/dispatch/Queue.h"

#include <algorithm>
#include <future>
#include <pthread.h>

namespace platform::dispatch {
namespace {

bool laterThan(const auto& a, const auto& b)
{
    // Reversed, because the standard heap keeps its greatest element in front: the earliest due
    // item gets there, and of two due together the one with the lower order.
    return a.due != b.due ? a.due > b.due : a.order > b.order;
}

void nameThread(const std::string& label)
{
    // Thread names are limited to 15 characters; keep the end, which tells queues apart.
    const std::string name = label.size() > 15 ? label.substr(label.size() - 15) : label;
    pthread_setname_np(pthread_self(), name.c_str());
}

} // namespace

Queue::Queue(std::string label, QualityOfService qos)
    : m_label(std::move(label))
    , m_qos(qos)
{
}

Queue::~Queue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void Queue::async(Work work)
{
    {
        std::lock_guard lock(m_mutex);
        m_ready.push_back(std::move(work));
        startWorker();
    }
    m_wake.notify_one();
}

void Queue::sync(const Work& work)
{
    if (isCurrent()) {
        work();
        return;
    }
    std::promise<void> done;
    async([&] {
        work();
        done.set_value();
    });
    done.get_future().wait();
}

void Queue::asyncAfter(std::chrono::nanoseconds delay, Work work)
{
    {
        std::lock_guard lock(m_mutex);
        const auto due = std::chrono::steady_clock::now() + delay;
        m_delayed.push_back({ due, m_nextOrder++, std::move(work) });
        std::push_heap(
            m_delayed.begin(), m_delayed.end(), [](const auto& a, const auto& b) { return laterThan(a, b); });
        startWorker();
    }
    m_wake.notify_one();
}

bool Queue::isCurrent() const
{
    std::lock_guard lock(m_mutex);
    // Before the worker starts, m_thread holds the id of no thread, so this is false for every
    // caller.
    return std::this_thread::get_id() == m_thread.get_id();
}

void Queue::startWorker()
{
    // a queue nobody dispatches on (a tap whose callback runs on the audio server's thread) costs no thread
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
}

bool Queue::nextWork(Work& work)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        while (!m_delayed.empty() && m_delayed.front().due <= now) {
            std::pop_heap(
                m_delayed.begin(), m_delayed.end(), [](const auto& a, const auto& b) { return laterThan(a, b); });
            m_ready.push_back(std::move(m_delayed.back().work));
            m_delayed.pop_back();
        }
        // Checked before m_stopping, so that ready work is drained before the worker ends.
        if (!m_ready.empty()) {
            work = std::move(m_ready.front());
            m_ready.pop_front();
            return true;
        }
        if (m_stopping)
            return false;
        if (m_delayed.empty()) {
            m_wake.wait(lock);
        } else {
            // A copy: the heap may grow or reorder while the lock is released during the wait.
            const auto due = m_delayed.front().due;
            // Waking only restarts the loop, which covers an earlier item, a stop and a spurious
            // wake-up alike.
            m_wake.wait_until(lock, due);
        }
    }
}

void Queue::run()
{
    nameThread(m_label);
    Work work;
    while (nextWork(work)) {
        work();
        // Frees what the item captured now, not when the next one arrives.
        work = nullptr;
    }
}

} // namespace platform::dispatch
