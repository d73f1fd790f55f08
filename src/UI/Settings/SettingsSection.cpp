/*
 * Stacks a header over a content layout that starts empty and is filled by callers through
 * content(). The content has no spacing or margins, so rows touch and their dividers alone
 * separate them. The header uses the same title line builder as a row, which places the info
 * symbol alike in both.
 */
#include "UI/Settings/SettingsSection.h"

#include "UI/Settings/SettingsRow.h"
#include "UI/Settings/ThemedText.h"

#include <QBoxLayout>
#include <QPainter>

namespace {

// The section header: the caption over the seam line laid on its bottom edge.
class SectionHeader final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRectF(0, height() - 1, width(), 1), SettingsBlock::seamColor(*this, 1));
    }
};

} // namespace

SettingsSection::SettingsSection(const QString& title, const std::optional<QString>& info, QWidget* parent)
    : QWidget(parent)
    , m_content(new QVBoxLayout)
{
    auto* header = new SectionHeader(this);
    auto* caption = new ThemedCaption(title, 9.5, &Palette::label, header);
    auto* headerLine = SettingsRow::titleLine(caption, info, header);
    // The space below the caption keeps it clear of the seam, which is painted inside the header's
    // bottom pixel.
    headerLine->setContentsMargins(0, 0, 0, 6);
    header->setLayout(headerLine);

    m_content->setSpacing(0);
    m_content->setContentsMargins(0, 0, 0, 0);
    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(0);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(header);
    stack->addLayout(m_content);
}
