#pragma once

#include "UI/Theme/Engraved.h"
#include "UI/Theme/Palette.h"

#include <QLabel>

// Which colour of the palette a text is drawn in.
using PaletteColor = QColor Palette::*;

// Plain text in a colour of the palette of its parent's scheme, recoloured when the scheme changes.
class ThemedLabel : public QLabel {
    Q_OBJECT

public:
    ThemedLabel(const QString& text, PaletteColor color, QWidget* parent = nullptr);

    void setColor(PaletteColor color);

protected:
    bool event(QEvent* event) override;

private:
    void recolor();

    PaletteColor m_color;
};

// An engraved caption in a colour of the palette of its parent's scheme.
class ThemedCaption : public EngravedLabel {
    Q_OBJECT

public:
    ThemedCaption(const QString& text, qreal size, PaletteColor color, QWidget* parent = nullptr);

    void setPaletteColor(PaletteColor color);

protected:
    bool event(QEvent* event) override;

private:
    void recolor();

    PaletteColor m_color;
};
