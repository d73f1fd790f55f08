#pragma once

#include "UI/Theme/Engraved.h"
#include "UI/Theme/KeyStyle.h"

#include <QAbstractButton>

#include <functional>
#include <optional>

// A push key drawn in the key style. Its face is the widget's rectangle less the 1-point ledge at the
// bottom. The label is an engraved caption, or drawn by the owner. Its palette follows the colour
// scheme of its window at every paint.
class KeyButton : public QAbstractButton {
    Q_OBJECT

public:
    // Draws the label on the face in the palette of the moment.
    using Label = std::function<void(QPainter&, const QRectF& face, const Palette& p)>;

    explicit KeyButton(QWidget* parent = nullptr);

    // A caption in the palette's ink unless a colour is given; also the key's accessible name unless
    // one is set.
    void setCaption(const QString& text, qreal size = 9, QFont::Weight weight = QFont::Medium,
        std::optional<QColor> color = std::nullopt);
    void setLabel(Label label);
    void setFill(std::optional<QColor> fill);
    void setPressedIn(bool pressedIn);
    bool pressedIn() const { return m_pressedIn; }
    std::optional<QColor> fill() const { return m_fill; }

    // The style for the palette of the moment.
    KeyStyle style() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<Engraved> m_caption;
    Label m_label;
    std::optional<QColor> m_fill;
    bool m_pressedIn = false;
};
