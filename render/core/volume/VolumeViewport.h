#pragma once

#include "render/cache/ImageRecords.h"
#include "render/core/Viewport.h"

#include <QHash>
#include <QList>
#include <QString>

#include <vtkSmartPointer.h>

#include <array>
#include <functional>
#include <optional>

class QLabel;
class QTimer;
class vtkGenericOpenGLRenderWindow;
class vtkImageData;
class vtkImageResliceMapper;
class vtkImageSlice;
class vtkLookupTable;
class vtkRenderer;

namespace render::core {

class ToolInteractorStyle;

// 0 average of the slab, 1 maximum intensity; other values leave the mapper's slab type.
using VolumeBlendMode = int;

// Multi-planar viewport: one plane, or a thick slab, resliced through a cached volume. The
// viewport's own camera record is the single source of truth and is pushed into VTK; the
// VTK camera is never read back.
class VolumeViewport : public Viewport {
public:
    explicit VolumeViewport(const QString& id, QWidget* parent = nullptr);
    ~VolumeViewport() override;

    // Volume and pipeline.
    void setVolumeId(const QString& volumeId) { volumeId_ = volumeId; }
    QString volumeId() const { return volumeId_; }
    void setOrientation(render::cache::VolumeOrientation orientation) { orientation_ = orientation; }
    render::cache::VolumeOrientation orientation() const { return orientation_; }
    void setVolumes(const QList<render::cache::VolumeInput>& volumes);
    void rebuildSliceRenderPipeline(const render::cache::IImageVolume& volume);

    // Camera.
    std::optional<Camera> getCamera() const override;
    void setCamera(const Camera& camera) override;
    void syncMapperSliceFromCamera();
    void applyCameraToRenderer();
    void initializeCameraForVolume(const render::cache::IImageVolume& volume);
    double defaultCameraParallelScale() const;
    void refitCameraToViewportSize();
    void resetCameraParallelScale();

    // Rendering.
    void render();
    void refreshRenderWindow() override;
    void dispatchImageRenderedEvent() const;

    // Coordinates and image description.
    std::optional<std::array<double, 3>> canvasToWorld(const QPointF& canvas) const override;
    std::optional<QPointF> worldToCanvas(const std::array<double, 3>& world) const override;
    std::optional<std::array<double, 3>> worldToIndex(const std::array<double, 3>& world) const;
    std::optional<std::array<double, 3>> indexToWorld(const std::array<double, 3>& index) const;
    std::optional<IImageData> getImageData() const override;
    QString getViewReferenceId() const override;
    QString getFrameOfReferenceUID() const override;

    void installToolInteractorStyle();
    void showStatusOverlay(const QString& text, bool visible);
    // Shows the text of a status key (render/core/utilities/StatusTexts.h).
    void showStatusKey(const char* key);
    // Shows the status text again in the current interface language.
    void refreshStatusText();

    // Slices and playback.
    int getNumberOfSlices() const;
    int getSliceIndex() const;
    int getCurrentImageIdIndex() const;
    void scroll(int delta);
    void jumpToSliceIndex(int index);
    void dispatchVolumeNewImageEventIfNeeded();
    void notifySliceStateChanged() const;
    void updateSliceStateChangedCallback(std::function<void(int, int)> callback);
    void play(int fps, bool loop);
    void pause();
    void setPlaybackFps(int fps);
    bool isPlaying() const { return playing_; }
    QString getCurrentImageId() const;
    QString getClosestImageId(const std::array<double, 3>& point, const std::array<double, 3>& normal) const;
    bool hasImageId(const QString& imageId) const;

    // Window, inversion, slab and blend.
    void applyDefaultVoi(const render::cache::IImageVolume& volume);
    void setVOI(const VoiRange& range, bool suppressEvent = false);
    VolumeViewportProperties getProperties() const;
    void setProperties(const VolumeViewportProperties& properties, bool suppressEvent = false);
    void setInvert(bool invert, bool suppressEvent = false);
    bool isInverted() const { return inverted_; }
    // The MPR view shows dark and light swapped while inverted.
    bool isInvertedDisplay() const override { return inverted_; }
    void applyVoiToActor();
    void rebuildGrayscaleLookupTable(const VoiRange& range);
    void dispatchVoiModifiedEvent(const VoiRange& range, bool invertStateChanged) const;
    void setSlabThickness(double thickness);
    double getSlabThickness() const { return slabThickness_; }
    void syncMapperSlabThickness();
    void resetSlabThickness();
    void setBlendMode(VolumeBlendMode mode);
    VolumeBlendMode getBlendMode() const { return blendMode_; }
    void syncMapperBlendMode();

