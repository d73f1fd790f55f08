/*
 * Checks percent texts, palettes, scheme propagation and the painting of captions, text fields and
 * keys. The painting tests render into small pictures and then compare single pixels or the width
 * of the ink, so their coordinates and thresholds depend on the picture and key sizes chosen
 * beside them. The two inkWidth overloads work as a pair: one paints a caption at a size and the
 * other measures the result, which also serves the text field test.
 */
#include "UI/Theme/ColorScheme.h"
#include "UI/Theme/Engraved.h"
#include "UI/Theme/KeyButton.h"
#include "UI/Theme/KeyStyle.h"
#include "UI/Theme/Palette.h"
#include "UI/Theme/Percent.h"
#include "UI/Theme/ScaledLineEdit.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

TEST(Percent, RoundsHalvesAwayFromZero)
{
    // 0.125 is exact in binary, so 12.5 is a true half: it must become 13, where rounding to even
    // would give 12. Its negative checks that the rounding goes away from zero and not upwards,
    // which would give -12.
    const std::pair<double, const char*> cases[] = {
        { 0.3, "30%" },
        { 1, "100%" },
        { 2, "200%" },
        { 0, "0%" },
        { 0.125, "13%" },
        { -0.125, "-13%" },
        { 0.004, "0%" },
        { 0.505, "51%" },
    };
    for (const auto& [fraction, text] : cases)
        EXPECT_EQ(percent(fraction).toStdString(), text) << fraction;
}

TEST(Palette, LooksFollowTheScheme)
{
    // Addresses are compared, so forScheme() has to return the shared palette itself and not an
    // equal copy.
    EXPECT_EQ(&Palette::forScheme(ColorScheme::dark), &Palette::black());
    EXPECT_EQ(&Palette::forScheme(ColorScheme::light), &Palette::silver());
    EXPECT_EQ(Palette::silver().groove, Palette::black().groove);
    EXPECT_EQ(Palette::silver().bodyTop, QColor(218, 218, 214));
    EXPECT_EQ(Palette::black().ledOff, QColor(74, 74, 77));
    // The alpha is stored with limited precision, hence a tolerance instead of an exact
    // comparison.
    EXPECT_NEAR(Palette::black().keyShadow.alphaF(), 0.6, 0.01);
    EXPECT_NEAR(Palette::silver().edge.alphaF(), 0.25, 0.01);
    EXPECT_EQ(Palette::orange(), QColor(255, 90, 31));
}

TEST(ColorScheme, AForcedSchemeReachesTheChildren)
{
    QWidget window;
    auto* child = new QWidget(&window);
    // The scheme is set on the window alone and read from the child. The second round shows that a
    // forced scheme can be replaced by another.
    applyColorScheme(window, ColorScheme::dark);
    EXPECT_EQ(colorScheme(*child), ColorScheme::dark);
    applyColorScheme(window, ColorScheme::light);
    EXPECT_EQ(colorScheme(*child), ColorScheme::light);
}

TEST(Engraved, ShowsCapitalsOnOneCutLine)
{
    Engraved caption { "others 30%", 9, Qt::black, QFont::Normal };
    EXPECT_EQ(caption.shown(), "OTHERS 30%");
    // Either answer will do: the font may request a fixed pitch, or the font the platform resolves
    // it to may have one.
    EXPECT_TRUE(caption.font().font.fixedPitch() || QFontInfo(caption.font().font).fixedPitch());
    EXPECT_NEAR(caption.font().font.letterSpacing(), 0.8, 0.01);

    // a caption wider than its room stays on its one line: nothing is drawn below it
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        Engraved { "a very long caption indeed", 9, Qt::black, QFont::Normal }.paint(
            painter, QRectF(0, 0, 40, 14), Qt::AlignLeft | Qt::AlignTop);
    }
    bool inked = false;
    // Guards the check below, which a caption that painted nothing at all would pass as well.
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 40; ++x)
            inked = inked || image.pixelColor(x, y).lightness() < 128;
    EXPECT_TRUE(inked);
    // Rows 14 and 15 are left out as a margin under the 14 high rectangle. ASSERT stops at the
    // first stray pixel instead of reporting up to 960 of them.
    for (int y = 16; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(image.pixelColor(x, y), QColor(Qt::white)) << x << "," << y;
}

