#pragma once

#include "render/tools/AnnotationDisplayTool.h"

#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QVariant>

#include <optional>

namespace render::tools::utilities {
struct CalibratedLengthUnitsAndScale;
}
namespace render::tools::utilities::drawing {
struct TextBoxRect;
}

namespace render::tools {

// Base of the tools with which the user draws and edits annotations. Owns the generic
// interaction (start a new annotation at the pointer, find the handle, text box or outline
// under it, drag a handle, the text box or the whole annotation, end with the completed
// event) and draws an annotation with its handles and linked text box in the tool's style.
// A concrete tool supplies the geometry through the virtual operations below. GUI thread only.
class AnnotationTool : public AnnotationDisplayTool {
public:
    using WorldPoint = std::array<double, 3>;
    // How far right of and below its position a linked text box is drawn, in canvas pixels.
    static constexpr double kTextBoxOffset = 25.0;

    struct EditData {
        stateManagement::AnnotationPtr annotation;
        QList<QString> viewportIdsToRender; // redrawn at every step of the edit
        std::optional<int> handleIndex;     // empty for text-box drags and whole moves
        bool movingTextBox = false;
        bool newAnnotation = false;
        bool hasMoved = false;
    };

    explicit AnnotationTool(ToolProps props);
    ~AnnotationTool() override;

    void mouseDragCallback(const ToolEvent& event) override;
    void mouseMoveCallback(const ToolEvent& event) override;
    void mouseUpCallback(const ToolEvent& event) override;
    bool renderAnnotation(const QString& viewportId) override;

    // Creates, files and starts drawing an annotation at the pointer; null when the pointer
    // has no world position or the annotation could not be made or filed.
    virtual stateManagement::AnnotationPtr addNewAnnotation(const ToolEvent& event, InteractionType interactionType);
    virtual bool isPointNearTool(const ToolEvent& event, const stateManagement::AnnotationPtr& annotation,
                                 double proximity) const;
    // The nearest handle within the proximity (the earlier one on a tie); -1 for the text box.
    // Sets or clears the annotation's active handle.
    virtual std::optional<int> getHandleNearImagePoint(const ToolEvent& event,
                                                       const stateManagement::AnnotationPtr& annotation,
                                                       double proximity) const;
    // Starts a move of the whole annotation.
    virtual void toolSelectedCallback(const ToolEvent& event, const stateManagement::AnnotationPtr& annotation);
    // Starts a drag of handle `handleIndex`, or of the text box for -1.
    virtual void handleSelectedCallback(const ToolEvent& event, const stateManagement::AnnotationPtr& annotation,
                                        int handleIndex);
    virtual QString addAnnotation(const stateManagement::AnnotationPtr& annotation, const QString& groupKey);
    // Removes the annotation from the store; the edit data is left alone.
    virtual void cancelAnnotation(const stateManagement::AnnotationPtr& annotation);
    virtual QVariant annotationStyleProperty(const QString& property, const StyleSpecifier& specifier,
                                             stateManagement::config::AnnotationStyleState state, ToolMode mode,
                                             const stateManagement::AnnotationPtr& annotation) const;
    // The handle points of a new annotation; none by default.
    virtual QList<WorldPoint> initialPoints(const ToolEvent& event) const;
    // The handle that follows the pointer while drawing; -1: none.
    virtual int initialHandleIndex() const;
    virtual void renderShape(render::core::Viewport* viewport, const QString& viewportId,
                             const stateManagement::AnnotationPtr& annotation, const QList<QPointF>& canvasPoints,
                             const QVariant& color, const QVariant& lineWidth, const QVariant& lineDash,
                             const QVariant& shadow);
    virtual QList<QString> textLines(const stateManagement::AnnotationPtr& annotation,
                                     render::core::Viewport* viewport) const;
    virtual int minimumPointCount() const;
    virtual QList<QPointF> textBoxAnchorPoints(const QList<QPointF>& canvasPoints) const;
    // Canvas point of a text box the user has not moved; the box of `boxSize` is drawn
    // kTextBoxOffset right of and below it. By default beside the anchors, inside the canvas and
    // clear of the boxes drawn before it in this pass.
    virtual QPointF textBoxPosition(const QList<QPointF>& canvasPoints, const QList<QPointF>& anchors,
                                    const QSizeF& canvasSize, const QList<QString>& lines,
                                    const QString& viewportId, const QSizeF& boxSize) const;
    virtual bool renderOnlyActiveHandle() const;
    virtual bool renderHandlesOnHighlight() const;
    virtual bool renderActiveHandle() const;
    virtual QVariant handleRadiusForAnnotation(const stateManagement::AnnotationPtr& annotation,
                                               const QVariant& radius) const;
    // False: the tool neither draws nor hit-tests in volume (MPR) viewports.
    virtual bool supportsVolumeViewport() const;
    virtual bool isPointNearShape(const QList<QPointF>& canvasPoints, const QPointF& canvasPoint,
                                  double proximity) const;
    // Moves handle `handleIndex` to the event's world point.
    virtual void updateHandleDrag(const ToolEvent& event, const stateManagement::AnnotationPtr& annotation,
                                  int handleIndex);
    // False keeps the edit open at a release (tools that collect several clicks).
    virtual bool beforeEndCallback(const ToolEvent& event);
    virtual void afterEndCallback(const ToolEvent& event);

    void activateDraw();
    void deactivateDraw();
    void hideCursorForViewport(const QString& viewportId) const;
    void resetCursorForViewport(const QString& viewportId) const;
    // One drag step: moves the text box, the dragged handle or the whole annotation.
    void dragCallback(const ToolEvent& event);
    // The release: completes the edit unless a new annotation has not moved yet.
    void endCallback(const ToolEvent& event);
    bool isPointInsideTextBox(const render::core::Viewport* viewport,
                              const stateManagement::AnnotationPtr& annotation, const QPointF& canvasPoint) const;
    void updateTextBoxWorldBoundingBox(const render::core::Viewport* viewport,
                                       const stateManagement::AnnotationPtr& annotation,
                                       const utilities::drawing::TextBoxRect& box);
    // Sum of the segment lengths in the scale's unit; NaN for fewer than two points.
    double calculateLengthInIndex(const utilities::CalibratedLengthUnitsAndScale& scale,
                                  const QList<WorldPoint>& indexPoints) const;
    // Fixed-point text with exactly `decimals` decimals; "NaN" for NaN.
    QString roundNumber(double value, int decimals) const;

    std::optional<EditData>& editData() { return editData_; }
    const std::optional<EditData>& editData() const { return editData_; }
    void resetEditData() { editData_.reset(); }
    bool isDrawing() const { return drawing_; }
    void setDrawing(bool drawing) { drawing_ = drawing; }

private:
    // A viewport this tool may draw in or hit-test: exists, and is no volume viewport unless
    // the tool supports them.
    render::core::Viewport* usableViewport(const QString& viewportId) const;
    void beginEdit(const ToolEvent& event, const stateManagement::AnnotationPtr& annotation,
                   std::optional<int> handleIndex, bool movingTextBox);
    // Ends an edit whose annotation left the store: no further events, the tool is idle.
    void abandonEdit(const ToolEvent& event);
    void renderEditViewports() const;
    void drawLinkedTextBox(render::core::Viewport* viewport, const QString& viewportId,
                           const stateManagement::AnnotationPtr& annotation, const QList<QPointF>& canvasPoints,
                           const QList<QString>& lines, const StyleSpecifier& specifier,
                           stateManagement::config::AnnotationStyleState state, ToolMode mode);

    std::optional<EditData> editData_;
    bool drawing_ = false;
};

} // namespace render::tools
