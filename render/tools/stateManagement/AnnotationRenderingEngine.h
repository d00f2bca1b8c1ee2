#pragma once

#include <QList>
#include <QSet>
#include <QString>

namespace render::tools::stateManagement {

// Redraws the annotation overlays of flagged viewports. Requests made before the event loop
// turns again are merged into one queued call that runs one render pass per viewport: every
// annotation-drawing tool of the viewport's tool group that is not Disabled draws, in the
// group's order, and overlay items not drawn again disappear. GUI thread only.
class AnnotationRenderingEngine {
public:
    static AnnotationRenderingEngine& instance();

    AnnotationRenderingEngine(const AnnotationRenderingEngine&) = delete;
    AnnotationRenderingEngine& operator=(const AnnotationRenderingEngine&) = delete;

    void renderViewport(const QString& viewportId);
    void renderViewports(const QList<QString>& viewportIds);
    void requestRenderFlaggedViewports();
    // Renders every flagged viewport now (the queued call lands here).
    void renderFlaggedViewports();
    // One render pass of the viewport; nothing when the engine does not hold it.
    void triggerRender(const QString& viewportId) const;

    bool isRenderPending() const { return renderPending_; }
    const QSet<QString>& flaggedViewportIds() const { return flaggedViewportIds_; }

private:
    AnnotationRenderingEngine() = default;

    QSet<QString> flaggedViewportIds_;
    bool renderPending_ = false;
};

} // namespace render::tools::stateManagement
