#pragma once

#include <QObject>
#include <QString>

#include <memory>

// One running program per desktop session: the first process owns a name on the session bus, and a
// later start asks it to reopen (to show itself) instead of running beside it. Main thread only.
namespace platform::instance {

class SingleInstance final : public QObject {
    Q_OBJECT

public:
    // The bus name is the program's identifier ("com.dorrin.varnick").
    explicit SingleInstance(QString name, QObject* parent = nullptr);
    ~SingleInstance() override;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this process is the one instance from now on (also when there is no session bus, where
    // nothing can tell two instances apart). False when another process holds the name: it has been asked
    // to reopen, and this process should end.
    bool claim();

signals:
    // A later start asked this instance to show itself.
    void reopenRequested();

private:
    class Endpoint;

    QString m_name;
    std::unique_ptr<Endpoint> m_endpoint;
    bool m_owner = false;
};

} // namespace platform::instance
