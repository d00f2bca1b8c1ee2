// The scale overlay: the ruler lengths chosen for a visible width and height, and both rulers
// drawn on a shown stack viewport whose camera shows 300 mm, in normal and inverted display.

#include "render/tools/ScaleOverlayTool.h"
#include "tests/render/tools/MeasureToolTestSupport.h"

#include <QDir>

using namespace tooltest;
using render::tools::ScaleOverlayTool;
using Location = render::tools::ScaleOverlayTool::ScaleLocation;

namespace {

TEST(ScaleOverlaySize, LargestCandidateStrictlyInsideTheBounds)
{
    struct Case {
        double width;
        double height;
        Location location;
        std::optional<double> length;
    };
    const Case cases[] = {
        {300, 0, Location::Bottom, 100}, // bounds 60 and 180
        {0, 300, Location::Right, 50},   // bounds 24 and 84
        {8, 0, Location::Bottom, 2},     // bounds 1.6 and 4.8
        {3, 0, Location::Bottom, std::nullopt},
        {0, 0, Location::Bottom, std::nullopt},
        {50000, 0, Location::Bottom, 16000},
        {100000, 0, Location::Bottom, std::nullopt}, // 16000 is below the lower bound
        {0, 100000, Location::Right, 16000},
        {25, 0, Location::Bottom, 10}, // 5 is the lower bound itself, 10 fits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScaleOverlayTool::computeScaleSize(c.width, c.height, c.location), c.length)
            << c.width << " x " << c.height;
    }
    EXPECT_EQ(ScaleOverlayTool::textLines(100), QList<QString>{QStringLiteral("10 cm")});
    EXPECT_EQ(ScaleOverlayTool::textLines(250), QList<QString>{QStringLiteral("25 cm")});
    EXPECT_EQ(ScaleOverlayTool::textLines(25), QList<QString>{QStringLiteral("25 mm")});
    EXPECT_EQ(ScaleOverlayTool::textLines(2), QList<QString>{QStringLiteral("2 mm")});
    EXPECT_EQ(ScaleOverlayTool::annotationUIDForLocation(QStringLiteral("v1"), Location::Right),
              QStringLiteral("ScaleOverlay-v1-right"));
    EXPECT_EQ(ScaleOverlayTool::computeAnchoredCanvasCoordinates(QSizeF(400, 300), {{10, 10}, {110, 10}},
                                                                 Location::Bottom),
              (QList<QPointF>{{150, 288}, {250, 288}}));
    EXPECT_EQ(ScaleOverlayTool::computeAnchoredCanvasCoordinates(QSizeF(400, 300), {{10, 10}, {10, 50}},
                                                                 Location::Right),
              (QList<QPointF>{{388, 130}, {388, 170}}));
    EXPECT_TRUE(ScaleOverlayTool::computeAnchoredCanvasCoordinates(QSizeF(400, 300), {{10, 10}, {10, 10}},
                                                                   Location::Right)
                    .isEmpty());
}

class ScaleOverlayToolTest : public MeasureToolTest {
protected:
    void SetUp() override
    {
        MeasureToolTest::SetUp();
        if (IsSkipped()) return;
        render::tools::ToolRegistry::instance().addTool<ScaleOverlayTool>();
        group = render::tools::ToolGroupManager::instance().createToolGroup(uniqueGroupId(ScaleOverlayTool::toolName()));
        ASSERT_TRUE(group->addTool(ScaleOverlayTool::toolName()));
        ASSERT_TRUE(group->setToolPassive(ScaleOverlayTool::toolName()));
        openWindow();
        viewport = addStack(QStringLiteral("stack-scale-1"), slice(128, 0.5));
        ASSERT_NE(viewport, nullptr);
    }

    // Shows `millimetres` across the square viewport and redraws the overlay.
    void showWorldWidth(double millimetres)
    {
        render::core::Camera camera = *viewport->getCamera();
        camera.parallelScale = millimetres / 2;
        viewport->setCamera(camera);
        redraw();
    }

    void redraw()
    {
        render::tools::triggerAnnotationRenderForViewportIds({viewport->id()});
        testsupport::drainEvents();
    }

    QString uid(Location location) const
    {
        return ScaleOverlayTool::annotationUIDForLocation(viewport->id(), location);
    }

    // The ruler's minor ticks in order, as (start, end).
    QList<render::core::AnnotationOverlay::LineItem> ticks(Location location) const
    {
        QList<render::core::AnnotationOverlay::LineItem> found;
        const auto& lines = viewport->annotationOverlay()->lineItems();
        for (int k = 0; lines.contains(QStringLiteral("%1-tick-%2").arg(uid(location)).arg(k)); ++k) {
            found.append(lines.value(QStringLiteral("%1-tick-%2").arg(uid(location)).arg(k)));
        }
        return found;
    }

    QList<QString> label(Location location) const
    {
        return viewport->annotationOverlay()->textItems().value(uid(location) + QStringLiteral("-text-text")).lines;
    }

