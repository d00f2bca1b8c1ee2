#pragma once

#include <QSet>
#include <QString>

namespace render::tools::stateManagement::segmentation {

// Collects the viewports whose segmentations must be drawn again and draws them in one
// queued call on the GUI thread: any number of requests before that call renders each
// flagged viewport once. GUI thread only; the public entry points re-post themselves when
// called elsewhere.
class SegmentationRenderingEngine {
public:
    static SegmentationRenderingEngine& instance();

    SegmentationRenderingEngine(const SegmentationRenderingEngine&) = delete;
    SegmentationRenderingEngine& operator=(const SegmentationRenderingEngine&) = delete;

    // Flags the viewport (an empty id: every viewport with a representation) and requests
    // the queued render.
    void renderSegmentationsForViewport(const QString& viewportId);
    // Flags every viewport that shows the segmentation and requests the queued render.
    void renderSegmentation(const QString& segmentationId);
    void requestRenderFlaggedViewports();
    void renderFlaggedViewports();
    // Renders the viewport at once and takes it out of the flagged set.
    void renderSegmentationsForViewportNow(const QString& viewportId);
    // The same without asking the viewport to render: the overlays are brought up to date
    // for a render that is about to happen.
    void renderSegmentationsForViewportBeforeRender(const QString& viewportId);
    // Draws each labelmap representation of the viewport, raises SegmentationRenderedEvent
    // per representation and, when asked and there was any, requests one render.
    void triggerRender(const QString& viewportId, bool requestRender) const;

    const QSet<QString>& flaggedViewportIds() const { return flaggedViewportIds_; }
    bool renderPending() const { return renderPending_; }

private:
    SegmentationRenderingEngine() = default;

    QSet<QString> flaggedViewportIds_;
    bool renderPending_ = false;
};

void triggerSegmentationRender(const QString& viewportId);
void triggerSegmentationRenderBySegmentationId(const QString& segmentationId);

} // namespace render::tools::stateManagement::segmentation
