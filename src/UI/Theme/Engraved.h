#pragma once

#include "UI/Theme/ScaledFont.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class QPainter;

// A one-line caption engraved in the body: upper case, monospaced, tracked 0.8 points apart, never
// wrapped (cut with an ellipsis when it does not fit).
struct Engraved {
    QString text;
    qreal size = 9;
    QColor color;
    QFont::Weight weight = QFont::Normal;

    // The font of a caption of this size and weight.
    static ScaledFont font(qreal size, QFont::Weight weight);
    ScaledFont font() const { return font(size, weight); }
    // The text as it shows.
    QString shown() const { return text.toUpper(); }
    // The room the whole caption takes on one line.
    QSizeF naturalSize() const;
    // Draws the caption in `rect`, cut to its width.
    void paint(QPainter& painter, const QRectF& rect, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) const;
};

// A caption as a widget of its own, for layouts. Assistive technology reads the text as given.
class EngravedLabel : public QWidget {
    Q_OBJECT

public:
    explicit EngravedLabel(Engraved caption, QWidget* parent = nullptr);

    const Engraved& caption() const { return m_caption; }
    void setCaption(Engraved caption);
    void setText(const QString& text);
    void setColor(const QColor& color);
    void setAlignment(Qt::Alignment alignment);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Engraved m_caption;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
};
