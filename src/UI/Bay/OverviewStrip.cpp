/*
 * Keeps one button per entry and feeds the buttons from two shared sources: the scroll spot
 * decides which are marked, the meters how far they fill. A new list goes through rebuild, which
 * brings the buttons to the same count before anything indexes both lists by position. A click
 * writes to the spot, and the marks follow from its signal, so a click and a scroll of the bay
 * take the same path.
 */
#include "UI/Bay/OverviewStrip.h"

#include "UI/Bay/OverviewButton.h"
#include "UI/Bay/ScrollSpot.h"
#include "UI/Theme/ColorScheme.h"
#include "UI/Theme/Engraved.h"
#include "UI/Theme/Palette.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kCaptionPadding = 4;
constexpr qreal kCaptionSize = 9;

} // namespace

OverviewStrip::OverviewStrip(ScrollSpot& spot, Meters& meters, QWidget* parent)
    : QWidget(parent)
    , m_spot(spot)
    , m_meters(meters)
{
    connect(&m_spot, &ScrollSpot::leadingIDChanged, this, &OverviewStrip::refreshMarks);
    connect(&m_meters, &Meters::levelsChanged, this, &OverviewStrip::refreshLevels);
}

void OverviewStrip::setEntries(std::vector<Entry> entries)
{
    if (entries == m_entries)
        return;
    // Compared before the move replaces the old list. The width hint depends on the number of
    // entries, not on their content.
    const bool resized = entries.size() != m_entries.size();
    m_entries = std::move(entries);
    rebuild();
    if (resized)
        updateGeometry();
    update();
}

int OverviewStrip::firstMarked(const std::vector<Entry>& entries, const std::optional<std::string>& leadingID)
{
    const int count = static_cast<int>(entries.size());
    const auto leading = std::ranges::find_if(entries, [&](const Entry& entry) { return entry.id == leadingID; });
    // An id that is absent or not in the list counts as the first channel.
    const int index = leading == entries.end() ? 0 : static_cast<int>(leading - entries.begin());
    // Near the end the marked window stops at the last six: of 10 channels, leading index 8 gives
    // 4. With fewer than six the result is 0.
    return std::min(index, std::max(0, count - shown));
}

int OverviewStrip::leadingAfterClick(int clicked, int count)
{
    // Of 10 channels, a click on 5 leads with 3, on 9 with 4 and on 0 with 0. The outer max covers
    // lists shorter than six.
    return std::max(0, std::min(count - shown, clicked - 2));
}

QSize OverviewStrip::sizeHint() const
{
    const int count = static_cast<int>(m_entries.size());
    const QSizeF natural = Engraved { caption(), kCaptionSize, {}, QFont::Normal }.naturalSize();
    // The last button has a space after it too, and paintEvent starts the caption at the same
    // offset; change both together. Ten channels take 60 + 30 + 4 before the caption.
    const int wide
        = count * faceWidth + count * spacing(count) + kCaptionPadding + static_cast<int>(std::ceil(natural.width()));
    return { wide, std::max(faceHeight, static_cast<int>(std::ceil(natural.height()))) };
}

void OverviewStrip::paintEvent(QPaintEvent*)
{
    const int count = static_cast<int>(m_entries.size());
    const Palette& p = Palette::forScheme(colorScheme(*this));
    const qreal left = count * (faceWidth + spacing(count)) + kCaptionPadding;
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    Engraved { caption(), kCaptionSize, p.label, QFont::Normal }.paint(
        painter, QRectF(left, 0, width() - left, height()), Qt::AlignLeft | Qt::AlignVCenter);
}

void OverviewStrip::resizeEvent(QResizeEvent*)
{
    layoutButtons();
}

void OverviewStrip::rebuild()
{
    // Buttons are removed and added at the back only, so the index held by each click handler
    // stays its button's position.
    while (m_buttons.size() > m_entries.size()) {
        delete m_buttons.back();
        m_buttons.pop_back();
    }
    while (m_buttons.size() < m_entries.size()) {
        auto* button = new OverviewButton(this);
        const int index = static_cast<int>(m_buttons.size());
        // Captures the position, not the id: after a reorder the click reads the entry now at that
        // place.
        connect(button, &QAbstractButton::clicked, this, [this, index] {
            const int leading = leadingAfterClick(index, static_cast<int>(m_entries.size()));
            m_spot.setLeadingID(m_entries[static_cast<std::size_t>(leading)].id);
        });
        // A child added to a parent that is already visible stays hidden until shown.
        button->show();
        m_buttons.push_back(button);
    }
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        m_buttons[i]->setAccessibleName(QStringLiteral("Show ") + m_entries[i].name);
        m_buttons[i]->setLed(m_entries[i].led);
    }
    // New buttons still need a position, and new entries trigger neither signal, so place, marks
    // and levels are all refreshed here.
    layoutButtons();
    refreshMarks();
    refreshLevels();
}

void OverviewStrip::layoutButtons()
{
    const int step = faceWidth + spacing(static_cast<int>(m_buttons.size()));
    const int top = (height() - faceHeight) / 2;
    for (std::size_t i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->move(static_cast<int>(i) * step, top);
}

void OverviewStrip::refreshMarks()
{
    const std::size_t first = static_cast<std::size_t>(firstMarked(m_entries, m_spot.leadingID()));
    for (std::size_t i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setMarked(i >= first && i < first + shown);
}

void OverviewStrip::refreshLevels()
{
    for (std::size_t i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setLitSegments(LevelMeter::lit(m_meters.levels(), m_entries[i].meterID, m_entries[i].live));
}

QString OverviewStrip::caption() const
{
    return QString::number(m_entries.size()) + QStringLiteral(" ch");
}
