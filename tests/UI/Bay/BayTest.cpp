#include "Model/MixerFixture.h"
#include "UI/Bay/BayCaptions.h"
#include "UI/Bay/BayTestSupport.h"
#include "UI/Bay/ChannelBay.h"
#include "UI/Bay/ChannelStrip.h"
#include "UI/Bay/EdgeFade.h"
#include "UI/Bay/FoldColumn.h"
#include "UI/Bay/ScrollSpot.h"
#include "UI/Bay/VFader.h"
#include "UI/Theme/Palette.h"

#include <QAccessible>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using namespace baytest;
using namespace modeltest;

class BayTest : public MixerFixture {
protected:
    // `count` playing applications, the first the most recent.
    void addApps(int count)
    {
        for (int i = 0; i < count; ++i)
            addApp(4000 + i, "app." + std::to_string(i), "App " + std::to_string(i),
                { static_cast<platform::coreaudio::AudioObjectID>(100 + i) });
    }

    std::vector<std::string> channelIDs(const ChannelBay& bay) const
    {
        std::vector<std::string> ids;
        for (const Channel& channel : bay.channels())
            ids.push_back(channel.id);
        return ids;
    }

    // Ten playing applications in a bay shown at the popover's width, six columns at a time.
    std::unique_ptr<ChannelBay> tenChannelBay()
    {
        addApps(10);
        start();
        auto bay = std::make_unique<ChannelBay>(mixer(), m_spot, m_expanded);
        bay->resize(356, ChannelBay::bayHeight);
        bay->show();
        return bay;
    }

    ScrollSpot m_spot;
    std::set<std::string> m_expanded;
};

bool inked(const QImage& image, int top, int bottom, const QColor& background)
{
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (colorAt(image, x, y) != background)
                return true;
    return false;
}

TEST_F(BayTest, NothingListedShowsTheEmptyText)
{
    start();
    ChannelBay bay(mixer(), m_spot, m_expanded);
    bay.resize(356, ChannelBay::bayHeight);
    EXPECT_EQ(bay.height(), 252);
    EXPECT_TRUE(bay.channels().empty());
    EXPECT_FALSE(bay.scrollArea().isVisibleTo(&bay));
    const QImage image = picture(bay);
    const QColor background = colorAt(image, 0, 0);
    // the two lines sit in the middle of the 252 points, nothing above or below them
    EXPECT_TRUE(inked(image, 100, 152, background));
    EXPECT_FALSE(inked(image, 0, 100, background));
    EXPECT_FALSE(inked(image, 152, 252, background));
}

TEST_F(BayTest, StripsAreFiftySixWideFourApartUnderTheirCaptions)
{
    addApps(3);
    addApp(2001, kChrome, "Chrome", { 21 }, false);
    start();
    m_bridge->deliverTabs(kChrome, { makeTab(1, kChrome), makeTab(2, kChrome), makeTab(3, kChrome) });
    ChannelBay bay(mixer(), m_spot, m_expanded);
    bay.resize(356, ChannelBay::bayHeight);
    ASSERT_EQ(bay.channels().size(), 7u); // three apps, Chrome with two tabs and a fold
    for (std::size_t i = 0; i < bay.channels().size(); ++i) {
        const QWidget* column = bay.column(bay.channels()[i].id);
        ASSERT_TRUE(column);
        EXPECT_EQ(column->geometry().topLeft(), QPoint(static_cast<int>(i) * 60, 17)) << i;
        EXPECT_EQ(column->width(), 56);
        EXPECT_LE(column->geometry().bottom() + 1, ChannelBay::bayHeight) << "cut off at the bottom: " << i;
    }
    EXPECT_EQ(BayCaptions::cellWidth(3), 176);
    EXPECT_EQ(BayCaptions::cellWidth(1), 56);

    // the unlabelled cell over the three apps stays empty; Chrome's name sits between two rules
    // over its own four columns
    auto* captions = bay.scrollArea().widget()->findChild<BayCaptions*>();
    ASSERT_TRUE(captions);
    EXPECT_EQ(captions->width(), 7 * 60 - 4);
    const QImage image = picture(*captions);
    const QColor label = Palette::silver().label;
    EXPECT_EQ(colorAt(image, 182, 5), label);
    EXPECT_EQ(colorAt(image, 180 + 4 * 56 + 3 * 4 - 2, 5), label);
    EXPECT_NE(colorAt(image, 178, 5), label);
    for (int x = 0; x < 176; ++x)
        ASSERT_NE(colorAt(image, x, 5), label) << x;
}

