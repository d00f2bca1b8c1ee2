// The length tool on real images in shown viewports: CT_small with its own pixel spacing,
// generated slices with 0.5 mm spacing and without pixel spacing, and the same slice in an
// axial volume viewport. Presses, drags and releases are real mouse input dispatched as the
// tool framework does.

#include "render/cache/IImageVolumeCache.h"
#include "render/cache/VolumeAssembly.h"
#include "render/core/volume/VolumeViewport.h"
#include "render/tools/LengthTool.h"
#include "render/tools/ToolGroupManager.h"
#include "render/tools/TriggerAnnotationRender.h"
#include "tests/render/StackViewportTestSupport.h"
#include "tests/render/tools/AnnotationToolTestSupport.h"
#include "tests/render/tools/PointerToolTestSupport.h"

#include <QDir>
#include <QGridLayout>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <cmath>

using namespace tooltest;
namespace sm = render::tools::stateManagement;
using render::core::RenderViewportType;
using render::tools::LengthTool;
using render::tools::State;

namespace {

// Fixture with one group holding the length tool on the primary button. Mouse input reaches it
// through MiniDispatch. Stack and volume viewports are laid out side by side in a shown grid.
class LengthToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_OPENGL();
        render::tools::ToolRegistry::instance().addTool<LengthTool>();
        // A unique group id per test keeps groups made by earlier tests from colliding with this
        // one.
        group = render::tools::ToolGroupManager::instance().createToolGroup(uniqueGroupId(QStringLiteral("length")));
        ASSERT_TRUE(group->addTool(LengthTool::toolName()));
        ASSERT_TRUE(group->setToolActive(LengthTool::toolName(), {render::tools::kPrimaryBinding}));
        dispatch = std::make_unique<MiniDispatch>(group, LengthTool::toolName());
        // The dispatch owns the tool instance; the cast fails the setup if it is not a LengthTool.
        tool = dynamic_cast<LengthTool*>(dispatch->tool());
        ASSERT_NE(tool, nullptr);

        ASSERT_TRUE(showViewportGrid(container, layout, QStringLiteral("length-tool"), QSize(640, 320)));
    }

    void TearDown() override
    {
        // Teardown order: the dispatch goes first, then the viewports, then the container widget.
        // The cached volume is removed only when a test created one.
        dispatch.reset();
        tooltest::removeTestViewports(group, viewportIds);
        container.reset();
        if (!volumeId.isEmpty()) render::cache::IImageVolumeCache::instance()->removeVolume(volumeId);
    }

    // Returns nullptr if the engine refuses the id or the image at `index` is not shown in time.
    render::core::StackViewport* addStack(const QString& id, const QList<QString>& imageIds, int index = 0)
    {
        auto* engine = render::core::RenderingEngine::instance();
        if (!engine->addViewport(id, RenderViewportType::Stack)) return nullptr;
        viewportIds.append(id);
        auto* viewport = engine->getStackViewport(id);
        viewport->setFixedSize(320, 320);
        // Each stack goes into row 0 at the next free column, counted from the widgets already in
        // the layout.
        layout->addWidget(viewport, 0, layout->count());
        group->addViewport(id);
        // The viewport is registered as an enabled element with the tool State.
        State::instance().addEnabledElement(id);
        viewport->setStack(imageIds, index);
        return stacktest::waitShown(*viewport, imageIds.at(index)) ? viewport : nullptr;
    }

    // Generated slices written to the temporary folder; their image ids.
    QList<QString> series(int count, int size, double spacing)
    {
        const QString error = writeCtSeries(folder.path(), count, size, size, spacing);
        // EXPECT rather than ASSERT, so the ids are still returned after a write error.
        EXPECT_EQ(error, QString());
        QList<QString> ids;
        for (int k = 0; k < count; ++k) {
            // The ids follow the file names ct0.dcm, ct1.dcm and so on in the temporary folder,
            // each with frame 1.
            ids.append(data::dicom::wadouri::buildFileImageId(folder.filePath(QStringLiteral("ct%1.dcm").arg(k)), 1));
        }
        return ids;
    }

    // A finished length filed the way a restored measurement is, its handles at the world
    // positions of two image indices.
    AnnotationPtr fileLength(render::core::StackViewport& viewport, const Vec3& fromIndex, const Vec3& toIndex)
    {
        ToolEvent event;
        event.viewportId = viewport.id();
        // Both index positions are mapped to world space in this viewport, so the viewport must
        // already show an image.
        AnnotationPtr annotation = tool->createAnnotation(event, {*viewport.indexToWorld(fromIndex),
                                                                  *viewport.indexToWorld(toIndex)});
        // Not highlighted, so the record is not treated as one being drawn.
        annotation->highlighted = false;
        sm::addAnnotation(annotation, render::tools::getAnnotationGroupSelectorForViewport(viewport.id()));
        // Events are drained so the annotation render and stats run before the test reads them.
        testsupport::drainEvents();
        return annotation;
    }

    static QList<QString> textOf(render::core::Viewport& viewport, const AnnotationPtr& annotation)
    {
        testsupport::drainEvents();
        // The first text item is keyed by the UID with "-text-1". An annotation without one gives
        // an empty list.
        return viewport.annotationOverlay()->textItems().value(annotation->annotationUID + QStringLiteral("-text-1")).lines;
    }

    static QVariantMap statsOf(const AnnotationPtr& annotation, const render::core::Viewport& viewport)
    {
        // Stats are stored per view, under the viewport's view reference id.
        return annotation->data.cachedStats.value(viewport.getViewReferenceId()).toMap();
    }

    static void drag(QWidget* widget, QPoint from, QPoint to)
    {
        QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, from);
        for (int step = 1; step <= 2; ++step) {
            // Two moves with the left button held: halfway, then at the target. The release then
            // arrives without further motion.
            const QPoint at = from + (to - from) * step / 2;
            QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QCoreApplication::sendEvent(widget, &move);
        }
        QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, to);
    }

    QTemporaryDir folder;
    QString volumeId;
    // Resets annotation state for each test.
    FreshAnnotationState state;
    // Records added, selection, modified and completed events in order.
    AnnotationEventLog log;
    render::tools::ToolGroup* group = nullptr;
    std::unique_ptr<MiniDispatch> dispatch;
    LengthTool* tool = nullptr;
    std::unique_ptr<QWidget> container;
    QGridLayout* layout = nullptr;
    QList<QString> viewportIds;
};