// How wide the dark ink on a light picture is, in pixels.
int inkWidth(const QImage& image)
{
    // Start values that any dark pixel replaces. Without ink the result is the negative picture
    // width, -120 for a 120 wide picture, so a blank picture ranks below an inked one in
    // comparisons.
    int left = image.width();
    int right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).lightness() < 160) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    // Both end columns count: ink from column 3 to column 10 is 8 pixels wide.
    return right - left + 1;
}

// How wide the ink of a caption painted at a size is, in pixels.
int inkWidth(qreal size)
{
    QImage image(120, 30, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        Engraved { "call on", size, Qt::black, QFont::Normal }.paint(painter, QRectF(0, 0, 120, 30));
    }
    return inkWidth(image);
}

// Qt loads fonts at whole pixel sizes only: the half of 8.5 or 10.5 must not be rounded away.
TEST(Engraved, AHalfPointSizeKeepsItsHalf)
{
    const auto width = [](qreal size) {
        return Engraved { "call on", size, Qt::black, QFont::Normal }.naturalSize().width();
    };
    for (const qreal size : { 8.5, 10.5 }) {
        // Each size is held against both neighbours, 8.5 against 8 and 9. Rounding down would make
        // the first comparison fail and rounding up the second. The layout width and the painted
        // ink are checked separately, since either could lose the half on its own.
        EXPECT_GT(width(size), width(size - 0.5) + 0.5) << size;
        EXPECT_LT(width(size), width(size + 0.5) - 0.5) << size;
        EXPECT_GT(inkWidth(size), inkWidth(size - 0.5)) << size;
        EXPECT_LT(inkWidth(size), inkWidth(size + 0.5)) << size;
    }
    // The spacing is in the units of the loaded font, so it has to be multiplied by the scale
    // before it can be compared with the 0.8 expected of a caption.
    EXPECT_NEAR(Engraved::font(10.5, QFont::Normal).font.letterSpacing() * Engraved::font(10.5, QFont::Normal).scale,
        0.8, 0.01);
}

// How wide the ink of a text field's text at a size is, in pixels.
int fieldInkWidth(qreal size)
{
    ScaledLineEdit field(ScaledFont::of(QFont(), size));
    field.setFrame(false);
    field.resize(160, 20);
    field.setText("name 1234");
    QPalette colours = field.palette();
    // Fixed colours keep the lightness threshold of inkWidth() independent of the desktop's theme.
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Text, Qt::black);
    field.setPalette(colours);
    return inkWidth(field.grab().toImage());
}

TEST(ScaledLineEdit, AHalfPointSizeKeepsItsHalfAndThePointerFollowsTheDrawnText)
{
    EXPECT_GT(fieldInkWidth(10.5), fieldInkWidth(10));
    EXPECT_LT(fieldInkWidth(10.5), fieldInkWidth(11));

    ScaledLineEdit field(ScaledFont::of(QFont(), 10.5));
    field.resize(160, 20);
    field.setText("Late night");
    field.show();
    // Turns a text position into a point inside the field by asking the field where it draws that
    // position; 10 is half its height.
    const auto at = [&](int position) { return QPoint(static_cast<int>(std::lround(field.textX(position))), 10); };
    QTest::mouseClick(&field, Qt::LeftButton, {}, at(5));
    EXPECT_EQ(field.cursorPosition(), 5);
    EXPECT_FALSE(field.hasSelectedText());

    // Dragging from position 1 to position 4 covers the characters at 1, 2 and 3 of "Late night",
    // which are "ate".
    QTest::mousePress(&field, Qt::LeftButton, {}, at(1));
    // The move is built by hand so that it reports the left button as held; a line edit extends
    // its selection only then.
    QMouseEvent drag(QEvent::MouseMove, at(4), field.mapToGlobal(at(4)), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&field, &drag);
    QTest::mouseRelease(&field, Qt::LeftButton, {}, at(4));
    EXPECT_EQ(field.selectedText(), "ate");

    // Position 7 lies inside the second word, which runs from 5 to 10, so the double click has to
    // select all of "night".
    QTest::mouseDClick(&field, Qt::LeftButton, {}, at(7));
    EXPECT_EQ(field.selectedText(), "night");
}

