#pragma once

#include "platform/posix/FileDescriptor.h"

#include <QObject>

#include <memory>

class QSocketNotifier;

// The session's requests to end the program (SIGTERM at logout or from `kill`, SIGINT from a
// terminal), delivered as a Qt signal on the main thread so that the program ends through its normal
// quit. One object at a time; the signals' default handling comes back when it goes.
namespace platform::termination {

// While the program starts (settings loading, before the event loop) there is nothing to end cleanly
// yet: from this call on, a request ends the process at once with the status of a normal end, until a
// TerminationSignals object starts delivering. Call first thing in main.
void endAtOnceOnRequest();

class TerminationSignals final : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // False when the handlers could not be installed (the signals then end the process as before).
    bool isWatching() const { return m_watching; }

    // Requests that come from now on are delivered as received(), no longer ending the process at
    // once: call when the program has something to end cleanly.
    void startDelivering();

signals:
    void received(int signalNumber);

private:
    void drain();

    posix::FileDescriptor m_readEnd { -1 };
    posix::FileDescriptor m_writeEnd { -1 };
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_watching = false;
};

} // namespace platform::termination
