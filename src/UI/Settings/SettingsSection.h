#pragma once

#include <QWidget>

#include <optional>

class QBoxLayout;

// A titled section: the engraved title (and the info symbol) over a seam line, then the content.
class SettingsSection : public QWidget {
    Q_OBJECT

public:
    SettingsSection(const QString& title, const std::optional<QString>& info, QWidget* parent = nullptr);

    QBoxLayout* content() const { return m_content; }

private:
    QBoxLayout* m_content;
};
