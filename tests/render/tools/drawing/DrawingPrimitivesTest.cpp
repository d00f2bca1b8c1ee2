// The drawing primitives on the annotation overlay of a shown stack viewport: the items they
// leave (ids, geometry, style) and the pixels the overlay paints over the rendered image.

#include "render/core/AnnotationOverlay.h"
#include "render/tools/drawing/Drawing.h"
#include "render/tools/utilities/drawing/TextBoxMetrics.h"
#include "render/tools/utilities/drawing/TextBoxRegistry.h"
#include "tests/render/StackViewportTestSupport.h"
#include "tests/render/tools/ToolTestSupport.h"

#include <QDir>
#include <QRect>
#include <QTest>

#include <vtkDataArray.h>
#include <vtkPointData.h>

#include <gtest/gtest.h>

#include <cmath>

namespace drawing = render::tools::drawing;
using render::core::AnnotationOverlay;
using render::tools::utilities::drawing::TextBoxRect;

namespace {

// Within `tolerance` of the colour on every channel.
bool isColor(QRgb pixel, int red, int green, int blue, int tolerance = 8)
{
    // Each channel is compared on its own by absolute difference and alpha is not read, so only
    // the visible colour of a pixel counts.
    return std::abs(qRed(pixel) - red) <= tolerance && std::abs(qGreen(pixel) - green) <= tolerance
           && std::abs(qBlue(pixel) - blue) <= tolerance;
}

// The composed picture and the same view without the overlay: ink is whatever the overlay
// changed.
struct Picture {
    // The viewport with the overlay painted in, as the test support composes it.
    QImage composed;
    // The framebuffer grab taken at the same moment; ink() treats it as the picture without the
    // overlay.
    QImage base;

    QRgb pixel(QPoint p) const { return composed.pixel(p); }
    QRgb pixel(int x, int y) const { return composed.pixel(x, y); }
    // A point off the image counts as no ink, so probes near the canvas edge never read out of
    // range. Otherwise a pixel is ink when its largest channel difference from the base exceeds
    // 40: a channel moving from 100 to 141 counts, one moving to 140 does not.
    bool ink(QPoint p) const
    {
        if (!composed.rect().contains(p)) return false;
        const QRgb a = composed.pixel(p);
        const QRgb b = base.pixel(p);
        return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))}) > 40;
    }
    // Ink anywhere within `radius` pixels of the point.
    bool inkNear(QPointF point, int radius = 1) const
    {
        for (int dy = -radius; dy <= radius; ++dy) {
            for (int dx = -radius; dx <= radius; ++dx) {
                // The point is rounded to the nearest pixel and a square of side 2·radius+1 around
                // it is scanned: radius 0 checks one pixel, radius 1 a 3×3 block, radius 5 an
                // 11×11 block.
                if (ink(QPoint(int(std::lround(point.x())) + dx, int(std::lround(point.y())) + dy))) return true;
            }
        }
        return false;
    }
};

