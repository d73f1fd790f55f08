/*
 * Lays out the rows of the settings page and draws the divider under them. SettingsBlock paints
 * the line in its own bottom pixel, and SettingsRow puts title, second line and control on top of
 * that base. setSub() alone decides whether the second line shows, and sub() reads the answer back
 * from the label, so no second copy of that state can drift.
 */
#include "UI/Settings/SettingsRow.h"

#include "UI/Settings/InfoIcon.h"
#include "UI/Settings/ThemedText.h"
#include "UI/Theme/ColorScheme.h"
#include "UI/Theme/Palette.h"

#include <QBoxLayout>
#include <QPainter>

namespace {

constexpr qreal kDividerOpacity = 0.6;

} // namespace

QColor SettingsBlock::seamColor(const QWidget& widget, qreal opacity)
{
    QColor color = Palette::forScheme(colorScheme(widget)).seam;
    // Scales the alpha that the palette's colour already has and does not replace it: 0.5 at
    // opacity 0.6 becomes 0.3.
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

// The layout comes back without a parent, so the caller must add it to another layout or set it on
// a widget. The stretch at the end keeps title and symbol at the left.
QHBoxLayout* SettingsRow::titleLine(QWidget* title, const std::optional<QString>& info, QWidget* parent)
{
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    line->addWidget(title, 0, Qt::AlignVCenter);
    if (info)
        line->addWidget(new InfoIcon(*info, parent), 0, Qt::AlignVCenter);
    line->addStretch(1);
    return line;
}

SettingsBlock::SettingsBlock(QWidget* parent)
    : QWidget(parent)
{
}

void SettingsBlock::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRectF(0, height() - 1, width(), 1), seamColor(*this, kDividerOpacity));
}

SettingsRow::SettingsRow(const QString& title, const std::optional<QString>& sub, const std::optional<QString>& info,
    QWidget* trailing, QWidget* parent)
    : SettingsBlock(parent)
    , m_title(new ThemedLabel(title, &Palette::ink, this))
    , m_sub(new ThemedLabel(QString(), &Palette::label, this))
    , m_trailing(trailing)
{
    QFont small = font();
    small.setPixelSize(11);
    m_sub->setFont(small);
    m_sub->setWordWrap(true);
    // at most two lines: a longer text is cut
    m_sub->setMaximumHeight(2 * QFontMetrics(small).lineSpacing());
    m_sub->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* text = new QVBoxLayout;
    text->setSpacing(1);
    text->addLayout(titleLine(m_title, info, this));
    text->addWidget(m_sub);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(12);
    row->addLayout(text, 1);
    row->addSpacing(8);
    if (trailing)
        row->addWidget(trailing, 0, Qt::AlignVCenter | Qt::AlignRight);
    setMinimumHeight(minimumHeight);
    // The label was created empty; going through setSub() hides it from the start when there is no
    // text.
    setSub(sub);
}

QString SettingsRow::title() const
{
    return m_title->text();
}

void SettingsRow::setTitle(const QString& title)
{
    m_title->setText(title);
}

std::optional<QString> SettingsRow::sub() const
{
    // isHidden() tells whether the label itself was hidden. isVisible() would also be false while
    // the page is not on screen, and the text would seem to be missing.
    if (m_sub->isHidden())
        return std::nullopt;
    return m_sub->text();
}

void SettingsRow::setSub(const std::optional<QString>& sub)
{
    const bool shown = sub && !sub->isEmpty();
    m_sub->setText(shown ? *sub : QString());
    m_sub->setVisible(shown);
}
