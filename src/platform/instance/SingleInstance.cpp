/*
 * Decides at start whether this process may run, with two guards in turn: a lock file, then a name
 * on the session bus. A process that loses either one gives up its claim and, if told to, calls
 * Activate on the running instance. There the exported endpoint turns the call into the
 * reopenRequested signal. The winner keeps its lock and endpoint as members after claim() returns,
 * and the destructor withdraws the name and the object from the bus.
 */
#include "platform/instance/SingleInstance.h"

#include "platform/log/Log.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace platform::instance {

namespace {

constexpr const char* kObjectPath = "/Application";
constexpr const char* kInterface = "org.freedesktop.Application";
// The longest a start blocks while it waits for the running instance to answer.
constexpr int kReopenTimeoutMs = 5000;

} // namespace

// The object a later start calls: the freedesktop Activate method of a running application.
class SingleInstance::Endpoint final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    explicit Endpoint(SingleInstance& owner)
        : m_owner(owner)
    {
    }

public slots:
    Q_SCRIPTABLE void Activate(const QVariantMap& platformData)
    {
        Q_UNUSED(platformData);
        // The caller gets its reply after this slot returns, so directly connected slots run
        // within the caller's time limit.
        emit m_owner.reopenRequested();
    }

private:
    SingleInstance& m_owner;
};

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent)
    , m_name(std::move(name))
{
}

SingleInstance::~SingleInstance()
{
    // The flag stands for the bus name, not for the claim: an Owner without a bus leaves it false
    // and has nothing to withdraw.
    if (!m_owner)
        return;
    auto bus = QDBusConnection::sessionBus();
    bus.unregisterService(m_name);
    bus.unregisterObject(QString::fromLatin1(kObjectPath));
}

SingleInstance::Claim SingleInstance::claim(Reopen reopen)
{
    m_lock = std::make_unique<RuntimeLock>(m_name.toStdString() + ".lock");
    auto bus = QDBusConnection::sessionBus();
    // Unavailable passes this test on purpose: without a usable lock, the bus name decides alone.
    if (m_lock->state() == RuntimeLock::State::HeldElsewhere) {
        // the running one may be on this bus; otherwise nothing can reach it
        const bool asked = reopen == Reopen::Ask && bus.isConnected() && askToReopen(bus);
        // An instance that could not be reached, or did not answer, is reported as AlreadyRunning.
        return asked ? Claim::AskedToReopen : Claim::AlreadyRunning;
    }
    if (!bus.isConnected()) {
        log::write("Varnick: no session bus, a second start cannot ask this one to show itself");
        return Claim::Owner;
    }
    // the object first, so that a start that finds the name also finds whom to ask
    m_endpoint = std::make_unique<Endpoint>(*this);
    bus.registerObject(QString::fromLatin1(kObjectPath), m_endpoint.get(), QDBusConnection::ExportScriptableSlots);
    const auto reply = bus.interface()->registerService(
        m_name, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_owner = true;
        return Claim::Owner;
    }
    // The name was not won, so everything taken so far is given back. The object leaves the bus
    // before the endpoint behind it is destroyed.
    bus.unregisterObject(QString::fromLatin1(kObjectPath));
    m_endpoint.reset();
    m_lock.reset();
    if (reopen == Reopen::DoNotAsk)
        return Claim::AlreadyRunning;
    askToReopen(bus);
    return Claim::AskedToReopen;
}

bool SingleInstance::askToReopen(QDBusConnection& bus) const
{
    auto call = QDBusMessage::createMethodCall(
        m_name, QString::fromLatin1(kObjectPath), QString::fromLatin1(kInterface), QStringLiteral("Activate"));
    call << QVariantMap();
    // Block waits without running the event loop, so no other event of this process is handled in
    // the middle of claim().
    const auto answer = bus.call(call, QDBus::Block, kReopenTimeoutMs);
    if (answer.type() != QDBusMessage::ErrorMessage)
        return true;
    log::write("Varnick: the running instance did not answer: " + answer.errorMessage().toStdString());
    return false;
}

} // namespace platform::instance

#include "SingleInstance.moc"
