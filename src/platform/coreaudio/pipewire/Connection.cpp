/*
 * Drives the PipeWire loop from Qt's event loop and keeps one session open on it. A notifier on
 * the loop's descriptor calls dispatch, while waitFor runs the same loop directly for callers that
 * need an answer now; both end an iteration in afterIteration, which passes on changes or drops a
 * lost session. A dropped session or a failed attempt starts the retry timer, which leads back to
 * tryConnect. m_iterating keeps the two ways of running the loop from nesting.
 */
#include "platform/coreaudio/pipewire/Connection.h"

#include "platform/coreaudio/pipewire/Calls.h"
#include "platform/coreaudio/pipewire/Session.h"
#include "platform/log/Log.h"

#include <QSocketNotifier>
#include <QTimer>

namespace platform::coreaudio::pipewire {
namespace {

constexpr std::chrono::milliseconds kRetryInterval(250);

} // namespace

Connection::Connection(std::function<void()> changed)
    : m_changed(std::move(changed))
{
    pw_init(nullptr, nullptr);
    m_loop.reset(pw_loop_new(nullptr));
    if (!m_loop)
        return;
    // This thread runs the loop from now on; iterations happen inside Qt's event loop.
    calls::enter(m_loop.get());
    // The real-time configuration gives the processing thread a real-time priority, as audio clients have.
    m_context.reset(pw_context_new(m_loop.get(), pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0));
    m_notifier = std::make_unique<QSocketNotifier>(calls::fd(m_loop.get()), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { dispatch(); });
    m_retry = std::make_unique<QTimer>();
    m_retry->setSingleShot(true);
    m_retry->setInterval(kRetryInterval);
    QObject::connect(m_retry.get(), &QTimer::timeout, m_retry.get(), [this] { tryConnect(); });
    tryConnect();
}

Connection::~Connection()
{
    // The order matters: the session was opened on the context, and the notifier watches a
    // descriptor that the loop owns. m_loop itself is destroyed as a member, after leave.
    m_session.reset();
    m_retry.reset();
    m_notifier.reset();
    m_context.reset();
    if (m_loop)
        calls::leave(m_loop.get());
}

Session* Connection::readySession() const
{
    return m_session && m_session->isReady() && !m_session->isLost() ? m_session.get() : nullptr;
}

const Graph& Connection::graph() const
{
    return m_session ? m_session->graph() : m_empty;
}

pw_loop* Connection::dataLoop() const
{
    return m_context ? pw_data_loop_get_loop(pw_context_get_data_loop(m_context.get())) : nullptr;
}

void Connection::tryConnect()
{
    if (!m_context || m_session)
        return;
    m_session = Session::open(m_context.get());
    if (!m_session) {
        m_retry->start();
        return;
    }
    // The count rises only on success, so failed first attempts leave it at 0 and the first
    // session logs nothing; the second one brings it to 2.
    ++m_generation;
    if (m_generation > 1)
        platform::log::write("Varnick: audio server connection restored");
}

void Connection::dispatch()
{
    if (m_iterating)
        return;
    // The second pass sends at once what the first one's changes asked of the server (the links that
    // follow the session manager's), instead of when the loop next wakes.
    for (int pass = 0; pass < 2; ++pass) {
        m_iterating = true;
        calls::iterate(m_loop.get(), 0);
        m_iterating = false;
        afterIteration();
    }
}

bool Connection::waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    if (m_iterating || !m_loop)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        // Rounding up keeps a remainder of 0.3 ms as 1 ms; rounding down would give 0 and end the
        // wait early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !m_session)
            return false;
        m_iterating = true;
        calls::iterate(m_loop.get(), static_cast<int>(left.count()));
        m_iterating = false;
        afterIteration();
    }
    return true;
}

void Connection::flush()
{
    if (!m_session || m_session->isLost())
        return;
    const int seq = m_session->requestSync();
    // The session may be dropped during the wait, so the condition tests m_session before using
    // it.
    waitFor([&] { return m_session && m_session->isDone(seq); }, std::chrono::milliseconds(500));
}

void Connection::afterIteration()
{
    if (!m_session)
        return;
    // Loss is acted on here, after iterate has returned, so the session is not destroyed inside
    // one of the loop's callbacks.
    if (m_session->isLost()) {
        dropSession();
        return;
    }
    if (m_session->takeChanged() && m_changed)
        m_changed();
}

void Connection::dropSession()
{
    // The session goes first, so that the callback already sees no session and an empty graph.
    m_session.reset();
    if (m_changed)
        m_changed();
    m_retry->start();
}

} // namespace platform::coreaudio::pipewire