TEST(EdgeFadeRule, AQuarterAtTheEdgesAllFourPercentIn)
{
    const std::pair<double, double> cases[]
        = { { 0, 0.25 }, { 1, 0.25 }, { 0.02, 0.625 }, { 0.98, 0.625 }, { 0.04, 1 }, { 0.5, 1 }, { 0.96, 1 } };
    for (const auto& [fraction, visibility] : cases)
        EXPECT_NEAR(EdgeFade::visibility(fraction), visibility, 1e-9) << fraction;
}

TEST_F(BayTest, EdgesFadeAboveSixChannels)
{
    addApps(6);
    start();
    ChannelBay bay(mixer(), m_spot, m_expanded);
    bay.resize(356, ChannelBay::bayHeight);
    QPalette white = bay.palette();
    white.setColor(QPalette::Window, Qt::white);
    bay.setPalette(white);
    EXPECT_FALSE(bay.fades());
    EXPECT_FALSE(bay.edgeFade().isVisibleTo(&bay));
    // nothing of a strip lies at (0, 100) or (20, 100): only what is behind the bay shows there
    QImage image = picture(bay);
    EXPECT_EQ(colorAt(image, 0, 100), QColor(Qt::white));

    addApp(4100, "app.late", "Late", { 300 });
    tickToNextScan();
    ASSERT_EQ(bay.channels().size(), 7u);
    EXPECT_TRUE(bay.fades());
    EXPECT_TRUE(bay.edgeFade().isVisibleTo(&bay));
    image = picture(bay);
    EXPECT_EQ(colorAt(image, 20, 100), QColor(Qt::white));
    const QColor body = Palette::silver().bodyTop;
    for (const int x : { 0, 355 }) {
        // three quarters of the body laid over the white edge
        const QColor edge = colorAt(image, x, 100);
        EXPECT_NEAR(edge.red(), 255 - (255 - body.red()) * 0.74, 3) << x;
        EXPECT_NEAR(edge.blue(), 255 - (255 - body.blue()) * 0.74, 3) << x;
    }
}

TEST_F(BayTest, ScrollingAndTheSpotFollowEachOther)
{
    const std::unique_ptr<ChannelBay> shown = tenChannelBay();
    ChannelBay& bay = *shown;
    QScrollBar& bar = *bay.scrollArea().horizontalScrollBar();
    EXPECT_EQ(bar.maximum(), 4 * 60);
    const std::vector<std::string> ids = channelIDs(bay);

    bar.setValue(180); // the user scrolls the fourth channel to the leading edge
    EXPECT_EQ(m_spot.leadingID(), ids[3]);
    bar.setValue(200);
    EXPECT_EQ(m_spot.leadingID(), ids[3]);
    bar.setValue(238); // the fourth's right edge is past the leading edge only until 236
    EXPECT_EQ(m_spot.leadingID(), ids[4]);

    // a write of the spot by the overview glides the bay there
    QSignalSpy changed(&m_spot, &ScrollSpot::leadingIDChanged);
    m_spot.setLeadingID(ids[1]);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar.value() == 60; }, 2000));
    QTest::qWait(50);
    EXPECT_EQ(m_spot.leadingID(), ids[1]);
    EXPECT_EQ(changed.count(), 1); // nothing written back on the way
    m_spot.setLeadingID(ids[9]); // as far as the list allows
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar.value() == 240; }, 2000));
}

// A wheel turned over a widget of the bay; returns whether the widget took it.
bool turnWheel(QWidget& over, QPoint angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPointF at(over.width() / 2.0, over.height() / 2.0);
    QWheelEvent wheel(at, over.mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&over, &wheel);
    return wheel.isAccepted();
}

