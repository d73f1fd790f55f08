#include "UI/Settings/SettingsAccessibility.h"

#include "UI/Settings/HFader.h"
#include "UI/Settings/LEDSwitch.h"
#include "UI/Theme/Percent.h"

#include <QAccessibleWidget>

#include <algorithm>

namespace {

class HFaderAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit HFaderAccessible(HFader* fader)
        : QAccessibleWidget(fader, QAccessible::Slider)
    {
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return fader()->label();
        if (t == QAccessible::Value)
            return percent(fader()->value());
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override
    {
        return QAccessibleWidget::actionNames() << increaseAction() << decreaseAction();
    }
    void doAction(const QString& name) override
    {
        if (name == increaseAction())
            fader()->edit(fader()->value() + HFader::step);
        else if (name == decreaseAction())
            fader()->edit(fader()->value() - HFader::step);
        else
            QAccessibleWidget::doAction(name);
    }

    QVariant currentValue() const override { return fader()->value(); }
    void setCurrentValue(const QVariant& value) override { fader()->edit(value.toDouble()); }
    QVariant maximumValue() const override { return fader()->upper(); }
    QVariant minimumValue() const override { return fader()->lower(); }
    QVariant minimumStepSize() const override { return HFader::step; }

private:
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
        if (t == QAccessible::Value)
            return ledSwitch()->isOn() ? QStringLiteral("On") : QStringLiteral("Off");
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override { return QStringList { pressAction() }; }
    void doAction(const QString& name) override
    {
        if (name == pressAction())
            ledSwitch()->click();
    }

private:
    LEDSwitch* ledSwitch() const { return static_cast<LEDSwitch*>(widget()); }
};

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
    static const bool installed = [] {
        QAccessible::installFactory(settingsAccessible);
        return true;
    }();
    (void)installed;
}
