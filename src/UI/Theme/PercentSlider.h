#pragma once

#include <QAbstractSlider>
#include <QPointF>
#include <QString>

// A painted fader over a range of fractions (1.0 = 100 %). It shows the value its owner sets and
// reports every value the user picks through `valueEdited`; the owner writes the value back (or not),
// so the fader never drifts from the model. Its slider value counts hundredths, so keys move it in
// `step`s; for assistive technology it is a slider over the same range whose value is spoken as a
// percentage (PercentSliderAccessible).
class PercentSlider : public QAbstractSlider {
    Q_OBJECT

public:
    static constexpr double step = 0.05;

    // The value shown; one outside the range is drawn at the nearer end and spoken as it is.
    double shownValue() const { return m_shown; }
    void setShownValue(double value);
    double lower() const { return m_lower; }
    double upper() const { return m_upper; }
    // The slider's accessible name.
    void setLabel(const QString& label);

    // Reports a value picked by the user or by assistive technology, clamped to the range; a value
    // that is not a number reports the lower end.
    void edit(double value);

signals:
    void valueEdited(double value);

protected:
    PercentSlider(Qt::Orientation orientation, double lower, double upper, QWidget* parent);

    void setUpper(double upper);
    // Whether a press at this point starts a drag, and the value a pointer at this point picks.
    virtual bool takesPress(QPointF point) const = 0;
    virtual double valueAtPoint(QPointF point) const = 0;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void syncSlider();

    double m_lower;
    double m_upper;
    double m_shown;
    bool m_dragging = false;
};
