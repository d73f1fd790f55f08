/*
 * Gives assistive technology its view of the fader and the LED switch. One factory is registered
 * with QAccessible; Qt calls it with an object that needs an interface, and the factory chooses
 * the class by the object's type. The interfaces keep no values of their own: they read from the
 * widget and pass changes to its edit() or click().
 */
#include "UI/Settings/SettingsAccessibility.h"

#include "UI/Settings/HFader.h"
#include "UI/Settings/LEDSwitch.h"
#include "UI/Theme/PercentSliderAccessible.h"

#include <QAccessibleWidget>

#include <algorithm>

namespace {

class HFaderAccessible final : public PercentSliderAccessible {
public:
    explicit HFaderAccessible(HFader* fader)
        : PercentSliderAccessible(fader)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return fader()->label();
        return PercentSliderAccessible::text(t);
    }

    // Increase and decrease are added to the base's actions; doAction() must handle both names and
    // leave the rest to the base.
    QStringList actionNames() const override
    {
        return PercentSliderAccessible::actionNames() << increaseAction() << decreaseAction();
    }
    void doAction(const QString& name) override
    {
        if (name == increaseAction())
            edit(value() + HFader::step);
        else if (name == decreaseAction())
            edit(value() - HFader::step);
        else
            PercentSliderAccessible::doAction(name);
    }

    QVariant maximumValue() const override { return fader()->upper(); }
    QVariant minimumValue() const override { return fader()->lower(); }
    QVariant minimumStepSize() const override { return HFader::step; }

protected:
    double value() const override { return fader()->value(); }
    void edit(double value) override { fader()->edit(value); }

private:
    // The cast holds because the constructor accepts nothing but an HFader.
    HFader* fader() const { return static_cast<HFader*>(widget()); }
};

// The LED and the key are one element: a button whose value says whether the switch is on.
class LEDSwitchAccessible final : public QAccessibleWidget {
public:
    explicit LEDSwitchAccessible(LEDSwitch* ledSwitch)
        : QAccessibleWidget(ledSwitch, QAccessible::Button)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return ledSwitch()->label();
        // The role is a plain button, which has no on or off of its own, so the state is told as
        // the value text.
        if (t == QAccessible::Value)
            return ledSwitch()->isOn() ? QStringLiteral("On") : QStringLiteral("Off");
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override { return QStringList { pressAction() }; }
    // Uses click() and not setOn(), so that the press is a request to the owner, like one made
    // with the mouse.
    void doAction(const QString& name) override
    {
        if (name == pressAction())
            ledSwitch()->click();
    }

private:
    LEDSwitch* ledSwitch() const { return static_cast<LEDSwitch*>(widget()); }
};

// Null for other objects lets Qt go on to its other factories. Qt takes ownership of the interface
// returned.
QAccessibleInterface* settingsAccessible(const QString&, QObject* object)
{
    if (auto* fader = qobject_cast<HFader*>(object))
        return new HFaderAccessible(fader);
    if (auto* ledSwitch = qobject_cast<LEDSwitch*>(object))
        return new LEDSwitchAccessible(ledSwitch);
    return nullptr;
}

} // namespace

void installSettingsAccessibility()
{
    // The initialiser of a local static runs once, so calls from many widgets register the factory
    // a single time.
    static const bool installed = [] {
        QAccessible::installFactory(settingsAccessible);
        return true;
    }();
    (void)installed;
}
