#pragma once

#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

class PercentSlider;

// A fader as assistive technology sees it: a slider over the fader's range, stepping by 0.05, whose
// value is spoken as a percentage.
class PercentSliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit PercentSliderAccessible(PercentSlider* fader);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text type) const override;

    QVariant currentValue() const override;
    // Values from assistive technology are reported as they come, neither snapped nor rounded.
    void setCurrentValue(const QVariant& value) override;
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override;

    QStringList actionNames() const override;
    void doAction(const QString& name) override;

private:
    PercentSlider* fader() const;
};
