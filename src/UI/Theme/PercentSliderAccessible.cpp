#include "UI/Theme/PercentSliderAccessible.h"

#include "UI/Theme/Percent.h"

PercentSliderAccessible::PercentSliderAccessible(QWidget* fader)
    : QAccessibleWidget(fader, QAccessible::Slider)
{
}

void* PercentSliderAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::ValueInterface)
        return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString PercentSliderAccessible::text(QAccessible::Text type) const
{
    if (type == QAccessible::Value)
        return percent(value());
    return QAccessibleWidget::text(type);
}
