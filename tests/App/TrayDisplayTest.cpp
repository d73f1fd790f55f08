// Varnick in a real tray: a virtual X display with a tray host, inside a private session bus (see
// display-session.sh). The delegate runs in this process over a Mixer of fakes, and the program
// itself runs as a process of its own where it has to end or meet a second start.
#include "App/AppDelegate.h"
#include "App/PopoverWindow.h"
#include "App/SelfTest.h"
#include "Model/MixerFixture.h"
#include "integration/AudioSession.h"
#include "platform/log/Log.h"
#include "platform/screen/Screen.h"
#include "support/CapturingSink.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace std::chrono_literals;

// The display and bus of the session the test runs in; an audio session started later clears them
// from the environment.
QProcessEnvironment displaySession;

class PrivateConfig final : public ::testing::Environment {
public:
    void SetUp() override
    {
        setenv("XDG_CONFIG_HOME", (m_dir.path() / "config").c_str(), 1);
        for (const char* name : { "DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM" })
            displaySession.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
    }

private:
    testsupport::TempDir m_dir;
};
const auto* const privateConfig = ::testing::AddGlobalTestEnvironment(new PrivateConfig);

// Runs a tool to its end and returns its standard output.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(displaySession);
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

void click(QPoint at, int button)
{
    run(QStringLiteral("xdotool"),
        { QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
            QString::number(button) });
}

void key(const QString& name)
{
    run(QStringLiteral("xdotool"), { QStringLiteral("key"), name });
}

QMenu* shownMenu()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* menu = qobject_cast<QMenu*>(widget); menu && menu->isVisible())
            return menu;
    }
    return nullptr;
}

class TrayTest : public modeltest::MixerFixture {
protected:
    AppDelegate& launch()
    {
        mixer();
        m_delegate = std::make_unique<AppDelegate>(std::move(m_mixer),
            AppDelegate::Views { .popover
                = [](Mixer&, QWidget*, std::function<void()>) { return new QLabel(QStringLiteral("popover")); },
                .settings = [](Mixer&, QWidget*) { return new QLabel(QStringLiteral("settings")); } });
        m_delegate->applicationDidFinishLaunching({ QStringLiteral("varnick") });
        MixerTestPeer(m_delegate->mixer()).stopTimer();
        return *m_delegate;
    }
    // The icon's slot once the tray host has embedded it.
    QRect embeddedIcon()
    {
        QRect slot;
        const bool embedded = testsupport::spinUntil([&] {
            slot = m_delegate->statusItem()->geometry();
            return m_delegate->statusItem()->isPlaced();
        });
        EXPECT_TRUE(embedded) << "the tray host did not embed the icon";
        // the slot is told a moment before the icon's window there takes clicks: a click at once
        // after a previous test's icon went away can land on the host
        testsupport::runEventLoop(300ms);
        return slot;
    }

    std::unique_ptr<AppDelegate> m_delegate;
};

TEST_F(TrayTest, IconAppearsInTheTray)
{
    launch();
    EXPECT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
    const QRect icon = embeddedIcon();
    EXPECT_GE(icon.width(), 22);
    EXPECT_TRUE(m_delegate->statusItem()->isVisible());
}

TEST_F(TrayTest, LeftClickOpensThePopoverUnderTheIconAndASecondClosesIt)
{
    auto& delegate = launch();
    const QRect icon = embeddedIcon();

    click(icon.center(), 1);
    ASSERT_TRUE(testsupport::spinUntil([&] { return delegate.popover().isShown(); }));
    const QRect popover = delegate.popover().frameGeometry();
    EXPECT_EQ(popover.top(), icon.bottom() + 1);
    EXPECT_LE(popover.left(), icon.center().x());
    EXPECT_GE(popover.right(), icon.center().x());
    EXPECT_LE(popover.right(), 1279) << "inside the screen";
    EXPECT_TRUE(delegate.mixer().popoverOpen());

    click(icon.center(), 1);
    ASSERT_TRUE(testsupport::spinUntil([&] { return !delegate.popover().isShown(); }));
    // the click that closed it must not open it again
    testsupport::runEventLoop(600ms);
    EXPECT_FALSE(delegate.popover().isShown());
    EXPECT_FALSE(delegate.mixer().popoverOpen());

    click(icon.center(), 1);
    EXPECT_TRUE(testsupport::spinUntil([&] { return delegate.popover().isShown(); }));
    key(QStringLiteral("Escape"));
    EXPECT_TRUE(testsupport::spinUntil([&] { return !delegate.popover().isShown(); }));
}

