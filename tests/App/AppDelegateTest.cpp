// The application delegate over a Mixer of fakes, on the offscreen platform (no tray there: the
// popover anchors at the pointer).
#include "App/AppDelegate.h"
#include "App/PopoverWindow.h"
#include "Model/MixerFixture.h"
#include "platform/log/Log.h"
#include "platform/screen/Screen.h"
#include "platform/workspace/OpenURL.h"
#include "support/CapturingSink.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace std::chrono_literals;
using modeltest::kMusic;

// The shell's standard settings and the update checker's live in a folder of the test's own.
class PrivateConfig final : public ::testing::Environment {
public:
    // Runs after main has started but before the first test, so each delegate launched here sees
    // the private folder; the final 1 replaces a value that is already set.
    void SetUp() override { setenv("XDG_CONFIG_HOME", (m_dir.path() / "config").c_str(), 1); }

private:
    testsupport::TempDir m_dir;
};
// The initializer registers the environment before main starts, ahead of RUN_ALL_TESTS. GoogleTest
// owns the object from then on, so it must not be deleted here.
const auto* const privateConfig = ::testing::AddGlobalTestEnvironment(new PrivateConfig);

// Stands in for a real view. Its text can be read back through the widget's Qt property, which is
// how a test tells which view it was given.
QWidget* labelView(const char* text)
{
    return new QLabel(QString::fromLatin1(text));
}

// Launches a delegate on demand and then drives it by hand. Once launch() has run, the mixer
// belongs to the delegate, so tests reach it through the delegate's mixer() and no longer through
// m_mixer.
class AppDelegateTest : public modeltest::MixerFixture {
protected:
    // Call it before step() or drawnFaders(), which both use m_delegate. Whatever must be in force
    // at launch, such as a permission result or a log sink, has to be set up before this call.
    AppDelegate& launch(QStringList arguments = { QStringLiteral("varnick") })
    {
        // Called for its effect only: m_mixer has to hold a mixer before it is moved on the next
        // line.
        mixer();
        m_delegate = std::make_unique<AppDelegate>(std::move(m_mixer),
            AppDelegate::Views {
                .popover = [](Mixer&, QWidget*, std::function<void()>) { return labelView("popover"); },
                .settings =
                    [this](Mixer&, QWidget*) {
                        // Counts how often the factory runs, so a test can tell a window shown
                        // again from one that was rebuilt.
                        ++m_settingsViews;
                        return labelView("settings");
                    } });
        m_delegate->applicationDidFinishLaunching(arguments);
        // With the timer stopped after launch, the mixer moves on when step() tells it to and not
        // with real time. The short event loop run then delivers what launching has queued.
        MixerTestPeer(m_delegate->mixer()).stopTimer();
        testsupport::runEventLoop(10ms);
        return *m_delegate;
    }
    // Moves the test clock by 50 ms, runs one mixer step and lets queued updates reach the icon.
    // Five calls are 250 ms of mixer time, whatever the real time spent.
    void step()
    {
        m_clock.advance(50ms);
        MixerTestPeer(m_delegate->mixer()).step();
        testsupport::runEventLoop(5ms);
    }
    std::vector<MenuBarIcon::Fader> drawnFaders() { return m_delegate->statusItem()->image()->faders(); }

    // Null until launch(). As a member of the derived fixture it is destroyed before the base
    // fixture's members, so the delegate goes first.
    std::unique_ptr<AppDelegate> m_delegate;
    int m_settingsViews = 0;
};

// With no application all three faders are empty. One application fills the first fader and leaves
// the other two empty, and muting it is enough for the description to say that all are muted.
TEST_F(AppDelegateTest, LaunchShowsTheRestingIconAndFollowsTheRows)
{
    auto& delegate = launch();
    ASSERT_NE(delegate.statusItem(), nullptr);
    EXPECT_EQ(drawnFaders(),
        (std::vector { MenuBarIcon::Fader::empty(), MenuBarIcon::Fader::empty(), MenuBarIcon::Fader::empty() }));

    addApp(100, kMusic, "Spotify", { 11 });
    for (int i = 0; i < 5; ++i)
        step();
    // The live icon is turned off before the level is read, and the event loop has to run before
    // the image shows the change.
    delegate.mixer().setLiveIcon(false);
    testsupport::runEventLoop(10ms);
    EXPECT_EQ(drawnFaders().front(), MenuBarIcon::Fader::level(0.65));

    delegate.mixer().toggleMute(kMusic);
    testsupport::runEventLoop(10ms);
    EXPECT_EQ(drawnFaders(),
        (std::vector { MenuBarIcon::Fader::off(), MenuBarIcon::Fader::empty(), MenuBarIcon::Fader::empty() }));
    EXPECT_EQ(delegate.statusItem()->image()->accessibilityDescription(), QStringLiteral("Varnick — all muted"));
}