double worldDistance(const Vec3& a, const Vec3& b)
{
    // Plain Euclidean distance between two world points.
    return std::sqrt(std::pow(a[0] - b[0], 2) + std::pow(a[1] - b[1], 2) + std::pow(a[2] - b[2], 2));
}

} // namespace

TEST_F(LengthToolTest, ADragOnCtSmallShowsTheWorldDistanceInMillimetres)
{
    const QString imageId = stacktest::fileId(QStringLiteral("CT_small.dcm"));
    auto* viewport = addStack(QStringLiteral("stack-length-1"), {imageId});
    ASSERT_NE(viewport, nullptr);
    // A press, two moves and a release in canvas pixels.
    drag(viewport, QPoint(60, 80), QPoint(230, 190));

    ASSERT_EQ(sm::getAllAnnotations().size(), 1);
    const AnnotationPtr length = sm::getAllAnnotations().first();
    const QString uid = length->annotationUID;
    EXPECT_EQ(length->metadata.toolName, QStringLiteral("Length"));
    // Expected order: added, selected, one modified per move (two), then completed.
    EXPECT_EQ(log.entries, (QStringList{QStringLiteral("added:") + uid, QStringLiteral("selection:") + uid,
                                        QStringLiteral("modified:%1@stack-length-1").arg(uid),
                                        QStringLiteral("modified:%1@stack-length-1").arg(uid),
                                        QStringLiteral("completed:%1@stack-length-1").arg(uid)}));
    EXPECT_FALSE(State::instance().isInteractingWithTool());

    // CT_small's pixels are square, so the calibrated length is the world distance.
    const double mm = worldDistance(length->data.handles.points[0], length->data.handles.points[1]);
    EXPECT_GT(mm, 50.0);
    // The label shows the value with two decimals and the unit.
    EXPECT_EQ(textOf(*viewport, length), QList<QString>{QString::number(mm, 'f', 2) + QStringLiteral(" mm")});
    EXPECT_TRUE(viewport->annotationOverlay()->lineItems().contains(uid + QStringLiteral("-line")));
    const QVariantMap stats = statsOf(length, *viewport);
    // QVariantMap is ordered, so the keys come out sorted: "length" before "unit".
    EXPECT_EQ(stats.keys(), (QList<QString>{QStringLiteral("length"), QStringLiteral("unit")}));
    EXPECT_NEAR(stats.value(QStringLiteral("length")).toDouble(), mm, 1e-9);
    EXPECT_EQ(stats.value(QStringLiteral("unit")).toString(), QStringLiteral("mm"));
    // On a stack the cache key is "imageId:" followed by the shown image id.
    EXPECT_EQ(length->data.cachedStats.keys(), QList<QString>{QStringLiteral("imageId:") + imageId});

    const QImage picture = composedPicture(*viewport);
    // The composed picture is saved next to the test binary so it can be inspected.
    picture.save(QDir(QStringLiteral(SEREVIN_TEST_BINARY_DIR)).filePath(QStringLiteral("length-tool-ct-small.png")));
}

