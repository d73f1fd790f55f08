#pragma once

#include "platform/instance/RuntimeLock.h"

#include <QObject>
#include <QString>

#include <memory>

class QDBusConnection;

// One running program per desktop session: the first process owns a name on the session bus, and a
// later start asks it to reopen (to show itself) instead of running beside it. A lock in the user's
// runtime folder keeps a second one out also where the bus cannot tell (no session bus, another bus of
// the same user): two would tap the same applications. Main thread only.
namespace platform::instance {

class SingleInstance final : public QObject {
    Q_OBJECT

public:
    enum class Claim {
        Owner, // this process is the one instance from now on
        AskedToReopen, // another instance was asked to show itself; this process should end
        AlreadyRunning, // another instance runs and was not asked; this process should end
    };
    enum class Reopen { Ask, DoNotAsk };

    // The bus name and the lock file are named after the program's identifier ("com.dorrin.varnick").
    explicit SingleInstance(QString name, QObject* parent = nullptr);
    ~SingleInstance() override;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Owner also when neither the bus nor the runtime folder can tell (nothing to hold). With Ask, an
    // instance on this session bus is asked to reopen.
    Claim claim(Reopen reopen = Reopen::Ask);

signals:
    // A later start asked this instance to show itself.
    void reopenRequested();

private:
    class Endpoint;

    bool askToReopen(QDBusConnection& bus) const;

    QString m_name;
    std::unique_ptr<RuntimeLock> m_lock;
    std::unique_ptr<Endpoint> m_endpoint;
    bool m_owner = false;
};

} // namespace platform::instance
