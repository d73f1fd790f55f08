// The desktop's look from a fake settings portal on a private session bus.
#include "platform/appearance/DesktopAppearance.h"
#include "platform/notifications/PrivateSessionBus.h"
#include "support/EventLoop.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using platform::appearance::DesktopAppearance;
using Preference = DesktopAppearance::Preference;

// Registered while globals are initialised, so googletest starts the bus before the first test
// runs. Googletest owns the environment and deletes it.
const auto* const bus = ::testing::AddGlobalTestEnvironment(new testsupport::PrivateSessionBus);

// The portal's settings interface, answering "color-scheme" the way the portal does: a variant in a variant.
class FakePortal final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // Opens a connection of its own under a private name, so the portal is a separate peer on the
    // bus from the code that asks it.
    explicit FakePortal(unsigned scheme)
        : m_scheme(scheme)
        , m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal")))
    {
        // The object is exported before the service name is claimed, so whoever sees the name
        // appear can already call it.
        m_connection.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
        m_connection.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    // Closes the named connection too, so that the next test's portal connects anew under the same
    // name instead of getting the old connection.
    ~FakePortal() override
    {
        m_connection.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        m_connection.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
    }

    // Stores the value before signalling, so a Read made in answer to the signal agrees with it.
    // The value is stored for whichever namespace is passed, while Read reports it only under the
    // appearance one.
    void change(const QString& settingNamespace, unsigned scheme)
    {
        m_scheme = scheme;
        emit SettingChanged(settingNamespace, QStringLiteral("color-scheme"), QDBusVariant(scheme));
    }

public slots:
    QDBusVariant Read(const QString& settingNamespace, const QString& key)
    {
        if (settingNamespace != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(0u)));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(m_scheme)));
    }

signals:
    void SettingChanged(const QString& settingNamespace, const QString& key, const QDBusVariant& value);

private:
    unsigned m_scheme;
    QDBusConnection m_connection;
};

struct PreferenceCase {
    unsigned value;
    Preference preference;
};

class PreferenceTest : public ::testing::TestWithParam<PreferenceCase> { };

TEST_P(PreferenceTest, ReadsThePortalsSetting)
{
    // The portal comes first so that it is there when the appearance asks, and it is destroyed
    // last.
    FakePortal portal(GetParam().value);
    DesktopAppearance appearance;
    if (GetParam().preference != Preference::none) {
        // The spy is attached after construction, so the test counts on the portal's answer
        // arriving through the event loop.
        QSignalSpy changed(&appearance, &DesktopAppearance::changed);
        ASSERT_TRUE(changed.wait(5000));
    } else {
        // No preference means no change to wait for, so the loop just runs long enough for the
        // answer to come in.
        testsupport::runEventLoop(std::chrono::milliseconds(300));
    }
    EXPECT_EQ(appearance.preference(), GetParam().preference);
    // Without a preference the portal does not settle the look, so isDark is left unchecked.
    if (GetParam().preference != Preference::none) {
        EXPECT_EQ(appearance.isDark(), GetParam().preference == Preference::dark);
    }
}

// 7 lies outside the values 0 to 2 and must read as no preference.
INSTANTIATE_TEST_SUITE_P(Values, PreferenceTest,
    ::testing::Values(PreferenceCase { 1, Preference::dark }, PreferenceCase { 2, Preference::light },
        PreferenceCase { 0, Preference::none }, PreferenceCase { 7, Preference::none }));

TEST(DesktopAppearance, FollowsTheDesktopLive)
{
    FakePortal portal(2);
    DesktopAppearance appearance;
    QSignalSpy changed(&appearance, &DesktopAppearance::changed);
    // The first reading has to be in before the live change, or the next wait could end on it.
    ASSERT_TRUE(changed.wait(5000));
    ASSERT_FALSE(appearance.isDark());

    portal.change(QStringLiteral("org.freedesktop.appearance"), 1);
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_TRUE(appearance.isDark());
    const auto heard = changed.count();

    // another namespace's setting of the same key is not the look
    portal.change(QStringLiteral("org.gnome.desktop.interface"), 2);
    // The fake now holds 2, so an appearance that merely read again on each signal would turn
    // light and fail here.
    testsupport::runEventLoop(std::chrono::milliseconds(300));
    EXPECT_EQ(changed.count(), heard);
    EXPECT_TRUE(appearance.isDark());

    portal.change(QStringLiteral("org.freedesktop.appearance"), 2);
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_FALSE(appearance.isDark());
}

TEST(DesktopAppearance, WithoutAPortalThePaletteDecides)
{
    DesktopAppearance appearance;
    testsupport::runEventLoop(std::chrono::milliseconds(200));
    EXPECT_EQ(appearance.preference(), Preference::none);

    // The palette belongs to the whole application, so it is saved here and set back at the end
    // for the tests that follow.
    const QPalette original = QGuiApplication::palette();
    QSignalSpy changed(&appearance, &DesktopAppearance::changed);
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    QGuiApplication::setPalette(dark);
    EXPECT_TRUE(appearance.isDark());
    // isDark must follow the palette at once, while the signal may come later through the event
    // loop.
    EXPECT_TRUE(testsupport::spinUntil([&] { return changed.count() > 0; }, std::chrono::seconds(2)));

    QPalette light = original;
    light.setColor(QPalette::Window, QColor(230, 230, 230));
    light.setColor(QPalette::WindowText, QColor(20, 20, 20));
    QGuiApplication::setPalette(light);
    EXPECT_FALSE(appearance.isDark());
    QGuiApplication::setPalette(original);
}

} // namespace

#include "DesktopAppearanceTest.moc"
