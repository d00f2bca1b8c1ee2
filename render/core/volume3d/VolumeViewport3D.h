#pragma once

#include "render/cache/ImageRecords.h"
#include "render/core/Viewport.h"
#include "render/core/volume3d/VolumeFramePlan.h"
#include "render/polymorphicSegmentation/SurfaceData.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <vtkSmartPointer.h>

#include <array>
#include <optional>
#include <vector>

class QLabel;
class QTimer;
class vtkActor;
class vtkGenericOpenGLRenderWindow;
class vtkGPUVolumeRayCastMapper;
class vtkImageData;
class vtkRenderer;
class vtkVolume;

namespace render::core {

// Where the 3D camera looks from; any other value counts as Anterior.
enum class VolumeViewport3DViewDirection : int {
    Anterior = 0,
    Posterior = 1,
    Left = 2,
    Right = 3,
    Superior = 4,
    Inferior = 5,
};

// Renders a cached volume as a whole by GPU ray casting, coloured by a named preset and seen
// from one of six anatomical directions; can also show segment surfaces as shaded meshes.
// The viewport's camera record is pushed into VTK; the default VTK interaction moves only the
// VTK camera. A frame too costly for one turn of the event loop (a large volume on a software
// renderer) is shown as a preview at once and refined to full quality a band of rows a turn
// (VolumeFramePlan); the widget keeps showing the preview until the whole frame is done.
class VolumeViewport3D : public Viewport {
public:
    // A preset as text: number lists start with a count that is ignored.
    struct VolumeRenderingPreset {
        QString name;
        QString colorTransfer;   // count, then x r g b quadruples
        QString scalarOpacity;   // count, then x opacity pairs
        QString gradientOpacity; // count, then gradient-magnitude opacity pairs
        QString interpolation;   // "1": linear
        QString shade;           // "1": shading on
        QString ambient;
        QString diffuse;
        QString specular;
        QString specularPower;
    };

    struct ViewDirectionEntry {
        VolumeViewport3DViewDirection value = VolumeViewport3DViewDirection::Anterior;
        QString name;
        std::array<double, 3> viewPlaneNormal{0.0, -1.0, 0.0}; // towards the eye
        std::array<double, 3> viewUp{0.0, 0.0, 1.0};
    };

    explicit VolumeViewport3D(const QString& id, QWidget* parent = nullptr);
    ~VolumeViewport3D() override;

    void showStatusOverlay(const QString& text, bool visible);
    // Shows the text of a status key (render/core/utilities/StatusTexts.h).
    void showStatusKey(const char* key);
    // Shows the status text again in the current interface language.
    void refreshStatusText();
    QString volumeId() const { return volumeId_; }

    // Volume and pipeline.
    void setVolumes(const QList<render::cache::VolumeInput>& volumes);
    void rebuildRenderPipeline(const render::cache::IImageVolume& volume);

    // Rendering. On the GUI thread a frame that fits one turn is drawn at once; a costlier one
    // is drawn on the next turn, as a preview that is then refined.
    void render();
    void refreshRenderWindow() override;
    void dispatchImageRenderedEvent() const;

    // Presets.
    static QList<VolumeRenderingPreset> volumeRenderingPresets();
    static QStringList availablePresetNames();
    static void applyPresetToVolumeProperty(vtkVolume* volume, const VolumeRenderingPreset& preset);
    static std::vector<double> parsePresetNumberList(const QString& text);
    void setPreset(const QString& name);
    void applyDefaultPreset();

    // View directions and camera.
    static QList<ViewDirectionEntry> viewDirectionTable();
    static QStringList availableViewDirectionNames();
    void setViewDirection(const QString& name);
    VolumeViewport3DViewDirection viewDirection() const { return viewDirection_; }
    void resetCameraForViewDirection(VolumeViewport3DViewDirection direction, bool raiseEvent);
    void initializeCameraForVolume();
    std::optional<Camera> getCamera() const override;
    void setCamera(const Camera& camera) override;
    void applyCameraToRenderer();
    double defaultCameraParallelScale() const;

    void setMainVolumeVisible(bool visible);

