#include "SettingsViewFixture.h"

#include "UI/Theme/ColorScheme.h"
#include "UI/Theme/Palette.h"
#include "support/EventLoop.h"

#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

namespace settingstest {
namespace {

using namespace modeltest;

// The settings window as a user who set it up sees it, in both looks, written for a reviewer.
class SettingsScreenshotTest : public SettingsViewTest {
protected:
    void setUpRealisticState()
    {
        addApp(2001, kChrome, "Google Chrome", { 21 });
        addApp(1001, kMusic, "Spotify", { 11 });
        start();
        m_bridge->deliverTabs(kChrome, { makeTab(1, kChrome, true, false, 1, "Radio") });
        std::set<std::string> excluded = mixer().excluded();
        excluded.insert("com.obsproject.obs-studio");
        excluded.insert("org.audacityteam.Audacity");
        mixer().setExcluded(excluded);
        mixer().setVolume(kMusic, 0.6);
        mixer().selectMode("focus");
        mixer().setUpdate(UpdateChecker::Info { "1.1.0", QUrl("https://example.org/varnick-1.1.0"), "12", true });
    }

    QString save(const QImage& image, const QString& name)
    {
        const QString path = QStringLiteral(VARNICK_SCREENSHOT_DIR) + '/' + name;
        EXPECT_TRUE(image.save(path)) << path.toStdString();
        return path;
    }

    // The whole scrolling page at its full height over the window's gradient.
    QImage wholePage(const Palette& p)
    {
        QWidget* page = view().findChild<QScrollArea*>()->widget();
        QImage image(page->size(), QImage::Format_ARGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, 0, image.height());
        gradient.setColorAt(0, p.bodyTop);
        gradient.setColorAt(1, p.bodyBottom);
        painter.fillRect(image.rect(), gradient);
        page->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }
};

TEST_F(SettingsScreenshotTest, BothLooks)
{
    setUpRealisticState();
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(VARNICK_SCREENSHOT_DIR)));
    QScrollBar* scroll = view().findChild<QScrollArea*>()->verticalScrollBar();
    std::vector<QImage> windows;
    for (const auto& [scheme, look] : { std::pair(ColorScheme::light, QStringLiteral("silver")),
             std::pair(ColorScheme::dark, QStringLiteral("black")) }) {
        // the look key that gives this look is the lit one, as the user who chose it sees it
        mixer().setLook(look.toStdString());
        applyColorScheme(view(), scheme);
        const Palette& p = Palette::forScheme(scheme);
        scroll->setValue(0);
        // the window's event loop lays the page out again after the change of look
        testsupport::runEventLoop(std::chrono::milliseconds(30));
        const QImage top = view().grab().toImage();
        EXPECT_EQ(top.size(), QSize(560, 640));
        // the gradient lies behind the page, from the body's top colour at the top edge
        EXPECT_EQ(top.pixelColor(2, 1), p.bodyTop) << look.toStdString();
        save(top, "settings-" + look + ".png");
        // five sections do not fit in 640 points: the page scrolls
        ASSERT_GT(scroll->maximum(), 0);
        scroll->setValue(scroll->maximum());
        testsupport::runEventLoop(std::chrono::milliseconds(30));
        save(view().grab().toImage(), "settings-" + look + "-end.png");
        save(wholePage(p), "settings-" + look + "-page.png");
        windows.push_back(top);
    }
    EXPECT_NE(windows[0], windows[1]);
}

} // namespace
} // namespace settingstest
