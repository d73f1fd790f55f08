#pragma once

#include <QAbstractButton>

#include <string>

class QPainter;
struct Palette;

// The column that stands for the tabs of an application or window that are not shown: a tall
// outlined key with the number of hidden tabs. Pressing it asks for them all (`expand`).
class FoldColumn : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int keyHeight = 172;
    static constexpr int spacing = 4;

    explicit FoldColumn(QWidget* parent = nullptr);

    // The expansion key and the number of hidden tabs.
    void setFold(std::string key, int count);
    const std::string& key() const { return m_key; }
    int count() const { return m_count; }

    // The outlined key below the "tabs" caption.
    QRectF keyRect() const;
    void paint(QPainter& painter, const Palette& p) const;

signals:
    void expand(const std::string& key);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    std::string m_key;
    int m_count = 0;
};
