#pragma once

#include <QWidget>

#include <optional>

class QHBoxLayout;
class ThemedLabel;

// A block of a section, with the row divider laid over its bottom edge (it adds no height).
class SettingsBlock : public QWidget {
    Q_OBJECT

public:
    explicit SettingsBlock(QWidget* parent = nullptr);

    // The palette's seam colour at the given opacity, for the widget's scheme.
    static QColor seamColor(const QWidget& widget, qreal opacity);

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

    // A title followed by the info symbol when there is a help text.
    static QHBoxLayout* titleLine(QWidget* title, const std::optional<QString>& info, QWidget* parent);

private:
    ThemedLabel* m_title;
    ThemedLabel* m_sub;
    QWidget* m_trailing;
};
