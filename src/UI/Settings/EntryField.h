#pragma once

#include <QLineEdit>

// A text field in the rounded-border style whose border shows in both looks: the platform style
// draws it a shade darker than the window, which on the black body is no border at all.
class EntryField : public QLineEdit {
    Q_OBJECT

public:
    explicit EntryField(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
