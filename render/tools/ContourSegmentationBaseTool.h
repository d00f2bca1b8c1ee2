#pragma once

#include "render/tools/ContourBaseTool.h"

namespace render::tools {

// Base of contour tools whose annotations can belong to a segment. A taking-part tool
// (isContourSegmentationTool) links each new annotation to the active segment of the
// viewport's active segmentation (and creates nothing without one that holds contour data),
// registers the link when the annotation is filed and drops it when it is cancelled, draws
// linked annotations in their segment's colour and offers them for interaction only where
// their segmentation is shown as contours.
class ContourSegmentationBaseTool : public ContourBaseTool {
public:
    explicit ContourSegmentationBaseTool(ToolProps props);

    bool renderAnnotation(const QString& viewportId) override;
    stateManagement::AnnotationList filterInteractableAnnotationsForViewport(
        const QString& viewportId, const stateManagement::AnnotationList& annotations) const override;
    stateManagement::AnnotationPtr createAnnotation(const ToolEvent& event,
                                                    const QList<std::array<double, 3>>& points) const override;
    QString addAnnotation(const stateManagement::AnnotationPtr& annotation, const QString& groupKey) override;
    void cancelAnnotation(const stateManagement::AnnotationPtr& annotation) override;
    QVariant annotationStyleProperty(const QString& property, const StyleSpecifier& specifier,
                                     stateManagement::config::AnnotationStyleState state, ToolMode mode,
                                     const stateManagement::AnnotationPtr& annotation) const override;
    virtual bool isContourSegmentationTool() const;

    // "rgba(r, g, b, a)" of a colour in 0..1: r, g, b times 256, rounded and clamped to 0..255;
    // a clamped to 0..1 with 3 significant digits.
    static QString segmentColorText(const std::array<double, 4>& color);
};

} // namespace render::tools
