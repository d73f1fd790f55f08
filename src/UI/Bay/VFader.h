#pragma once

#include <QAbstractSlider>
#include <QString>

#include <vector>

class QPainter;
struct Palette;

// The vertical fader of a channel strip: a printed scale, a dark slot and a cap with a groove. It
// shows the value its owner sets and reports every value the user picks through `valueEdited`; the
// owner writes the value back (or not), so the fader never drifts from the model. For assistive
// technology it is a slider over 0…max in 5 % steps whose value is spoken as a percentage.
class VFader : public QAbstractSlider {
    Q_OBJECT

public:
    static constexpr int scaleWidth = 8;
    static constexpr int gap = 3;
    static constexpr int columnWidth = 22;
    static constexpr int totalWidth = scaleWidth + gap + columnWidth;
    static constexpr int capHeight = 12;
    static constexpr int capInset = capHeight / 2;
    static constexpr double step = 0.05;

    explicit VFader(QWidget* parent = nullptr);

    // The value shown (1.0 = 100 %); a value above the scale's top draws the cap at the top.
    double shownValue() const { return m_shown; }
    void setShownValue(double value);
    // The top of the scale: 1, or 2 when the volume may be boosted.
    double scaleMax() const { return m_max; }
    void setScaleMax(double max);
    bool accent() const { return m_accent; }
    void setAccent(bool accent);
    // The slider's accessible name.
    void setLabel(const QString& label);

    // Reports a value picked by the user or by assistive technology.
    void edit(double value);

    QSize sizeHint() const override;

    // The cap's top edge below the column's top.
    static double capTop(double value, double max, double travel);
    // The value a press at height `y` of a column with this travel picks: the point under the finger
    // becomes the cap's centre, 100 % holds within 5 % when boost is possible, hundredths only.
    static double valueAt(double y, double travel, double max);
    // The lengths of the scale's ticks from top to bottom.
    static std::vector<int> tickLengths(double max);
    // Paints the fader into `rect` (its full size) in the given look.
    void paint(QPainter& painter, const QRectF& rect, const Palette& p) const;

signals:
    void valueEdited(double value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    double travel() const { return height() - capHeight; }
    void syncSlider();
    void editAt(double y);

    double m_shown = 0;
    double m_max = 1;
    bool m_accent = false;
    bool m_dragging = false;
};
