#pragma once

#include <QAbstractButton>

class QPainter;

// An on/off switch: an LED beside a key captioned "on" or "off" that is drawn held down while on.
// A click asks for the other state; the owner stores it and gives back what it stored. For
// assistive technology it is one button with its label and the value "On" or "Off".
class LEDSwitch : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr qreal ledSide = 6;
    static constexpr qreal spacing = 8;
    static constexpr qreal keyWidth = 44;
    static constexpr qreal keyHeight = 22;

    explicit LEDSwitch(QString label, QWidget* parent = nullptr);

    bool isOn() const { return m_on; }
    void setOn(bool on);
    const QString& label() const { return m_label; }

    QSize sizeHint() const override;

signals:
    // The user asked for this state.
    void switched(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paint(QPainter& painter, const QRectF& rect) const;

    QString m_label;
    bool m_on = false;
};
