#pragma once

#include "Core/Mode.h"
#include "Services/UpdateChecker.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class HFader;
class KeyButton;
class LEDSwitch;
class Led;
class Mixer;
class QBoxLayout;
class QLineEdit;
class QScrollArea;
class SettingsRow;
class SettingsSection;
class ThemedCaption;
class ThemedLabel;
namespace platform::bundle {
class Bundle;
}

// The whole content of the settings window: one scrolling page of five sections (calls, modes,
// browser tabs, general, about) over the one Mixer. It shows the Mixer's published state and
// follows every change of it; its controls call the Mixer's operations.
class SettingsView : public QWidget {
    Q_OBJECT

public:
    static constexpr int pageWidth = 560;
    static constexpr int pageHeight = 640;
    static constexpr double defaultDuckLevel = 0.3;

    explicit SettingsView(Mixer& mixer, QWidget* parent = nullptr);
    ~SettingsView() override;

    // --- texts and rules of the page
    // What a mode holds: "Saved volumes", else its muted and changed counts.
    static QString summary(const Mode& mode);
    // A level the fader asks for, stored in steps of 5 % (halves away from zero).
    static double steppedLevel(double level);
    // Spaces and tabs removed at both ends; nothing else.
    static std::string trimSpacesAndTabs(const std::string& text);
    // How assistive technology announces a key without a label of its own: each word capitalised.
    static QString capitalisedWords(const QString& caption);
    // The status word of the Safari row for Safari's last answer.
    static QString safariStatus(std::optional<bool> enabled);
    QString safariStatus() const { return safariStatus(m_safariEnabled); }
    static QString safariSub(bool connected, std::optional<bool> enabled);
    static QString chromeSub(const std::vector<std::string>& connected);

    // The version row for the running version, the known update and whether checks are on.
    struct VersionRow {
        enum class Key { privacy, download, none };
        QString title;
        std::optional<QString> sub;
        Key key = Key::none;
    };
    static VersionRow versionRow(
        const QString& version, const std::optional<UpdateChecker::Info>& update, bool checkUpdates);

    // The contact address: the bundle's VKContactEmail when it is a text of at least one character,
    // else the built-in address. Computed once per process for the main bundle.
    static QString contact();
    static QString contactFrom(const platform::bundle::Bundle& bundle);
    // The Safari extension's identifier: the bundle identifier followed by ".safari". Once per process.
    static QString safariExtensionID();
    static QString safariExtensionIDFrom(const platform::bundle::Bundle& bundle);
    static QString updateFeedHost();
    static QString privacyPage();

    // --- state of the view
    bool launchAtLogin() const { return m_launchAtLogin; }
    std::optional<bool> safariEnabled() const { return m_safariEnabled; }

    // Shows the installed extension folder in the file manager; nothing when it is not installed.
    void revealExtension();
    // Asks Safari whether its extension is on; the answer arrives later on the main queue.
    void checkSafari();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // --- builders of the sections' parts
    SettingsSection* section(const QString& title, const std::optional<QString>& info);
    SettingsRow* row(
        const QString& title, const std::optional<QString>& sub, const std::optional<QString>& info, QWidget* trailing);
    static KeyButton* keyButton(
        const QString& caption, const std::optional<QString>& label, std::function<void()> action);
    // A horizontal row of widgets with the given spacing, centred vertically.
    static QWidget* hstack(int spacing, const std::vector<QWidget*>& widgets);

    // --- the five sections
    QWidget* callsSection();
    QWidget* modesSection();
    QWidget* browsersSection();
    QWidget* generalSection();
    QWidget* aboutSection();

    // --- following the Mixer
    void refreshCalls();
    void refreshLevel();
    void refreshExcluded();
    void refreshModes();
    void refreshBrowsers();
    void refreshLook();
    void refreshSwitches();
    void refreshVersion();

    // --- actions
    void addExcluded();
    void resetExcluded();
    void setLaunchAtLogin(bool on);
    void setSafariEnabled(std::optional<bool> enabled);

    Mixer& m_mixer;
    bool m_launchAtLogin = false;
    std::optional<bool> m_safariEnabled;

    QScrollArea* m_scroll = nullptr;

    LEDSwitch* m_duckSwitch = nullptr;
    SettingsRow* m_levelRow = nullptr;
    HFader* m_levelFader = nullptr;
    ThemedCaption* m_levelReadout = nullptr;
    LEDSwitch* m_levelSwitch = nullptr;
    ThemedLabel* m_excludedList = nullptr;
    QLineEdit* m_newExcluded = nullptr;

    QBoxLayout* m_modeRows = nullptr;
    std::vector<QWidget*> m_modeRowWidgets;

    SettingsRow* m_chromeRow = nullptr;
    Led* m_chromeLed = nullptr;
    SettingsRow* m_safariRow = nullptr;
    Led* m_safariLed = nullptr;

    struct LookKey {
        std::string value;
        Led* led = nullptr;
        KeyButton* key = nullptr;
    };
    std::vector<LookKey> m_lookKeys;
    LEDSwitch* m_liveIconSwitch = nullptr;
    LEDSwitch* m_loginSwitch = nullptr;
    LEDSwitch* m_updatesSwitch = nullptr;
    LEDSwitch* m_reportsSwitch = nullptr;

    SettingsRow* m_versionRow = nullptr;
    KeyButton* m_privacyKey = nullptr;
    KeyButton* m_downloadKey = nullptr;
};
