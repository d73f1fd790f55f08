/*
 * Serves assistive technology's reads and writes from the fader it wraps. Reads take the fader's
 * current value and range, while written values and step actions go through edit(), which leaves
 * the owner to write the value back.
 */
#include "UI/Theme/PercentSliderAccessible.h"

#include "UI/Theme/Percent.h"
#include "UI/Theme/PercentSlider.h"

PercentSliderAccessible::PercentSliderAccessible(PercentSlider* fader)
    : QAccessibleWidget(fader, QAccessible::Slider)
{
}

void* PercentSliderAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The cast must come before the pointer turns into void*: the value interface is a second base
    // at its own address, and Qt casts the result straight back to it.
    if (type == QAccessible::ValueInterface)
        return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString PercentSliderAccessible::text(QAccessible::Text type) const
{
    if (type == QAccessible::Value)
        return percent(fader()->shownValue());
    return QAccessibleWidget::text(type);
}

QVariant PercentSliderAccessible::currentValue() const
{
    return fader()->shownValue();
}

void PercentSliderAccessible::setCurrentValue(const QVariant& value)
{
    fader()->edit(value.toDouble());
}

QVariant PercentSliderAccessible::maximumValue() const
{
    return fader()->upper();
}

QVariant PercentSliderAccessible::minimumValue() const
{
    return fader()->lower();
}

QVariant PercentSliderAccessible::minimumStepSize() const
{
    return PercentSlider::step;
}

QStringList PercentSliderAccessible::actionNames() const
{
    return QAccessibleWidget::actionNames() << increaseAction() << decreaseAction();
}

void PercentSliderAccessible::doAction(const QString& name)
{
    // a step goes from the value shown, so it is not snapped to the step's multiples either
    if (name == increaseAction())
        fader()->edit(fader()->shownValue() + PercentSlider::step);
    else if (name == decreaseAction())
        fader()->edit(fader()->shownValue() - PercentSlider::step);
    else
        QAccessibleWidget::doAction(name);
}

PercentSlider* PercentSliderAccessible::fader() const
{
    return static_cast<PercentSlider*>(widget());
}