TEST_F(TrayTest, RightClickShowsTheMenuWithTheModesAndItsSettingsWindowIsKept)
{
    auto& delegate = launch();
    const QRect icon = embeddedIcon();

    QWidget* first = nullptr;
    for (int opening = 0; opening < 2; ++opening) {
        click(icon.center(), 3);
        QMenu* menu = nullptr;
        ASSERT_TRUE(testsupport::spinUntil([&] { return (menu = shownMenu()) != nullptr; }));
        QStringList titles;
        for (const QAction* action : menu->actions())
            titles << action->text();
        EXPECT_EQ(titles.mid(0, 3), (QStringList { "Normal", "Focus", "Movie" }));
        EXPECT_TRUE(menu->actions().front()->isChecked());
        EXPECT_LE(std::abs(menu->geometry().top() - icon.bottom()), 2) << "the menu opens under the icon";
        // Settings… is the second item from the bottom
        key(QStringLiteral("Up"));
        key(QStringLiteral("Up"));
        key(QStringLiteral("Return"));
        ASSERT_TRUE(testsupport::spinUntil(
            [&] { return delegate.settingsWindow() && delegate.settingsWindow()->isVisible(); }));
        if (!first)
            first = delegate.settingsWindow();
        EXPECT_EQ(delegate.settingsWindow(), first);
        EXPECT_EQ(first->windowTitle(), QStringLiteral("Varnick Settings"));
        first->close();
        ASSERT_TRUE(testsupport::spinUntil([&] { return !first->isVisible(); }));
        // the display settles the closed window first: a click at once can land nowhere
        testsupport::runEventLoop(300ms);
    }
}

TEST_F(TrayTest, ARightClickWhileThePopoverIsOpenShowsTheMenu)
{
    auto& delegate = launch();
    const QRect icon = embeddedIcon();

    click(icon.center(), 1);
    ASSERT_TRUE(testsupport::spinUntil([&] { return delegate.popover().isShown(); }));
    click(icon.center(), 3);
    EXPECT_TRUE(testsupport::spinUntil([&] { return shownMenu() != nullptr; })) << "the first right click";
    EXPECT_FALSE(delegate.popover().isShown());
    key(QStringLiteral("Escape"));
    EXPECT_TRUE(testsupport::spinUntil([&] { return shownMenu() == nullptr; }));
}

TEST_F(TrayTest, AnIconBehindTheNotchIsMovedOnceWithTheSameImage)
{
    platform::log::CapturingSink log;
    // a notch whose right-hand area starts just right of wherever the icon sits when it is looked at
    // (the tray host lays its icons out again as others come and go)
    QRect icon;
    std::optional<MenuBarIcon::Image> image;
    const platform::screen::ScopedScreen screen([&]() -> std::optional<platform::screen::MainScreen> {
        icon = m_delegate->statusItem()->geometry();
        image = m_delegate->statusItem()->image();
        return platform::screen::MainScreen { QRectF(0, 0, 1280, 800), QRectF(0, 0, 600, 24),
            QRectF(icon.right() + 10, 0, 1280 - icon.right() - 10, 24) };
    });
    auto& delegate = launch();
    embeddedIcon();

    ASSERT_TRUE(
        testsupport::spinUntil([&] { return log.contains("Varnick: moved status item out of the notch"); }, 3s));
    EXPECT_TRUE(log.contains("Varnick: status item at x=" + std::to_string(icon.left()) + "…"
        + std::to_string(icon.left() + icon.width()) + ", notch-right area from x=" + std::to_string(icon.right() + 10)
        + ", visible=false"))
        << [&] {
               std::string lines;
               for (const auto& line : log.lines())
                   lines += line + '\n';
               return lines;
           }();
    EXPECT_EQ(
        platform::defaults::UserDefaults::standard().integerValue("NSStatusItem Preferred Position varnick"), 120);
    EXPECT_EQ(delegate.statusItem()->image()->faders(), image->faders());
    EXPECT_TRUE(testsupport::spinUntil([&] { return log.contains("Varnick: status item now at x="); }, 3s));
}