// Each test gets a fresh shown viewport of 320×240 holding one flat image, so anything a primitive
// paints stands out against a uniform background.
class DrawingOnOverlay : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_OPENGL();
        // The text box registry is keyed by viewport id and is cleared before and after each test,
        // so the registered box counts checked below see only boxes drawn in the current test.
        render::tools::utilities::drawing::clearTextBoxRegistry(kViewportId);
        viewport = stacktest::shownViewport(kViewportId);
        // Every coordinate drawn below, up to (300, 200), fits inside this canvas.
        viewport->resize(320, 240);
        // A flat image: value 0 in a window centred on 0 shows mid grey everywhere.
        const QString imageId = stacktest::uniqueId(QStringLiteral("cached"), QStringLiteral("flat"));
        render::cache::IImage image = stacktest::syntheticImage(imageId, 64, 48, 1.0, 400.0, 0.0);
        // Every scalar is set to 0, so the whole base picture is one shade and no image detail can
        // pass for ink.
        image.imageData->GetPointData()->GetScalars()->Fill(0.0);
        render::cache::IImageCache::instance()->putImage(image);
        // Both waits are asserted, so no test draws on a viewport whose image or window is not yet
        // up.
        viewport->setStack({imageId}, 0);
        ASSERT_TRUE(stacktest::waitShown(*viewport, imageId));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(viewport.get()));
    }

    void TearDown() override { render::tools::utilities::drawing::clearTextBoxRegistry(kViewportId); }

    // The primitives' items are read back from the viewport's overlay by id.
    const AnnotationOverlay& overlay() const { return *viewport->annotationOverlay(); }

    Picture picture(const char* name)
    {
        // Pending events are processed first so the items the test added are painted before either
        // image is grabbed.
        testsupport::drainEvents();
        Picture picture{tooltest::composedPicture(*viewport), viewport->grabFramebuffer()};
        // reinterpretAsFormat relabels the grabbed framebuffer as RGB32 without converting its
        // bytes, so pixel() reads it as opaque RGB.
        picture.base.reinterpretAsFormat(QImage::Format_RGB32);
        // Each picture is also written as drawing-<name>.png in the test binary directory, for
        // inspection when a check fails.
        picture.composed.save(
            QDir(QStringLiteral(SEREVIN_TEST_BINARY_DIR)).filePath(QStringLiteral("drawing-%1.png").arg(QLatin1String(name))));
        return picture;
    }

    // The same id names the viewport and keys the text box registry, tying the registry calls to
    // this viewport.
    const QString kViewportId = QStringLiteral("stack-drawing-primitives");
    std::unique_ptr<render::core::StackViewport> viewport;
};

} // namespace

TEST_F(DrawingOnOverlay, LinesTakeColourWidthOpacityAndDashFromLooseValues)
{
    // Generated ids follow <annotation>-line-<name>, e.g. A-line-cyan; this style gives width 9,
    // lineWidth 3 and opacity 0.
    drawing::drawLine(viewport.get(), QStringLiteral("A"), QStringLiteral("cyan"), {20, 40}, {300, 40},
                      {QStringLiteral("rgba(26, 212, 255, 1)"), QStringLiteral("9"), QStringLiteral("3"), {}, {}, 0});
    // An unreadable colour falls back to yellow, as checked below.
    drawing::drawLine(viewport.get(), QStringLiteral("A"), QStringLiteral("unknown"), {20, 80}, {300, 80},
                      {QStringLiteral("no such colour"), QStringLiteral("3")});
    // transparent reads as black with its alpha dropped, so this line still paints black pixels.
    drawing::drawLine(viewport.get(), QStringLiteral("A"), QStringLiteral("clear"), {20, 120}, {300, 120},
                      {QStringLiteral("transparent"), {}, QStringLiteral("3")});
    // The trailing override id replaces the generated one, and a non-empty dash string makes the
    // line dashed.
    drawing::drawLine(viewport.get(), QStringLiteral("A"), QStringLiteral("dashed"), {20, 160}, {300, 160},
                      {QStringLiteral("rgb(255, 255, 255)"), {}, {}, QStringLiteral("4,4")}, QStringLiteral("my-line"));
    // A null viewport and an empty annotation id both leave no item, which is why exactly four
    // line items remain.
    drawing::drawLine(nullptr, QStringLiteral("A"), QStringLiteral("x"), {0, 0}, {1, 1});
    drawing::drawLine(viewport.get(), QString(), QStringLiteral("x"), {0, 0}, {1, 1});

    const auto& lines = overlay().lineItems();
    EXPECT_EQ(QStringList(lines.keys()).size(), 4);
    ASSERT_TRUE(lines.contains(QStringLiteral("A-line-cyan")));
    const auto cyan = lines.value(QStringLiteral("A-line-cyan"));
    EXPECT_EQ(cyan.color, QColor::fromRgbF(26 / 255.0f, 212 / 255.0f, 1.0f));
    EXPECT_EQ(cyan.lineWidth, 3.0); // lineWidth wins over width
    EXPECT_EQ(cyan.opacity, 1.0);   // 0 reads as the default
    EXPECT_FALSE(cyan.dashed);
    EXPECT_EQ(lines.value(QStringLiteral("A-line-unknown")).color, QColor(255, 255, 0));
    EXPECT_EQ(lines.value(QStringLiteral("A-line-clear")).color, QColor(0, 0, 0));
    EXPECT_TRUE(lines.value(QStringLiteral("my-line")).dashed);

    const Picture image = picture("lines");
    EXPECT_TRUE(isColor(image.pixel(160, 40), 26, 212, 255)) << "opaque cyan, not blended with the grey";
    EXPECT_TRUE(isColor(image.pixel(160, 80), 255, 255, 0));
    EXPECT_TRUE(isColor(image.pixel(160, 120), 0, 0, 0));
    // A 3 px line centred on y = 40 covers about 38.5 to 41.5, whereas 9 px would reach 44.5, so y
    // = 44 must stay clean.
    EXPECT_FALSE(image.ink(QPoint(160, 44))) << "3 px wide, not 9";
    // y = 60 lies halfway between the first two lines.
    EXPECT_FALSE(image.ink(QPoint(160, 60)));
    // The dashed line has gaps; the solid ones have none.
    int dashedInk = 0;
    int solidInk = 0;
    // The 240 columns from 40 to 279 lie inside both 280 px lines, so the solid line must ink
    // every one; a 4,4 dash inks about half, and the bounds 61 to 199 leave room for antialiasing
    // and dash phase.
    for (int x = 40; x < 280; ++x) {
        dashedInk += image.ink(QPoint(x, 160)) ? 1 : 0;
        solidInk += image.ink(QPoint(x, 80)) ? 1 : 0;
    }
    EXPECT_EQ(solidInk, 240);
    EXPECT_GT(dashedInk, 60);
    EXPECT_LT(dashedInk, 200);
}

