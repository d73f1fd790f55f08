#pragma once

#include <QString>
#include <QWidget>

class EngravedLabel;
class QLineEdit;

// The field that takes the place of the screen's first line while a mode is named: an engraved
// prefix, then the typed name in screen text over an orange underline. Names are cut to 14
// characters as the user sees them.
class NameField : public QWidget {
    Q_OBJECT

public:
    static constexpr int maxCharacters = 14;

    explicit NameField(QWidget* parent = nullptr);

    // The text cut to its first 14 user-perceived characters once it has 15 or more.
    static QString cut(const QString& text);

    void setPrefix(const QString& prefix);
    // Shows a text from the model; tells no edit.
    void setText(const QString& text);
    QString text() const;
    QLineEdit& edit() { return *m_edit; }

signals:
    // The user changed the text (already cut).
    void edited(const QString& text);
    // Return in the field.
    void submitted();
    void focusChanged(bool focused);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void typed(const QString& text);

    EngravedLabel* m_prefix = nullptr;
    QLineEdit* m_edit = nullptr;
};