TEST_F(BayTest, AVerticalWheelScrollsTheBaySidewaysOneColumnANotch)
{
    const std::unique_ptr<ChannelBay> shown = tenChannelBay();
    ChannelBay& bay = *shown;
    QScrollBar& bar = *bay.scrollArea().horizontalScrollBar();
    QWidget& viewport = *bay.scrollArea().viewport();
    const std::vector<std::string> ids = channelIDs(bay);
    auto* strip = qobject_cast<ChannelStrip*>(bay.column(ids[0]));
    ASSERT_TRUE(strip);
    const double volume = strip->fader().shownValue();

    // a fader leaves the wheel to the bay it stands in (the window system hands it on to the parents)
    EXPECT_FALSE(turnWheel(strip->fader(), QPoint(0, -120)));
    EXPECT_DOUBLE_EQ(strip->fader().shownValue(), volume);

    for (const Qt::KeyboardModifiers modifiers :
        { Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier), Qt::KeyboardModifiers(Qt::AltModifier) }) {
        bar.setValue(0);
        // turned down: one column to the right
        EXPECT_TRUE(turnWheel(viewport, QPoint(0, -120), modifiers));
        EXPECT_EQ(bar.value(), 60) << modifiers.toInt();
        EXPECT_EQ(m_spot.leadingID(), ids[1]) << modifiers.toInt();
        turnWheel(viewport, QPoint(0, -240), modifiers);
        EXPECT_EQ(bar.value(), 180) << modifiers.toInt();
        turnWheel(viewport, QPoint(0, 120), modifiers);
        EXPECT_EQ(bar.value(), 120) << modifiers.toInt();
    }

    // a fine-grained wheel: eight turns of 15 make one notch
    bar.setValue(0);
    for (int i = 0; i < 8; ++i)
        turnWheel(viewport, QPoint(0, -15));
    EXPECT_EQ(bar.value(), 60);
    // as far as the bay goes, and no farther
    turnWheel(viewport, QPoint(0, -120 * 20));
    EXPECT_EQ(bar.value(), bar.maximum());

    // a horizontal wheel scrolls the bay as before
    bar.setValue(0);
    turnWheel(viewport, QPoint(-120, 0));
    EXPECT_GT(bar.value(), 0);
}

TEST_F(BayTest, AResortLeavesABayAtItsStartWhereItIs)
{
    const std::unique_ptr<ChannelBay> shown = tenChannelBay();
    ChannelBay& bay = *shown;
    QScrollBar& bar = *bay.scrollArea().horizontalScrollBar();
    const std::vector<std::string> before = channelIDs(bay);

    // scrolled right and back: the first channel is the user's last scroll target
    bar.setValue(120);
    bar.setValue(0);
    ASSERT_EQ(m_spot.leadingID(), before[0]);
    // muting the first sends it to the end; the bay stays at its start, the spot names who leads now
    mixer().toggleMute(before[0]);
    ASSERT_EQ(channelIDs(bay).back(), before[0]);
    EXPECT_EQ(bar.value(), 0);
    EXPECT_EQ(m_spot.leadingID(), before[1]);
    QTest::qWait(ChannelBay::scrollDuration + 50);
    EXPECT_EQ(bar.value(), 0);

    // scrolled on, the channel at the leading edge holds it while one before it moves away
    bar.setValue(180);
    const std::string leading = *m_spot.leadingID();
    mixer().toggleMute(before[1]);
    const std::vector<std::string> after = channelIDs(bay);
    const auto at = std::find(after.begin(), after.end(), leading) - after.begin();
    EXPECT_EQ(bar.value(), std::min(static_cast<int>(at) * 60, bar.maximum()));
    EXPECT_EQ(m_spot.leadingID(), leading);
}

TEST_F(BayTest, ChangedRowsReuseTheColumnsOfTheirChannels)
{
    addApps(3);
    start();
    ChannelBay bay(mixer(), m_spot, m_expanded);
    const std::vector<std::string> before = channelIDs(bay);
    std::map<std::string, QWidget*> columns;
    for (const std::string& id : before)
        columns[id] = bay.column(id);

    // muting sends the first application to the end; every column stays the widget it was
    mixer().toggleMute(before[0]);
    const std::vector<std::string> after = channelIDs(bay);
    EXPECT_EQ(after, (std::vector<std::string> { before[1], before[2], before[0] }));
    for (const std::string& id : before)
        EXPECT_EQ(bay.column(id), columns[id]) << id;
    EXPECT_EQ(bay.column(before[0])->x(), 120);

    // one application leaves: only its column goes
    removeApp(4001);
    tickToNextScan();
    tick(60);
    ASSERT_EQ(bay.channels().size(), 2u);
    EXPECT_FALSE(bay.column(before[1]));
    EXPECT_EQ(bay.column(before[2]), columns[before[2]]);
    EXPECT_EQ(bay.column(before[0]), columns[before[0]]);
}