// Paints a 20 x 10 key at (10, 10) on white and returns the picture.
QImage paintedKey(const KeyStyle& style, bool pressed)
{
    // The key covers columns 10 to 29 and rows 10 to 19, which leaves row 20 for the ledge and
    // white around it.
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    style.paint(painter, QRectF(10, 10, 20, 10), pressed);
    return image;
}

TEST(KeyStyle, RaisedKeysHaveALedgeHeldKeysSinkWithAnOutline)
{
    const Palette& p = Palette::silver();
    const QColor fill(0, 128, 0);
    struct Case {
        const char* name;
        KeyStyle style;
        bool pressed;
        bool down;
    };
    // The last value is the expected look: a key is down when it is pressed, pressed in or both,
    // whether or not it has a fill.
    const Case cases[] = {
        { "raised", { p, std::nullopt, false }, false, false },
        { "pressed", { p, std::nullopt, false }, true, true },
        { "pressed in", { p, std::nullopt, true }, false, true },
        { "pressed in and pressed", { p, std::nullopt, true }, true, true },
        { "filled, raised", { p, fill, false }, false, false },
        { "filled, pressed in", { p, fill, true }, false, true },
    };
    for (const Case& c : cases) {
        const QImage image = paintedKey(c.style, c.pressed);
        const QColor face = c.style.fill.value_or(p.key);
        // the middle of the face
        EXPECT_EQ(image.pixelColor(20, 15), face) << c.name;
        // the row under the face: the ledge (shadow over white) when raised; when held the face has
        // sunk half a point into it, so it is neither white nor the pure shadow
        const QColor under = image.pixelColor(20, 20);
        // Black at 35% over white leaves 65% grey, a lightness of about 166. A raised key must
        // come within 3 of that, and a held one must differ by more than 20.
        const QColor shadow = QColor::fromRgbF(1 - 0.35F, 1 - 0.35F, 1 - 0.35F);
        if (c.down)
            EXPECT_GT(std::abs(under.lightness() - shadow.lightness()), 20) << c.name;
        else
            EXPECT_NEAR(under.lightness(), shadow.lightness(), 3) << c.name;
        // the outline darkens the face's left edge only when held down
        const QColor edge = image.pixelColor(10, 15);
        if (c.down)
            EXPECT_LT(edge.lightness(), face.lightness() - 10) << c.name;
        else
            EXPECT_EQ(edge, face) << c.name;
    }
}

TEST(KeyButton, FollowsTheSchemeAndReadsAsItsCaption)
{
    QWidget window;
    auto* key = new KeyButton(&window);
    key->setCaption("normal");
    key->resize(40, 20);
    EXPECT_EQ(key->text(), "normal");
    applyColorScheme(window, ColorScheme::dark);
    EXPECT_EQ(key->style().p, Palette::black());
    applyColorScheme(window, ColorScheme::light);
    EXPECT_EQ(key->style().p, Palette::silver());

    int clicks = 0;
    QObject::connect(key, &QAbstractButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(key, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);

    key->setPressedIn(true);
    const QImage image = key->grab().toImage();
    // The pixel is halfway across but only a quarter of the way down, away from the centre of the
    // captioned key. Silver is expected because the light scheme was applied last.
    EXPECT_EQ(image.pixelColor(20, 5), Palette::silver().key);
}

} // namespace
