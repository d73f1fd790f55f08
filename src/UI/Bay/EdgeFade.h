#pragma once

#include <QWidget>

class QPainter;
struct Palette;

// Fades the outer 4 % on each side of what lies under it to a quarter of full visibility, by laying
// the popover's body colour over them: the same picture as masking the content, without sending
// every repaint of a meter through an off-screen pass of the whole bay. Takes no input.
class EdgeFade : public QWidget {
    Q_OBJECT

public:
    static constexpr double edge = 0.04;
    static constexpr double edgeVisibility = 0.25;

    explicit EdgeFade(QWidget* parent = nullptr);

    // How much of the content shows at a horizontal fraction of the width: a quarter at the
    // edges, rising linearly to all of it 4 % in.
    static double visibility(double fraction);

    void paint(QPainter& painter, const Palette& p) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The columns of each side that are laid over.
    int edgeWidth() const;
};
