/*
 * Exercises an annotation overlay that keeps lines, polylines, points and text in separate maps
 * keyed by id, with brush cursors held in a map of their own. The tests drive it through upserts,
 * removals, clears and render passes, then read the maps back to check which ids survive and what
 * values were stored after clamping. A subclass counts paint events so a test can tell whether a
 * change scheduled a repaint. The last test paints into a real render window and checks the
 * composed pixels for pen width, dash spacing, fallback colour and text box geometry.
 */
#include "render/core/AnnotationOverlay.h"

#include <QPainter>

#include "tests/render/TestViewport.h"

#include <QFontMetricsF>
#include <QPen>
#include <QTest>

#include <cmath>

using render::core::AnnotationOverlay;

namespace {

// Counts paints so tests can see when a repaint was requested.
class CountingOverlay : public AnnotationOverlay {
public:
    // Raised once per paint event; a test compares it before and after processEvents to see
    // whether an update was queued.
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        ++paints;
        // Forwards to the base so that counting does not change what is drawn.
        AnnotationOverlay::paintEvent(event);
    }
};

const QColor kRed(255, 0, 0);

void addLine(AnnotationOverlay& overlay, const QString& id)
{
    // A line from (1,1) to (5,5) with width 1, opacity 1 and no dashes, used both to plant a line
    // and to show that an empty id is ignored.
    overlay.upsertLine(id, QPointF(1, 1), QPointF(5, 5), kRed, 1, 1, false);
}

QStringList allIds(const AnnotationOverlay& overlay)
{
    // Joins the keys of the four annotation maps, leaving brush cursors out, and sorts them so
    // comparisons do not depend on map order; an id held by two maps would appear twice.
    QStringList ids = overlay.lineItems().keys() + overlay.polylineItems().keys() + overlay.pointItems().keys()
                      + overlay.textItems().keys();
    ids.sort();
    return ids;
}

} // namespace

TEST(AnnotationOverlay, AnIdLivesInOneAnnotationMap)
{
    AnnotationOverlay overlay;
    addLine(overlay, QStringLiteral("a"));
    // A point upserted under an id that a line already holds moves the id, so the line map ends up
    // empty.
    overlay.upsertPoint(QStringLiteral("a"), QPointF(2, 2), kRed, 3, 1, 1);
    EXPECT_TRUE(overlay.lineItems().isEmpty());
    EXPECT_EQ(overlay.pointItems().keys(), QList<QString>{"a"});

    // Too few points, an empty id or no text lines change nothing at all.
    overlay.upsertPolyline(QStringLiteral("a"), {QPointF(1, 1)}, kRed, 1, 1, false, false);
    overlay.upsertPolyline(QString(), {QPointF(1, 1), QPointF(2, 2)}, kRed, 1, 1, false, false);
    overlay.upsertText(QStringLiteral("a"), QPointF(), {}, kRed, kRed, 10, 1, 1, false, 1, false);
    addLine(overlay, QString());
    // After a one-point polyline, an empty id and text with no lines, "a" is still only a point.
    EXPECT_EQ(allIds(overlay), QStringList{"a"});
    EXPECT_EQ(overlay.pointItems().keys(), QList<QString>{"a"});

    overlay.upsertText(QStringLiteral("a"), QPointF(), {QStringLiteral("x")}, kRed, kRed, 10, 1, 1, false, 1, false);
    EXPECT_EQ(overlay.textItems().keys(), QList<QString>{"a"});
    // Text with one line under "a" replaces the point.
    EXPECT_TRUE(overlay.pointItems().isEmpty());

    // Brush cursors are a separate namespace.
    overlay.upsertBrushCursor(QStringLiteral("a"), QPointF(), kRed, 5, 1, 1);
    EXPECT_EQ(overlay.textItems().size(), 1);
    EXPECT_EQ(overlay.brushCursorItems().size(), 1);
}

