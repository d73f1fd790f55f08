/*
 * Checks how items are shown in the desktop's file manager: by a D-Bus call when a service
 * answers, else by opening the item's folder as a file: address, or through a replacement
 * installed by the program. The fixture starts a bus daemon for each test and holds two
 * connections to it, one for the code under test and one for the fake service. A test calls
 * serveFileManager when it wants the call answered; otherwise the bus has no such service.
 */
#include "platform/filemanager/FileManager.h"

#include "support/EventLoop.h"
#include "support/TempDir.h"
#include "support/UrlHandler.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QUrl>

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

namespace {

// Stands in for the desktop's file manager on a private bus.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    std::vector<QStringList> shown;
    // Starts as a value the call does not send, so an empty startup id that arrived can be told
    // from no call at all.
    QString startupId = QStringLiteral("unset");

public slots:
    void ShowItems(const QStringList& uris, const QString& startup)
    {
        shown.push_back(uris);
        startupId = startup;
    }
};

// A session bus of the test's own, with two connections to it: the program's and the file manager's.
class FileManagerTest : public ::testing::Test {
protected:
    FileManagerTest()
    {
        // no service folders: nothing installed on this machine is started for a call
        const auto config = m_dir / "bus.conf";
        std::ofstream(config) << "<busconfig><type>session</type><listen>unix:tmpdir=" << m_dir.path().string()
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>";
        // With --nofork the daemon stays the direct child of this process, so terminate() reaches
        // it; its address comes back on standard output.
        m_daemon.start(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--config-file=") + QString::fromStdString(config.string()), "--nofork",
                "--print-address=1" });
        // A constructor cannot use ASSERT, so a failed start leaves both connections unconnected,
        // and the isConnected() check in the tests that need the bus reports it.
        if (!m_daemon.waitForStarted(5000) || !m_daemon.waitForReadyRead(5000))
            return;
        const QString address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        // Qt keeps connections by name, so two names give two separate peers and the call really
        // crosses the bus.
        m_program = QDBusConnection::connectToBus(address, QStringLiteral("program"));
        m_server = QDBusConnection::connectToBus(address, QStringLiteral("file-manager"));
    }
    ~FileManagerTest() override
    {
        m_server.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
        // A QDBusConnection is a counted reference to the connection. Pointing both members at an
        // unknown name lets go of it, so disconnectFromBus can close it before the daemon is
        // stopped.
        m_program = QDBusConnection(QStringLiteral("none"));
        m_server = QDBusConnection(QStringLiteral("none"));
        QDBusConnection::disconnectFromBus(QStringLiteral("program"));
        QDBusConnection::disconnectFromBus(QStringLiteral("file-manager"));
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }

    void serveFileManager()
    {
        // The object goes up before the name is claimed, so a caller that finds the service also
        // finds the object.
        ASSERT_TRUE(m_server.registerObject(
            QStringLiteral("/org/freedesktop/FileManager1"), &m_fileManager, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(m_server.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    }

    testsupport::TempDir m_dir;
    QProcess m_daemon;
    QDBusConnection m_program { QStringLiteral("none") };
    QDBusConnection m_server { QStringLiteral("none") };
    FakeFileManager m_fileManager;
    // what the desktop would open for file: addresses
    testsupport::UrlHandler m_opened { QStringLiteral("file") };
};

TEST_F(FileManagerTest, TheFileManagerOnTheBusShowsTheItems)
{
    ASSERT_TRUE(m_program.isConnected());
    serveFileManager();
    platform::filemanager::showItemsOver(m_program, { "/opt/varnick/share/varnick/chrome" });
    ASSERT_TRUE(testsupport::spinUntil([&] { return !m_fileManager.shown.empty(); }));
    EXPECT_EQ(m_fileManager.shown.front(), QStringList { "file:///opt/varnick/share/varnick/chrome" });
    EXPECT_EQ(m_fileManager.startupId, QString());
    // Gives a fallback that wrongly followed the successful call time to turn up before the check
    // that nothing was opened.
    testsupport::runEventLoop(std::chrono::milliseconds(50));
    EXPECT_TRUE(m_opened.urls.empty());
}

TEST_F(FileManagerTest, WithoutAFileManagerTheFolderOfTheItemOpens)
{
    ASSERT_TRUE(m_program.isConnected());
    // a bus where no one answers the call
    platform::filemanager::showItemsOver(m_program, { "/opt/varnick/share/varnick/chrome" });
    ASSERT_TRUE(testsupport::spinUntil([&] { return !m_opened.urls.empty(); }));
    // The parent folder opens, not the item itself: /opt/varnick/share/varnick for the chrome
    // entry inside it.
    EXPECT_EQ(m_opened.urls.front(), QUrl::fromLocalFile("/opt/varnick/share/varnick"));

    // no bus at all
    m_opened.urls.clear();
    platform::filemanager::showItemsOver(QDBusConnection(QStringLiteral("not connected")), { "/srv/a b/chrome" });
    // Checked without spinning the event loop: with no connection there is no reply to wait for,
    // so the folder opens within the call.
    ASSERT_EQ(m_opened.urls.size(), 1u);
    EXPECT_EQ(m_opened.urls.front(), QUrl::fromLocalFile("/srv/a b"));
}

TEST_F(FileManagerTest, AnInstalledFileManagerReplacesTheDesktops)
{
    std::vector<std::filesystem::path> shown;
    const platform::filemanager::ScopedFileManager installed(
        [&](const std::vector<std::filesystem::path>& items) { shown = items; });
    // Goes to the installed function within the call, so shown can be compared right after it.
    platform::filemanager::showItems({ "/x/chrome" });
    EXPECT_EQ(shown, std::vector<std::filesystem::path> { "/x/chrome" });
    EXPECT_TRUE(m_opened.urls.empty());
}

} // namespace

#include "FileManagerTest.moc"
