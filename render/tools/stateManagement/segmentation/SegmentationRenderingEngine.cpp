/*
 * Turns segmentation render requests into labelmap drawing on viewports. Every entry point first
 * reposts itself to the GUI thread when needed. Deferred requests add viewport ids to
 * flaggedViewportIds_ and schedule renderFlaggedViewports for a later turn, which drains the whole
 * set at once. The immediate variants remove their id from the set, so the pending drain does not
 * draw it again, and draw at once. triggerRender does the drawing and dispatches a rendered event
 * for each representation.
 */
#include "render/tools/stateManagement/segmentation/SegmentationRenderingEngine.h"

#include "render/core/RenderingEngine.h"
#include "render/core/Viewport.h"
#include "render/core/utilities/GuiThread.h"
#include "render/tools/displayTools/labelmap/LabelmapDisplay.h"
#include "render/tools/stateManagement/segmentation/SegmentationEvents.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"

#include <QPointer>

#include <utility>

namespace render::tools::stateManagement::segmentation {

using render::core::utilities::repostToGuiThread;

SegmentationRenderingEngine& SegmentationRenderingEngine::instance()
{
    static SegmentationRenderingEngine engine;
    return engine;
}

void SegmentationRenderingEngine::renderSegmentationsForViewport(const QString& viewportId)
{
    // When repostToGuiThread reports that it reposted the call, this invocation stops and the
    // reposted one does the work. An empty id flags every viewport the manager returns for an
    // empty segmentation id.
    if (repostToGuiThread([viewportId] { instance().renderSegmentationsForViewport(viewportId); })) return;
    if (viewportId.isEmpty()) {
        const QList<QString> ids = SegmentationStateManager::instance().getViewportIdsWithSegmentation(QString());
        for (const QString& id : ids) flaggedViewportIds_.insert(id);
    } else {
        flaggedViewportIds_.insert(viewportId);
    }
    requestRenderFlaggedViewports();
}

void SegmentationRenderingEngine::renderSegmentation(const QString& segmentationId)
{
    if (repostToGuiThread([segmentationId] { instance().renderSegmentation(segmentationId); })) return;
    const QList<QString> ids = SegmentationStateManager::instance().getViewportIdsWithSegmentation(segmentationId);
    for (const QString& id : ids) flaggedViewportIds_.insert(id);
    requestRenderFlaggedViewports();
}

void SegmentationRenderingEngine::requestRenderFlaggedViewports()
{
    if (flaggedViewportIds_.isEmpty()) return;
    // The drain runs on a later turn, so ids flagged by several requests before it are drawn by
    // one pass.
    render::core::utilities::runOnceOnNextTurn(renderPending_, [this] { renderFlaggedViewports(); });
}

void SegmentationRenderingEngine::renderFlaggedViewports()
{
    // The set is emptied before drawing, so ids flagged while these renders run go into a fresh
    // set and are not cleared by this pass.
    const QSet<QString> ids = std::exchange(flaggedViewportIds_, {});
    for (const QString& id : ids) triggerRender(id, true);
}

void SegmentationRenderingEngine::renderSegmentationsForViewportNow(const QString& viewportId)
{
    if (repostToGuiThread([viewportId] { instance().renderSegmentationsForViewportNow(viewportId); })) return;
    if (viewportId.isEmpty()) return;
    flaggedViewportIds_.remove(viewportId);
    triggerRender(viewportId, true);
}

void SegmentationRenderingEngine::renderSegmentationsForViewportBeforeRender(const QString& viewportId)
{
    if (repostToGuiThread([viewportId] { instance().renderSegmentationsForViewportBeforeRender(viewportId); })) {
        return;
    }
    if (viewportId.isEmpty()) return;
    flaggedViewportIds_.remove(viewportId);
    // Passes false, so no window render is requested for the viewport here.
    triggerRender(viewportId, false);
}

void SegmentationRenderingEngine::triggerRender(const QString& viewportId, bool requestRender) const
{
    render::core::RenderingEngine* engine = render::core::RenderingEngine::instance();
    // A listener of the rendered event may delete the viewport.
    QPointer<render::core::Viewport> viewport = engine->getViewport(viewportId);
    if (!viewport) return;
    render::tools::displayTools::labelmap::releaseUnrepresentedOverlays();
    // The representations are copied up front, so changes that event listeners make during the
    // loop do not alter this pass.
    const QList<SegmentationRepresentation> representations =
        SegmentationStateManager::instance().getSegmentationRepresentations(viewportId);
    for (const SegmentationRepresentation& representation : representations) {
        if (!viewport) return;
        // Contour representations get no drawing here but still raise the rendered event.
        if (representation.type == SegmentationRepresentationType::Labelmap) {
            render::tools::displayTools::labelmap::render(*viewport, representation);
        }
        engine->eventTarget().dispatchEvent(
            SegmentationRenderedEvent{viewportId, representation.segmentationId, representation.type});
    }
    // The window render is requested only if the viewport survived, had at least one
    // representation and the caller asked for it.
    if (viewport && !representations.isEmpty() && requestRender) viewport->requestRenderWindow();
}

void triggerSegmentationRender(const QString& viewportId)
{
    SegmentationRenderingEngine::instance().renderSegmentationsForViewport(viewportId);
}

void triggerSegmentationRenderBySegmentationId(const QString& segmentationId)
{
    SegmentationRenderingEngine::instance().renderSegmentation(segmentationId);
}

} // namespace render::tools::stateManagement::segmentation