TEST_F(DrawingOnOverlay, ArrowHeadWingsLieAtTheHeadAngle)
{
    // A 100 px arrow along +x ending at (100, 0) has wings near (88.06, +-7.32); here moved by (60, 100).
    drawing::drawArrow(viewport.get(), QStringLiteral("A"), QStringLiteral("a1"), {60, 100}, {160, 100},
                       {QStringLiteral("rgb(255, 0, 0)"), {}, QStringLiteral("2")});
    // Coinciding ends give the head no direction, so only the shaft is left.
    drawing::drawArrow(viewport.get(), QStringLiteral("A"), QStringLiteral("dot"), {200, 200}, {200, 200});
    // The sixth option, 30, sets how far the wings reach: the check below finds a wing 30 px from
    // the tip (240, 120).
    drawing::drawArrow(viewport.get(), QStringLiteral("A"), QStringLiteral("long"), {240, 20}, {240, 120},
                       {{}, {}, {}, {}, {}, QStringLiteral("30")}, QStringLiteral("shaft-override"));

    const auto& polylines = overlay().polylineItems();
    ASSERT_TRUE(polylines.contains(QStringLiteral("A-arrow-a1-line")));
    ASSERT_TRUE(polylines.contains(QStringLiteral("A-arrow-a1-head")));
    const auto shaft = polylines.value(QStringLiteral("A-arrow-a1-line"));
    // The shaft is the two given points in order, left open.
    EXPECT_EQ(shaft.points, (QList<QPointF>{{60, 100}, {160, 100}}));
    EXPECT_FALSE(shaft.closed);
    const auto head = polylines.value(QStringLiteral("A-arrow-a1-head")).points;
    // The head is an open polyline wing, tip, wing, so its middle point is the arrow's end.
    ASSERT_EQ(head.size(), 3);
    // Shifting (88.06, -7.32) by (60, 100) gives (148.06, 92.68): 11.94 px back along the shaft
    // and 7.32 px across, 14 px from the tip.
    EXPECT_NEAR(head[0].x(), 148.0646, 1e-3);
    EXPECT_NEAR(head[0].y(), 100 - 7.3176, 1e-3);
    EXPECT_EQ(head[1], QPointF(160, 100));
    EXPECT_NEAR(head[2].x(), 148.0646, 1e-3);
    EXPECT_NEAR(head[2].y(), 100 + 7.3176, 1e-3);
    EXPECT_FALSE(polylines.value(QStringLiteral("A-arrow-a1-head")).closed);
    // Coinciding ends: only the shaft. The override names the shaft only; the head keeps its id.
    EXPECT_TRUE(polylines.contains(QStringLiteral("A-arrow-dot-line")));
    EXPECT_FALSE(polylines.contains(QStringLiteral("A-arrow-dot-head")));
    EXPECT_TRUE(polylines.contains(QStringLiteral("shaft-override")));
    const auto longHead = polylines.value(QStringLiteral("A-arrow-long-head")).points;
    ASSERT_EQ(longHead.size(), 3);
    EXPECT_NEAR(std::hypot(longHead[0].x() - 240, longHead[0].y() - 120), 30.0, 1e-9);

    const Picture image = picture("arrow");
    // Both probes are the wing tips rounded to pixels; tolerance 60 lets the antialiased 2 px
    // stroke pass.
    EXPECT_TRUE(isColor(image.pixel(148, 93), 255, 0, 0, 60)) << "upper wing tip";
    EXPECT_TRUE(isColor(image.pixel(148, 107), 255, 0, 0, 60)) << "lower wing tip";
    // (154, 96.3) is the midpoint of the upper wing, halfway between (148.06, 92.68) and (160,
    // 100).
    EXPECT_TRUE(image.inkNear(QPointF(154, 96.3), 0)) << "on the upper wing";
    // (148, 88) lies about 4.7 px above the wing tip, so even a 3×3 probe there must find no ink.
    EXPECT_FALSE(image.inkNear(QPointF(148, 88), 1)) << "beyond the wing";
}