TEST(AnnotationOverlay, RemoveFromOtherMapsByKind)
{
    struct Case {
        int kind;
        QStringList remaining;
    };
    // For each kind, an id is removed from every map except that kind's, so only the item of that
    // kind stays; kind 0 matches none of the maps, so every id is removed.
    const Case cases[] = {{AnnotationOverlay::Line, {"line"}},
                          {AnnotationOverlay::Polyline, {"polyline"}},
                          {AnnotationOverlay::Point, {"point"}},
                          {AnnotationOverlay::Text, {"text"}},
                          {0, {}}};
    for (const Case& c : cases) {
        AnnotationOverlay overlay;
        // The same id cannot be in two maps through the upserts, so check the kinds by
        // planting one item per map under distinct ids and removing each id in turn.
        addLine(overlay, QStringLiteral("line"));
        overlay.upsertPolyline(QStringLiteral("polyline"), {QPointF(), QPointF(1, 1)}, kRed, 1, 1, false, false);
        overlay.upsertPoint(QStringLiteral("point"), QPointF(), kRed, 1, 1, 1);
        overlay.upsertText(QStringLiteral("text"), QPointF(), {QStringLiteral("x")}, kRed, kRed, 9, 1, 1, false, 1,
                           false);
        for (const char* id : {"line", "polyline", "point", "text"})
            overlay.removeAnnotationItemFromOtherMaps(QString::fromLatin1(id), c.kind);
        EXPECT_EQ(allIds(overlay), c.remaining) << "kind " << c.kind;
    }
}

TEST(AnnotationOverlay, RenderPassKeepsOnlyWhatWasDrawnAndRepaintsOnce)
{
    CountingOverlay overlay;
    overlay.resize(50, 50);
    overlay.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&overlay));
    addLine(overlay, QStringLiteral("first"));
    addLine(overlay, QStringLiteral("second"));
    overlay.upsertPoint(QStringLiteral("kept"), QPointF(), kRed, 1, 1, 1);
    overlay.upsertBrushCursor(QStringLiteral("Brush"), QPointF(), kRed, 4, 1, 1);
    QTRY_VERIFY(overlay.paints > 0);
    // Flushes pending updates so that `before` is a settled count and not one that a queued paint
    // is about to raise.
    QCoreApplication::processEvents();
    const int before = overlay.paints;

    overlay.beginRenderPass();
    // In the pass, re-upserting "first" and marking "kept" count as drawn; "second" is neither, so
    // ending the pass drops it, while the brush cursor is outside the pass and stays.
    addLine(overlay, QStringLiteral("first"));
    overlay.markAnnotationItemDrawn(QStringLiteral("kept"));
    QCoreApplication::processEvents();
    // No repaint while the pass is open; the update comes only when the pass ends.
    EXPECT_EQ(overlay.paints, before);
    overlay.endRenderPass();
    EXPECT_FALSE(overlay.isRenderPassActive());
    QTRY_VERIFY(overlay.paints > before);
    EXPECT_EQ(allIds(overlay), (QStringList{"first", "kept"}));
    EXPECT_EQ(overlay.brushCursorItems().size(), 1);

    // An end without a begin does nothing; marking outside a pass does nothing.
    overlay.markAnnotationItemDrawn(QStringLiteral("ghost"));
    overlay.endRenderPass();
    EXPECT_EQ(allIds(overlay), (QStringList{"first", "kept"}));

    // Removing a cursor that does not exist does not repaint.
    QCoreApplication::processEvents();
    const int settled = overlay.paints;
    overlay.removeBrushCursor(QStringLiteral("Eraser"));
    QCoreApplication::processEvents();
    EXPECT_EQ(overlay.paints, settled);

    // Clearing empties the four annotation maps but leaves the brush cursor in place.
    overlay.clearAnnotationItems();
    EXPECT_TRUE(allIds(overlay).isEmpty());
    EXPECT_EQ(overlay.brushCursorItems().size(), 1);
    overlay.removeBrushCursor(QStringLiteral("Brush"));
    EXPECT_TRUE(overlay.brushCursorItems().isEmpty());
}

TEST(AnnotationOverlay, ClearingEndsAnOpenPass)
{
    AnnotationOverlay overlay;
    overlay.beginRenderPass();
    // Clearing inside a pass closes it, so the later end finds no pass and does not drop the line
    // added afterwards.
    overlay.clearAnnotationItems();
    EXPECT_FALSE(overlay.isRenderPassActive());
    addLine(overlay, QStringLiteral("after"));
    overlay.endRenderPass(); // no pass: the line stays
    EXPECT_EQ(allIds(overlay), QStringList{"after"});
}

