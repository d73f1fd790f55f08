/*
 * Builds the rows for the browser add-ons and shows whether each is connected. Connections come
 * from the mixer, but whether the Safari extension is enabled has to be asked of Safari:
 * checkSafari() sends the question, the answer is posted to the main queue, and setSafariEnabled()
 * stores it and refreshes the rows. The question goes out when the Safari row is shown and when
 * the application becomes active with that row visible. The status texts depend only on their
 * arguments.
 */
#include "Model/Mixer.h"
#include "UI/Settings/Led.h"
#include "UI/Settings/SettingsRow.h"
#include "UI/Settings/SettingsSection.h"
#include "UI/Settings/SettingsView.h"
#include "UI/Theme/KeyButton.h"
#include "platform/bundle/Bundle.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/filemanager/FileManager.h"
#include "platform/safari/Safari.h"

#include <QBoxLayout>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QStringList>

// The names "A" and "B" give "Connected: A, B". An empty list gives the steps for loading the
// folder that the row's key reveals.
QString SettingsView::chromeSub(const std::vector<std::string>& connected)
{
    if (connected.empty())
        return QStringLiteral("Extensions › Developer mode › Load unpacked › pick this folder");
    QStringList names;
    for (const std::string& name : connected)
        names << QString::fromStdString(name);
    return QStringLiteral("Connected: ") + names.join(QStringLiteral(", "));
}

// Null means that no state could be had, which is different from off. The words "not connected"
// hold because safariSub() gets here only after ruling out a connection.
QString SettingsView::safariStatus(std::optional<bool> enabled)
{
    if (!enabled)
        return QStringLiteral("Not found");
    return *enabled ? QStringLiteral("On, not connected") : QStringLiteral("Off");
}

// A live connection outranks the stored enabled state, which may be out of date. Otherwise the
// status is followed by the next step to take, so false gives "Off · Turn on Varnick in Safari ›
// Settings › Extensions."
QString SettingsView::safariSub(bool connected, std::optional<bool> enabled)
{
    if (connected)
        return QStringLiteral("Connected");
    const QString hint = !enabled
        ? QStringLiteral("In Safari › Settings › Developer, turn on Allow unsigned extensions.")
        : *enabled ? QStringLiteral("Let Varnick run on all websites, then open a page.")
                   : QStringLiteral("Turn on Varnick in Safari › Settings › Extensions.");
    return safariStatus(enabled) + QStringLiteral(" · ") + hint;
}

// Derived from the app's own identifier, so a bundle with another identifier looks for an
// extension named after itself.
QString SettingsView::safariExtensionIDFrom(const platform::bundle::Bundle& bundle)
{
    return QString::fromStdString(bundle.bundleIdentifier().value_or("com.dorrin.varnick") + ".safari");
}

QString SettingsView::safariExtensionID()
{
    static const QString identifier = safariExtensionIDFrom(platform::bundle::Bundle::main());
    return identifier;
}

QWidget* SettingsView::browsersSection()
{
    SettingsSection* browsers = section(QStringLiteral("browser tabs"), std::nullopt);

    m_chromeLed = new Led(6);
    m_chromeRow = row(QStringLiteral("Chrome and others"), std::nullopt,
        QStringLiteral("A small add-on for your browser. With it, Varnick can change each window and tab, and knows "
                       "which tab is in a call."),
        hstack(
            8, { m_chromeLed, keyButton(QStringLiteral("show folder"), std::nullopt, [this] { revealExtension(); }) }));
    browsers->content()->addWidget(m_chromeRow);

    m_safariLed = new Led(6);
    m_safariRow = row(QStringLiteral("Safari"), std::nullopt,
        QStringLiteral("The same add-on for Safari. It comes with Varnick. Turn it on in Safari settings."),
        hstack(8, { m_safariLed, keyButton(QStringLiteral("open safari settings"), std::nullopt, [] {
                       // The empty handler drops any error: if the settings cannot be opened, the
                       // page says nothing.
                       platform::safari::shared()->showPreferencesForExtension(
                           safariExtensionID().toStdString(), [](std::optional<platform::safari::Error>) {});
                   }) }));
    browsers->content()->addWidget(m_safariRow);
    // The row's Show event, caught in eventFilter(), starts a check each time the row appears.
    m_safariRow->installEventFilter(this);

    // coming back from Safari's settings asks again, while the row is shown
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && m_safariRow->isVisible())
            checkSafari();
    });
    return browsers;
}

// Only listens: the event is passed on to the base and still reaches the row.
bool SettingsView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_safariRow && event->type() == QEvent::Show)
        checkSafari();
    return QWidget::eventFilter(watched, event);
}

void SettingsView::refreshBrowsers()
{
    m_chromeRow->setSub(chromeSub(m_mixer.connectedBrowsers()));
    m_chromeLed->setLit(!m_mixer.connectedBrowsers().empty());
    m_safariRow->setSub(safariSub(m_mixer.safariConnected(), m_safariEnabled));
    // The LED follows the connection alone, so an extension that is enabled but not connected
    // reads "On, not connected" beside a dark LED.
    m_safariLed->setLit(m_mixer.safariConnected());
}

// Does nothing when the bundle has no such resource.
void SettingsView::revealExtension()
{
    if (const auto folder = platform::bundle::Bundle::mainResource("chrome"))
        platform::filemanager::showItems({ *folder });
}

void SettingsView::checkSafari()
{
    // The answer may come after the view is gone, so the handler holds a QPointer and not this.
    // The pointer is tested inside the main queue's block, because the view may be used only on
    // the main thread and could still be deleted before the block runs.
    platform::safari::shared()->getStateOfExtension(safariExtensionID().toStdString(),
        [view = QPointer<SettingsView>(this)](
            std::optional<platform::safari::ExtensionState> state, std::optional<platform::safari::Error> error) {
            // An error wins even when a state comes with it; an error or a missing state both end
            // as null.
            const std::optional<bool> enabled
                = !error && state ? std::optional(state->isEnabled) : std::optional<bool>();
            platform::dispatch::MainQueue::async([view, enabled] {
                if (view)
                    view->setSafariEnabled(enabled);
            });
        });
}

// The value is stored first because refreshBrowsers() reads it from the member.
void SettingsView::setSafariEnabled(std::optional<bool> enabled)
{
    m_safariEnabled = enabled;
    refreshBrowsers();
}
