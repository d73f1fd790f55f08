/*
 * Gives a mode's key its ribbed face and its own accessible interface. The first key made
 * registers a factory with Qt, which then builds a ModeKeyAccessible for this class; the selected
 * state is read from the key when asked for, so there is no second copy to keep in step.
 */
#include "UI/Popover/ModeKey.h"

#include "UI/Popover/RidgeFace.h"
#include "UI/Theme/ColorScheme.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace {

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
        // click() emits clicked as a mouse click does and has no effect on a disabled key, so a
        // locked mode stays locked here too.
        if (name == pressAction())
            static_cast<ModeKey*>(widget())->click();
        else
            QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* modeKeyAccessible(const QString& className, QObject* object)
{
    // The text must equal the class name; renaming the class without it would lose the selected
    // state.
    if (className == QLatin1String("ModeKey") && object && object->isWidgetType())
        return new ModeKeyAccessible(static_cast<QWidget*>(object));
    return nullptr;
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
