/*
 * Lays out and paints wrapped text through one ScaledFont, using the same flags for measuring and
 * drawing so that the height given to the layout fits the painted lines. The constructor also
 * registers the label with Qt's accessibility.
 */
#include "UI/Theme/ScaledLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

#include <cmath>
#include <utility>

namespace {

constexpr int kFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

QAccessibleInterface* accessibleLabel(const QString& className, QObject* object)
{
    // Returning nullptr for other classes lets Qt go on to its other factories.
    if (className == QLatin1String("ScaledLabel") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::StaticText);
    return nullptr;
}

} // namespace

ScaledLabel::ScaledLabel(const QString& text, ScaledFont font, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_font(std::move(font))
{
    // A function-local static registers the factory once per process, when the first label is
    // made.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleLabel);
        return true;
    }();
    (void)installed;
    setAccessibleName(m_text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ScaledLabel::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

int ScaledLabel::heightForWidth(int width) const
{
    // Rounded up so that a fraction of a pixel does not cut the last line. A width of 0 measures
    // the text unwrapped.
    return static_cast<int>(std::ceil(m_font.size(m_text, kFlags, width).height()));
}

QSize ScaledLabel::sizeHint() const
{
    // Measured without the wrap flag: the preferred width is that of the whole text on one line.
    const int wide = static_cast<int>(std::ceil(m_font.size(m_text).width()));
    return { wide, heightForWidth(wide) };
}

QSize ScaledLabel::minimumSizeHint() const
{
    // Width 0 lets a layout squeeze the label below its preferred width; the wrapped height then
    // comes from heightForWidth().
    return { 0, heightForWidth(sizeHint().width()) };
}

void ScaledLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(m_color.isValid() ? m_color : palette().color(QPalette::WindowText));
    m_font.draw(painter, rect(), kFlags, m_text);
}