    render::core::StackViewport* viewport = nullptr;
};

TEST_F(ScaleOverlayToolTest, RulersOfAViewShowing300Millimetres)
{
    showWorldWidth(300);
    const auto& lines = viewport->annotationOverlay()->lineItems();
    ASSERT_TRUE(lines.contains(uid(Location::Bottom) + QStringLiteral("-line")));
    const auto bottom = lines.value(uid(Location::Bottom) + QStringLiteral("-line"));
    // 100 mm of 300 across 320 canvas units, centred 12 units above the bottom edge.
    EXPECT_NEAR(bottom.end.x() - bottom.start.x(), 320.0 / 3, 0.01);
    EXPECT_NEAR(bottom.start.x() + bottom.end.x(), 320, 0.01);
    EXPECT_NEAR(bottom.start.y(), 308, 1e-9);
    EXPECT_EQ(bottom.color, QColor(255, 255, 255));
    EXPECT_EQ(label(Location::Bottom), QList<QString>{QStringLiteral("10 cm")});
    const auto bottomTicks = ticks(Location::Bottom);
    ASSERT_EQ(bottomTicks.size(), 9);
    for (int k = 0; k < 9; ++k) {
        // The fifth tick is long and on the side of the end ticks (up); the others short, down.
        EXPECT_NEAR(bottomTicks[k].end.y() - bottomTicks[k].start.y(), k == 4 ? -10 : 5, 1e-9) << k;
        EXPECT_NEAR(bottomTicks[k].start.x(), bottom.start.x() + (k + 1) * 320.0 / 30, 0.01) << k;
    }
    const auto endTick = lines.value(uid(Location::Bottom) + QStringLiteral("-end-1"));
    EXPECT_EQ(endTick.start, bottom.end);
    EXPECT_EQ(endTick.end, bottom.end + QPointF(0, -10));

    // The right ruler: 50 mm, "5 cm", four short ticks pointing right.
    const auto right = lines.value(uid(Location::Right) + QStringLiteral("-line"));
    EXPECT_NEAR(right.end.y() - right.start.y(), 320.0 / 6, 0.01);
    EXPECT_NEAR(right.start.x(), 308, 1e-9);
    EXPECT_EQ(label(Location::Right), QList<QString>{QStringLiteral("5 cm")});
    const auto rightTicks = ticks(Location::Right);
    ASSERT_EQ(rightTicks.size(), 4);
    for (const auto& tick : rightTicks) EXPECT_NEAR(tick.end.x() - tick.start.x(), 5, 1e-9);

    const QImage picture = composedPicture(*viewport);
    picture.save(QDir(QStringLiteral(SEREVIN_TEST_BINARY_DIR)).filePath(QStringLiteral("scale-overlay.png")));
    // Light ruler pixels along the bottom line (a 1-unit line on a pixel edge shades two rows).
    EXPECT_GT(std::max(QColor(picture.pixel(140, 307)).lightness(), QColor(picture.pixel(140, 308)).lightness()), 100);
    EXPECT_LT(QColor(picture.pixel(140, 290)).lightness(), 30);
}

TEST_F(ScaleOverlayToolTest, ZoomInvertAndDisabledChangeWhatIsDrawn)
{
    // 8 mm across: 2 mm rulers with one tick each.
    showWorldWidth(8);
    EXPECT_EQ(label(Location::Bottom), QList<QString>{QStringLiteral("2 mm")});
    EXPECT_EQ(ticks(Location::Bottom).size(), 1);
    EXPECT_EQ(label(Location::Right), QList<QString>{QStringLiteral("2 mm")});

    // 3 mm across: no ruler at all.
    showWorldWidth(3);
    for (const QString& id : viewport->annotationOverlay()->lineItems().keys()) {
        EXPECT_FALSE(id.startsWith(QStringLiteral("ScaleOverlay-"))) << id.toStdString();
    }

    // An inverted display draws rulers and labels dark.
    viewport->setInvert(true);
    showWorldWidth(300);
    const QColor dark(18, 23, 30);
    EXPECT_EQ(viewport->annotationOverlay()->lineItems().value(uid(Location::Bottom) + QStringLiteral("-line")).color,
              dark);
    EXPECT_EQ(viewport->annotationOverlay()->textItems().value(uid(Location::Right) + QStringLiteral("-text-text"))
                  .textColor,
              dark);
    composedPicture(*viewport).save(
        QDir(QStringLiteral(SEREVIN_TEST_BINARY_DIR)).filePath(QStringLiteral("scale-overlay-inverted.png")));

    // Disabled in the group: the next pass leaves no ruler.
    ASSERT_TRUE(group->setToolDisabled(ScaleOverlayTool::toolName()));
    redraw();
    EXPECT_TRUE(label(Location::Bottom).isEmpty());
    EXPECT_FALSE(viewport->annotationOverlay()->lineItems().contains(uid(Location::Bottom) + QStringLiteral("-line")));
}

} // namespace
