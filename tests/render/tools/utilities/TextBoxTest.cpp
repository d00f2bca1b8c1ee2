// Text-box measuring, style value readers, the per-viewport registry and placement.

#include "render/tools/utilities/drawing/TextBoxMetrics.h"
#include "render/tools/utilities/drawing/TextBoxPlacement.h"
#include "render/tools/utilities/drawing/TextBoxRegistry.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace render::tools::utilities::drawing;

namespace {

// The two lines every measuring and placing case uses.
const QList<QString> kLines{QStringLiteral("12.34 mm"), QStringLiteral("Area 5.00 mm2")};

// The reserved size of a placed box for kLines: the measured text plus 25 px on each side.
QSizeF reservedBox()
{
    // The options read as font size, line height, horizontal padding and vertical padding, as the
    // widths in PaddingAndBlankLines show.
    const QSizeF text = measureTextBoxSize(kLines, TextBoxSizeOptions{QStringLiteral("14px"), 1.2, 0.0, 0.0});
    return {text.width() + 50.0, text.height() + 50.0};
}

class TextBoxPlacing : public ::testing::Test {
protected:
    // The registry is keyed by viewport and outlives a test, so it is emptied before and after
    // each one.
    void SetUp() override { clearTextBoxRegistry(viewportId); }
    void TearDown() override { clearTextBoxRegistry(viewportId); }

    QPointF place(const QList<QPointF>& anchors, const QSizeF& canvas = QSizeF(1000, 800)) const
    {
        return getTextBoxCoordsCanvas(anchors, canvas, kLines, viewportId);
    }

    const QString viewportId = QStringLiteral("textbox-test");
};

} // namespace

// Sizes read an int, or a string's leading number after any spaces with whatever unit follows. The
// sign is dropped, and zero, empty, unit-only, unset or overflowing input gives the fallback of
// 11.
TEST(TextBoxValues, FontSizeAndDoubleReaders)
{
    const struct {
        QVariant value;
        int expected;
    } sizes[] = {
        {16, 16},
        {QStringLiteral("14px"), 14},
        {QStringLiteral("-5"), 5},
        {QStringLiteral("0px"), 11},       // a size of 0 falls back instead of making an unusable font
        {0, 11},
        {QStringLiteral("99999999999px"), 11}, // too large to read
        {QStringLiteral("px"), 11},
        {QVariant(), 11},
        {QStringLiteral(""), 11},
        {QStringLiteral("  18 pt"), 18},
    };
    for (const auto& c : sizes) {
        EXPECT_EQ(textBoxFontSize(c.value, 11), c.expected) << c.value.toString().toStdString();
    }
    // Unlike font sizes, doubles keep zero and negative values; only unreadable text takes the
    // fallback.
    EXPECT_DOUBLE_EQ(textBoxDoubleValue(QStringLiteral("1.5"), 9.0), 1.5);
    EXPECT_DOUBLE_EQ(textBoxDoubleValue(0, 9.0), 0.0);
    EXPECT_DOUBLE_EQ(textBoxDoubleValue(QStringLiteral("-2"), 9.0), -2.0);
    EXPECT_DOUBLE_EQ(textBoxDoubleValue(QStringLiteral("wide"), 9.0), 9.0);
}

TEST(TextBoxValues, ZeroFontSizeMeasuresWithTheDefaultFont)
{
    // Measuring a 0px size matches measuring 14, so the measuring fallback is 14 rather than the
    // 11 passed above.
    const TextBoxMetrics zero = measureTextBoxMetrics(kLines, TextBoxSizeOptions{QStringLiteral("0px"), 1.2, 0, 0});
    const TextBoxMetrics standard = measureTextBoxMetrics(kLines, TextBoxSizeOptions{14, 1.2, 0, 0});
    EXPECT_GT(zero.width, 0.0);
    EXPECT_DOUBLE_EQ(zero.width, standard.width);
    EXPECT_DOUBLE_EQ(zero.height, standard.height);
}

