#pragma once

#include "UI/Theme/ScaledFont.h"

#include <QLineEdit>

// A one-line text field whose text may stand at a half-point size, which QLineEdit would round to
// whole pixels. The line edit keeps the editing (keys, input methods, undo, accessibility); the
// field draws the text, selection and cursor itself and places the pointer by the drawn text.
class ScaledLineEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit ScaledLineEdit(ScaledFont font, QWidget* parent = nullptr);

    // Where the cursor stands before character `position`, in points from the widget's left edge.
    qreal textX(int position) const;
    // The cursor position nearest to `x` points from the widget's left edge.
    int positionAt(qreal x) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    qreal textLeft() const;
    void selectTo(int position);

    ScaledFont m_font;
    int m_anchor = 0;
};
