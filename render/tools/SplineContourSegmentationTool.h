#pragma once

#include "render/events/RenderEventTarget.h"
#include "render/tools/SplineROITool.h"

namespace render::tools {

struct AnnotationCutMergeProcessCompletedEvent;

// The spline tool drawing contours of the active segment instead of measurements: it starts
// a spline only where the viewport's active segmentation holds contour data, links and
// registers the contour with its segment, shows no area, and while not Disabled listens for
// completed contour cut/merge processes to re-file their annotations when configured to.
class SplineContourSegmentationTool : public SplineROITool {
public:
    explicit SplineContourSegmentationTool(ToolProps props);
    ~SplineContourSegmentationTool() override;
    static QString toolName() { return QStringLiteral("SplineContourSegmentationTool"); }

    void onSetToolActive() override;
    void onSetToolEnabled() override;
    void onSetToolPassive() override;
    void onSetToolDisabled() override;
    bool isContourSegmentationTool() const override { return true; }

    // Replaces the cut/merge subscription; there is never more than one.
    void initializeListeners();
    void removeListeners();
    void annotationCutMergeCompleted(const AnnotationCutMergeProcessCompletedEvent& event) const;

private:
    render::events::RenderEventTarget::Subscription cutMergeSubscription_;
};

} // namespace render::tools