TEST_F(DrawingOnOverlay, CirclesAndEllipsesAreClosed96PointOutlines)
{
    drawing::drawCircle(viewport.get(), QStringLiteral("A"), QStringLiteral("c"), {100, 100}, 40,
                        {QStringLiteral("rgb(0, 255, 0)"), {}, QStringLiteral("2")});
    // Radius 0 leaves no item.
    drawing::drawCircle(viewport.get(), QStringLiteral("A"), QStringLiteral("zero"), {100, 100}, 0);
    drawing::drawEllipse(viewport.get(), QStringLiteral("A"), QStringLiteral("e"),
                         {{250, 60}, {250, 140}, {220, 100}, {280, 100}}, {QStringLiteral("rgb(0, 255, 0)")});
    // The two side points coincide, so the width is 0 and no item is left.
    drawing::drawEllipse(viewport.get(), QStringLiteral("A"), QStringLiteral("flat"),
                         {{250, 60}, {250, 140}, {220, 100}, {220, 100}});
    // Three points are too few for an ellipse, so nothing is drawn; the polyline count is
    // therefore 2.
    drawing::drawEllipse(viewport.get(), QStringLiteral("A"), QStringLiteral("three"), {{250, 60}, {250, 140}, {220, 100}});

    const auto& polylines = overlay().polylineItems();
    EXPECT_EQ(QStringList(polylines.keys()).size(), 2);
    const auto circle = polylines.value(QStringLiteral("A-polyline-c"));
    ASSERT_EQ(circle.points.size(), 96);
    EXPECT_TRUE(circle.closed);
    // Point 0 is at angle 0, the centre plus (radius, 0): (100 + 40, 100).
    EXPECT_EQ(circle.points[0], QPointF(140, 100));
    // Index 24 of 96 is a quarter turn, 24 × 3.75°, landing at (100, 140).
    EXPECT_NEAR(circle.points[24].x(), 100, 1e-9);
    EXPECT_NEAR(circle.points[24].y(), 140, 1e-9); // y grows downward on the canvas
    // The first two points (250, 60) and (250, 140) span y and the last two (220, 100) and (280,
    // 100) span x, giving centre (250, 100), ry 40 and rx 30.
    const auto ellipse = polylines.value(QStringLiteral("A-polyline-e"));
    ASSERT_EQ(ellipse.points.size(), 96);
    EXPECT_TRUE(ellipse.closed);
    EXPECT_EQ(ellipse.points[0], QPointF(280, 100)); // centre (250, 100), rx 30
    EXPECT_NEAR(ellipse.points[24].y(), 140, 1e-9);  // ry 40

    const Picture image = picture("circles");
    // The probes are the rightmost, leftmost, top and bottom points of the circle, then the same
    // four of the ellipse.
    for (const QPointF p : {QPointF(140, 100), QPointF(60, 100), QPointF(100, 60), QPointF(100, 140),
                            QPointF(280, 100), QPointF(220, 100), QPointF(250, 60), QPointF(250, 140)}) {
        EXPECT_TRUE(image.inkNear(p)) << p.x() << "," << p.y();
    }
    EXPECT_FALSE(image.inkNear(QPointF(100, 100), 5)) << "the outline is not filled";
    EXPECT_FALSE(image.inkNear(QPointF(250, 100), 5));
}

