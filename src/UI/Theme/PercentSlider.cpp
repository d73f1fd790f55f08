#include "UI/Theme/PercentSlider.h"

#include "UI/Theme/PercentSliderAccessible.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// The slider's own integer value counts hundredths, the finest step a drag gives.
constexpr double kHundredths = 100;

QAccessibleInterface* accessibleSlider(const QString&, QObject* object)
{
    if (auto* slider = qobject_cast<PercentSlider*>(object))
        return new PercentSliderAccessible(slider);
    return nullptr;
}

int inHundredths(double value)
{
    return static_cast<int>(std::lround(value * kHundredths));
}

} // namespace

PercentSlider::PercentSlider(Qt::Orientation orientation, double lower, double upper, QWidget* parent)
    : QAbstractSlider(parent)
    , m_lower(lower)
    , m_upper(upper)
    , m_shown(lower)
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleSlider);
        return true;
    }();
    (void)installed;
    setOrientation(orientation);
    setSingleStep(inHundredths(step));
    setPageStep(inHundredths(step));
    syncSlider();
    // keys move the slider's own value in steps: report, and let the owner decide
    connect(this, &QAbstractSlider::valueChanged, this, [this](int steps) { edit(steps / kHundredths); });
}

void PercentSlider::setShownValue(double value)
{
    if (value == m_shown)
        return;
    m_shown = value;
    syncSlider();
    update();
}

void PercentSlider::setUpper(double upper)
{
    if (upper == m_upper)
        return;
    m_upper = upper;
    syncSlider();
    update();
}

void PercentSlider::setLabel(const QString& label)
{
    // assistive technology is told of every name set, so only of a changed one
    if (label != accessibleName())
        setAccessibleName(label);
}

void PercentSlider::edit(double value)
{
    emit valueEdited(std::isfinite(value) ? std::clamp(value, m_lower, m_upper) : m_lower);
}

void PercentSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !takesPress(event->position())) {
        event->ignore();
        return;
    }
    m_dragging = true;
    edit(valueAtPoint(event->position()));
}

void PercentSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging)
        edit(valueAtPoint(event->position()));
}

void PercentSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
}

void PercentSlider::wheelEvent(QWheelEvent* event)
{
    // the wheel scrolls what the fader stands in (the bay, the settings page), never the value
    event->ignore();
}

void PercentSlider::syncSlider()
{
    const QSignalBlocker blocker(this);
    setRange(inHundredths(m_lower), inHundredths(m_upper));
    setValue(inHundredths(std::clamp(m_shown, m_lower, m_upper)));
}
