#pragma once

#include <QWidget>

#include <optional>

class QBoxLayout;
class QHBoxLayout;
class ThemedLabel;

// A block of a section, with the row divider laid over its bottom edge (it adds no height).
class SettingsBlock : public QWidget {
    Q_OBJECT

public:
    explicit SettingsBlock(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One settings row: the title (with the info symbol when there is a help text) over an optional
// small second line, and the row's control at its right end.
class SettingsRow : public SettingsBlock {
    Q_OBJECT

public:
    static constexpr int minimumHeight = 40;

    SettingsRow(const QString& title, const std::optional<QString>& sub, const std::optional<QString>& info,
        QWidget* trailing, QWidget* parent = nullptr);

    QString title() const;
    void setTitle(const QString& title);
    // The second line; none or an empty text shows none.
    std::optional<QString> sub() const;
    void setSub(const std::optional<QString>& sub);
    QWidget* trailing() const { return m_trailing; }

private:
    ThemedLabel* m_title;
    ThemedLabel* m_sub;
    QWidget* m_trailing;
};

// A titled section: the engraved title (and the info symbol) over a seam line, then the content.
class SettingsSection : public QWidget {
    Q_OBJECT

public:
    SettingsSection(const QString& title, const std::optional<QString>& info, QWidget* parent = nullptr);

    QBoxLayout* content() const { return m_content; }

private:
    QBoxLayout* m_content;
};
