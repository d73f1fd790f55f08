/*
 * A button that shows an on/off state but doesn't change it itself: a click emits switched() with
 * the wanted value, and the LED and caption change once the owner calls setOn(). Assistive
 * technology takes the same path, since its press action is a click, and reads the state back as
 * the element's value.
 */
#include "UI/Settings/LEDSwitch.h"

#include "UI/Theme/ColorScheme.h"
#include "UI/Theme/Engraved.h"
#include "UI/Theme/KeyStyle.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

#include <cmath>

namespace {

// The LED and the key are one element: a button whose value says whether the switch is on.
class LEDSwitchAccessible final : public QAccessibleWidget {
public:
    explicit LEDSwitchAccessible(LEDSwitch* ledSwitch)
        : QAccessibleWidget(ledSwitch, QAccessible::Button)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return ledSwitch()->label();
        if (t == QAccessible::Value)
            return ledSwitch()->isOn() ? QStringLiteral("On") : QStringLiteral("Off");
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override { return QStringList { pressAction() }; }
    void doAction(const QString& name) override
    {
        if (name == pressAction())
            ledSwitch()->click();
    }

private:
    LEDSwitch* ledSwitch() const { return static_cast<LEDSwitch*>(widget()); }
};

// Qt offers objects of other classes to the factory too; null tells it to look elsewhere for their
// interface.
QAccessibleInterface* ledSwitchAccessible(const QString&, QObject* object)
{
    if (auto* ledSwitch = qobject_cast<LEDSwitch*>(object))
        return new LEDSwitchAccessible(ledSwitch);
    return nullptr;
}

} // namespace

LEDSwitch::LEDSwitch(QString label, QWidget* parent)
    : QAbstractButton(parent)
    , m_label(std::move(label))
{
    // The static local makes the installation run once, with the first switch, however many are
    // built.
    static const bool installed = [] {
        QAccessible::installFactory(ledSwitchAccessible);
        return true;
    }();
    (void)installed;
    // Reads the member, because the parameter has been moved from.
    setAccessibleName(m_label);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] { emit switched(!m_on); });
}

void LEDSwitch::setOn(bool on)
{
    // Repeating the current state neither repaints nor announces a change, so an owner can call
    // this on each refresh.
    if (on == m_on)
        return;
    m_on = on;
    update();
    // Sent after m_on is updated, so a screen reader that asks for the value on this event gets
    // the new one.
    QAccessibleValueChangeEvent change(this, on ? QStringLiteral("On") : QStringLiteral("Off"));
    QAccessible::updateAccessibility(&change);
}

QSize LEDSwitch::sizeHint() const
{
    return { static_cast<int>(ledSide + spacing + keyWidth), static_cast<int>(keyHeight) };
}

void LEDSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, rect());
}

void LEDSwitch::paint(QPainter& painter, const QRectF& rect) const
{
    const KeyStyle style { Palette::forScheme(colorScheme(*this)), std::nullopt, m_on };
    const qreal middle = rect.top() + rect.height() / 2;
    painter.fillRect(
        QRectF(rect.left(), middle - ledSide / 2, ledSide, ledSide), m_on ? Palette::orange() : style.p.ledOff);
    // The face is shorter than the key by the ledge, which takes up the rest of keyHeight below
    // it.
    const QRectF face(rect.left() + ledSide + spacing, middle - keyHeight / 2, keyWidth, keyHeight - KeyStyle::ledge);
    const Engraved caption { m_on ? QStringLiteral("on") : QStringLiteral("off"), 9, style.p.label, QFont::Normal };
    style.paint(
        painter, face, isDown(), [&](QPainter& on, const QRectF& area) { caption.paint(on, area, Qt::AlignCenter); });
}
