/*
 * Shows a row for each saved mode, with a summary of its volumes, its call level, an LED lit for
 * the current mode and a key to delete it. refreshModes() discards the old rows and builds new
 * ones from the mixer, so a row never has to be updated in place. modesSection() must run first
 * because it stores the layout the rows go into.
 */
#include "Model/Mixer.h"
#include "UI/Settings/Led.h"
#include "UI/Settings/SettingsRow.h"
#include "UI/Settings/SettingsSection.h"
#include "UI/Settings/SettingsView.h"
#include "UI/Settings/ThemedText.h"
#include "UI/Theme/KeyButton.h"
#include "UI/Theme/Percent.h"

#include <QBoxLayout>

QString SettingsView::summary(const Mode& mode)
{
    if (mode.apps.empty())
        return QStringLiteral("Saved volumes");
    const auto muted
        = std::count_if(mode.apps.begin(), mode.apps.end(), [](const auto& entry) { return entry.second.muted; });
    // Each app counts once, as muted or else as changed: five apps with two muted give "2 muted, 3
    // changed". An app that is muted and also has its own volume is only in the first number, and
    // a part that is zero is left out.
    const auto changed = static_cast<long>(mode.apps.size()) - muted;
    QStringList parts;
    if (muted > 0)
        parts << QString::number(muted) + QStringLiteral(" muted");
    if (changed > 0)
        parts << QString::number(changed) + QStringLiteral(" changed");
    return parts.join(QStringLiteral(", "));
}

QWidget* SettingsView::modesSection()
{
    SettingsSection* modes = section(QStringLiteral("modes"),
        QStringLiteral("A mode is a saved set of volumes. Switch modes with the keys at the top of the menu."));
    m_modeRows = modes->content();
    return modes;
}

void SettingsView::refreshModes()
{
    // the rows go later: a row's own delete key may be what changed the list
    for (QWidget* old : m_modeRowWidgets) {
        // deleteLater() keeps the widget alive until control is back in the event loop, so it is
        // hidden and taken out of the layout now; otherwise old and new rows would show together.
        old->hide();
        m_modeRows->removeWidget(old);
        old->deleteLater();
    }
    m_modeRowWidgets.clear();

    for (const Mode& mode : m_mixer.modes()) {
        const bool current = mode.id == m_mixer.currentModeID();
        const QString calls
            = mode.duckLevel ? QStringLiteral("calls ") + percent(*mode.duckLevel) : QStringLiteral("calls off");
        auto* caption = new ThemedCaption(calls, 9.5, current ? &Palette::ink : &Palette::label);
        auto* led = new Led(6);
        led->setLit(current);
        std::vector<QWidget*> trailing { caption, led };
        // The mode with the id "normal" gets no delete key, so it cannot be removed from this
        // page.
        if (mode.id != "normal") {
            // The action copies the id, as it runs long after this loop's reference to the mode
            // has ended.
            trailing.push_back(
                keyButton(QStringLiteral("delete"), QStringLiteral("Delete ") + QString::fromStdString(mode.name),
                    [this, id = mode.id] { m_mixer.deleteMode(id); }));
        }
        SettingsRow* modeRow = row(QString::fromStdString(mode.name), summary(mode), std::nullopt, hstack(8, trailing));
        modeRow->setObjectName(QString::fromStdString("mode-" + mode.id));
        m_modeRows->addWidget(modeRow);
        // at once, not on the layout's next turn, so that the page never lacks its rows
        modeRow->show();
        m_modeRowWidgets.push_back(modeRow);
    }
}