TEST_F(LengthToolTest, CalibratedAndUncalibratedLabelsAndTheirCache)
{
    const QList<QString> calibrated = series(1, 64, 0.5);
    auto* viewport = addStack(QStringLiteral("stack-length-1"), calibrated);
    ASSERT_NE(viewport, nullptr);
    // Index distance: dx 30, dy 40, giving 50 pixels. At 0.5 mm per pixel that is 25 mm.
    const AnnotationPtr length = fileLength(*viewport, {10, 10, 0}, {40, 50, 0});
    EXPECT_EQ(textOf(*viewport, length), QList<QString>{QStringLiteral("25.00 mm")});
    const QVariantMap stats = statsOf(length, *viewport);
    EXPECT_DOUBLE_EQ(stats.value(QStringLiteral("length")).toDouble(), 25.0);
    EXPECT_EQ(stats.value(QStringLiteral("unit")).toString(), QStringLiteral("mm"));

    // A zero-length line reads 0.00 and is hit at its start point.
    const AnnotationPtr dot = fileLength(*viewport, {20, 40, 0}, {20, 40, 0});
    EXPECT_EQ(textOf(*viewport, dot), QList<QString>{QStringLiteral("0.00 mm")});
    ToolEvent probe;
    probe.viewportId = viewport->id();
    // The probe is 3 px right and 4 px down from the start point, exactly 5 px away. A 5.0
    // threshold hits it and 4.9 misses.
    probe.currentPoint.canvas = *viewport->worldToCanvas(dot->data.handles.points[0]) + QPointF(3, 4);
    EXPECT_TRUE(tool->isPointNearTool(probe, dot, 5.0));
    EXPECT_FALSE(tool->isPointNearTool(probe, dot, 4.9));

    // Without pixel spacing the same index distance is 50 pixels.
    QTemporaryDir other;
    // Spacing 0.0 writes a slice without pixel spacing, as the assertion below confirms.
    ASSERT_EQ(writeCtSeries(other.path(), 1, 64, 64, 0.0), QString());
    const QString plainId = data::dicom::wadouri::buildFileImageId(other.filePath(QStringLiteral("ct0.dcm")), 1);
    auto* plain = addStack(QStringLiteral("stack-length-2"), {plainId});
    ASSERT_NE(plain, nullptr);
    ASSERT_FALSE(plain->getHasPixelSpacing());
    const AnnotationPtr pixels = fileLength(*plain, {10, 10, 0}, {40, 50, 0});
    // The same 50-pixel index distance, now labelled in pixels.
    EXPECT_EQ(textOf(*plain, pixels), QList<QString>{QStringLiteral("50.00 px")});
    EXPECT_EQ(statsOf(pixels, *plain).value(QStringLiteral("unit")).toString(), QStringLiteral("px"));
    EXPECT_DOUBLE_EQ(statsOf(pixels, *plain).value(QStringLiteral("length")).toDouble(), 50.0);
}

