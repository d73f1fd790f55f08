#include "UI/Bay/VFader.h"

#include "UI/Theme/ColorScheme.h"
#include "UI/Theme/Palette.h"
#include "UI/Theme/PercentSliderAccessible.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// The slider's own integer value counts hundredths, the finest step a drag gives.
constexpr double hundredths = 100;
constexpr qreal disabledOpacity = 0.35;
constexpr qreal slotWidth = 4;
constexpr qreal grooveWidth = 14;
constexpr qreal grooveHeight = 2;
constexpr qreal capRadius = 1;

class VFaderAccessible final : public PercentSliderAccessible {
public:
    explicit VFaderAccessible(VFader* fader)
        : PercentSliderAccessible(fader)
    {
    }

    QVariant maximumValue() const override { return fader()->scaleMax(); }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return VFader::step; }

protected:
    double value() const override { return fader()->shownValue(); }
    void edit(double value) override { fader()->edit(value); }

private:
    VFader* fader() const { return static_cast<VFader*>(widget()); }
};

QAccessibleInterface* accessibleFader(const QString& className, QObject* object)
{
    if (className == QLatin1String("VFader") && object && object->isWidgetType())
        return new VFaderAccessible(static_cast<VFader*>(object));
    return nullptr;
}

double roundedToHundredths(double value)
{
    // std::round rounds halves away from zero
    return std::round(value * hundredths) / hundredths;
}

} // namespace

VFader::VFader(QWidget* parent)
    : QAbstractSlider(parent)
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFader);
        return true;
    }();
    (void)installed;
    setOrientation(Qt::Vertical);
    setFocusPolicy(Qt::TabFocus);
    setSingleStep(static_cast<int>(step * hundredths));
    setPageStep(static_cast<int>(step * hundredths));
    setFixedWidth(totalWidth);
    syncSlider();
    // keys move the slider's own value in 5 % steps: report, and let the owner decide
    connect(this, &QAbstractSlider::valueChanged, this, [this](int steps) { edit(steps / hundredths); });
}

void VFader::setShownValue(double value)
{
    if (value == m_shown)
        return;
    m_shown = value;
    syncSlider();
    update();
}

void VFader::setScaleMax(double max)
{
    if (max == m_max)
        return;
    m_max = max;
    syncSlider();
    update();
}

void VFader::setAccent(bool accent)
{
    if (accent == m_accent)
        return;
    m_accent = accent;
    update();
}

void VFader::setLabel(const QString& label)
{
    // assistive technology is told of every name set, so only of a changed one
    if (label != accessibleName())
        setAccessibleName(label);
}

void VFader::edit(double value)
{
    emit valueEdited(std::isfinite(value) ? value : 0.0);
}

QSize VFader::sizeHint() const
{
    return { totalWidth, 132 };
}

double VFader::capTop(double value, double max, double travel)
{
    return (1 - std::clamp(value / max, 0.0, 1.0)) * travel;
}

double VFader::valueAt(double y, double travel, double max)
{
    const double w = std::clamp((y - capInset) / std::max(travel, 1.0), 0.0, 1.0);
    double value = (1 - w) * max;
    if (max > 1 && std::abs(value - 1) < step)
        value = 1;
    return roundedToHundredths(value);
}

std::vector<int> VFader::tickLengths(double max)
{
    if (max > 1)
        return { 8, 4, 8, 4, 8 };
    return { 8, 4, 8 };
}

void VFader::paint(QPainter& painter, const QRectF& rect, const Palette& p) const
{
    const std::vector<int> ticks = tickLengths(m_max);
    const qreal area = rect.height() - 2 * capInset - 1;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        const qreal y = rect.top() + capInset + std::round(area * i / (ticks.size() - 1));
        painter.fillRect(QRectF(rect.left() + scaleWidth - ticks[i], y, ticks[i], 1), p.label);
    }

    const QRectF column(rect.left() + scaleWidth + gap, rect.top(), columnWidth, rect.height());
    painter.fillRect(QRectF(column.center().x() - slotWidth / 2, column.top(), slotWidth, column.height()), p.slot);

    const qreal top = column.top() + std::round(capTop(m_shown, m_max, column.height() - capHeight));
    const QRectF cap(column.left(), top, columnWidth, capHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 115));
    painter.drawRoundedRect(cap.translated(0, 1), capRadius, capRadius);
    painter.setBrush(m_accent ? Palette::orange() : p.cap);
    painter.drawRoundedRect(cap, capRadius, capRadius);
    painter.fillRect(
        QRectF(cap.center().x() - grooveWidth / 2, cap.center().y() - grooveHeight / 2, grooveWidth, grooveHeight),
        m_accent ? Palette::orangeGroove() : p.groove);
}

void VFader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(disabledOpacity);
    paint(painter, rect(), Palette::forScheme(colorScheme(*this)));
}

void VFader::mousePressEvent(QMouseEvent* event)
{
    // the whole column takes presses, not only the cap; the printed scale does not
    if (event->button() != Qt::LeftButton || event->position().x() < scaleWidth + gap) {
        event->ignore();
        return;
    }
    m_dragging = true;
    editAt(event->position().y());
}

void VFader::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging)
        editAt(event->position().y());
}

void VFader::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
}

void VFader::wheelEvent(QWheelEvent* event)
{
    // the wheel scrolls the bay the fader stands in; volumes move by drag, keys and assistive steps
    event->ignore();
}

void VFader::syncSlider()
{
    const QSignalBlocker blocker(this);
    setRange(0, static_cast<int>(std::lround(m_max * hundredths)));
    setValue(static_cast<int>(std::lround(std::clamp(m_shown, 0.0, m_max) * hundredths)));
}

void VFader::editAt(double y)
{
    edit(valueAt(y, travel(), m_max));
}
