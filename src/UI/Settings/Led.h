#pragma once

#include <QWidget>

// A small square LED: orange when lit, the palette's dark LED colour when not.
class Led : public QWidget {
    Q_OBJECT

public:
    explicit Led(int side, QWidget* parent = nullptr);

    bool isLit() const { return m_lit; }
    void setLit(bool lit);

    QSize sizeHint() const override { return { m_side, m_side }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_side;
    bool m_lit = false;
};
