#pragma once

#include "render/tools/BaseTool.h"
#include "render/tools/stateManagement/FrameOfReferenceSpecificAnnotationManager.h"
#include "render/tools/stateManagement/config/ToolStyle.h"

#include <QList>
#include <QPointF>
#include <QString>

#include <array>
#include <optional>

namespace render::core {
class Viewport;
}

namespace render::tools {

// Base of every tool that draws on a viewport's annotation overlay. Decides which
// annotations belong on which viewport (same frame of reference, same image or plane within
// half a voxel) and makes new annotation records from a mouse event and the viewport's camera
// and image.
class AnnotationDisplayTool : public BaseTool {
public:
    explicit AnnotationDisplayTool(ToolProps props);
    ~AnnotationDisplayTool() override;

    // Draws the tool's annotations of the viewport during a render pass; the base draws
    // nothing and returns false.
    virtual bool renderAnnotation(const QString& viewportId);
    // The annotations, in order, that are non-null, visible and viewable in the viewport;
    // empty when the viewport does not exist.
    virtual stateManagement::AnnotationList filterInteractableAnnotationsForViewport(
        const QString& viewportId, const stateManagement::AnnotationList& annotations) const;
    // A new, unstored record of this tool at the event's viewport with the given handle points;
    // null on a volume viewport without camera.
    virtual stateManagement::AnnotationPtr createAnnotation(
        const ToolEvent& event, const QList<std::array<double, 3>>& points) const;

    bool isAnnotationReferenceViewableForViewport(const QString& viewportId,
                                                  const stateManagement::AnnotationPtr& annotation) const;
    // May bind the annotation to a plane: it fills in viewPlaneNormal (and, on a volume
    // viewport, cameraFocalPoint) when the annotation carries none.
    bool isAnnotationReferenceViewable(const render::core::Viewport* viewport,
                                       const stateManagement::AnnotationPtr& annotation) const;
    const QString& currentToolName() const { return getToolName(); }
    // Canvas positions of all handle points; empty when there are fewer than minimumCount or
    // one cannot be projected.
    std::optional<QList<QPointF>> canvasCoordinatesForAnnotation(const render::core::Viewport* viewport,
                                                                 const stateManagement::AnnotationPtr& annotation,
                                                                 int minimumCount) const;
    stateManagement::config::AnnotationStyleState styleStateForAnnotation(
        const stateManagement::AnnotationPtr& annotation) const;
};

} // namespace render::tools
