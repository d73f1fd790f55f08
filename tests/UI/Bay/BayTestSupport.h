#pragma once

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

// Helpers of the bay's widget tests: mouse gestures delivered straight to a widget, and pictures of
// what it paints.
namespace baytest {

inline void sendMouse(QWidget& widget, QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, widget.mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

inline void press(QWidget& widget, QPointF at)
{
    sendMouse(widget, QEvent::MouseButtonPress, at, Qt::LeftButton);
}

inline void moveTo(QWidget& widget, QPointF at)
{
    sendMouse(widget, QEvent::MouseMove, at, Qt::LeftButton);
}

inline void release(QWidget& widget, QPointF at)
{
    sendMouse(widget, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

// The widget as it paints itself, effects included, at one pixel per point.
inline QImage picture(QWidget& widget)
{
    return widget.grab().toImage();
}

// The colour at a point, without its alpha when opaque.
inline QColor colorAt(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y).toRgb();
}

} // namespace baytest
