#pragma once

#include <QString>
#include <QWidget>

class QPainter;

// A horizontal fader: a groove with tick marks under it and an orange knob. It shows the value it
// is given and reports where the user puts the knob, without rounding; the owner stores the value
// and gives back what it stored. For assistive technology it is a slider stepping by 0.05 whose
// value reads as a percentage.
class HFader : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal height = 30;
    static constexpr qreal stackHeight = 22;
    static constexpr qreal knobWidth = 12;
    static constexpr double step = 0.05;

    HFader(double lower, double upper, QString label, QWidget* parent = nullptr);

    double value() const { return m_value; }
    void setValue(double value);
    double lower() const { return m_lower; }
    double upper() const { return m_upper; }
    const QString& label() const { return m_label; }

    // Sets the value as the user does: clamped to the range, then reported.
    void edit(double value);

    // How far right of the leading edge the knob sits; a value outside the range parks it at the nearer end.
    static qreal knobOffset(double value, double lower, double upper, qreal width);
    // The value a pointer at x asks for: the knob's centre under the pointer, clamped to the range.
    static double valueAt(qreal x, qreal width, double lower, double upper);

    QSize sizeHint() const override;

signals:
    // The user moved the knob to this value.
    void valueEdited(double value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void paint(QPainter& painter, const QRectF& rect) const;

    double m_lower;
    double m_upper;
    QString m_label;
    double m_value;
    bool m_dragging = false;
};