// Closing the window is the only action between the checks, so the cleared draft, rename and open
// state must come from the popover's close notification reaching the mixer.
TEST_F(AppDelegateTest, PopoverObserversTellTheMixerAndDropDraftAndRename)
{
    auto& delegate = launch();
    delegate.showPopover();
    EXPECT_TRUE(delegate.popover().isShown());
    EXPECT_TRUE(delegate.mixer().popoverOpen());
    EXPECT_EQ(delegate.popover().content()->property("text").toString(), QStringLiteral("popover"));

    delegate.mixer().startDraft();
    delegate.mixer().startRename(delegate.mixer().modes().front().id);
    ASSERT_TRUE(delegate.mixer().draft());
    delegate.popover().close();

    EXPECT_FALSE(delegate.mixer().popoverOpen());
    EXPECT_FALSE(delegate.mixer().draft());
    EXPECT_FALSE(delegate.mixer().renamingModeID());
}

TEST_F(AppDelegateTest, WithoutPermissionThePopoverOpensByItself)
{
    // Set before launch, so the delegate meets this answer from its first query.
    modeltest::permissionFramework().setPreflightResult(1);
    auto& delegate = launch();
    // Launching has already run the event loop for 10 ms, so this shows the greeting comes with a
    // delay; the next line allows it up to 2 s.
    EXPECT_FALSE(delegate.popover().isShown());
    EXPECT_TRUE(testsupport::spinUntil([&] { return delegate.popover().isShown(); }, 2s));
}

TEST_F(AppDelegateTest, AnAnswerThatArrivesAfterLaunchDecidesTheGreeting)
{
    // the audio server has not answered yet at launch, then allows sound
    modeltest::permissionFramework().setPreflightResult(2);
    auto& delegate = launch();
    testsupport::runEventLoop(700ms);
    EXPECT_FALSE(delegate.popover().isShown());
    modeltest::permissionFramework().setPreflightResult(0);
    // Gives a greeting that is still pending a full second to appear; staying closed shows that
    // the late answer called it off.
    testsupport::runEventLoop(1s);
    EXPECT_FALSE(delegate.popover().isShown());
}

// The result stays at 2 throughout. The popover must still be closed after about 700 ms, yet open
// within the 8 s that follow, so waiting for an answer has an end.
TEST_F(AppDelegateTest, WithoutAnAnswerTheGreetingComesAtLast)
{
    modeltest::permissionFramework().setPreflightResult(2);
    auto& delegate = launch();
    testsupport::runEventLoop(700ms);
    EXPECT_FALSE(delegate.popover().isShown());
    EXPECT_TRUE(testsupport::spinUntil([&] { return delegate.popover().isShown(); }, 8s));
}

// Sets no preflight result, so it relies on the one in force at the start granting permission. The
// 600 ms wait leaves time for a delayed greeting.
TEST_F(AppDelegateTest, WithPermissionThePopoverStaysClosed)
{
    auto& delegate = launch();
    testsupport::runEventLoop(600ms);
    EXPECT_FALSE(delegate.popover().isShown());
}

TEST_F(AppDelegateTest, ReopenOpensThePopover)
{
    auto& delegate = launch();
    // The false result does not mean failure: the popover is open after the call.
    EXPECT_FALSE(delegate.applicationShouldHandleReopen());
    EXPECT_TRUE(delegate.popover().isShown());
}

// One menu to expect. The titles and enabled lists run in parallel, one entry per action, and
// separators take an entry too, written as "---".
struct MenuCase {
    const char* name;
    std::optional<UpdateChecker::Info> update;
    std::vector<std::string> titles;
    std::vector<bool> enabled;
};

