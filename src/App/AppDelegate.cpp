/*
 * Joins the Mixer to what the user sees: the tray icon, its menu, the popover and the settings
 * window. The launch method creates the tray item and wires the signals; after that, Mixer and
 * desktop changes come in as queued calls that redraw the icon or recolour the windows, while
 * clicks and menu choices go back to the Mixer. The tray item is null before launch and is
 * replaced when it sits in the notch, so the methods that use it check it first. Callbacks handed
 * to longer-lived services hold a QPointer and do nothing once their object is gone.
 */
#include "App/AppDelegate.h"

#include "App/PopoverWindow.h"
#include "App/SelfTest.h"
#include "Model/Mixer.h"
#include "Services/Reporting.h"
#include "Services/UpdateChecker.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/Log.h"
#include "platform/screen/Screen.h"
#include "platform/workspace/OpenURL.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>
#include <stdexcept>

namespace plist = platform::plist;

namespace {

constexpr const char* kPositionKey = "NSStatusItem Preferred Position varnick";

// Drops the fraction toward zero for the log lines: 1439.8 becomes "1439".
std::string wholeNumber(double value)
{
    return std::to_string(static_cast<long long>(std::trunc(value)));
}

// The icon's look before updateIcon has drawn real levels, and the fallback when a replaced item
// has no image to hand on.
std::vector<MenuBarIcon::Fader> restingFaders()
{
    return { MenuBarIcon::Fader::rest(), MenuBarIcon::Fader::rest(), MenuBarIcon::Fader::rest() };
}

// Runs inside the constructor's initializer list, so a null Mixer throws before the reference
// member is bound to it.
Mixer& owned(const std::unique_ptr<Mixer>& mixer)
{
    if (!mixer)
        throw std::invalid_argument("AppDelegate needs a Mixer");
    return *mixer;
}

} // namespace

// The match is exact and case-sensitive: "silver" gives light even on a dark desktop, but "Silver"
// follows the desktop.
ColorScheme schemeForLook(const std::string& look, bool desktopIsDark)
{
    if (look == "silver")
        return ColorScheme::light;
    if (look == "black")
        return ColorScheme::dark;
    return desktopIsDark ? ColorScheme::dark : ColorScheme::light;
}

// The host macro has to expand to a string literal, because the address is joined from adjacent
// literals at compile time.
QUrl AppDelegate::feedURL()
{
    return QUrl(QStringLiteral("https://" VARNICK_UPDATE_FEED_HOST "/version.json"));
}

// m_ownedMixer is declared before m_mixer in the class and so is initialized first; swapping the
// two members would make owned() read an unset pointer. Nothing is connected here, and there is no
// tray item until applicationDidFinishLaunching.
AppDelegate::AppDelegate(std::unique_ptr<Mixer> mixer, Views views, QObject* parent)
    : QObject(parent)
    , m_ownedMixer(std::move(mixer))
    , m_mixer(owned(m_ownedMixer))
    , m_views(std::move(views))
    , m_popover(std::make_unique<PopoverWindow>())
{
}

AppDelegate::~AppDelegate()
{
    auto& center = platform::notifications::UserNotificationCenter::current();
    // Another delegate may have been registered since; its registration is left alone.
    if (center.delegate() == this)
        center.setDelegate(nullptr);
    // The Mixer is still alive here, as members go after this body, so reporting is switched off
    // before its settings disappear.
    Reporting::enabled = [] { return false; };
}

