#pragma once

#include "UI/Theme/ScaledFont.h"

#include <QColor>
#include <QWidget>

// Plain text wrapped to its width, at a size that may hold a half point, which a QLabel would round
// to whole pixels. Assistive technology reads it as static text.
class ScaledLabel : public QWidget {
    Q_OBJECT

public:
    ScaledLabel(const QString& text, ScaledFont font, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setColor(const QColor& color);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    ScaledFont m_font;
    QColor m_color;
};
