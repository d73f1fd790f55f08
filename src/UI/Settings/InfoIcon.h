#pragma once

#include <QWidget>

// The info symbol, a ringed "i" in the palette's label colour, carrying a help text as its tooltip
// and its accessible name.
class InfoIcon : public QWidget {
    Q_OBJECT

public:
    explicit InfoIcon(const QString& help, QWidget* parent = nullptr);

    QSize sizeHint() const override { return { 12, 12 }; }

protected:
    void paintEvent(QPaintEvent* event) override;
};