TEST_F(DrawingOnOverlay, RectanglesWalkTheirCornersAround)
{
    const QPointF a(40, 40), b(140, 40), c(40, 120), d(140, 120); // row by row
    drawing::drawRect(viewport.get(), QStringLiteral("A"), QStringLiteral("r"), {a, b, c, d},
                      {QStringLiteral("rgb(255, 0, 255)"), {}, QStringLiteral("2")});
    // Fewer than four corners leave no item.
    drawing::drawRect(viewport.get(), QStringLiteral("A"), QStringLiteral("few"), {a, b, c});

    const auto rect = overlay().polylineItems().value(QStringLiteral("A-polyline-r"));
    // Stored as a, b, d, c, so the closed outline walks the edges around instead of crossing from
    // b to c.
    EXPECT_EQ(rect.points, (QList<QPointF>{a, b, d, c}));
    EXPECT_TRUE(rect.closed);
    EXPECT_FALSE(overlay().polylineItems().contains(QStringLiteral("A-polyline-few")));

    const Picture image = picture("rect");
    // The midpoints of the four edges must be magenta within 40 per channel.
    for (const QPointF p : {QPointF(90, 40), QPointF(140, 80), QPointF(90, 120), QPointF(40, 80)}) {
        EXPECT_TRUE(isColor(image.pixel(p.toPoint()), 255, 0, 255, 40)) << p.x() << "," << p.y();
    }
    EXPECT_FALSE(image.inkNear(QPointF(90, 80), 4)) << "no diagonal through the middle";
}

TEST_F(DrawingOnOverlay, HandlesAreCirclesOrSquaresByType)
{
    // drawHandles numbers one group's handles by position, index-0 and index-1, using the default
    // style checked below: green, radius 6, lineWidth 2.
    drawing::drawHandles(viewport.get(), QStringLiteral("A"), QStringLiteral("0"), {{60, 60}, {160, 60}});
    // Type rect makes the handle a square outline stored among the polylines; radius 0 falls back
    // to 6, and the fourth option, 3, sets its stroke.
    drawing::drawHandle(viewport.get(), QStringLiteral("A"), QStringLiteral("0"), {60, 160},
                        {QStringLiteral("rgb(255, 0, 0)"), 0, QStringLiteral("2"), QStringLiteral("3"), {},
                         QStringLiteral("rect"), {}},
                        7);
    drawing::drawHandle(viewport.get(), QStringLiteral("A"), QStringLiteral("0"), {160, 160},
                        {{}, QStringLiteral("wide"), QStringLiteral("2"), {}, {}, QStringLiteral("circle"), {}}, 8);

    const auto& points = overlay().pointItems();
    ASSERT_TRUE(points.contains(QStringLiteral("A-handle-hg-0-index-0")));
    ASSERT_TRUE(points.contains(QStringLiteral("A-handle-hg-0-index-1")));
    const auto first = points.value(QStringLiteral("A-handle-hg-0-index-0"));
    EXPECT_EQ(first.color, QColor(0, 255, 0));
    EXPECT_EQ(first.radius, 6.0);
    EXPECT_EQ(first.lineWidth, 2.0);
    EXPECT_EQ(points.value(QStringLiteral("A-handle-hg-0-index-8")).radius, 6.0); // unreadable radius
    EXPECT_EQ(points.value(QStringLiteral("A-handle-hg-0-index-8")).lineWidth, 2.0);
    const auto square = overlay().polylineItems().value(QStringLiteral("A-handle-hg-0-index-7"));
    // A half side of 6 around (60, 160) gives corners at 54 and 66, walked clockwise from the top
    // left.
    EXPECT_EQ(square.points, (QList<QPointF>{{54, 154}, {66, 154}, {66, 166}, {54, 166}}));
    EXPECT_TRUE(square.closed);
    EXPECT_FALSE(square.dashed);
    EXPECT_EQ(square.lineWidth, 3.0);

    const Picture image = picture("handles");
    // (66, 60) is 6 px right of the first handle's centre, on its outline.
    EXPECT_TRUE(isColor(image.pixel(66, 60), 0, 255, 0, 60)) << "circle of radius 6";
    EXPECT_FALSE(image.inkNear(QPointF(60, 60), 2)) << "unfilled";
    // (66, 166) is the square's bottom right corner.
    EXPECT_TRUE(isColor(image.pixel(66, 166), 255, 0, 0, 60)) << "square corner";
    EXPECT_FALSE(image.inkNear(QPointF(60, 160), 2));
}

