/*
 * Flattens the mixer's rows into one ordered list of columns. `build` sorts the applications, then
 * `addRow` appends each one's own column followed by its windows and tabs, and `addTabs` cuts a
 * long tab list and closes it with a fold. The fold carries the same key that `addTabs` looks up
 * in `expanded`, so adding that key and building again shows the whole list. `segments` relies on
 * the columns of one application being neighbours, as `build` leaves them.
 */
#include "UI/Bay/Channels.h"

#include <algorithm>
#include <string_view>

namespace Channels {
namespace {

constexpr std::size_t kFoldedLimit = 2;
constexpr int kTitleCharacters = 8;

bool inCall(const MixerRow& row)
{
    return row.tag == MixerRow::Tag::meeting
        || std::ranges::any_of(row.tabs, [](const TabRow& tab) { return tab.tag == MixerRowTag::meeting; });
}

// The order of the tests matters: a muted application in a call stays in front, and a muted one
// that is playing still goes last.
int rowClass(const MixerRow& row)
{
    if (inCall(row))
        return 0;
    if (row.setting.muted)
        return 3;
    return row.playing ? 1 : 2;
}

// This order also decides which tabs stay visible in a folded list, as the cut comes after the
// sort.
int tabKey(const TabRow& tab)
{
    if (tab.tag == MixerRowTag::meeting)
        return 0;
    return tab.audible ? 1 : 2;
}

int windowKey(const WindowRow& window)
{
    if (window.tag == MixerRowTag::meeting)
        return 0;
    return window.playing ? 1 : 2;
}

// Works on its own copy, and the stable sort keeps items of equal key in the order they came in.
template <class T, class Key> std::vector<T> sortedBy(std::vector<T> items, Key key)
{
    std::ranges::stable_sort(items, [&](const T& a, const T& b) { return key(a) < key(b); });
    return items;
}

// The tabs of one list, the first ones shown and the rest folded unless `key` is expanded.
void addTabs(std::vector<Channel>& out, const MixerRow& row, std::vector<TabRow> tabs, const std::string& key,
    const std::set<std::string>& expanded)
{
    tabs = sortedBy(std::move(tabs), tabKey);
    const std::size_t limit = expanded.contains(key) ? tabs.size() : kFoldedLimit;
    const std::size_t shown = std::min(limit, tabs.size());
    // The id is made from the row and the tab even under a window, so a tab keeps its column id
    // when it moves to another window.
    for (std::size_t i = 0; i < shown; ++i)
        out.push_back({ row.id + "#" + std::to_string(tabs[i].id), Channel::Tab { row.id, tabs[i] }, row.name });
    // Five tabs give two columns and a fold of 3; exactly two, or an expanded list, give no fold.
    if (tabs.size() > limit)
        out.push_back({ key + "#more", Channel::Fold { key, static_cast<int>(tabs.size() - limit) }, row.name });
}

void addRow(std::vector<Channel>& out, const MixerRow& row, const std::set<std::string>& expanded)
{
    if (row.tabs.empty() && row.windows.size() < 2) {
        out.push_back({ row.id, Channel::App { row }, std::nullopt });
        return;
    }
    out.push_back({ row.id, Channel::App { row }, row.name });
    // With fewer than two windows the tabs hang directly under the application, and the row's id
    // is their expansion key.
    if (row.windows.size() < 2) {
        addTabs(out, row, row.tabs, row.id, expanded);
        return;
    }
    for (const WindowRow& window : sortedBy(row.windows, windowKey)) {
        const std::string windowID = row.id + "@" + std::to_string(window.id);
        out.push_back({ windowID, Channel::Window { row.id, window }, row.name });
        std::vector<TabRow> tabs;
        std::ranges::copy_if(
            row.tabs, std::back_inserter(tabs), [&](const TabRow& tab) { return tab.windowID == window.id; });
        // The limit counts per window: windows with 4 and 1 tabs show two tabs and a fold of 2,
        // then one tab.
        addTabs(out, row, std::move(tabs), windowID, expanded);
    }
}

} // namespace

std::vector<Channel> build(const std::vector<MixerRow>& rows, const std::set<std::string>& expanded)
{
    std::vector<const MixerRow*> order;
    order.reserve(rows.size());
    for (const MixerRow& row : rows)
        order.push_back(&row);
    std::ranges::stable_sort(order, [](const MixerRow* a, const MixerRow* b) {
        const int classA = rowClass(*a);
        const int classB = rowClass(*b);
        if (classA != classB)
            return classA < classB;
        return a->recency > b->recency;
    });
    std::vector<Channel> channels;
    for (const MixerRow* row : order)
        addRow(channels, *row, expanded);
    return channels;
}

std::vector<Segment> segments(const std::vector<Channel>& channels)
{
    std::vector<Segment> result;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        // Columns without a group compare equal too: groups A, A, none, none give two runs of 2,
        // the second without a label.
        if (i > 0 && channels[i].group == channels[i - 1].group)
            ++result.back().span;
        else
            result.push_back({ channels[i].group, 1 });
    }
    return result;
}

std::string shortName(const std::string& host, const std::string& title)
{
    std::string_view rest = host;
    while (!rest.empty()) {
        const std::size_t dot = rest.find('.');
        const std::string_view label = rest.substr(0, dot);
        if (!label.empty() && label != "www" && label != "m")
            return std::string(label);
        rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    }
    // count characters, not bytes: a title in any script is cut between whole characters
    std::size_t end = 0;
    // In UTF-8 the bytes after a character's first have the form 10xxxxxx. The loop stops at the
    // first byte of the ninth character, so eight two-byte characters are kept as 16 bytes.
    for (int characters = 0; end < title.size(); ++end) {
        const bool starts = (static_cast<unsigned char>(title[end]) & 0xC0) != 0x80;
        if (starts && characters++ == kTitleCharacters)
            break;
    }
    return title.substr(0, end);
}

} // namespace Channels