// Joins the launch helpers of the fixture with GetParam(), so each case gets a freshly launched
// delegate.
class AppDelegateMenuTest : public AppDelegateTest, public ::testing::WithParamInterface<MenuCase> { };

TEST_P(AppDelegateMenuTest, ListsUpdateModesSettingsAndQuit)
{
    auto& delegate = launch();
    delegate.mixer().setUpdate(GetParam().update);
    delegate.mixer().selectMode("focus");
    // The menu is built after the update and the mode are set, since its rows and check marks are
    // compared with that state.
    const auto menu = delegate.makeMenu();

    std::vector<std::string> titles;
    std::vector<bool> enabled;
    for (const QAction* action : menu->actions()) {
        titles.push_back(action->isSeparator() ? "---" : action->text().toStdString());
        enabled.push_back(action->isEnabled());
    }
    EXPECT_EQ(titles, GetParam().titles);
    EXPECT_EQ(enabled, GetParam().enabled);
    for (const QAction* action : menu->actions()) {
        if (action->isCheckable()) {
            // A mode's action carries the mode id as its data, so among the checkable actions just
            // the one for "focus" may be checked.
            EXPECT_EQ(action->isChecked(), action->data().toString() == QStringLiteral("focus"))
                << action->text().toStdString();
        }
    }
    // Settings and Quit are found from the end because an update puts two more entries, its line
    // and a separator, at the front.
    EXPECT_EQ(menu->actions().at(menu->actions().size() - 2)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_EQ(menu->actions().back()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
}

// Without an update there are six entries, with one there are eight. The last field of Info
// decides the first line: true gives an enabled download line, false a disabled line about the
// system needed.
INSTANTIATE_TEST_SUITE_P(Cases, AppDelegateMenuTest,
    ::testing::Values(
        MenuCase { "NoUpdate", std::nullopt, { "Normal", "Focus", "Movie", "---", "Settings…", "Quit Varnick" },
            { true, true, true, true, true, true } },
        MenuCase { "UpdateThatRunsHere",
            UpdateChecker::Info { "2.0", QUrl("https://example.org/v2.zip"), std::nullopt, true },
            { "New version 2.0 · Download…", "---", "Normal", "Focus", "Movie", "---", "Settings…", "Quit Varnick" },
            { true, true, true, true, true, true, true, true } },
        MenuCase { "UpdateThatNeedsANewerSystem",
            UpdateChecker::Info { "2.0", QUrl("https://example.org/v2.zip"), "99.0", false },
            { "Varnick 2.0 needs macOS 99.0", "---", "Normal", "Focus", "Movie", "---", "Settings…", "Quit Varnick" },
            { false, true, true, true, true, true, true, true } },
        MenuCase { "UpdateWithoutMinimum",
            UpdateChecker::Info { "2.0", QUrl("https://example.org/v2.zip"), std::nullopt, false },
            { "Varnick 2.0 needs macOS ", "---", "Normal", "Focus", "Movie", "---", "Settings…", "Quit Varnick" },
            { false, true, true, true, true, true, true, true } }),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(AppDelegateTest, ModeItemsSelectTheirModeAndOtherValuesDoNothing)
{
    auto& delegate = launch();
    const auto menu = delegate.makeMenu();
    // No update is set, so the modes start at index 0: Normal, Focus, then Movie at 2.
    menu->actions().at(2)->trigger();
    EXPECT_EQ(delegate.mixer().currentModeID(), "movie");

    // The number 42 matches no mode, and the mode chosen before must stay.
    delegate.pickMode(QVariant(42));
    EXPECT_EQ(delegate.mixer().currentModeID(), "movie");
}

// Closing only hides the window: the second opening must give the same pointer, the same position
// and no second call of the settings factory.
TEST_F(AppDelegateTest, SettingsWindowIsMadeOnceAndShownAgain)
{
    auto& delegate = launch();
    delegate.showPopover();
    delegate.openSettings();
    QWidget* window = delegate.settingsWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(delegate.popover().isShown());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Varnick Settings"));
    const auto flags = window->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));

    // Moves the window off the place it was given, so a reopening that placed it afresh would be
    // noticed.
    window->move(window->pos() + QPoint(17, 9));
    const QPoint moved = window->pos();
    window->close();
    EXPECT_FALSE(window->isVisible());
    delegate.openSettings();
    EXPECT_EQ(delegate.settingsWindow(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->pos(), moved);
    EXPECT_EQ(m_settingsViews, 1);
}

bool isDark(const QWidget& widget)
{
    return colorScheme(widget) == ColorScheme::dark;
}

// The popover is never shown here and must follow the look all the same. The settings window is
// opened first, because it has to exist before the look changes.
TEST_F(AppDelegateTest, LookForcesBothWindowsAndAutoFollowsTheDesktop)
{
    auto& delegate = launch();
    delegate.openSettings();
    QWidget& settings = *delegate.settingsWindow();

    delegate.mixer().setLook("black");
    testsupport::runEventLoop(10ms);
    EXPECT_TRUE(isDark(delegate.popover()));
    EXPECT_TRUE(isDark(settings));

    delegate.mixer().setLook("silver");
    testsupport::runEventLoop(10ms);
    EXPECT_FALSE(isDark(delegate.popover()));
    EXPECT_FALSE(isDark(settings));
}

struct LookCase {
    const char* look;
    bool desktopDark;
    ColorScheme scheme;
};

class SchemeForLookTest : public ::testing::TestWithParam<LookCase> { };

TEST_P(SchemeForLookTest, PicksTheScheme)
{
    EXPECT_EQ(schemeForLook(GetParam().look, GetParam().desktopDark), GetParam().scheme);
}

// "silver" and "black" are each paired with the opposite desktop, so a scheme taken from the
// desktop would fail. "auto" is tried with both and must follow it.
INSTANTIATE_TEST_SUITE_P(Looks, SchemeForLookTest,
    ::testing::Values(LookCase { "silver", true, ColorScheme::light }, LookCase { "black", false, ColorScheme::dark },
        LookCase { "auto", true, ColorScheme::dark }, LookCase { "auto", false, ColorScheme::light },
        LookCase { "", true, ColorScheme::dark }));

TEST_F(AppDelegateTest, UpdateLineAndNotificationOpenTheDownload)
{
    std::vector<std::string> opened;
    // Catches addresses in place of the system's opener for the length of the test. The list is
    // declared first because the lambda holds a reference to it.
    const platform::workspace::ScopedURLOpener opener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    auto& delegate = launch();
    delegate.openUpdate();
    EXPECT_TRUE(opened.empty());

    delegate.mixer().setUpdate(UpdateChecker::Info { "2.0", QUrl("https://example.org/v2.zip"), std::nullopt, true });
    delegate.openUpdate();
    EXPECT_EQ(opened, std::vector<std::string> { "https://example.org/v2.zip" });

    // the notification reads the checker's own finding, which no check has made here
    bool completed = false;
    // The completion must be called even when there is nothing to open; the count staying at 1
    // shows that the mixer's update was not used.
    delegate.didReceive({}, [&] { completed = true; });
    EXPECT_TRUE(completed);
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(AppDelegateTest, FeedIsAnHttpsAddressOfTheVersionDocument)
{
    const QUrl feed = AppDelegate::feedURL();
    EXPECT_TRUE(feed.isValid());
    EXPECT_EQ(feed.scheme(), QStringLiteral("https"));
    EXPECT_FALSE(feed.host().isEmpty());
    EXPECT_EQ(feed.path(), QStringLiteral("/version.json"));
}

// The sink is in place before launch so that it catches early lines too, and the 1200 ms leave
// time for a check that runs later.
TEST_F(AppDelegateTest, WithoutANotchTheCheckLogsNothing)
{
    platform::log::CapturingSink log;
    launch();
    testsupport::runEventLoop(1200ms);
    EXPECT_FALSE(log.contains("Varnick: status item"));
}

// The option is the last argument, with no value after it. Launch must neither fail nor stop
// before the status item is made.
TEST_F(AppDelegateTest, ASelfTestWithoutTargetIsIgnored)
{
    auto& delegate = launch({ QStringLiteral("varnick"), QStringLiteral("--selftest") });
    EXPECT_NE(delegate.statusItem(), nullptr);
}

} // namespace
