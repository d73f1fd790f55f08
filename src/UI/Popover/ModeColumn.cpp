#include "UI/Popover/ModeColumn.h"

#include "UI/Popover/ModeKeys.h"
#include "UI/Popover/RidgeFace.h"
#include "UI/Theme/ColorScheme.h"
#include "UI/Theme/Engraved.h"
#include "UI/Theme/Palette.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

constexpr qreal kCaptionSize = 9;
constexpr int kLedgeHeight = static_cast<int>(KeyStyle::ledge);

int captionHeight()
{
    return static_cast<int>(std::ceil(Engraved { "M", kCaptionSize, {}, QFont::Bold }.naturalSize().height()));
}

// Reads a mode key as a button that is selected while its mode is current.
class ModeKeyAccessible : public QAccessibleWidget {
public:
    explicit ModeKeyAccessible(QWidget* key)
        : QAccessibleWidget(key, QAccessible::Button)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = static_cast<const ModeKey*>(widget())->pressedIn();
        return state;
    }

    QStringList actionNames() const override { return QAccessibleWidget::actionNames() << pressAction(); }

    void doAction(const QString& name) override
    {
        if (name == pressAction())
            static_cast<ModeKey*>(widget())->click();
        else
            QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* modeKeyAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("ModeKey") && object && object->isWidgetType())
        return new ModeKeyAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

void setOpacity(QWidget& widget, qreal opacity)
{
    if (opacity >= 1) {
        widget.setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget.graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(&widget);
        widget.setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

void paintLed(QPainter& painter, const QRect& column, const QColor& colour)
{
    const QRectF led((column.width() - ModeColumn::ledSize) / 2.0, 0, ModeColumn::ledSize, ModeColumn::ledSize);
    painter.fillRect(led, colour);
}

} // namespace

ModeKey::ModeKey(QWidget* parent)
    : KeyButton(parent)
{
    static const bool installed = [] {
        QAccessible::installFactory(&modeKeyAccessible);
        return true;
    }();
    (void)installed;
    setToolTip("Double-click to rename");
    setLabel([this](QPainter& painter, const QRectF& face, const Palette&) {
        if (m_ridged)
            RidgeFace::paint(painter, face, colorScheme(*this));
    });
}

void ModeKey::setRidged(bool ridged)
{
    if (ridged == m_ridged)
        return;
    m_ridged = ridged;
    update();
}

ModeColumn::ModeColumn(ModeKeys& row, QWidget* parent)
    : QWidget(parent)
    , m_row(row)
    , m_key(new ModeKey(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_key, &QAbstractButton::clicked, this, [this] { m_row.tapMode(Mode(m_mode)); });
}

void ModeColumn::setState(const Mode& mode, bool current, bool locked, qreal opacity)
{
    const bool builtIn = mode.id == "normal" || mode.id == "focus" || mode.id == "movie";
    m_mode = mode;
    m_current = current;
    m_locked = locked;
    m_key->setRidged(!builtIn);
    m_key->setPressedIn(current);
    m_key->setEnabled(!locked);
    m_key->setAccessibleName(QString::fromStdString(mode.name));
    setOpacity(*this, opacity);
    update();
}

QRect ModeColumn::captionRect() const
{
    const int top = ledSize + gap + keyHeight + gap;
    return { 0, top, width(), captionHeight() };
}

QSize ModeColumn::sizeHint() const
{
    return { 40, ledSize + gap + keyHeight + gap + captionHeight() };
}

QSize ModeColumn::minimumSizeHint() const
{
    return { 0, sizeHint().height() };
}

void ModeColumn::resizeEvent(QResizeEvent*)
{
    m_key->setGeometry(0, ledSize + gap, width(), keyHeight + kLedgeHeight);
}

void ModeColumn::paintEvent(QPaintEvent*)
{
    const Palette& p = Palette::forScheme(colorScheme(*this));
    QPainter painter(this);
    paintLed(painter, rect(), m_current ? Palette::orange() : p.ledOff);
    const Engraved caption { QString::fromStdString(m_mode.name), kCaptionSize, m_current ? p.ink : p.label,
        m_current ? QFont::Bold : QFont::Normal };
    caption.paint(painter, captionRect(), Qt::AlignCenter);
}

void ModeColumn::mousePressEvent(QMouseEvent* event)
{
    // the caption answers clicks like the key, also the second of a double click
    if (event->button() == Qt::LeftButton && captionRect().contains(event->position().toPoint()) && !m_locked) {
        m_row.tapMode(Mode(m_mode));
        return;
    }
    QWidget::mousePressEvent(event);
}

void ModeColumn::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    const Mode mode = m_mode;
    menu.addAction("Rename", this, [this, mode] { m_row.renameFromMenu(mode); });
    if (mode.id != "normal")
        menu.addAction("Delete", this, [this, mode] { m_row.deleteMode(mode); });
    menu.exec(event->globalPos());
}

ExtraColumn::ExtraColumn(QWidget* parent)
    : QWidget(parent)
    , m_key(new KeyButton(this))
{
    setFixedWidth(ModeKeys::extraWidth);
    m_key->setGeometry(
        0, ModeColumn::ledSize + ModeColumn::gap, ModeKeys::extraWidth, ModeColumn::keyHeight + kLedgeHeight);
    m_key->setLabel([this](QPainter& painter, const QRectF& face, const Palette& p) {
        QFont font = this->font();
        QString mark = "✓";
        QColor colour = Qt::white;
        if (m_state == State::add) {
            mark = "+";
            font.setPixelSize(13);
            font.setWeight(QFont::Normal);
            colour = p.label;
        } else {
            font.setPixelSize(12);
            font.setWeight(QFont::Bold);
            if (m_state == State::saveDraft && !m_startChosen)
                colour = p.ledOff;
        }
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(face, Qt::AlignCenter, mark);
    });
}

void ExtraColumn::setState(State state, bool startChosen)
{
    m_state = state;
    m_startChosen = startChosen;
    const bool orange = state == State::saveName || (state == State::saveDraft && startChosen);
    m_key->setFill(orange ? std::optional<QColor>(Palette::orange()) : std::nullopt);
    m_key->setEnabled(state != State::saveDraft || startChosen);
    m_key->setAccessibleName(state == State::add ? "Add mode" : state == State::saveDraft ? "Save mode" : "Save name");
    m_key->update();
    update();
}

QSize ExtraColumn::sizeHint() const
{
    return { ModeKeys::extraWidth,
        ModeColumn::ledSize + ModeColumn::gap + ModeColumn::keyHeight + ModeColumn::gap + captionHeight() };
}

void ExtraColumn::paintEvent(QPaintEvent*)
{
    const Palette& p = Palette::forScheme(colorScheme(*this));
    QPainter painter(this);
    const int top = ModeColumn::ledSize + ModeColumn::gap + ModeColumn::keyHeight + ModeColumn::gap;
    const Engraved caption { m_state == State::add ? "add" : "save", kCaptionSize, p.label, QFont::Normal };
    caption.paint(painter, QRectF(0, top, width(), captionHeight()), Qt::AlignCenter);
}
