/*
 * Builds the about section and keeps its version row current. versionRow() works out the title,
 * second line and key from plain values without touching a widget, and refreshVersion() applies
 * the result to the row. Both keys of that row are created once and then shown or hidden, so
 * aboutSection() must have run before refreshVersion(). Web pages and mail alike are opened
 * through openURL().
 */
#include "Model/Mixer.h"
#include "UI/Settings/SettingsRow.h"
#include "UI/Settings/SettingsSection.h"
#include "UI/Settings/SettingsView.h"
#include "UI/Theme/KeyButton.h"
#include "platform/bundle/Bundle.h"
#include "platform/workspace/OpenURL.h"

#include <QBoxLayout>

#include <QUrl>

namespace {

// A bundle without this entry gives an empty text, so the row's title then holds the name alone.
QString runningVersion()
{
    return QString::fromStdString(
        platform::bundle::Bundle::main().string("CFBundleShortVersionString").value_or(std::string()));
}

// QUrl lowercases the scheme while parsing, so "HTTPS" passes as well. A file URL, a relative path
// or an http URL without a host does not.
bool isWebAddress(const QUrl& url)
{
    return url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
        && !url.host().isEmpty();
}

} // namespace

// With no update the privacy key shows, and "Up to date" is claimed only while checks are on. An
// update that runs here brings the download key: running 1.2 with 1.3 known gives the title
// "Varnick 1.2" and "New version 1.3 is out". One that does not run here names the system it needs
// and leaves the key at none.
SettingsView::VersionRow SettingsView::versionRow(
    const QString& version, const std::optional<UpdateChecker::Info>& update, bool checkUpdates)
{
    VersionRow shown { QStringLiteral("Varnick ") + version, std::nullopt, VersionRow::Key::none };
    if (!update) {
        if (checkUpdates)
            shown.sub = QStringLiteral("Up to date");
        shown.key = VersionRow::Key::privacy;
    } else if (update->runsHere) {
        shown.sub
            = QStringLiteral("New version ") + QString::fromStdString(update->version) + QStringLiteral(" is out");
        shown.key = VersionRow::Key::download;
    } else {
        shown.sub = QStringLiteral("Varnick ") + QString::fromStdString(update->version)
            + QStringLiteral(" needs macOS ") + QString::fromStdString(update->minOS.value_or(std::string()));
    }
    return shown;
}

// An entry that is present but empty counts as missing, so the built-in address takes its place.
QString SettingsView::contactFrom(const platform::bundle::Bundle& bundle)
{
    const auto configured = bundle.string("VKContactEmail");
    return configured && !configured->empty() ? QString::fromStdString(*configured)
                                              : QStringLiteral(VARNICK_CONTACT_EMAIL);
}

// Read from the main bundle at the first call and kept until the program ends.
QString SettingsView::contact()
{
    static const QString address = contactFrom(platform::bundle::Bundle::main());
    return address;
}

QString SettingsView::privacyPage()
{
    return QStringLiteral(VARNICK_PRIVACY_URL);
}

QWidget* SettingsView::aboutSection()
{
    SettingsSection* about = section(QStringLiteral("about"), std::nullopt);

    m_privacyKey = keyButton(QStringLiteral("privacy"), QStringLiteral("Privacy policy"),
        [] { platform::workspace::openURL(privacyPage().toStdString()); });
    // The update is read at the click and not captured here, so the key opens the address known at
    // that moment.
    m_downloadKey = keyButton(QStringLiteral("download"), std::nullopt, [this] {
        // the address comes from the network: only a web page is opened, never a file or another program
        const auto& update = m_mixer.update();
        if (update && isWebAddress(update->url))
            platform::workspace::openURL(update->url.toString(QUrl::FullyEncoded).toStdString());
    });
    m_versionRow = row(QString(), std::nullopt, std::nullopt, hstack(0, { m_privacyKey, m_downloadKey }));
    about->content()->addWidget(m_versionRow);

    about->content()->addWidget(row(QStringLiteral("Contact"), contact() + QStringLiteral(" · English or Korean"),
        std::nullopt, keyButton(QStringLiteral("write"), QStringLiteral("Write to ") + contact(), [] {
            // StrictMode refuses a malformed address instead of repairing it; the click then does
            // nothing.
            const QUrl mail(QStringLiteral("mailto:") + contact(), QUrl::StrictMode);
            if (mail.isValid())
                platform::workspace::openURL(mail.toString(QUrl::FullyEncoded).toStdString());
        })));
    return about;
}

void SettingsView::refreshVersion()
{
    const VersionRow shown = versionRow(runningVersion(), m_mixer.update(), m_mixer.checkUpdates());
    m_versionRow->setTitle(shown.title);
    m_versionRow->setSub(shown.sub);
    m_privacyKey->setVisible(shown.key == VersionRow::Key::privacy);
    m_downloadKey->setVisible(shown.key == VersionRow::Key::download);
    // The name carries the version, so it is renewed here; without an update the key is hidden and
    // its old name does no harm.
    if (const auto& update = m_mixer.update())
        m_downloadKey->setAccessibleName(QStringLiteral("Download Varnick ") + QString::fromStdString(update->version));
}