void AppDelegate::applicationDidFinishLaunching(const QStringList& arguments)
{
    // This function is stored globally and can be called after the Mixer is gone; the null
    // QPointer then reads as no consent.
    Reporting::enabled = [mixer = QPointer<Mixer>(&m_mixer)] {
        const Mixer* alive = mixer.data();
        return alive != nullptr && alive->shareReports();
    };
    Reporting::start();

    platform::notifications::UserNotificationCenter::current().setDelegate(this);

    auto& updates = UpdateChecker::shared();
    // The user's choice is set before the start. An answer that arrives after this object has gone
    // is dropped by the QPointer check.
    updates.setEnabled(m_mixer.checkUpdates());
    updates.start(feedURL(), [self = QPointer<AppDelegate>(this)](const std::optional<UpdateChecker::Info>& info) {
        if (AppDelegate* delegate = self.data())
            delegate->m_mixer.setUpdate(info);
    });

    // Ending at logout, on Quit or on a signal always goes through the application's quit; there is
    // no automatic or sudden termination to opt out of here.

    platform::defaults::UserDefaults::standard().registerDefaults(
        { { kPositionKey, plist::Value(std::int64_t(250)) } });

    // The Mixer has not been started yet, so the icon begins with resting faders; the zero timer
    // further down draws the first real state.
    createStatusItem(MenuBarIcon::image(restingFaders()));

    if (m_views.popover) {
        m_popover->setContent(m_views.popover(m_mixer, m_popover.get(), [self = QPointer<AppDelegate>(this)] {
            if (AppDelegate* delegate = self.data())
                delegate->openSettings();
        }));
    }

    m_mixer.start();

    connect(m_popover.get(), &PopoverWindow::willShow, this, [this] { m_mixer.setPopoverOpen(true); });
    connect(m_popover.get(), &PopoverWindow::didClose, this, &AppDelegate::popoverDidClose);
    connect(m_popover.get(), &PopoverWindow::anchorContextPressed, this, [this] {
        if (m_statusItem)
            m_statusItem->contextRequested();
    });

    startSelfTest(arguments);

    QTimer::singleShot(1000, this, &AppDelegate::keepOutOfNotch);

    // Queued, so the slot runs from the event loop after the code that emitted the signal has
    // returned, not in the middle of the Mixer's change.
    connect(&m_mixer, &Mixer::lookChanged, this, &AppDelegate::applyLook, Qt::QueuedConnection);
    connect(&m_appearance, &platform::appearance::DesktopAppearance::changed, this, &AppDelegate::appearanceChanged,
        Qt::QueuedConnection);
    QTimer::singleShot(0, this, &AppDelegate::applyLook);

    // The braced list has one element type, so a signal added here needs the same signature as the
    // others.
    for (const auto changed :
        { &Mixer::rowsChanged, &Mixer::isDuckingChanged, &Mixer::meetingChanged, &Mixer::liveIconChanged })
        connect(&m_mixer, changed, this, &AppDelegate::updateIcon, Qt::QueuedConnection);
    connect(&m_mixer.meters(), &Meters::levelsChanged, this, &AppDelegate::updateIcon, Qt::QueuedConnection);
    QTimer::singleShot(0, this, &AppDelegate::updateIcon);

    if (m_mixer.permission() != AudioPermission::Status::granted)
        QTimer::singleShot(400, this, &AppDelegate::greetWithoutPermission);
}

void AppDelegate::greetWithoutPermission()
{
    // the audio server answers a moment after launch: greet only once sound is known to be refused,
    // or when no answer came at all
    const auto status = AudioPermission::status();
    if (status == AudioPermission::Status::granted)
        return;
    // Up to 20 waits of 250 ms follow the first look at 400 ms, so with no answer the popover
    // opens about 5.4 s after launch. A refusal skips the waiting.
    if (status == AudioPermission::Status::unknown && m_greetingWaits < kGreetingWaits) {
        ++m_greetingWaits;
        QTimer::singleShot(kGreetingWaitMs, this, &AppDelegate::greetWithoutPermission);
        return;
    }
    showPopover();
}

bool AppDelegate::applicationShouldHandleReopen()
{
    showPopover();
    return false;
}

// Used at launch and again by keepOutOfNotch. The click connections belong to the item and vanish
// with it, so a new item needs them made again.
void AppDelegate::createStatusItem(const MenuBarIcon::Image& image)
{
    m_statusItem = std::make_unique<StatusItem>();
    m_statusItem->setImage(image, m_appearance.isDark());
    connect(m_statusItem.get(), &StatusItem::leftClicked, this, [this] { clicked(false); });
    connect(m_statusItem.get(), &StatusItem::rightClicked, this, [this] { clicked(true); });
}

// A left click toggles the popover; a right click closes it if open and shows the menu in its
// place.
void AppDelegate::clicked(bool right)
{
    if (right) {
        if (m_popover->isShown())
            m_popover->close();
        showMenu();
        return;
    }
    if (m_popover->isShown()) {
        m_popover->close();
        return;
    }
    // the press that closed the popover arrives here as a click of its own: it must not reopen it
    if (m_popover->justClosed())
        return;
    showPopover();
}