TEST(TextBoxMetricsTest, PaddingAndBlankLines)
{
    QFont font = QGuiApplication::font();
    font.setPointSize(14);
    // One line's advance: the font height times the line-height factor.
    const double spacing = QFontMetricsF(font).height() * 1.2;

    // No lines still reserve one line: the width is twice the padding of 5, 10, and the height is
    // spacing + 2 * 3.
    const TextBoxMetrics none = measureTextBoxMetrics({}, TextBoxSizeOptions{14, 1.2, 5.0, 3.0});
    EXPECT_DOUBLE_EQ(none.width, 10.0);
    EXPECT_NEAR(none.height, spacing + 6.0, 1e-9);
    const TextBoxMetrics blank =
        measureTextBoxMetrics({QString(), QStringLiteral(" "), QString()}, TextBoxSizeOptions{14, 1.2, 0.0, 2.0});
    EXPECT_NEAR(blank.height, 3 * spacing + 4.0, 1e-9);
    EXPECT_DOUBLE_EQ(blank.textOffsetY, 2.0);

    // Painted the way the overlay paints it, the ink starts paddingY below the box top and
    // ends paddingY above its bottom.
    const TextBoxMetrics text = measureTextBoxMetrics(kLines, TextBoxSizeOptions{QStringLiteral("14px"), 1.2, 4.0, 2.0});
    // 8 px larger than the box so ink spilling past its edges would still be seen.
    QImage picture(int(std::ceil(text.width)) + 8, int(std::ceil(text.height)) + 8, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.setFont(font);
        painter.setPen(Qt::black);
        const QFontMetricsF metrics(font);
        for (int i = 0; i < kLines.size(); ++i) {
            painter.drawText(QPointF(text.textOffsetX, text.textOffsetY + metrics.ascent() + i * spacing), kLines[i]);
        }
    }
    int firstInk = -1;
    int lastInk = -1;
    // Finds the first and last rows holding any non-transparent pixel.
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (qAlpha(picture.pixel(x, y)) > 0) {
                if (firstInk < 0) firstInk = y;
                lastInk = y;
                break;
            }
        }
    }
    EXPECT_NEAR(firstInk, 2.0, 1.0);
    // Compares the row after the last ink row with the box's bottom padding line, within 1.5 px.
    EXPECT_NEAR(lastInk + 1, text.height - 2.0, 1.5);
    EXPECT_DOUBLE_EQ(text.textOffsetX, 4.0);
    EXPECT_GT(text.height, spacing);
    EXPECT_LT(text.height, 2 * spacing + 4.0);
    // An int font size of 14 measures the same as "14px".
    EXPECT_EQ(measureTextBoxSize(kLines, TextBoxSizeOptions{14, 1.2, 4.0, 2.0}), QSizeF(text.width, text.height));

    // A larger line height spreads the lines.
    const TextBoxMetrics spread = measureTextBoxMetrics(kLines, TextBoxSizeOptions{14, 2.0, 0, 0});
    EXPECT_GT(spread.height, measureTextBoxMetrics(kLines, TextBoxSizeOptions{14, 1.2, 0, 0}).height);
    // An unreadable line height takes the 1.2 fallback.
    const TextBoxMetrics unreadable = measureTextBoxMetrics(kLines, TextBoxSizeOptions{14, QStringLiteral("x"), 0, 0});
    EXPECT_DOUBLE_EQ(unreadable.height, measureTextBoxMetrics(kLines, TextBoxSizeOptions{14, 1.2, 0, 0}).height);
}

TEST(TextBoxRegistryTest, PerViewportLists)
{
    const QString id = QStringLiteral("registry-test");
    clearTextBoxRegistry(id);
    EXPECT_TRUE(getRegisteredTextBoxes(QStringLiteral("never-registered")).isEmpty());
    registerTextBox(id, TextBoxRect{1, 2, 3, 4});
    registerTextBox(id, TextBoxRect{5, 6, 7, 8});
    // Registering under an empty viewport id leaves nothing readable under that id.
    registerTextBox(QString(), TextBoxRect{9, 9, 9, 9});
    const auto boxes = getRegisteredTextBoxes(id);
    // Boxes come back per viewport in registration order.
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_DOUBLE_EQ(boxes[1].x, 5);
    EXPECT_TRUE(getRegisteredTextBoxes(QString()).isEmpty());
    clearTextBoxRegistry(id);
    EXPECT_TRUE(getRegisteredTextBoxes(id).isEmpty());
}

