#pragma once

#include <QObject>

#include <memory>

// Whether the desktop is in its dark or its light look: the desktop's colour-scheme preference
// (the settings portal on the session bus, followed live), else the application palette's lightness.
// Main thread only.
namespace platform::appearance {

class DesktopAppearance final : public QObject {
    Q_OBJECT

public:
    enum class Preference { none, dark, light };

    explicit DesktopAppearance(QObject* parent = nullptr);
    ~DesktopAppearance() override;
    DesktopAppearance(const DesktopAppearance&) = delete;
    DesktopAppearance& operator=(const DesktopAppearance&) = delete;

    // The desktop's stated preference; none until the portal answered, or when it has none.
    Preference preference() const { return m_preference; }
    // Dark by the preference, or by the application palette when the desktop states none.
    bool isDark() const;

    // The value of the portal's "color-scheme" setting: 1 dark, 2 light, anything else none.
    static Preference preferenceFor(unsigned value);

signals:
    // The look changed: a new preference, or a new application palette.
    void changed();

private:
    class Portal;

    void setPreference(Preference preference);
    bool eventFilter(QObject* watched, QEvent* event) override;

    Preference m_preference = Preference::none;
    std::unique_ptr<Portal> m_portal;
};

} // namespace platform::appearance
