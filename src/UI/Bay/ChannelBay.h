#pragma once

#include "UI/Bay/Channels.h"

#include <QWidget>

#include <map>
#include <set>
#include <string>
#include <vector>

class BayCaptions;
class Mixer;
class EdgeFade;
class QPropertyAnimation;
class QScrollArea;
class ScrollSpot;

// The middle of the popover: a horizontally scrolling row of channel columns under the captions of
// their applications, or a short text while nothing is listed. Its scroll position follows the
// shared `ScrollSpot` and writes it back when the user scrolls. Columns are kept per channel id, so a
// change of the rows touches only the columns that changed.
class ChannelBay : public QWidget {
    Q_OBJECT

public:
    static constexpr int bayHeight = 252;
    static constexpr int columnSpacing = 4;
    static constexpr int columnStep = 56 + columnSpacing;
    static constexpr int stripTop = 11 + 6; // the caption row and its padding
    static constexpr int visibleColumns = 6;
    static constexpr int scrollDuration = 300; // milliseconds

    // `expanded` (the popover's expansion keys) must outlive the bay; the bay only adds to it.
    ChannelBay(Mixer& mixer, ScrollSpot& spot, std::set<std::string>& expanded, QWidget* parent = nullptr);

    // Builds the columns again from the Mixer's rows and the expansion keys.
    void refresh();

    const std::vector<Channel>& channels() const { return m_channels; }
    // The column of a channel id, or nothing.
    QWidget* column(const std::string& id) const;
    QScrollArea& scrollArea() const { return *m_scroll; }
    // Whether the edges fade (more channels than fit), and the widget that fades them.
    bool fades() const { return m_channels.size() > visibleColumns; }
    const EdgeFade& edgeFade() const { return *m_fade; }

    // The channel at the leading edge for a horizontal scroll offset.
    static int leadingIndex(int offset, int count);
    // How far a vertical wheel turn scrolls the bay sideways, in points (one notch, 120, is one
    // column); `remainder` keeps what a fine-grained wheel turned short of a whole point.
    static int sidewaysScroll(QPoint angleDelta, QPoint pixelDelta, int& remainder);

    QSize sizeHint() const override;

signals:
    // A key was added to the expansion keys.
    void expandedChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* columnFor(const Channel& channel, std::map<std::string, QWidget*>& old);
    void scrolled(int offset);
    void follow();
    void showAt(int index, bool animated);

    Mixer& m_mixer;
    ScrollSpot& m_spot;
    std::set<std::string>& m_expanded;
    std::vector<Channel> m_channels;
    std::map<std::string, QWidget*> m_columns;
    QScrollArea* m_scroll;
    QWidget* m_content;
    BayCaptions* m_captions;
    EdgeFade* m_fade;
    QPropertyAnimation* m_animation;
    int m_wheelRemainder = 0;
};
