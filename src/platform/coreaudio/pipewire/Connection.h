#pragma once

#include "platform/coreaudio/pipewire/Graph.h"
#include "platform/coreaudio/pipewire/Handles.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace platform::coreaudio::pipewire {

class Session;

// The program's link to the audio server, on the main thread: the loop's file descriptor is watched by
// Qt's event loop and the loop is run whenever it is readable. When the server goes away, the session is
// dropped and a new one is tried until the server is back.
class Connection {
public:
    // `changed` runs on the main thread after the graph changed, the session was lost or a new one is ready.
    // It must not wait on the connection.
    explicit Connection(std::function<void()> changed);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The current session, ready or not; nothing while the server is away.
    Session* session() const { return m_session.get(); }
    // The ready session, or nothing.
    Session* readySession() const;
    const Graph& graph() const;
    // Counts sessions, so that an object made in one session can tell that it died with it.
    uint64_t generation() const { return m_generation; }
    pw_loop* dataLoop() const;

    // Runs the loop until the condition holds, the session is lost or the time is up. Returns whether the
    // condition holds. Refused (false) from inside the loop's own dispatch.
    bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout);
    // Waits (briefly) until the server has handled everything sent so far.
    void flush();

private:
    void tryConnect();
    void dispatch();
    void afterIteration();
    void dropSession();

    std::function<void()> m_changed;
    LoopHandle m_loop;
    ContextHandle m_context;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<QTimer> m_retry;
    std::unique_ptr<Session> m_session;
    uint64_t m_generation = 0;
    bool m_iterating = false;
    Graph m_empty;
};

} // namespace platform::coreaudio::pipewire
