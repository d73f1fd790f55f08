#include "platform/appearance/DesktopAppearance.h"

#include <QDBusAbstractInterface>
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace platform::appearance {

namespace {

constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

// The portal wraps the value in one variant more than the signature says; unwrap all of them.
QVariant unwrap(QVariant value)
{
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

// The desktop portal's settings interface; its Qt signal carries the bus signal of the same name.
class DesktopAppearance::Portal final : public QDBusAbstractInterface {
    Q_OBJECT

public:
    explicit Portal(const QDBusConnection& connection)
        : QDBusAbstractInterface(QStringLiteral("org.freedesktop.portal.Desktop"),
            QStringLiteral("/org/freedesktop/portal/desktop"), "org.freedesktop.portal.Settings", connection, nullptr)
    {
    }

signals:
    void SettingChanged(const QString& settingNamespace, const QString& key, const QDBusVariant& value);
};

DesktopAppearance::DesktopAppearance(QObject* parent)
    : QObject(parent)
{
    if (qApp)
        qApp->installEventFilter(this);
    const auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // the bus finds a signal's argument types by name: without this one the change signal never arrives
    qRegisterMetaType<QDBusVariant>();
    m_portal = std::make_unique<Portal>(bus);
    connect(m_portal.get(), &Portal::SettingChanged, this,
        [this](const QString& settingNamespace, const QString& key, const QDBusVariant& value) {
            if (settingNamespace == QLatin1String(kNamespace) && key == QLatin1String(kKey))
                setPreference(preferenceFor(unwrap(value.variant()).toUInt()));
        });
    // asynchronous: a portal that has to be started first must not hold up the program
    auto* watcher = new QDBusPendingCallWatcher(
        m_portal->asyncCall(QStringLiteral("Read"), QString::fromLatin1(kNamespace), QString::fromLatin1(kKey)), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (reply.isValid())
            setPreference(preferenceFor(unwrap(reply.value().variant()).toUInt()));
    });
}

DesktopAppearance::~DesktopAppearance() = default;

DesktopAppearance::Preference DesktopAppearance::preferenceFor(unsigned value)
{
    switch (value) {
    case 1:
        return Preference::dark;
    case 2:
        return Preference::light;
    default:
        return Preference::none;
    }
}

bool DesktopAppearance::isDark() const
{
    if (m_preference != Preference::none)
        return m_preference == Preference::dark;
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

void DesktopAppearance::setPreference(Preference preference)
{
    if (preference == m_preference)
        return;
    m_preference = preference;
    emit changed();
}

bool DesktopAppearance::eventFilter(QObject* watched, QEvent* event)
{
    // the palette only decides while the desktop states no preference
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange && m_preference == Preference::none)
        emit changed();
    return QObject::eventFilter(watched, event);
}

} // namespace platform::appearance

#include "DesktopAppearance.moc"
