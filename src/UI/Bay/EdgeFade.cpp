/*
 * Lays the window body's gradient over both side edges, one pixel column at a time, with an
 * opacity that falls towards the middle. `paint` takes the colours from the widget's place in its
 * window and the opacity from `visibility`. `paintEvent` skips repaints that touch neither edge.
 */
#include "UI/Bay/EdgeFade.h"

#include "UI/Theme/ColorScheme.h"
#include "UI/Theme/Palette.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

QColor mixed(const QColor& from, const QColor& to, double at)
{
    const auto channel = [at](float a, float b) { return a + (b - a) * static_cast<float>(at); };
    return QColor::fromRgbF(
        channel(from.redF(), to.redF()), channel(from.greenF(), to.greenF()), channel(from.blueF(), to.blueF()));
}

} // namespace

EdgeFade::EdgeFade(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

// Symmetric: 0.02 and 0.98 both give 0.25 + 0.75 * 0.02 / 0.04 = 0.625.
double EdgeFade::visibility(double fraction)
{
    const double fromEdge = std::min(fraction, 1 - fraction);
    if (fromEdge >= edge)
        return 1;
    return edgeVisibility + (1 - edgeVisibility) * std::max(0.0, fromEdge) / edge;
}

void EdgeFade::paint(QPainter& painter, const Palette& p) const
{
    // the body's gradient runs down the whole window: take the part of it behind this widget
    const QWidget* body = window();
    const double top = mapTo(body, QPoint(0, 0)).y();
    const double bodyHeight = std::max(1, body->height());
    QLinearGradient behind(0, 0, 0, height());
    behind.setColorAt(0, mixed(p.bodyTop, p.bodyBottom, std::clamp(top / bodyHeight, 0.0, 1.0)));
    behind.setColorAt(1, mixed(p.bodyTop, p.bodyBottom, std::clamp((top + height()) / bodyHeight, 0.0, 1.0)));

    // Opacity is taken at the pixel's centre and shared by the mirrored column. At a width of 340,
    // 14 columns are laid over on each side, from about 0.72 opacity down to almost none.
    for (int i = 0; i < edgeWidth(); ++i) {
        painter.setOpacity(1 - visibility((i + 0.5) / width()));
        painter.fillRect(QRect(i, 0, 1, height()), behind);
        painter.fillRect(QRect(width() - 1 - i, 0, 1, height()), behind);
    }
}

int EdgeFade::edgeWidth() const
{
    return static_cast<int>(std::ceil(width() * edge));
}

void EdgeFade::paintEvent(QPaintEvent* event)
{
    // a repaint of what lies under the middle, such as a dragged fader, leaves the faded edges as they are
    if (event->rect().left() >= edgeWidth() && event->rect().right() < width() - edgeWidth())
        return;
    QPainter painter(this);
    paint(painter, Palette::forScheme(colorScheme(*this)));
}
