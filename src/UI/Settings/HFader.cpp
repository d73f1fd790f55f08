#include "UI/Settings/HFader.h"

#include "UI/Settings/SettingsAccessibility.h"
#include "UI/Theme/ColorScheme.h"
#include "UI/Theme/Palette.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

constexpr int tickCount = 8;
constexpr qreal tickShift = 13;

} // namespace

HFader::HFader(double lower, double upper, QString label, QWidget* parent)
    : QWidget(parent)
    , m_lower(lower)
    , m_upper(upper)
    , m_label(std::move(label))
    , m_value(lower)
{
    installSettingsAccessibility();
    setAccessibleName(m_label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
}

void HFader::setValue(double value)
{
    if (value == m_value)
        return;
    m_value = value;
    update();
}

void HFader::edit(double value)
{
    emit valueEdited(std::clamp(value, m_lower, m_upper));
}

qreal HFader::knobOffset(double value, double lower, double upper, qreal width)
{
    const double fraction = (value - lower) / (upper - lower);
    return std::clamp(fraction, 0.0, 1.0) * (width - knobWidth);
}

double HFader::valueAt(qreal x, qreal width, double lower, double upper)
{
    const qreal travel = width - knobWidth;
    const qreal position = x - knobWidth / 2;
    // a fader too narrow to travel takes the position as it is
    const double t = std::clamp(travel > 1 ? position / travel : position, 0.0, 1.0);
    return lower + t * (upper - lower);
}

QSize HFader::sizeHint() const
{
    return { 180, static_cast<int>(height) };
}

void HFader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, rect());
}

void HFader::paint(QPainter& painter, const QRectF& rect) const
{
    const Palette& p = Palette::forScheme(colorScheme(*this));
    const qreal width = rect.width();
    const qreal middle = rect.top() + stackHeight / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    painter.fillRect(QRectF(rect.left(), middle - 2, width, 4), p.slot);

    for (int i = 0; i < tickCount; ++i) {
        const qreal tickHeight = i % 3 == 0 ? 6 : 3;
        const qreal x = rect.left() + i * (width - 1) / (tickCount - 1);
        painter.fillRect(QRectF(x, middle + tickShift - tickHeight / 2, 1, tickHeight), p.label);
    }

    const QRectF knob(rect.left() + knobOffset(m_value, m_lower, m_upper, width), rect.top(), knobWidth, stackHeight);
    QPainterPath shape;
    shape.addRoundedRect(knob, 1, 1);
    painter.fillPath(shape.translated(0, 1), QColor::fromRgbF(0, 0, 0, 0.45F));
    painter.fillPath(shape, Palette::orange());
    painter.fillRect(QRectF(knob.center().x() - 1, knob.center().y() - 7, 2, 14), Palette::orangeGroove());
    painter.restore();
}

void HFader::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || event->position().y() >= stackHeight) {
        event->ignore();
        return;
    }
    m_dragging = true;
    edit(valueAt(event->position().x(), width(), m_lower, m_upper));
}

void HFader::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging)
        edit(valueAt(event->position().x(), width(), m_lower, m_upper));
}

void HFader::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
}