TEST(AnnotationOverlay, StoredValuesAreClamped)
{
    AnnotationOverlay overlay;
    // A width of 0.2 is raised to 1 and an opacity of 1.7 is lowered to 1.
    overlay.upsertLine(QStringLiteral("l"), QPointF(), QPointF(1, 1), kRed, 0.2, 1.7, false);
    EXPECT_DOUBLE_EQ(overlay.lineItems().value("l").lineWidth, 1.0);
    EXPECT_DOUBLE_EQ(overlay.lineItems().value("l").opacity, 1.0);
    // Radius 0.1 is raised to 1, line width 0 is raised to 1, and opacity -3 is raised to 0.
    overlay.upsertPoint(QStringLiteral("p"), QPointF(), kRed, 0.1, 0.0, -3);
    EXPECT_DOUBLE_EQ(overlay.pointItems().value("p").radius, 1.0);
    EXPECT_DOUBLE_EQ(overlay.pointItems().value("p").lineWidth, 1.0);
    EXPECT_DOUBLE_EQ(overlay.pointItems().value("p").opacity, 0.0);
    // Font size 0 becomes 1, spacing 0 becomes 0.1, text opacity 2 becomes 1, and background
    // opacity -1 becomes 0.
    overlay.upsertText(QStringLiteral("t"), QPointF(), {QStringLiteral("a"), QStringLiteral("b")}, kRed, kRed, 0, 0,
                       2, true, -1, true);
    const auto text = overlay.textItems().value("t");
    EXPECT_EQ(text.fontPointSize, 1);
    EXPECT_DOUBLE_EQ(text.lineSpacing, 0.1);
    EXPECT_DOUBLE_EQ(text.textOpacity, 1.0);
    EXPECT_DOUBLE_EQ(text.backgroundOpacity, 0.0);
}

TEST(AnnotationOverlay, PenAndColourRules)
{
    // The pen clamps width and opacity the same way the stored items do.
    const QPen thin = AnnotationOverlay::buildPen(kRed, 0.2, 1.7, false);
    EXPECT_DOUBLE_EQ(thin.widthF(), 1.0);
    EXPECT_EQ(thin.color().alpha(), 255);
    EXPECT_EQ(thin.capStyle(), Qt::RoundCap);
    EXPECT_EQ(thin.joinStyle(), Qt::RoundJoin);
    EXPECT_EQ(thin.style(), Qt::SolidLine);
    const QPen dashed = AnnotationOverlay::buildPen(kRed, 3, 0.5, true);
    // Dash 2 and gap 3 are given in pen widths.
    EXPECT_EQ(dashed.dashPattern(), (QList<qreal>{2.0, 3.0}));
    EXPECT_NEAR(dashed.color().alphaF(), 0.5, 0.01);
    // An invalid colour falls back to yellow while keeping the requested opacity.
    const QColor invalid = AnnotationOverlay::colorWithOpacity(QColor(), 0.4);
    EXPECT_EQ(invalid.rgb() & 0xFFFFFF, 0xFFFF00u);
    EXPECT_NEAR(invalid.alphaF(), 0.4, 0.01);
}

