/*
 * Stores new levels before signalling, so observers read the current values.
 */
#include "Model/Meters.h"

Meters::Meters(QObject* parent)
    : QObject(parent)
{
}

void Meters::setLevels(Levels levels)
{
    if (levels == m_levels)
        return;
    m_levels = std::move(levels);
    emit levelsChanged();
}
