/*
 * Builds the general section with the look keys, four switches and the key that clears saved
 * volumes. For settings kept in the mixer, a click calls a Mixer setter, and refreshLook() or
 * refreshSwitches() sets the controls from what the mixer then holds. Open at login works
 * differently: its state is m_launchAtLogin, and setLaunchAtLogin() carries it to the system's
 * login service. The refresh methods use widgets made by generalSection(), so that must run first.
 */
#include "Model/Mixer.h"
#include "UI/Settings/LEDSwitch.h"
#include "UI/Settings/Led.h"
#include "UI/Settings/SettingsRow.h"
#include "UI/Settings/SettingsSection.h"
#include "UI/Settings/SettingsView.h"
#include "UI/Theme/KeyButton.h"
#include "platform/login/AppService.h"

#include <QBoxLayout>
#include <QPainter>

namespace {

// Each string is at once the key's caption, the value given to setLook() and the one compared in
// refreshLook(), so changing a caption here also changes the setting.
constexpr const char* kLookValues[] = { "auto", "silver", "black" };

// A switch that shows a Mixer property and writes what the user asks for back to it.
LEDSwitch* boundSwitch(const QString& label, Mixer& mixer, void (Mixer::*set)(bool))
{
    auto* ledSwitch = new LEDSwitch(label);
    // The switch is the connection's context, so the two end together. The mixer is captured by
    // reference and must outlive the switch.
    QObject::connect(ledSwitch, &LEDSwitch::switched, ledSwitch, [&mixer, set](bool on) { (mixer.*set)(on); });
    return ledSwitch;
}

} // namespace

QString SettingsView::updateFeedHost()
{
    return QStringLiteral(VARNICK_UPDATE_FEED_HOST);
}

QWidget* SettingsView::generalSection()
{
    SettingsSection* general = section(QStringLiteral("general"), std::nullopt);

    auto* looks = new QWidget;
    auto* keys = new QHBoxLayout(looks);
    keys->setContentsMargins(0, 0, 0, 0);
    keys->setSpacing(6);
    for (const char* value : kLookValues) {
        LookKey look { value, new Led(5), new KeyButton };
        look.key->setFixedSize(58, 22);
        look.key->setCheckable(true);
        look.key->setAccessibleName(QStringLiteral("Look: ") + QString::fromLatin1(value));
        // Runs at each paint, so the ink follows the key's checked state and the palette of that
        // moment. Key and caption are captured by value because the loop's variables are gone by
        // then.
        look.key->setLabel([key = look.key, caption = QString::fromLatin1(value)](
                               QPainter& painter, const QRectF& face, const Palette& p) {
            Engraved { caption, 9, key->isChecked() ? p.ink : p.label, QFont::Normal }.paint(
                painter, face, Qt::AlignCenter);
        });
        // The captured pointer refers to a string literal, which lives as long as the program, so
        // copying the pointer is enough.
        connect(look.key, &KeyButton::clicked, this, [this, value] {
            // The click has already toggled the checkable key: pressing the selected one leaves it
            // unchecked until refreshLook() checks it again.
            m_mixer.setLook(value);
            // pressing the selected key again stores the same value, which publishes nothing
            refreshLook();
        });
        auto* column = new QVBoxLayout;
        column->setSpacing(3);
        column->addWidget(look.led, 0, Qt::AlignHCenter);
        column->addWidget(look.key, 0, Qt::AlignHCenter);
        keys->addLayout(column);
        m_lookKeys.push_back(look);
    }
    // "auto" follows the desktop's colour scheme
    general->content()->addWidget(
        row(QStringLiteral("Look"), QStringLiteral("Auto follows the desktop's light and dark"),
            QStringLiteral("Auto matches your desktop. Silver is light. Black is dark."), looks));

    m_liveIconSwitch = boundSwitch(QStringLiteral("Moving icon"), m_mixer, &Mixer::setLiveIcon);
    general->content()->addWidget(row(QStringLiteral("Moving icon"), QStringLiteral("Menu bar faders follow the sound"),
        QStringLiteral("The three faders in the menu bar go up and down with the sound that is playing. Uses a little "
                       "more power."),
        m_liveIconSwitch));

    // Not a boundSwitch(), since this state belongs to the login service and not to the mixer.
    m_loginSwitch = new LEDSwitch(QStringLiteral("Open at login"));
    connect(m_loginSwitch, &LEDSwitch::switched, this, &SettingsView::setLaunchAtLogin);
    general->content()->addWidget(row(QStringLiteral("Open at login"), std::nullopt, std::nullopt, m_loginSwitch));

    m_updatesSwitch = boundSwitch(QStringLiteral("Check for updates"), m_mixer, &Mixer::setCheckUpdates);
    general->content()->addWidget(row(QStringLiteral("Check for updates"),
        QStringLiteral("Once a day. Never installs by itself."),
        QStringLiteral("Once a day Varnick asks %1 whether a new version is out and tells you when there is one. It "
                       "never downloads or installs anything by itself.")
            .arg(updateFeedHost()),
        m_updatesSwitch));

    m_reportsSwitch = boundSwitch(QStringLiteral("Error and usage counts"), m_mixer, &Mixer::setShareReports);
    general->content()->addWidget(
        row(QStringLiteral("Error & usage counts"), QStringLiteral("Counts only. No sound, app names or titles."),
            QStringLiteral("Helps fix crashes. Sends only counts like “a call started” — never sound, app names, tab "
                           "titles or addresses. Off means nothing is sent."),
            m_reportsSwitch));

    general->content()->addWidget(row(QStringLiteral("Saved volumes"), std::nullopt,
        QStringLiteral("Varnick remembers the volume you set for each app. Clear all forgets them."),
        keyButton(QStringLiteral("clear all"), std::nullopt, [this] { m_mixer.forgetSettings(); })));
    return general;
}

// Selects the key whose value equals the mixer's look and clears the others. setChecked() does not
// emit clicked(), so refreshing does not call setLook() again.
void SettingsView::refreshLook()
{
    for (const LookKey& look : m_lookKeys) {
        const bool selected = m_mixer.look() == look.value;
        look.led->setLit(selected);
        look.key->setChecked(selected);
        look.key->setPressedIn(selected);
    }
}

// Runs for a change of any one mixer switch and renews all four. The login switch is set from the
// stored flag; the login service is not asked here.
void SettingsView::refreshSwitches()
{
    m_liveIconSwitch->setOn(m_mixer.liveIcon());
    m_loginSwitch->setOn(m_launchAtLogin);
    m_updatesSwitch->setOn(m_mixer.checkUpdates());
    m_reportsSwitch->setOn(m_mixer.shareReports());
}

// Makes the login service match the request. Suppose the flag is off and the user asks for on:
// flag and switch become true, and registerService() fails. If the status is then not enabled, the
// method calls itself with false, which turns both back and calls unregisterService(). Should that
// fail too with the status unchanged, the next call gets false again and returns at once.
void SettingsView::setLaunchAtLogin(bool on)
{
    // Also what ends the recursion: when the real status agrees with the flag there is nothing
    // left to do.
    if (on == m_launchAtLogin)
        return;
    // Set before the service is asked. If the flag changed only on success, the correcting call
    // after a failed attempt would match it, return early and leave the switch wrong.
    m_launchAtLogin = on;
    m_loginSwitch->setOn(on);
    const auto service = platform::login::mainAppService();
    const bool done = on ? service->registerService() : service->unregisterService();
    // a failure is not shown: the switch goes back to what is really in place, itself a change
    if (!done)
        setLaunchAtLogin(service->status() == platform::login::Status::enabled);
}