void AppDelegate::showPopover()
{
    if (!m_statusItem)
        return;
    // The permission may have changed since the last look, so the Mixer gets the current status
    // before the popover appears.
    m_mixer.setPermission(AudioPermission::status());
    // An empty rectangle tells showAt that the icon's place is unknown, and the popover then opens
    // at the pointer.
    m_popover->showAt(m_statusItem->isPlaced() ? m_statusItem->geometry() : QRect(), QCursor::pos());
}

// An unfinished draft or renaming does not outlive the popover, so the next opening starts without
// them.
void AppDelegate::popoverDidClose()
{
    m_mixer.setPopoverOpen(false);
    if (m_mixer.draft())
        m_mixer.cancelDraft();
    m_mixer.setRenamingModeID(std::nullopt);
}

// Built afresh from the Mixer's present state on each call, so the check mark and update entry are
// current. The caller owns the menu, and the menu owns its actions.
std::unique_ptr<QMenu> AppDelegate::makeMenu()
{
    auto menu = std::make_unique<QMenu>();
    if (const auto& update = m_mixer.update()) {
        if (update->runsHere) {
            auto* item = menu->addAction(QString::fromStdString("New version " + update->version + " · Download…"));
            connect(item, &QAction::triggered, this, &AppDelegate::openUpdate);
        } else {
            auto* item = menu->addAction(
                QString::fromStdString("Varnick " + update->version + " needs macOS " + update->minOS.value_or("")));
            item->setEnabled(false);
        }
        menu->addSeparator();
    }
    for (const auto& mode : m_mixer.modes()) {
        auto* item = menu->addAction(QString::fromStdString(mode.name));
        item->setCheckable(true);
        item->setChecked(mode.id == m_mixer.currentModeID());
        // The id travels in the action's data, so the choice does not depend on the displayed
        // name. The raw item pointer captured below stays valid because the connection ends with
        // the item.
        item->setData(QString::fromStdString(mode.id));
        connect(item, &QAction::triggered, this, [this, item] { pickMode(item->data()); });
    }
    menu->addSeparator();
    auto* settings = menu->addAction(QStringLiteral("Settings…"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settings, &QAction::triggered, this, &AppDelegate::openSettings);
    auto* quit = menu->addAction(QStringLiteral("Quit Varnick"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    return menu;
}

void AppDelegate::showMenu()
{
    if (!m_statusItem)
        return;
    // Kept in a member because popUp gets just a reference; the menu lives until the next right
    // click replaces it.
    m_menu = makeMenu();
    m_statusItem->popUp(*m_menu);
}

void AppDelegate::pickMode(const QVariant& id)
{
    // QVariant would convert other types, a number 5 to "5" for instance; anything that is not a
    // string, an empty variant included, is refused.
    if (id.metaType() != QMetaType::fromType<QString>())
        return;
    m_mixer.selectMode(id.toString().toStdString());
}

void AppDelegate::openSettings()
{
    m_popover->close();
    // The window is built on first use and then kept: closing it merely hides it, and later calls
    // show the same one.
    if (!m_settingsWindow) {
        m_settingsWindow = std::make_unique<QWidget>(
            nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
        m_settingsWindow->setObjectName(QStringLiteral("VarnickSettings"));
        m_settingsWindow->setWindowTitle(QStringLiteral("Varnick Settings"));
        auto* layout = new QVBoxLayout(m_settingsWindow.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // not resizable: the window keeps its content's size
        layout->setSizeConstraint(QLayout::SetFixedSize);
        if (m_views.settings)
            layout->addWidget(m_views.settings(m_mixer, m_settingsWindow.get()));
        // applyLook skips the window while it does not exist, so a new one has to get its scheme
        // here.
        applyColorScheme(*m_settingsWindow, schemeForLook(m_mixer.look(), m_appearance.isDark()));
        m_settingsWindow->adjustSize();
        // Centring needs the final size, hence after adjustSize. On a 1920×1080 area at the
        // origin, a 600×400 window goes to (959, 539) − (299, 199) = (660, 340).
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            m_settingsWindow->move(screen->availableGeometry().center() - m_settingsWindow->rect().center());
    }
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->activateWindow();
}

void AppDelegate::openUpdate()
{
    if (const auto& update = m_mixer.update())
        platform::workspace::openURL(update->url.toString().toStdString());
}

void AppDelegate::didReceive(
    const platform::notifications::NotificationResponse& /*response*/, std::function<void()> completionHandler)
{
    if (const auto& available = UpdateChecker::shared().available())
        platform::workspace::openURL(available->url.toString().toStdString());
    // Called whether or not an update was there to open; calling an empty std::function would
    // throw.
    if (completionHandler)
        completionHandler();
}

void AppDelegate::keepOutOfNotch()
{
    const auto screen = platform::screen::mainScreen();
    if (!screen || !screen->auxiliaryTopRightArea)
        return;
    const QRectF right = *screen->auxiliaryTopRightArea;
    if (!m_statusItem)
        return;
    // The counter is raised before the comparison, so there are at most ten looks, the last about
    // ten seconds after launch.
    if (!m_statusItem->isPlaced()) {
        // the tray host embeds the icon in its own time, later than a second on a busy machine
        if (++m_notchLooks < kNotchLooks)
            QTimer::singleShot(1000, this, &AppDelegate::keepOutOfNotch);
        return;
    }
    const QRectF frame = m_statusItem->geometry();
    const QRectF left = screen->auxiliaryTopLeftArea.value_or(QRectF());
    // One pixel of tolerance on both sides: with the right area starting at 900, an icon at 899
    // counts as visible and one at 898 does not. The width test keeps a missing left area from
    // matching.
    const bool visible = frame.left() >= right.left() - 1
        || (left.width() > 0 && frame.left() + frame.width() <= left.left() + left.width() + 1);
    platform::log::write("Varnick: status item at x=" + wholeNumber(frame.left()) + "…"
        + wholeNumber(frame.left() + frame.width()) + ", notch-right area from x=" + wholeNumber(right.left())
        + ", visible=" + (visible ? "true" : "false"));
    if (visible)
        return;
    platform::defaults::UserDefaults::standard().set(kPositionKey, plist::Value(std::int64_t(120)));
    // Taken before the old item goes. m_lastFaders still describes this image, so updateIcon would
    // not redraw it for unchanged faders.
    const auto image = m_statusItem->image().value_or(MenuBarIcon::image(restingFaders()));
    // Without this reset, the assignment in createStatusItem would build the new item while the
    // old one still existed.
    m_statusItem.reset();
    createStatusItem(image);
    platform::log::write("Varnick: moved status item out of the notch");
    QTimer::singleShot(500, this, [this] {
        if (!m_statusItem)
            return;
        const QRect moved = m_statusItem->geometry();
        if (moved.isEmpty())
            return;
        platform::log::write("Varnick: status item now at x=" + wholeNumber(moved.left()));
    });
}

void AppDelegate::applyLook()
{
    const ColorScheme scheme = schemeForLook(m_mixer.look(), m_appearance.isDark());
    applyColorScheme(*m_popover, scheme);
    if (m_settingsWindow)
        applyColorScheme(*m_settingsWindow, scheme);
}

void AppDelegate::appearanceChanged()
{
    applyLook();
    // The faders may be unchanged while the colours differ; without this reset updateIcon would
    // return early and keep the old image.
    m_lastFaders.reset();
    updateIcon();
}

void AppDelegate::updateIcon()
{
    if (!m_statusItem)
        return;
    const auto& meeting = m_mixer.meeting();
    const bool inCall = !meeting.apps.empty() || !meeting.tabs.empty();
    // With the live icon off a row reports no level at all; with it on, a row missing from the
    // meters counts as silent, 0.0.
    const auto faders
        = MenuBarIcon::faders(m_mixer.rows(), inCall, [this](const MixerRow& row) -> std::optional<double> {
              if (!m_mixer.liveIcon())
                  return std::nullopt;
              const auto& levels = m_mixer.meters().levels();
              const auto level = levels.find(row.id);
              return level == levels.end() ? 0.0 : static_cast<double>(level->second);
          });
    // Meter changes also lead here, so an equal result is not drawn again.
    if (m_lastFaders && *m_lastFaders == faders)
        return;
    m_lastFaders = faders;
    m_statusItem->setImage(MenuBarIcon::image(faders), m_appearance.isDark());
}

void AppDelegate::startSelfTest(const QStringList& arguments)
{
    const auto flag = arguments.indexOf(QStringLiteral("--selftest"));
    // The flag needs a value after it: as the last argument it starts nothing.
    if (flag < 0 || flag + 1 >= arguments.size())
        return;
    m_selfTest = std::make_unique<SelfTest>(m_mixer, arguments.at(flag + 1).toStdString());
    // its end is the program's end, through the same quit as the menu's
    m_selfTest->run([] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); });
}
