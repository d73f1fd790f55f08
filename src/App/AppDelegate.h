#pragma once

#include "App/StatusItem.h"
#include "UI/MenuBarIcon/MenuBarIcon.h"
#include "UI/Theme/ColorScheme.h"
#include "platform/appearance/DesktopAppearance.h"
#include "platform/notifications/UserNotificationCenter.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Mixer;
class SelfTest;
class PopoverWindow;
class QMenu;
class QWidget;

// The scheme a window shows for the user's look: "silver" light, "black" dark, anything else the desktop's.
ColorScheme schemeForLook(const std::string& look, bool desktopIsDark);

// The one application delegate: owns the Mixer, the tray item, the popover and the settings window,
// and wires them together at launch. Main thread only.
class AppDelegate final : public QObject, public platform::notifications::UserNotificationCenterDelegate {
    Q_OBJECT

public:
    // Builds the content of the popover over the Mixer; openSettings opens the settings window.
    using PopoverContent = std::function<QWidget*(Mixer& mixer, QWidget* parent, std::function<void()> openSettings)>;
    // Builds the content of the settings window over the Mixer.
    using SettingsContent = std::function<QWidget*(Mixer& mixer, QWidget* parent)>;
    struct Views {
        PopoverContent popover;
        SettingsContent settings;
    };

    // The update feed: an HTTPS address on the maker's host with the path "/version.json".
    static QUrl feedURL();

    AppDelegate(std::unique_ptr<Mixer> mixer, Views views, QObject* parent = nullptr);
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The launch sequence; the process arguments decide the self test.
    void applicationDidFinishLaunching(const QStringList& arguments);
    // A second start of the program while this one runs.
    bool applicationShouldHandleReopen();

    void showPopover();
    void openSettings();
    void openUpdate();
    void pickMode(const QVariant& id);
    // The tray menu as a right click shows it.
    std::unique_ptr<QMenu> makeMenu();

    Mixer& mixer() { return m_mixer; }
    PopoverWindow& popover() { return *m_popover; }
    StatusItem* statusItem() { return m_statusItem.get(); }
    QWidget* settingsWindow() { return m_settingsWindow.get(); }

    void didReceive(const platform::notifications::NotificationResponse& response,
        std::function<void()> completionHandler) override;

private:
    void createStatusItem(const MenuBarIcon::Image& image);
    void clicked(bool right);
    void showMenu();
    void popoverDidClose();
    void keepOutOfNotch();
    void applyLook();
    void appearanceChanged();
    void updateIcon();
    void greetWithoutPermission();
    void startSelfTest(const QStringList& arguments);

    const std::unique_ptr<Mixer> m_ownedMixer;
    Mixer& m_mixer;
    Views m_views;
    std::unique_ptr<StatusItem> m_statusItem;
    std::unique_ptr<PopoverWindow> m_popover;
    std::unique_ptr<QWidget> m_settingsWindow;
    std::unique_ptr<QMenu> m_menu;
    std::optional<std::vector<MenuBarIcon::Fader>> m_lastFaders;
    // Looks for the audio server's answer before the first-run greeting: 20 × 250 ms.
    static constexpr int kGreetingWaits = 20;
    static constexpr int kGreetingWaitMs = 250;
    int m_greetingWaits = 0;
    // Looks, a second apart, for an icon that the tray host has not placed yet.
    static constexpr int kNotchLooks = 10;
    int m_notchLooks = 0;
    // Last: it goes before the Mixer it drives.
    std::unique_ptr<SelfTest> m_selfTest;
    platform::appearance::DesktopAppearance m_appearance;
};
