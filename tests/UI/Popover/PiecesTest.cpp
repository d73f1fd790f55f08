/*
 * Tests two building blocks on their own: the ribs that RidgeFace paints over a key's face, and
 * the NameField that limits the length of a name. The ribs are checked as numbers through
 * lineStarts and as pixels painted into an image. The field is checked through its static cut()
 * and then as a live widget with key events and signal spies.
 */
#include "UI/Popover/NameField.h"
#include "UI/Popover/RidgeFace.h"

#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(RidgeFace, RibsCoverTheFaceSixPointsApart)
{
    const std::vector<qreal> starts = RidgeFace::lineStarts(60, 20);
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ(starts.front(), -20);
    // -20 + 13 * 6 = 58 makes fourteen starts, and the next one, 64, would lie past the width of
    // 60. The first start is minus the face's height.
    EXPECT_EQ(starts.back(), 58);
    EXPECT_EQ(starts.size(), 14u);
    for (std::size_t i = 1; i < starts.size(); ++i)
        EXPECT_EQ(starts[i] - starts[i - 1], 6);
}

// Mean lightness of a 60 × 20 key face in mid grey with ribs over it.
double ribbedLightness(ColorScheme scheme, QImage* out = nullptr)
{
    // The face lies 10 pixels inside the image on all sides, which leaves room to notice paint
    // outside it.
    QImage image(80, 40, QImage::Format_ARGB32);
    image.fill(QColor(128, 128, 128));
    {
        // The block destroys the painter, and so ends the painting, before the pixels are read.
        QPainter painter(&image);
        RidgeFace::paint(painter, QRectF(10, 10, 60, 20), scheme);
    }
    double sum = 0;
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 70; ++x)
            sum += image.pixelColor(x, y).lightnessF();
    if (out)
        *out = image;
    return sum / (60 * 20);
}

TEST(RidgeFace, IsLighterInTheLightLookAndStaysInsideItsFace)
{
    QImage light;
    const double lightMean = ribbedLightness(ColorScheme::light, &light);
    const double darkMean = ribbedLightness(ColorScheme::dark);
    EXPECT_GT(lightMean, darkMean + 0.02);
    // the ribs reach the face's corners and nothing outside it
    for (int x = 0; x < 80; ++x) {
        EXPECT_EQ(light.pixelColor(x, 5), QColor(128, 128, 128)) << x;
        EXPECT_EQ(light.pixelColor(x, 35), QColor(128, 128, 128)) << x;
    }
    // Ribs six apart cross a row of 60 pixels about ten times, so more than 10 changed pixels
    // means more than one per rib on average.
    int marked = 0;
    for (int x = 10; x < 70; ++x)
        marked += light.pixelColor(x, 20) != QColor(128, 128, 128);
    EXPECT_GT(marked, 10);
}

TEST(NameField, NamesAreCutToFourteenCharactersAsTheUserSeesThem)
{
    const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // one character
    const QString accented = QString::fromUtf8("e\u0301"); // e and a combining accent: one character
    struct Case {
        QString typed;
        QString kept;
    };
    // Length counts characters as seen, not QChar units. The family takes 8 units, three surrogate
    // pairs and two joiners, so fourteen of them keep 112, while a cut after 14 units would split
    // the second one.
    const Case cases[] = {
        { "", "" },
        { "Focus", "Focus" },
        { "Fourteen chars", "Fourteen chars" },
        { "Fifteen chars!!", "Fifteen chars!" },
        { "A twenty-letter name", "A twenty-lette" },
        { family.repeated(14), family.repeated(14) },
        { family.repeated(15), family.repeated(14) },
        { accented.repeated(15), accented.repeated(14) },
        { "Caf" + accented + " au lait noir", "Caf" + accented + " au lait n" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(NameField::cut(c.typed), c.kept) << c.typed.toStdString();
}

TEST(NameField, TypingAndPastingKeepFourteenAndReturnSubmits)
{
    NameField field;
    QSignalSpy edited(&field, &NameField::edited);
    QSignalSpy submitted(&field, &NameField::submitted);
    field.show();
    QTest::keyClicks(&field.edit(), "Fifteen chars!!");
    EXPECT_EQ(field.text(), "Fifteen chars!");
    ASSERT_FALSE(edited.isEmpty());
    // The signal carries the text after the cut, not what was typed.
    EXPECT_EQ(edited.last().at(0).toString(), "Fifteen chars!");

    field.edit().selectAll();
    // Replaces the selection in one step as pasting does, so the limit cannot rest on single key
    // presses.
    field.edit().insert("A twenty-letter name");
    EXPECT_EQ(field.text(), "A twenty-lette");

    // a text set from the model is not an edit
    const auto edits = edited.count();
    field.setText("Evening");
    EXPECT_EQ(edited.count(), edits);
    EXPECT_EQ(field.edit().accessibleName(), "Mode name");

    QTest::keyClick(&field.edit(), Qt::Key_Return);
    EXPECT_EQ(submitted.count(), 1);
}

} // namespace