TEST_F(DrawingOnOverlay, TextBoxesPadTheirTextInsideABorderedBackground)
{
    namespace textbox = render::tools::utilities::drawing;
    const QList<QString> lines{QStringLiteral("Area 12.50 mm2"), QStringLiteral("Mean 40.00 HU")};
    drawing::DrawTextBoxOptions framed;
    framed.color = QStringLiteral("rgb(255, 64, 255)");
    framed.background = QStringLiteral("rgba(18, 23, 30, 1)");
    const TextBoxRect box = drawing::drawTextBox(viewport.get(), QStringLiteral("A"), QStringLiteral("1"), lines,
                                                 {50, 60}, framed);
    drawing::DrawTextBoxOptions bare;
    bare.color = QStringLiteral("rgb(255, 64, 255)");
    // The bare box has no background, so its margin of 5 is the only inset.
    bare.margin = 5;
    const TextBoxRect plain = drawing::drawTextBox(viewport.get(), QStringLiteral("B"), QStringLiteral("1"), lines,
                                                   {130, 130}, bare);

    // Boxes: offset 25 from the position; padding (4, 3) only with a background.
    EXPECT_EQ(box.x, 75.0);
    EXPECT_EQ(box.y, 85.0);
    textbox::TextBoxSizeOptions unpadded;
    // Default size options measure the bare text; the framed box adds 2×4 to the width and 2×3 to
    // the height, the bare one 2×5 to the width.
    const auto metrics = textbox::measureTextBoxMetrics(lines, unpadded);
    EXPECT_NEAR(box.width, metrics.width + 8.0, 1e-9);
    EXPECT_NEAR(box.height, metrics.height + 6.0, 1e-9);
    EXPECT_NEAR(plain.width, metrics.width + 10.0, 1e-9);
    // The registry keeps boxes in draw order, so index 0 is the framed box and index 1 the bare
    // one.
    const auto registered = textbox::getRegisteredTextBoxes(kViewportId);
    ASSERT_EQ(registered.size(), 2);
    EXPECT_EQ(registered[0].x, box.x);
    EXPECT_EQ(registered[1].y, plain.y);

    const auto& texts = overlay().textItems();
    ASSERT_TRUE(texts.contains(QStringLiteral("A-text-1")));
    const auto item = texts.value(QStringLiteral("A-text-1"));
    EXPECT_EQ(item.lines, lines);
    EXPECT_EQ(item.fontPointSize, 14);
    EXPECT_NEAR(item.lineSpacing, 1.2, 1e-12);
    EXPECT_TRUE(item.drawBackground);
    EXPECT_TRUE(item.drawBorder);
    // The style's background is rgba with alpha 1, yet the item stores opacity 0.6 and the opaque
    // colour (18, 23, 30).
    EXPECT_NEAR(item.backgroundOpacity, 0.6, 1e-6);
    EXPECT_EQ(item.backgroundColor, QColor(18, 23, 30));
    // The text anchor sits at the padding inset, 4 px right of the box.
    EXPECT_EQ(item.anchor.x(), box.x + 4.0);
    const auto bareItem = texts.value(QStringLiteral("B-text-1"));
    EXPECT_FALSE(bareItem.drawBackground);
    EXPECT_FALSE(bareItem.drawBorder);
    EXPECT_EQ(bareItem.anchor.x(), plain.x + 5.0);

    // No lines: a box one line high comes back, nothing is drawn or registered.
    const TextBoxRect empty = drawing::drawTextBox(viewport.get(), QStringLiteral("C"), QStringLiteral("1"), {}, {0, 0});
    EXPECT_GT(empty.height, 0.0);
    EXPECT_FALSE(texts.contains(QStringLiteral("C-text-1")));
    EXPECT_EQ(textbox::getRegisteredTextBoxes(kViewportId).size(), 2);

    // Pixels: the ink of the text begins 4 px right of and 3 px below the box corner.
    const Picture image = picture("textbox");
    // A grey pixel cannot have red above 150 and green below 120, so this picks out the magenta
    // text, not the image or the dark background.
    const auto isText = [](QRgb p) { return qRed(p) > 150 && qBlue(p) > 150 && qGreen(p) < 120; };
    // Gathers the bounding rectangle of text-coloured pixels inside the box shrunk by inset on
    // each side.
    const auto inkBounds = [&](const TextBoxRect& r, int inset) {
        QRect bounds;
        for (int y = int(r.y) + inset; y < int(r.y + r.height) - inset; ++y) {
            for (int x = int(r.x) + inset; x < int(r.x + r.width) - inset; ++x) {
                if (isText(image.pixel(x, y))) bounds |= QRect(x, y, 1, 1);
            }
        }
        return bounds;
    };
    // Inside the 1 px border of the framed box.
    const QRect framedInk = inkBounds(box, 2);
    ASSERT_FALSE(framedInk.isEmpty());
    EXPECT_NEAR(framedInk.left() - box.x, 4.0, 1.5);
    EXPECT_NEAR(framedInk.top() - box.y, 3.0, 1.5);
    // The 1 px border straddles the box's left edge; the background darkens the grey image.
    const auto isBorder = [](QRgb p) { return qRed(p) > qGreen(p) + 60 && qBlue(p) > qGreen(p) + 60; };
    const int middle = int(box.y + box.height / 2);
    // A 1 px line centred on the box edge may land in the column before it or on it, so either
    // column is accepted.
    EXPECT_TRUE(isBorder(image.pixel(int(box.x) - 1, middle)) || isBorder(image.pixel(int(box.x), middle)));
    const QRgb background = image.pixel(int(box.x + 2), middle);
    // qGray of (18, 23, 30) is (11·18 + 16·23 + 5·30) / 32 ≈ 22, so a 0.6 blend gives 0.4 × base +
    // 0.6 × 22.
    EXPECT_NEAR(qGray(background), 0.4 * qGray(image.base.pixel(int(box.x + 2), middle)) + 0.6 * 22, 8)
        << "rgba(18, 23, 30) at opacity 0.6 over the image";
    const QRect bareInk = inkBounds(plain, 0);
    ASSERT_FALSE(bareInk.isEmpty());
    EXPECT_NEAR(bareInk.left() - plain.x, 5.0, 1.5) << "margin only";
    EXPECT_NEAR(bareInk.top() - plain.y, 5.0, 1.5);
    // One pixel inside the bare box's left edge, halfway down, shows neither border nor
    // background, so the base shows through.
    EXPECT_FALSE(image.ink(QPoint(int(plain.x + 1), int(plain.y + plain.height / 2)))) << "no border, no background";
}

