/*
 * Carries SIGTERM and SIGINT from the signal handler to Qt through a pipe: the handler writes the
 * signal number as one byte, the notifier wakes on the read end and drain() emits received() for
 * each byte. Two atomics are the state shared with the handler. endAtOnceOnRequest() comes first,
 * then the object, then startDelivering().
 */
#include "platform/termination/TerminationSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform::termination {

namespace {

constexpr int kSignals[] = { SIGTERM, SIGINT };

// The write end of the pipe and the starting phase, the only things the handler touches.
std::atomic<int> pipeWriteEnd { -1 };
std::atomic<bool> endingAtOnce { false };

void handle(int signalNumber)
{
    // _exit() is allowed in a signal handler; exit() is not, as it runs exit handlers and static
    // destructors.
    if (endingAtOnce.load())
        ::_exit(0);
    // write() may change errno while the interrupted code is about to read it.
    const int savedErrno = errno;
    const int fd = pipeWriteEnd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signalNumber);
        // a full pipe already holds a request to end: dropping this one loses nothing
        [[maybe_unused]] const auto written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

void setHandler(void (*handler)(int))
{
    struct sigaction action { };
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : kSignals)
        sigaction(signalNumber, &action, nullptr);
}

} // namespace

void endAtOnceOnRequest()
{
    endingAtOnce.store(true);
    setHandler(&handle);
}

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent)
{
    int fds[2];
    // Non-blocking at both ends: the handler must not hang on a full pipe, and drain() reads until
    // nothing is left.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_readEnd = posix::FileDescriptor(fds[0]);
    m_writeEnd = posix::FileDescriptor(fds[1]);
    m_notifier = std::make_unique<QSocketNotifier>(m_readEnd.get(), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TerminationSignals::drain);
    pipeWriteEnd.store(m_writeEnd.get());
    setHandler(&handle);
    m_watching = true;
}

TerminationSignals::~TerminationSignals()
{
    if (!m_watching)
        return;
    // The handlers go before the descriptor is withdrawn, and both before the members close the
    // pipe.
    setHandler(SIG_DFL);
    pipeWriteEnd.store(-1);
}

void TerminationSignals::startDelivering()
{
    endingAtOnce.store(false);
}

void TerminationSignals::drain()
{
    unsigned char bytes[16];
    ssize_t count = 0;
    while ((count = ::read(m_readEnd.get(), bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i)
            emit received(bytes[i]);
    }
}

} // namespace platform::termination