    // Labelmap overlays.
    void upsertLabelmapOverlayActor(const QString& segmentationId, const LabelmapOverlayImage& image) override;
    bool hasLabelmapOverlayActor(const QString& segmentationId) const override;
    void updateLabelmapOverlayActorData(const QString& segmentationId, const QList<int>& scalars,
                                        const QList<int>& modifiedIndices) override;
    void updateLabelmapOverlayActorColorTable(const QString& segmentationId,
                                              const QList<std::array<double, 4>>& colorTable) override;
    void removeLabelmapOverlayActor(const QString& segmentationId) override;
    void addLabelmapOverlayActorsToRenderer();
    void clearLabelmapOverlayActors();
    void markLabelmapOverlayActorsModified();
    // Re-reads the shared label lists of the overlays (run before every render).
    void refreshLabelmapBindings();
    // Hands the slice and overlay mappers their images so that rotated ones lie where their
    // direction matrix puts them (run before every render).
    void bindOrientedInputs();

    // Inspection of the pipeline.
    vtkRenderer* renderer() const;
    vtkImageSlice* imageSlice() const;
    vtkImageResliceMapper* sliceMapper() const;
    vtkImageData* imageData() const;
    vtkLookupTable* grayLookupTable() const;
    std::optional<VoiRange> voiRange() const { return voiRange_; }
    vtkImageSlice* labelmapOverlayActor(const QString& segmentationId) const;
    vtkImageData* labelmapOverlayImage(const QString& segmentationId) const;
    QString statusText() const;
    bool isStatusVisible() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct SliceState;
    std::optional<SliceState> sliceState() const;
    std::array<double, 3> defaultViewPlaneNormal() const;
    std::array<double, 3> defaultViewUp() const;
    void applyParallelScaleRefit(bool requireImageData);
    void renderWindowTimed(const char* label);
    void bindOrientedOverlayInputs();
    void playbackTick();
    void applyInvertState(bool invert);
    void traceLabelmap(const char* action, const QString& segmentationId, vtkImageData* image,
                       const QList<int>* values, int modifiedCount,
                       const QList<std::array<double, 4>>* colorTable) const;

    QString volumeId_;
    render::cache::VolumeOrientation orientation_ = render::cache::Axial;
    vtkSmartPointer<vtkGenericOpenGLRenderWindow> renderWindow_;
    vtkSmartPointer<vtkRenderer> renderer_;
    vtkSmartPointer<vtkImageData> imageData_;
    vtkSmartPointer<vtkImageSlice> imageSlice_;
    QHash<QString, vtkSmartPointer<vtkImageSlice>> overlayActors_;
    QHash<QString, vtkSmartPointer<vtkImageData>> overlayImages_;
    Camera camera_;
    std::optional<VoiRange> voiRange_;
    int voiLutFunction_ = 0;
    bool inverted_ = false;
    vtkSmartPointer<vtkLookupTable> grayLookupTable_;
    double slabThickness_ = 0.05;
    VolumeBlendMode blendMode_ = 0;
    int lastDispatchedSliceIndex_ = -1;
    std::optional<render::cache::IImageVolume> volume_;
    vtkSmartPointer<ToolInteractorStyle> toolStyle_;
    QLabel* statusLabel_ = nullptr;
    QTimer* playbackTimer_ = nullptr;
    bool playbackLoop_ = true;
    int playbackFps_ = 20;
    bool playing_ = false;
    std::function<void(int, int)> sliceStateChangedCallback_;
    unsigned long renderStartTag_ = 0;
};

// Slices of a volume along a view-plane normal: smallest and largest projection of the
// corner voxels, and the projection of the focal point (world units).
struct VolumeSliceRange {
    double minDistance = 0.0;
    double maxDistance = 0.0;
    double focalDistance = 0.0;
};

std::optional<VolumeSliceRange> computeSliceRange(vtkImageData* imageData, const std::array<double, 3>& normal,
                                                  const std::array<double, 3>& focalPoint);
double computeSliceSpacing(vtkImageData* imageData, const std::array<double, 3>& normal);

} // namespace render::core