TEST_F(DrawingOnOverlay, LinksRunDashedFromTheNearestAnchorToTheNearestEdge)
{
    // Edge midpoints are left (200, 100), top (240, 80), right (280, 100) and bottom (240, 120).
    // From position (175, 55), anchor (60, 100) lies about 124 px away against 199 px for (20,
    // 180), and the left midpoint is the nearer edge from that anchor and from the position alike.
    const TextBoxRect box{200, 80, 80, 40};
    // The anchor nearest to the position starts the link.
    drawing::drawLink(viewport.get(), QStringLiteral("A"), QStringLiteral("1"), {{20, 180}, {60, 100}}, {175, 55}, box,
                      {QStringLiteral("rgb(255, 255, 0)"), {}, QStringLiteral("1")});
    // No anchors: the link starts at the position (240, 10), and the top midpoint (240, 80) lies
    // straight below it.
    drawing::drawLink(viewport.get(), QStringLiteral("B"), QStringLiteral("1"), {}, {240, 10}, box,
                      {{}, {}, {}, QStringLiteral("6,2")});
    // Top (240, 80) and left (200, 100) midpoints equally near: the top one wins; so does
    // the first of two equally near anchors.
    drawing::drawLink(viewport.get(), QStringLiteral("C"), QStringLiteral("1"), {{200, 60}, {220, 80}}, {210, 70},
                      TextBoxRect{220, 80, 40, 40});

    const auto& lines = overlay().lineItems();
    const auto link = lines.value(QStringLiteral("A-link-1"));
    EXPECT_EQ(link.start, QPointF(60, 100));
    EXPECT_EQ(link.end, QPointF(200, 100)); // left edge midpoint
    EXPECT_TRUE(link.dashed) << "no dash given: \"2,3\"";
    const auto fromPosition = lines.value(QStringLiteral("B-link-1"));
    EXPECT_EQ(fromPosition.start, QPointF(240, 10)); // no anchors: the position itself
    EXPECT_EQ(fromPosition.end, QPointF(240, 80)); // top midpoint
    EXPECT_TRUE(fromPosition.dashed);
    // From (210, 70) both anchors lie √200 away, and in box (220, 80, 40, 40) the left (220, 100)
    // and top (240, 80) midpoints both lie √1000 away, so both choices are ties.
    const auto tie = lines.value(QStringLiteral("C-link-1"));
    EXPECT_EQ(tie.start, QPointF(200, 60));
    EXPECT_EQ(tie.end, QPointF(240, 80));

    const Picture image = picture("link");
    int ink = 0;
    int gaps = 0;
    bool previous = true;
    // Scans the 132 columns between the anchor and the box edge on y = 100, counting inked columns
    // and each on-to-off change; previous starts true, so a gap at the first column counts too.
    for (int x = 64; x < 196; ++x) {
        const bool on = isColor(image.pixel(x, 100), 255, 255, 0, 90);
        ink += on ? 1 : 0;
        gaps += previous && !on ? 1 : 0;
        previous = on;
    }
    // Dash 2 on, 3 off: about 40 % of the run inked, in many separate dashes.
    EXPECT_GT(ink, 132 * 25 / 100);
    EXPECT_LT(ink, 132 * 60 / 100);
    EXPECT_GT(gaps, 15);
}

