/*
 * Builds on the dispatch fixture: both spline tools are registered and added to the group, with
 * the ROI tool active on the primary binding and the contour segmentation tool passive. The
 * segmentation state manager is reset at the start and end of each test. click wraps a left press
 * and release in a Ctrl or Alt key press and drains events, so a tool's effects are visible to the
 * next assertion. drawClosed, fileClosed and addGeneratedStack build splines and extra viewports,
 * while polyline, textOf and canvasOfPoint read back overlay items and handle positions; polyline
 * and textOf drain events first.
 */
#pragma once

// The spline tools behind the real dispatch (render::tools::init) on a shown stack viewport:
// clicks with and without Ctrl or Alt, overlay items, and splines filed directly at image
// indices.

#include "render/tools/SplineContourSegmentationTool.h"
#include "render/tools/SplineROITool.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"
#include "tests/render/tools/PointerToolTestSupport.h"
#include "tests/render/tools/dispatch/DispatchTestSupport.h"

#include <QTemporaryDir>

namespace splinetest {

using namespace dispatchtest;
using render::tools::SplineContourSegmentationTool;
using render::tools::SplineROITool;
namespace sm = render::tools::stateManagement;

class SplineFixture : public DispatchFixture {
protected:
    void SetUp() override
    {
        DispatchFixture::SetUp();
        // When the base SetUp skipped the test or failed fatally, the rest is not done, because it
        // relies on the group and viewport that setup should have made.
        if (IsSkipped() || HasFatalFailure()) return;
        sm::segmentation::SegmentationStateManager::instance().resetState();
        // The tool types must be in the registry before addTool can create them by name.
        auto& registry = render::tools::ToolRegistry::instance();
        registry.addTool<SplineROITool>();
        registry.addTool<SplineContourSegmentationTool>();
        spline = addTool<SplineROITool>(SplineROITool::toolName());
        contour = addTool<SplineContourSegmentationTool>(SplineContourSegmentationTool::toolName());
        // An ASSERT inside SetUp returns from SetUp only, so a missing tool still leaves spline or
        // contour null for the test body.
        ASSERT_NE(spline, nullptr);
        ASSERT_NE(contour, nullptr);
        // The contour tool is set passive before the ROI tool takes the primary binding, so plain
        // clicks in the tests go to the ROI tool.
        ASSERT_TRUE(group->setToolPassive(SplineContourSegmentationTool::toolName()));
        ASSERT_TRUE(group->setToolActive(SplineROITool::toolName(), {render::tools::kPrimaryBinding}));
    }

    void TearDown() override
    {
        DispatchFixture::TearDown();
        // The state is reset again after the base teardown, so no segmentation left by this test
        // carries into the next one.
        sm::segmentation::SegmentationStateManager::instance().resetState();
    }

    // The other spline tool steps back to Passive, as the tool service does for a primary tool.
    void makePrimary(const QString& name)
    {
        // Every spline tool except the named one is set passive, and the named one is then made
        // active on the primary binding.
        for (const QString& other : {SplineROITool::toolName(), SplineContourSegmentationTool::toolName()}) {
            if (other != name) {
                ASSERT_TRUE(group->setToolPassive(other));
            }
        }
        ASSERT_TRUE(group->setToolActive(name, {render::tools::kPrimaryBinding}));
    }

    void click(QPoint at, Qt::KeyboardModifiers modifiers = {})
    {
        // Ctrl wins when both Ctrl and Alt are set, so only one key is pressed around the click.
        // With neither, no key events are sent at all.
        const Qt::Key key = modifiers & Qt::ControlModifier ? Qt::Key_Control
                            : modifiers & Qt::AltModifier   ? Qt::Key_Alt
                                                            : Qt::Key_unknown;
        if (key != Qt::Key_unknown) keyPress(key);
        press(at, Qt::LeftButton, modifiers);
        release(at, Qt::LeftButton, modifiers);
        if (key != Qt::Key_unknown) keyRelease(key);
        // Draining here lets dispatch, annotation updates and overlay redraws finish before the
        // caller inspects state.
        testsupport::drainEvents();
    }

    // Clicks every point, then the first one again to close.
    AnnotationPtr drawClosed(const QList<QPoint>& points)
    {
        for (const QPoint& point : points) click(point);
        // Clicking the first point again is what closes the spline during drawing. The last
        // annotation in the state list is returned, or nullptr when the list is empty.
        click(points.first());
        const auto all = sm::getAllAnnotations();
        return all.isEmpty() ? nullptr : all.last();
    }