// The program on this display and bus, with settings of its own, on the private audio session that
// the test started (with sound allowed, it opens no popover by itself).
class Program {
public:
    explicit Program(const testsupport::TempDir& home, const QStringList& arguments = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(displaySession);
        env.insert("XDG_CONFIG_HOME", QString::fromStdString((home / "config").string()));
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(VARNICK_EXECUTABLE), arguments);
        m_process.waitForStarted(5000);
    }
    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QProcess& process() { return m_process; }
    QString pid() const { return QString::number(m_process.processId()); }
    // The process's windows that are on screen.
    QStringList visibleWindows() const
    {
        return run(QStringLiteral("xdotool"),
            { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), pid() })
            .split('\n', Qt::SkipEmptyParts);
    }
    // Its tray icon: the visible window of the icon's size.
    std::optional<QPoint> trayIcon() const
    {
        for (const QString& window : visibleWindows()) {
            const QString shell = run(
                QStringLiteral("xdotool"), { QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window });
            const auto value = [&](const char* name) {
                for (const QString& line : shell.split('\n')) {
                    if (line.startsWith(QLatin1String(name) + '='))
                        return line.section('=', 1).toInt();
                }
                return -1;
            };
            if (value("WIDTH") == 22 && value("HEIGHT") == 22 && value("X") > 0)
                return QPoint(value("X") + 11, value("Y") + 11);
        }
        return std::nullopt;
    }
    // The popover: a visible window titled "Varnick" (the tray icon's window is "varnick").
    bool popoverShown() const
    {
        for (const QString& window : visibleWindows()) {
            if (run(QStringLiteral("xdotool"), { QStringLiteral("getwindowname"), window })
                == QStringLiteral("Varnick"))
                return true;
        }
        return false;
    }
    bool waitForExit(std::chrono::milliseconds limit)
    {
        return m_process.waitForFinished(static_cast<int>(limit.count()));
    }

private:
    QProcess m_process;
};

// The program's icon once the tray host shows it.
std::optional<QPoint> readyIcon(Program& program)
{
    std::optional<QPoint> icon;
    testsupport::spinUntil([&] { return (icon = program.trayIcon()).has_value(); });
    return icon;
}

TEST(TrayProgram, QuitVarnickEndsTheProcess)
{
    testsupport::AudioSession audio;
    ASSERT_TRUE(audio.isRunning());
    testsupport::TempDir home;
    Program program(home);
    const auto icon = readyIcon(program);
    ASSERT_TRUE(icon) << "no tray icon";

    click(*icon, 3);
    testsupport::runEventLoop(300ms);
    // Quit Varnick is the last item
    key(QStringLiteral("Up"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(program.waitForExit(10s));
    EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process().exitCode(), 0);
}

// A self test drives a Varnick of its own and quits it when done: beside a running one it is refused,
// leaves no earlier report to pass for its own and leaves the running one as it was.
TEST(TrayProgram, ASecondStartOpensTheFirstsPopoverAndEndsASelfTestIsRefused)
{
    testsupport::AudioSession audio;
    ASSERT_TRUE(audio.isRunning());
    testsupport::TempDir home;
    Program first(home);
    ASSERT_TRUE(readyIcon(first)) << "no tray icon";
    ASSERT_FALSE(first.popoverShown());

    const std::filesystem::path report = SelfTest::kReportPath;
    std::ofstream(report) << "ALL PASS\n";
    Program selfTest(home, { QStringLiteral("--selftest"), QStringLiteral("org.example.player") });
    ASSERT_TRUE(selfTest.waitForExit(10s));
    EXPECT_EQ(selfTest.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(selfTest.process().exitCode(), 1);
    EXPECT_TRUE(selfTest.process().readAllStandardError().contains("Varnick is already running"));
    EXPECT_FALSE(std::filesystem::exists(report));
    testsupport::runEventLoop(1s);
    EXPECT_FALSE(first.popoverShown());

    Program second(home);
    ASSERT_TRUE(second.waitForExit(10s));
    EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process().exitCode(), 0);
    EXPECT_TRUE(testsupport::spinUntil([&] { return first.popoverShown(); }, 5s));
    EXPECT_EQ(first.process().state(), QProcess::Running);

    // the listing is a diagnostic of its own, not a second start
    Program listing(home, { QStringLiteral("--list") });
    ASSERT_TRUE(listing.waitForExit(10s));
    EXPECT_EQ(listing.process().exitCode(), 0);
    EXPECT_TRUE(listing.process().readAllStandardOutput().startsWith("오디오 프로세스"));

    first.process().terminate();
    ASSERT_TRUE(first.waitForExit(10s));
    EXPECT_EQ(first.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.process().exitCode(), 0);
}

} // namespace
