#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform::dispatch {

enum class QualityOfService { Default, UserInitiated, UserInteractive };

// A serial queue with a label, running its work items one after another on a thread of its own,
// started by the first item submitted. Destroying the queue runs the items already submitted for
// now, drops delayed items that are not due, and joins the thread.
class Queue {
public:
    using Work = std::function<void()>;

    explicit Queue(std::string label, QualityOfService qos = QualityOfService::Default);
    ~Queue();
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    const std::string& label() const { return m_label; }
    QualityOfService qualityOfService() const { return m_qos; }

    void async(Work work);
    // Runs the work on the queue and waits for it. Called from the queue itself, it runs the work
    // at once instead of waiting for itself.
    void sync(const Work& work);
    void asyncAfter(std::chrono::nanoseconds delay, Work work);

    // Whether the calling thread is this queue's thread.
    bool isCurrent() const;

private:
    struct Delayed {
        std::chrono::steady_clock::time_point due;
        unsigned long long order;
        Work work;
    };

    void run();
    bool nextWork(Work& work);
    // Starts the worker if no item came before; called with m_mutex held.
    void startWorker();

    const std::string m_label;
    const QualityOfService m_qos;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Work> m_ready;
    std::vector<Delayed> m_delayed; // a heap ordered by due time, then submission
    unsigned long long m_nextOrder = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace platform::dispatch