    // A closed spline of `tool` filed as a restored one is, its control points at image indices.
    AnnotationPtr fileClosed(render::core::StackViewport& target, SplineROITool& tool, const QList<Vec3>& indices)
    {
        // Only the viewport id is set on the event; createAnnotation is given the control points
        // directly.
        ToolEvent event;
        event.viewportId = target.id();
        QList<Vec3> world;
        // The indices are turned into world points through the target viewport, so the same
        // indices give different world points on stacks with different spacing.
        for (const Vec3& index : indices) world.append(*target.indexToWorld(index));
        AnnotationPtr annotation = tool.createAnnotation(event, world);
        if (!annotation) return nullptr;
        annotation->highlighted = false;
        // These are the same closed markers a finished drawing shows: contour.closed and the
        // splineClosed entry in cachedStats both set.
        annotation->data.contour.closed = true;
        annotation->data.cachedStats.insert(QStringLiteral("splineClosed"), true);
        // The annotation is filed under the target viewport's annotation group, which the area
        // test then reads through that stack's view reference id.
        tool.addAnnotation(annotation, render::tools::getAnnotationGroupSelectorForViewport(target.id()));
        // The drain lets stats and overlay text be computed before the caller reads them.
        testsupport::drainEvents();
        return annotation;
    }

    // A stack of generated slices in a second shown viewport of the group.
    render::core::StackViewport* addGeneratedStack(const QString& id, double spacing)
    {
        // Each stack its own file, so each has its own image id and annotation group.
        const QString path = folder.filePath(id);
        // A non-empty string from writeCtSeries means failure, and so does a failed mkpath; either
        // one gives nullptr.
        if (!QDir().mkpath(path) || writeCtSeries(path, 1, 64, 64, spacing) != QString()) return nullptr;
        auto* engine = render::core::RenderingEngine::instance();
        if (!engine->addViewport(id, render::core::RenderViewportType::Stack)) return nullptr;
        shownIds.append(id);
        auto* stack = engine->getStackViewport(id);
        // The stack is detached from its parent so it shows as its own 320 × 320 window beside the
        // main viewport.
        stack->setParent(nullptr);
        stack->resize(320, 320);
        stack->move(340, 0);
        stack->show();
        // Without an exposed window the viewport cannot render, so nullptr is returned.
        if (!QTest::qWaitForWindowExposed(stack)) return nullptr;
        const QString imageId = data::dicom::wadouri::buildFileImageId(QDir(path).filePath(QStringLiteral("ct0.dcm")), 1);
        stack->setStack({imageId}, 0);
        // The viewport joins the group only after its image is shown, so the tool's first event on
        // it finds an image.
        if (!stacktest::waitShown(*stack, imageId)) return nullptr;
        group->addViewport(id);
        return stack;
    }

    // Returns a pointer into the overlay's own item map, or nullptr when no polyline has that id.
    // It is drained before the lookup, so the result reflects the latest tool change.
    static const render::core::AnnotationOverlay::PolylineItem* polyline(render::core::Viewport& target,
                                                                         const QString& id)
    {
        testsupport::drainEvents();
        const auto& items = target.annotationOverlay()->polylineItems();
        const auto it = items.constFind(id);
        return it == items.constEnd() ? nullptr : &it.value();
    }

    // The area text is stored under the annotation uid with a -text-1 suffix. A missing item gives
    // an empty list through the default value.
    static QList<QString> textOf(render::core::Viewport& target, const AnnotationPtr& annotation)
    {
        testsupport::drainEvents();
        return target.annotationOverlay()->textItems().value(annotation->annotationUID + QStringLiteral("-text-1")).lines;
    }

    QPointF canvasOfPoint(const AnnotationPtr& annotation, int index) const
    {
        // Converts the stored world handle to canvas coordinates of the fixture's main viewport
        // through the base fixture's canvasOf.
        return canvasOf(annotation->data.handles.points.at(index));
    }

    // Holds the generated series for addGeneratedStack; each stack gets its own subfolder named by
    // its id.
    QTemporaryDir folder;
    SplineROITool* spline = nullptr;
    SplineContourSegmentationTool* contour = nullptr;
};

} // namespace splinetest
