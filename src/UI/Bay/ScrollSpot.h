#pragma once

#include <QObject>

#include <optional>
#include <string>

// The channel at the leading edge of the bay, shared by the bay's scroll position and the overview
// strip of the header: either one writes it, the other follows.
class ScrollSpot final : public QObject {
    Q_OBJECT

public:
    explicit ScrollSpot(QObject* parent = nullptr);

    const std::optional<std::string>& leadingID() const { return m_leadingID; }
    void setLeadingID(std::optional<std::string> id);

signals:
    void leadingIDChanged();

private:
    std::optional<std::string> m_leadingID;
};
