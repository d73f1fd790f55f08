/*
 * Gives each test a session bus of its own by starting a dbus-daemon and pointing the environment
 * at it. The address must be in place before the test opens the session bus.
 */
#include "platform/notifications/PrivateSessionBus.h"

#include <QByteArray>

namespace testsupport {

void PrivateSessionBus::SetUp()
{
    m_daemon.setProgram(QStringLiteral("dbus-daemon"));
    m_daemon.setArguments(
        { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1") });
    m_daemon.start();
    ASSERT_TRUE(m_daemon.waitForStarted(10000)) << "dbus-daemon does not start";
    QByteArray address;
    // The address may arrive in pieces, so reading goes on until its line break, or until nothing
    // comes for ten seconds.
    while (!address.contains('\n') && m_daemon.waitForReadyRead(10000))
        address += m_daemon.readAllStandardOutput();
    address = address.trimmed();
    ASSERT_FALSE(address.isEmpty()) << "dbus-daemon printed no address";
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
}

void PrivateSessionBus::TearDown()
{
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(5000))
        m_daemon.kill();
    m_daemon.waitForFinished(5000);
}

} // namespace testsupport
