#pragma once

#include "render/core/RenderViewportType.h"
#include "render/core/RenderingRecords.h"
#include "render/core/VtkRenderWidget.h"
#include "render/events/RenderEventTarget.h"

#include <QList>
#include <QPointF>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class vtkCamera;
class vtkGenericOpenGLRenderWindow;
class vtkRenderer;

namespace render::core {

class AnnotationOverlay;
class ToolInteractorStyle;

// Abstract base of the stack, volume and 3D viewports: a VTK render window in a Qt widget
// with an id, a kind, its own event target, an annotation overlay on top, camera and zoom
// operations and a coalescing render request.
class Viewport : public VtkRenderWidget {
public:
    // Colours are red, green, blue in 0..1 (clamped); opacity travels separately.
    struct AnnotationLineActorStyle {
        double red = 1.0, green = 1.0, blue = 1.0;
        double lineWidth = 1.0;
        double opacity = 1.0;
        bool dashed = false;
    };

    struct AnnotationPolylineActorStyle {
        double red = 1.0, green = 1.0, blue = 1.0;
        double lineWidth = 1.0;
        double opacity = 1.0;
        bool closed = false;
        bool dashed = false;
    };

    struct AnnotationPointActorStyle {
        double red = 1.0, green = 1.0, blue = 1.0;
        double radius = 3.0;
        double lineWidth = 1.0;
        double opacity = 1.0;
    };

    struct AnnotationTextActorStyle {
        double red = 1.0, green = 1.0, blue = 1.0;
        double backgroundRed = 0.0, backgroundGreen = 0.0, backgroundBlue = 0.0;
        int fontPointSize = 12;
        double lineSpacing = 1.0;
        double textOpacity = 1.0;
        bool drawBackground = false;
        double backgroundOpacity = 0.5;
        bool drawBorder = false;
    };

    struct BrushCursorActorStyle {
        double red = 1.0, green = 1.0, blue = 1.0;
        double radius = 10.0;
        double lineWidth = 1.0;
        double opacity = 1.0;
    };

    // A segmentation's labels and colour table as handed to a viewport. Label (x, y, z) is
    // scalars[x + columns * (y + rows * z)]; colour k paints label value k. A volume overlay
    // reads the labels in place, without a copy, when `scalars` is `scalarStorage.get()`: it
    // then shares that list with the caller, whose later writes to it stay in place and show
    // once the caller passes the list again (updateLabelmapOverlayActorData). Labels not shared
    // this way are held as an implicitly shared copy.
    struct LabelmapOverlayImage {
        std::array<int, 3> dimensions{0, 0, 0};
        std::shared_ptr<QList<int>> scalarStorage;
        const QList<int>* scalars = nullptr;
        QList<std::array<double, 4>> colorTable;
    };

    Viewport(const QString& id, RenderViewportType type, QWidget* parent = nullptr);
    ~Viewport() override;

    virtual QString getViewReferenceId() const;
    virtual QString getFrameOfReferenceUID() const = 0;
    virtual std::optional<std::array<double, 3>> canvasToWorld(const QPointF& canvas) const = 0;
    virtual std::optional<QPointF> worldToCanvas(const std::array<double, 3>& world) const = 0;
    virtual std::optional<IImageData> getImageData() const = 0;
    virtual bool isInvertedDisplay() const;
    virtual std::optional<Camera> getCamera() const;
    virtual void setCamera(const Camera& camera);
    virtual double getZoom() const;
    virtual void setZoom(double zoom, bool rebase);
    virtual void rotateCameraViewUp(double degrees);
    virtual void resetCamera();
    virtual void clearAnnotationActors();
    virtual void beginAnnotationRenderPass();
    virtual void endAnnotationRenderPass();
    virtual void upsertLineAnnotationActor(const QString& id, const QPointF& start, const QPointF& end,
                                           const AnnotationLineActorStyle& style);
    virtual void upsertPolylineAnnotationActor(const QString& id, const QList<QPointF>& points,
                                               const AnnotationPolylineActorStyle& style);
    virtual void upsertPointAnnotationActor(const QString& id, const QPointF& center,
                                            const AnnotationPointActorStyle& style);
    virtual void upsertTextAnnotationActor(const QString& id, const QPointF& anchor,
                                           const QList<QString>& lines, const AnnotationTextActorStyle& style);
    virtual void upsertBrushCursorActor(const QString& id, const QPointF& center,
                                        const BrushCursorActorStyle& style);
    virtual void removeBrushCursorActor(const QString& id);
    // Renders the VTK window now; each kind implements it.
    virtual void refreshRenderWindow();
    // Asks for one refresh on the next turn of the event loop; callable from any thread.
    virtual void requestRenderWindow();
    virtual void upsertLabelmapOverlayActor(const QString& id, const LabelmapOverlayImage& image);
    virtual bool hasLabelmapOverlayActor(const QString& id) const;
    // `scalars` are the whole labelmap's values again; `modifiedIndices` name what changed.
    virtual void updateLabelmapOverlayActorData(const QString& id, const QList<int>& scalars,
                                                const QList<int>& modifiedIndices);
    virtual void updateLabelmapOverlayActorColorTable(const QString& id,
                                                      const QList<std::array<double, 4>>& colorTable);
    virtual void removeLabelmapOverlayActor(const QString& id);

