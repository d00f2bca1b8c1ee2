#pragma once

#include "render/tools/LabelmapBaseTool.h"

#include <QElapsedTimer>
#include <QPointF>

namespace render::tools {

// Paints and erases labelmap segmentations. One class, four behaviours chosen by the
// configuration's brushStrategy: 0 fill a circle in the view plane ("Brush"), 1 erase a circle
// ("Eraser"), 2 fill a sphere ("SphereBrush"), 3 erase a sphere ("SphereEraser"). A stroke
// paints the disc or ball swept from the previous pointer position to the current one. The
// radius is the configuration's brushRadius when at least 1, else the tool group's brush size.
//
// A press builds the edit context (none: SegmentationToolActionRejectedEvent with the reason) and
// paints nothing; drags paint once the pointer is 4 canvas pixels from the press or 500 ms
// have passed; a release without any drag paint paints one dab; a release after a stroke that
// wrote voxels raises SegmentationEditCompletedEvent. Every paint that changed voxels raises
// SegmentationDataModifiedEvent with the changed slices. GUI thread only.
class BrushTool : public LabelmapBaseTool {
public:
    using WorldPoint = std::array<double, 3>;

    struct BrushStrokePoint {
        QPointF canvas;
        WorldPoint world{0.0, 0.0, 0.0};
    };

    explicit BrushTool(ToolProps props);
    ~BrushTool() override;
    static QString toolName() { return QStringLiteral("Brush"); }

    bool preMouseDownCallback(const ToolEvent& event) override;
    void mouseDragCallback(const ToolEvent& event) override;
    void mouseMoveCallback(const ToolEvent& event) override;
    void mouseUpCallback(const ToolEvent& event) override;

    // Draws the brush outline at the pointer with the brush's radius in canvas pixels.
    void updateCursor(const ToolEvent& event);
    // The first drag paint waits while the pointer is under 4 canvas pixels from the press and
    // less than 500 ms have passed.
    bool shouldDelayDragPaint(const ToolEvent& event) const;
    // One paint with the configured strategy; `strokePoints` is empty or [previous, current].
    // True when voxels were written.
    bool applyActiveStrategy(const ToolEvent& event, const QList<WorldPoint>& strokePoints);
    double brushRadius() const;
    bool applyCircleStrategy(const ToolEvent& event, const LabelmapEditData& context,
                             const QList<WorldPoint>& strokePoints, int value);
    bool applySphereStrategy(const ToolEvent& event, const LabelmapEditData& context,
                             const QList<WorldPoint>& strokePoints, int value);
    void triggerEditCompletedIfNeeded(const ToolEvent& event);

    // The stroke in progress, for inspection.
    const std::optional<LabelmapEditData>& editData() const { return editData_; }
    bool isStrokeModified() const { return strokeModified_; }
    bool isDragPaintStarted() const { return dragPaintStarted_; }

private:
    // Stack viewport over a volume labelmap: the labels of the reference volume's slice grid.
    bool applyToVolumeLabelmapFromStack(const ToolEvent& event, const LabelmapEditData& context,
                                        const QList<WorldPoint>& strokePoints, int value, bool sphere);
    void trace(const ToolEvent& event, const char* stage, const QString& segmentationId, int segmentIndex,
               int modifiedSlices, qint64 elapsedMs, bool success, const QString& reason) const;
    void endStroke();

    std::optional<LabelmapEditData> editData_;
    bool strokeModified_ = false;
    bool dragPaintStarted_ = false;
    QElapsedTimer strokeTimer_;
    std::optional<QPointF> lastPaintCanvasPoint_;
    std::optional<BrushStrokePoint> lastStrokePoint_;
};

} // namespace render::tools