TEST_F(DrawingOnOverlay, LinkedTextBoxDrawsBoxThenLink)
{
    drawing::DrawLinkedTextBoxOptions options;
    options.background = QStringLiteral("rgba(18, 23, 30, 1)");
    options.linkLine.color = QStringLiteral("rgb(0, 255, 0)");
    // Box x is 100 + 25 = 125. Anchor (100, 60) is 10 px from the position (100, 50) against about
    // 61 px for (40, 40), so the link starts there.
    const TextBoxRect box = drawing::drawLinkedTextBox(viewport.get(), QStringLiteral("A"), QStringLiteral("1"),
                                                       {QStringLiteral("12.00 mm")}, {100, 50},
                                                       {{40, 40}, {100, 60}}, options);
    EXPECT_EQ(box.x, 125.0);
    EXPECT_TRUE(overlay().textItems().contains(QStringLiteral("A-text-1")));
    const auto link = overlay().lineItems().value(QStringLiteral("A-link-1"));
    EXPECT_EQ(link.start, QPointF(100, 60));
    EXPECT_EQ(link.end, QPointF(box.x, box.y + box.height / 2)); // left edge midpoint
    EXPECT_EQ(link.color, QColor(0, 255, 0));
    EXPECT_TRUE(link.dashed);
    // Only saves the image; no pixel checks here.
    picture("linked");
}
