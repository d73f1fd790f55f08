#pragma once

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

// A fader as assistive technology sees it: a slider whose value is spoken as a percentage. Each fader
// says where its value lives and how a new one reaches its owner; range and step are its own.
class PercentSliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit PercentSliderAccessible(QWidget* fader);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text type) const override;

    QVariant currentValue() const override { return value(); }
    // Values from assistive technology are reported as they come, neither snapped nor rounded.
    void setCurrentValue(const QVariant& value) override { edit(value.toDouble()); }

protected:
    virtual double value() const = 0;
    virtual void edit(double value) = 0;
};
