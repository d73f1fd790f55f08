/*
 * Stores one optional id and signals only real changes, so mutual followers settle.
 */
#include "UI/Bay/ScrollSpot.h"

#include <utility>

ScrollSpot::ScrollSpot(QObject* parent)
    : QObject(parent)
{
}

void ScrollSpot::setLeadingID(std::optional<std::string> id)
{
    if (id == m_leadingID)
        return;
    m_leadingID = std::move(id);
    emit leadingIDChanged();
}