    const QString& id() const { return id_; }
    RenderViewportType type() const { return type_; }

    render::events::RenderEventTarget& eventTarget() { return eventTarget_; }
    const render::events::RenderEventTarget& eventTarget() const { return eventTarget_; }

    bool getHasPixelSpacing() const { return hasPixelSpacing_; }
    void setHasPixelSpacing(bool hasPixelSpacing) { hasPixelSpacing_ = hasPixelSpacing; }

    std::optional<IImageCalibration> getCalibration() const;
    void setCalibration(std::optional<IImageCalibration> calibration);

    // Reference view of zoom and reset.
    void setInitialCamera(const Camera& camera) { initialCamera_ = camera; }
    const std::optional<Camera>& initialCamera() const { return initialCamera_; }
    void clearInitialCamera() { initialCamera_.reset(); }

    // Raises CameraModifiedEvent on this viewport's target, then on the engine's.
    void dispatchCameraModifiedEvent(const Camera& previousCamera, const Camera& camera) const;

    void raiseAnnotationOverlay();
    AnnotationOverlay* annotationOverlay() const { return annotationOverlay_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

    // Off this widget's thread: queues `call` onto it and returns true; on it: returns false
    // and the caller goes on.
    template <class Call>
    bool deferToOwnThread(Call&& call)
    {
        if (isOnOwnThread()) return false;
        queueOnOwnThread(std::function<void()>(std::forward<Call>(call)));
        return true;
    }
    bool isOnOwnThread() const;
    void queueOnOwnThread(std::function<void()> call);
    // Dark viewport chrome and a new render window with one renderer on the dark, opaque
    // background.
    void setUpRenderWindow(vtkSmartPointer<vtkGenericOpenGLRenderWindow>& window,
                           vtkSmartPointer<vtkRenderer>& renderer);
    // World point -> widget pixel (origin top left) through the renderer; nullopt while the
    // widget or the render window has no size.
    std::optional<QPointF> projectWorldToCanvas(vtkRenderer* renderer, const std::array<double, 3>& world) const;
    // Makes `style` (created on first use) this viewport's interaction style; needs an interactor.
    void installToolStyle(vtkSmartPointer<ToolInteractorStyle>& style);
    // Projection flag, view up, focal point, position and parallel scale (at least 1e-6).
    static void applyCameraRecord(vtkCamera* camera, const Camera& record);
    // Camera record of the volume viewports before a volume is shown: normal +z, view up -y,
    // parallel projection.
    static Camera initialVolumeCamera();

private:
    QString id_;
    RenderViewportType type_;
    bool hasPixelSpacing_ = true;
    std::optional<IImageCalibration> calibration_;
    std::optional<Camera> initialCamera_;
    render::events::RenderEventTarget eventTarget_;
    bool renderPending_ = false;
    AnnotationOverlay* annotationOverlay_ = nullptr;
};

} // namespace render::core