TEST_F(BayTest, AFoldShowsTheHiddenTabsWhenPressed)
{
    addApp(2001, kChrome, "Chrome", { 21 });
    start();
    std::vector<BrowserTab> tabs;
    for (int id = 1; id <= 5; ++id)
        tabs.push_back(makeTab(id, kChrome));
    m_bridge->deliverTabs(kChrome, tabs);
    ChannelBay bay(mixer(), m_spot, m_expanded);
    QSignalSpy expandedChanged(&bay, &ChannelBay::expandedChanged);

    auto* fold = qobject_cast<FoldColumn*>(bay.column(std::string(kChrome) + "#more"));
    ASSERT_TRUE(fold);
    EXPECT_EQ(fold->count(), 3);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(fold);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Show 3 more tabs");
    EXPECT_EQ(colorAt(picture(*fold), 0, static_cast<int>(fold->keyRect().center().y())), Palette::silver().seam);

    QTest::mouseClick(fold, Qt::LeftButton, {}, fold->keyRect().center().toPoint());
    EXPECT_EQ(m_expanded, std::set<std::string> { kChrome });
    EXPECT_EQ(expandedChanged.count(), 1);
    EXPECT_FALSE(bay.column(std::string(kChrome) + "#more"));
    EXPECT_EQ(bay.channels().size(), 6u);
    EXPECT_TRUE(bay.column(std::string(kChrome) + "#5"));
}

// Strips repaint only the parts whose inputs changed and skip channels handed to them unchanged: after
// each change, what the window shows must be what the bay paints from scratch.
TEST_F(BayTest, TheWindowShowsEveryChangeAsAFreshPaintWould)
{
    addApp(2001, kChrome, "Chrome", { 21 });
    addApps(4);
    start();
    m_bridge->deliverTabs(kChrome, { makeTab(1, kChrome), makeTab(2, kChrome) });
    ChannelBay bay(mixer(), m_spot, m_expanded);
    bay.resize(356, ChannelBay::bayHeight);
    bay.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bay));
    ASSERT_TRUE(bay.fades()); // repaints under the middle and under the faded edges
    const auto strip = [&](const std::string& id) { return qobject_cast<ChannelStrip*>(bay.column(id)); };
    ASSERT_TRUE(strip("app.0") && strip(std::string(kChrome) + "#2"));
    const QPointF column(VFader::scaleWidth + VFader::gap + 11, 0);

    struct Step {
        const char* name;
        std::function<void()> change;
    };
    const Step steps[] = {
        { "a fader dragged",
            [&] {
                VFader& fader = strip("app.0")->fader();
                press(fader, column + QPointF(0, 60));
                for (int y = 61; y < 90; y += 7)
                    moveTo(fader, column + QPointF(0, y));
                release(fader, column + QPointF(0, 90));
            } },
        { "a tab's volume set elsewhere", [&] { mixer().setTabVolume(2, 0.35); } },
        { "an application muted", [&] { mixer().toggleMute("app.1"); } },
        { "a tab muted", [&] { mixer().toggleTabMute(1); } },
        { "the application unmuted", [&] { mixer().toggleMute("app.1"); } },
        { "boost allowed", [&] { mixer().setAllowBoost(true); } },
        { "a boosted volume", [&] { mixer().setVolume("app.2", 1.6); } },
        { "boost taken back", [&] { mixer().setAllowBoost(false); } },
        { "an application gone",
            [&] {
                removeApp(4000);
                tickToNextScan();
                tick(60);
            } },
    };
    for (const Step& step : steps) {
        step.change();
        QTest::qWait(30);
        const QImage shown = bay.screen()->grabWindow(bay.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage fresh = bay.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), fresh.size()) << step.name;
        EXPECT_TRUE(shown == fresh) << step.name;
    }
    // the strip's channel is the same as before boost was taken back, yet its scale is not
    EXPECT_DOUBLE_EQ(strip("app.2")->fader().scaleMax(), 1);
}

} // namespace