TEST_F(LengthToolTest, DraggingAHandleAfterwardsUpdatesTheValue)
{
    auto* viewport = addStack(QStringLiteral("stack-length-1"), series(1, 64, 0.5));
    ASSERT_NE(viewport, nullptr);
    const AnnotationPtr length = fileLength(*viewport, {10, 10, 0}, {40, 50, 0});
    ASSERT_EQ(textOf(*viewport, length), QList<QString>{QStringLiteral("25.00 mm")});
    log.entries.clear();

    const QPointF end = *viewport->worldToCanvas(length->data.handles.points[1]);
    // Index (10, 50) lies straight below the start (10, 10): 40 pixels, or 20 mm at 0.5 mm.
    const QPointF target = *viewport->worldToCanvas(*viewport->indexToWorld({10, 50, 0}));
    drag(viewport, end.toPoint(), target.toPoint());

    const QString uid = length->annotationUID;
    EXPECT_EQ(log.entries.first(), QStringLiteral("selection:") + uid);
    EXPECT_EQ(log.entries.last(), QStringLiteral("completed:%1@stack-length-1").arg(uid));
    EXPECT_EQ(sm::getAllAnnotations().size(), 1) << "editing creates nothing";
    // The handle follows the pointer (index 10, 50 give 20 mm); the label shows the new value.
    const Vec3 moved = *viewport->worldToIndex(length->data.handles.points[1]);
    // Canvas positions are rounded to whole pixels, so the handle lands within 0.35 of the target
    // index.
    EXPECT_NEAR(moved[0], 10, 0.35);
    EXPECT_NEAR(moved[1], 50, 0.35);
    // The value is recomputed from where the handle actually ended up. For an exact (10, 50) it is
    // 0.5 × 40 = 20 mm.
    const double mm = 0.5 * std::hypot(moved[0] - 10, moved[1] - 10);
    EXPECT_EQ(textOf(*viewport, length), QList<QString>{QString::number(mm, 'f', 2) + QStringLiteral(" mm")});
    EXPECT_NEAR(statsOf(length, *viewport).value(QStringLiteral("length")).toDouble(), mm, 1e-9);
    EXPECT_NEAR(mm, 20.0, 0.25);

    // A click on the line without moving completes an edit at once.
    log.entries.clear();
    const QPointF middle = (*viewport->worldToCanvas(length->data.handles.points[0])
                            + *viewport->worldToCanvas(length->data.handles.points[1]))
                           / 2;
    // A press and release at the same point selects and completes without any modified event, and
    // leaves the line unhighlighted.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, middle.toPoint());
    EXPECT_EQ(log.entries.filter(QStringLiteral("completed:")),
              QStringList{QStringLiteral("completed:%1@stack-length-1").arg(uid)});
    EXPECT_TRUE(log.entries.filter(QStringLiteral("modified:")).isEmpty());
    EXPECT_FALSE(length->highlighted);
    EXPECT_EQ(sm::getAllAnnotations().size(), 1);
}

TEST_F(LengthToolTest, OneCacheEntryPerViewReferenceInStackAndVolume)
{
    const QList<QString> ids = series(3, 64, 0.5);
    volumeId = stacktest::uniqueId(QStringLiteral("streamingImageVolume"), QStringLiteral("length"));
    // Builds a volume from the three slices; the wait allows up to 120000 ms.
    auto future = render::cache::createAndCacheVolume(volumeId, ids);
    ASSERT_TRUE(testsupport::waitForFuture(future, 120000));
    ASSERT_EQ(future.resultCount(), 1);

    // Both stacks show slice 1, the same image.
    auto* stack = addStack(QStringLiteral("stack-length-1"), ids, 1);
    auto* sameImage = addStack(QStringLiteral("stack-length-2"), ids, 1);
    ASSERT_TRUE(stack && sameImage);
    auto* engine = render::core::RenderingEngine::instance();
    ASSERT_TRUE(engine->addViewport(QStringLiteral("mpr-length-1"), RenderViewportType::Volume));
    viewportIds.append(QStringLiteral("mpr-length-1"));
    auto* volume = engine->getVolumeViewport(QStringLiteral("mpr-length-1"));
    volume->setFixedSize(320, 320);
    layout->addWidget(volume, 1, 0);
    group->addViewport(volume->id());
    volume->setOrientation(render::cache::Axial);
    volume->setVolumes({{volumeId}});
    ASSERT_TRUE(volume->imageData());
    // Slice 1 of the axial volume is the same image as the stacks, so the length measured on the
    // stack lies in this view too.
    volume->jumpToSliceIndex(1);
    ASSERT_EQ(volume->getCurrentImageId(), ids.at(1));

    const AnnotationPtr length = fileLength(*stack, {10, 10, 0}, {40, 50, 0});
    // Rendering all three viewports computes stats for each view reference.
    render::tools::triggerAnnotationRenderForViewportIds({stack->id(), sameImage->id(), volume->id()});
    EXPECT_EQ(textOf(*volume, length), QList<QString>{QStringLiteral("25.00 mm")});
    EXPECT_EQ(textOf(*sameImage, length), QList<QString>{QStringLiteral("25.00 mm")});
    const QList<QString> keys = length->data.cachedStats.keys();
    // The two stacks share the "imageId:" key; the volume view adds its own key.
    EXPECT_EQ(keys.size(), 2) << "two stacks on one image share an entry";
    EXPECT_TRUE(keys.contains(stack->getViewReferenceId()));
    EXPECT_TRUE(keys.contains(volume->getViewReferenceId()));
    EXPECT_DOUBLE_EQ(statsOf(length, *volume).value(QStringLiteral("length")).toDouble(), 25.0);
}