// Paints over a real render window and reads the composed widget back.
TEST(AnnotationOverlay, PaintsOverTheRenderWindow)
{
    REQUIRE_OPENGL();
    testsupport::TestViewport viewport(QStringLiteral("overlay-paint"));
    viewport.resize(200, 160);
    viewport.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewport));
    AnnotationOverlay* overlay = viewport.annotationOverlay();
    // Thin, over-opaque line; invalid colour; dashed wide line; text box with background.
    overlay->upsertLine(QStringLiteral("thin"), QPointF(10, 20.5), QPointF(150, 20.5), kRed, 0.2, 1.7, false);
    overlay->upsertLine(QStringLiteral("yellow"), QPointF(10, 40.5), QPointF(150, 40.5), QColor(), 1, 1, false);
    overlay->upsertLine(QStringLiteral("dash"), QPointF(10, 60.5), QPointF(150, 60.5), kRed, 1, 1, true);
    const QPointF anchor(40, 100);
    overlay->upsertText(QStringLiteral("text"), anchor, {QStringLiteral("WWW"), QStringLiteral("W")},
                        QColor(0, 0, 255), QColor(0, 255, 0), 0, 0, 1, true, 1, false);
    // The overlay composed over the render window's own frame. Screen grabs are avoided: other
    // test processes may put windows on top of this one.
    QImage image;
    const auto shows = [&] {
        image = viewport.grabFramebuffer();
        image.reinterpretAsFormat(QImage::Format_RGB32); // VTK leaves alpha 0 behind the scene
        QPainter painter(&image);
        // Paints the overlay onto the grabbed frame at the overlay's offset inside the viewport.
        overlay->render(&painter, overlay->mapTo(&viewport, QPoint(0, 0)), QRegion(),
                        QWidget::DrawChildren);
        painter.end();
        // Polls until the yellow line at row 40 appears, which shows that both the frame and the
        // overlay have been painted.
        return !image.isNull() && (image.pixel(80, 40) & 0xFFFFFFu) == 0xFFFF00u;
    };
    QTRY_VERIFY(shows());
    ASSERT_EQ(image.size(), QSize(200, 160) * viewport.devicePixelRatio());
    const auto rgb = [&image](int x, int y) { return image.pixel(x, y) & 0xFFFFFFu; };
    const QRgb background = qRgb(51, 102, 153) & 0xFFFFFFu;

    EXPECT_EQ(rgb(5, 5), background);
    // The thin line at y 20.5, clamped to width 1, fills only row 20, and at clamped opacity 1 it
    // is pure red; rows 19 and 21 keep the background.
    EXPECT_EQ(rgb(80, 20), 0xFF0000u);
    EXPECT_EQ(rgb(80, 19), background);
    EXPECT_EQ(rgb(80, 21), background);
    EXPECT_EQ(rgb(80, 40), 0xFFFF00u);

    // Dash 2 and gap 3 pen widths (round caps widen each dash by one width).
    int painted = 0;
    int bare = 0;
    // Splits row 60 between red pixels and background pixels; both counts above 30 show the line
    // really is dashed.
    for (int x = 20; x < 140; ++x) (rgb(x, 60) == 0xFF0000u ? painted : bare) += 1;
    EXPECT_GT(painted, 30);
    EXPECT_GT(bare, 30);
    // With width 1 the pattern repeats every 2 + 3 = 5 pixels, so each pixel matches the one 5
    // pixels to its right.
    for (int x = 30; x < 120; ++x) EXPECT_EQ(rgb(x, 60), rgb(x + 5, 60)) << x;

    // Point size 1 and spacing 0.1; box 4 left and 3 above the anchor, 8 wider than the text.
    QFont font = overlay->font();
    font.setPointSize(1);
    const QFontMetricsF metrics(font, overlay);
    // With the anchor at x 40, the box starts at 36 and ends 8 beyond the advance of "WWW"; at the
    // bottom it is 97 plus two lines of height times 0.1 plus 6.
    const double right = anchor.x() - 4 + metrics.horizontalAdvance(QStringLiteral("WWW")) + 8;
    const double bottom = anchor.y() - 3 + metrics.height() * 0.1 * 2 + 6;
    // (37,98) lies just inside the box corner at (36,97), so it shows the green background at
    // opacity 1; (35,98) and (37,96) lie just outside.
    EXPECT_EQ(rgb(37, 98), 0x00FF00u);
    EXPECT_EQ(rgb(35, 98), background);
    EXPECT_EQ(rgb(37, 96), background);
    EXPECT_EQ(rgb(static_cast<int>(std::floor(right)) - 1, 98), 0x00FF00u);
    EXPECT_EQ(rgb(static_cast<int>(std::ceil(right)) + 1, 98), background);
    EXPECT_EQ(rgb(37, static_cast<int>(std::ceil(bottom)) + 1), background);
}