TEST_F(TextBoxPlacing, BesideTheAnchorsInsideTheCanvas)
{
    // No anchors give the origin; with a zero-width canvas the result is the rightmost anchor x
    // and the anchors' mid y, (20 + 60) / 2 = 40.
    EXPECT_EQ(place({}), QPointF(0, 0));
    EXPECT_EQ(place({QPointF(10, 20), QPointF(30, 60)}, QSizeF(0, 800)), QPointF(30, 40));

    const QSizeF box = reservedBox();
    const QPointF right = place({QPointF(100, 100), QPointF(200, 300)});
    EXPECT_DOUBLE_EQ(right.x(), 200.0);
    // The box starts at the rightmost anchor x and is centred on the anchors' mid y of 200, but
    // never above 4.
    EXPECT_DOUBLE_EQ(right.y(), std::max(200.0 - box.height() / 2.0, 4.0));

    // No room right of the anchors: left of them, then at least 4.
    const QPointF left = place({QPointF(900, 400), QPointF(990, 420)});
    // Starting at 990 would cross the canvas edge, so the box goes left of the leftmost anchor,
    // ending at x 900.
    EXPECT_DOUBLE_EQ(left.x(), 900.0 - box.width());
    const QPointF clamped = place({QPointF(5, 400), QPointF(995, 420)});
    // The left candidate 5 - width is capped so the box stays 4 px inside the right edge, then
    // raised to at least 4.
    EXPECT_DOUBLE_EQ(clamped.x(), std::max(std::min(5.0 - box.width(), 1000.0 - 4.0 - box.width()), 4.0));
    // Near the bottom the box stays inside.
    EXPECT_DOUBLE_EQ(place({QPointF(100, 790)}).y(), 800.0 - 4.0 - box.height());
}

TEST_F(TextBoxPlacing, GapOfThreePixelsStillOverlaps)
{
    const QSizeF box = reservedBox();
    const QPointF free = place({QPointF(100, 100), QPointF(200, 300)});
    // A box ending exactly 3 px above the candidate overlaps; 3.01 px does not.
    registerTextBox(viewportId, TextBoxRect{free.x(), free.y() - 3.0 - 20.0, 50.0, 20.0});
    EXPECT_NE(place({QPointF(100, 100), QPointF(200, 300)}), free);
    clearTextBoxRegistry(viewportId);
    registerTextBox(viewportId, TextBoxRect{free.x(), free.y() - 3.01 - 20.0, 50.0, 20.0});
    EXPECT_EQ(place({QPointF(100, 100), QPointF(200, 300)}), free);
    clearTextBoxRegistry(viewportId);
    // Beside it, 3 px to the right of the box's right edge.
    registerTextBox(viewportId, TextBoxRect{free.x() + box.width() + 3.0, free.y(), 40.0, 40.0});
    EXPECT_NE(place({QPointF(100, 100), QPointF(200, 300)}), free);
}

TEST_F(TextBoxPlacing, SearchesDownThenUpThenGivesUp)
{
    const QSizeF box = reservedBox();
    const QList<QPointF> anchors{QPointF(100, 100), QPointF(200, 300)};
    const QPointF free = place(anchors);
    // A box covering the candidate: placed below it.
    const TextBoxRect cover{150, free.y() - 10.0, 300, 60};
    registerTextBox(viewportId, cover);
    // The next candidate sits 6 px below the blocking box's bottom, at the same x.
    EXPECT_EQ(place(anchors), QPointF(free.x(), cover.y + cover.height + 6.0));

    // Below does not fit (the box reaches the canvas bottom): placed above it.
    clearTextBoxRegistry(viewportId);
    const TextBoxRect low{150, free.y() - 10.0, 300, 800.0 - (free.y() - 10.0)};
    // Makes sure the candidate above the block stays inside the 4 px margin, so the above branch
    // is really taken.
    ASSERT_GE(low.y - box.height() - 6.0, 4.0);
    registerTextBox(viewportId, low);
    EXPECT_EQ(place(anchors), QPointF(free.x(), low.y - box.height() - 6.0));

    // Neither way fits: the first candidate, overlapping.
    clearTextBoxRegistry(viewportId);
    registerTextBox(viewportId, TextBoxRect{0, 0, 1000, 800});
    EXPECT_EQ(place(anchors), free);
}