TEST_F(LengthToolTest, ClickMoveClickDrawsAndTheTextBoxMovesAlone)
{
    auto* viewport = addStack(QStringLiteral("stack-length-1"), series(1, 64, 0.5));
    ASSERT_NE(viewport, nullptr);
    // Canvas targets are rounded to whole pixels.
    const QPoint from = viewport->worldToCanvas(*viewport->indexToWorld({10, 10, 0}))->toPoint();
    const QPoint to = viewport->worldToCanvas(*viewport->indexToWorld({40, 50, 0}))->toPoint();

    // A click opens the drawing: added, but not completed.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, from);
    ASSERT_EQ(sm::getAllAnnotations().size(), 1);
    const AnnotationPtr length = sm::getAllAnnotations().first();
    const QString uid = length->annotationUID;
    EXPECT_TRUE(log.entries.filter(QStringLiteral("completed:")).isEmpty());
    EXPECT_TRUE(State::instance().isInteractingWithTool());

    // Moving without a button drags the end point; the next click ends the drawing there.
    QMouseEvent hover(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &hover);
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_EQ(log.entries.filter(QStringLiteral("completed:")),
              QStringList{QStringLiteral("completed:%1@stack-length-1").arg(uid)});
    EXPECT_FALSE(State::instance().isInteractingWithTool());
    const Vec3 end = *viewport->worldToIndex(length->data.handles.points[1]);
    EXPECT_NEAR(end[0], 40, 0.35);
    EXPECT_NEAR(end[1], 50, 0.35);
    ASSERT_EQ(textOf(*viewport, length).size(), 1);
    EXPECT_TRUE(textOf(*viewport, length).first().endsWith(QStringLiteral(" mm")));

    // Dragging the text box moves only the box, which then stays where it was put.
    const QList<Vec3> points = length->data.handles.points;
    const auto& corners = length->data.handles.textBox.worldBoundingBox;
    const auto topLeft = viewport->worldToCanvas(corners.topLeft);
    const auto bottomRight = viewport->worldToCanvas(corners.bottomRight);
    ASSERT_TRUE(topLeft && bottomRight);
    const QPointF anchor = viewport->annotationOverlay()->textItems().value(uid + QStringLiteral("-text-1")).anchor;
    // The box is grabbed at the canvas centre of its world bounding box.
    const QPoint grab = ((*topLeft + *bottomRight) / 2).toPoint();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, grab);
    for (int step = 1; step <= 2; ++step) {
        // Two moves of 20 px down each; the release is at 40 px.
        const QPoint at = grab + QPoint(0, 20 * step);
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, grab + QPoint(0, 40));
    EXPECT_EQ(length->data.handles.points, points);
    EXPECT_TRUE(length->data.handles.textBox.hasMoved);
    const auto placed = viewport->worldToCanvas(length->data.handles.textBox.worldPosition);
    ASSERT_TRUE(placed);
    testsupport::drainEvents();
    const QPointF moved = viewport->annotationOverlay()->textItems().value(uid + QStringLiteral("-text-1")).anchor;
    // The drawn anchor moved about 40 px down and not sideways, within 2 px of rounding.
    EXPECT_NEAR(moved.y() - anchor.y(), 40, 2.0);
    EXPECT_NEAR(moved.x() - anchor.x(), 0, 2.0);
}