    // Segment surfaces, one actor per segmentation and segment.
    static QString surfaceActorKey(const QString& segmentationId, int segmentIndex);
    void addOrUpdateSegmentationSurface(const QString& segmentationId,
                                        const render::polymorphicSegmentation::surface::SurfaceData& surface,
                                        const std::array<double, 4>& color);
    void setSegmentationSurfaceVisible(const QString& segmentationId, int segmentIndex, bool visible);
    void setSegmentationSurfacesVisible(const QString& segmentationId, bool visible);
    void clearSegmentationSurfaces(const QString& segmentationId);

    // Queries.
    int getNumberOfSlices() const;
    int getCurrentImageIdIndex() const;
    QString getCurrentImageId() const;
    QString getViewReferenceId() const override;
    QString getFrameOfReferenceUID() const override;
    std::optional<std::array<double, 3>> canvasToWorld(const QPointF& canvas) const override;
    std::optional<QPointF> worldToCanvas(const std::array<double, 3>& world) const override;
    std::optional<std::array<double, 3>> worldToIndex(const std::array<double, 3>& world) const;
    std::optional<std::array<double, 3>> indexToWorld(const std::array<double, 3>& index) const;
    std::optional<IImageData> getImageData() const override;

    // Inspection of the pipeline.
    vtkRenderer* renderer() const;
    vtkImageData* imageData() const;
    vtkGPUVolumeRayCastMapper* volumeMapper() const;
    vtkVolume* volumeActor() const;
    vtkActor* segmentationSurfaceActor(const QString& key) const;
    QStringList segmentationSurfaceKeys() const;
    QString statusText() const;
    bool isStatusVisible() const;
    // True once the widget shows the current scene at full quality: false from a change until
    // its frame, or the last band of its refinement, has been drawn.
    bool isFrameFinal() const;
    VolumeFramePlan& framePlan() { return framePlan_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void drawFrame(unsigned int framebuffer) override;

private:
    // Frames (VolumeViewport3DFrames.cpp).
    void markSceneChanged();
    bool sceneChangedSinceDrawn() const;
    unsigned long sceneStamp() const;
    bool volumeDrawn() const;
    void planFrame();
    void useFullQuality();
    void usePreview(const VolumeFramePlan::Preview& preview);
    void refineNextTile();
    void stopRefining();

    // True when the key names a surface of exactly this segmentation.
    static bool surfaceKeyBelongsTo(const QString& key, const QString& segmentationId);
    bool onGuiThread() const;

    QString volumeId_;
    vtkSmartPointer<vtkGenericOpenGLRenderWindow> renderWindow_;
    vtkSmartPointer<vtkRenderer> renderer_;
    vtkSmartPointer<vtkImageData> imageData_;
    vtkSmartPointer<vtkGPUVolumeRayCastMapper> volumeMapper_;
    vtkSmartPointer<vtkVolume> volumeActor_;
    QHash<QString, vtkSmartPointer<vtkActor>> surfaceActors_;
    Camera camera_;
    std::optional<render::cache::IImageVolume> volume_;
    VolumeViewport3DViewDirection viewDirection_ = VolumeViewport3DViewDirection::Anterior;
    QLabel* statusLabel_ = nullptr;

    // Frames: the full-quality sample distance of the pipeline, the plan, whether the scene
    // changed since the last drawn frame (and its stamp then), whether VTK's framebuffer holds
    // the scene at full quality and whether the widget shows it, and the refinement: whether
    // it runs, its next tile, and the time its tiles took after the first (which may include
    // preparing the renderer for full quality).
    double fullSampleDistance_ = 1.0;
    VolumeFramePlan framePlan_;
    QTimer* refineTimer_ = nullptr;
    bool sceneChanged_ = true;
    unsigned long drawnStamp_ = 0;
    bool firstFrameOfPipeline_ = true;
    bool frameFinal_ = false;
    bool finalShown_ = false;
    bool refining_ = false;
    VolumeFramePlan::Tile nextTile_;
    double refinedMs_ = 0.0;
    double refinedPixels_ = 0.0;
};

} // namespace render::core
