#pragma once

#include "render/cache/ImageRecords.h"
#include "render/core/Viewport.h"

#include <QFuture>
#include <QHash>
#include <QImage>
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
class vtkImageSlice;
class vtkLookupTable;
class vtkRenderer;

namespace render::core {

class StackViewportLoadingIndicator;
class StackWheelFrameInteractorStyle;
class ToolInteractorStyle;

// The 2D viewport: shows one image at a time out of an ordered list of image ids, loading
// images that are not cached through the image request queue, and draws them with a VTK
// image slice. The implementation is split by concern: StackViewport.cpp (construction and
// the stack), StackViewportDisplay.cpp (applying images, the pipeline, single pictures),
// StackViewportCamera.cpp, StackViewportWindow.cpp and StackViewportNavigation.cpp.
class StackViewport : public Viewport {
public:
    using FrameStateChangedCallback = std::function<void(int index, int count)>;
    using PictureCallback = std::function<void(const QImage&)>;

    StackViewport(const QString& id, QWidget* parent = nullptr);
    ~StackViewport() override;

    // --- stack and display ---
    void setStack(const QList<QString>& imageIds, int index);
    // Replaces the stack but keeps showing the current image when it is still listed.
    void updateFrameManifest(const QList<QString>& imageIds);
    // Shows the current image, from the image cache or by loading it.
    void render();
    QString currentImageId() const;
    const QList<QString>& imageIds() const { return stackImageIds; }
    int currentImageIndex() const { return currentIndex; }
    int getCurrentImageIdIndex() const { return currentIndex; }
    // Id of the image last put on screen; empty after a clear.
    const QString& renderedImageIdValue() const { return renderedImageId; }

    // Puts a decoded image on screen when it is the current one. Throws std::runtime_error
    // for an image without data.
    void applyIImage(const render::cache::IImage& image);
    void startRenderFuture(QFuture<render::cache::IImage> future, const QString& imageId);
    void onImageLoadFailed(const QString& imageId, const QString& reason);
    // Queues the preload of the whole stack that setStack left for after the current image.
    void preloadPendingStack();
    // The same once the image just drawn is on screen: at once when the frame was shown as it
    // was drawn, else after the window's next composition (a window not yet exposed at start-up
    // shows its first picture without sharing the processor with the whole series).
    void preloadPendingStackOnceShown();
    void rebuildRenderPipeline(vtkImageData* data, const VoiRange& range);
    void clearRenderedImage();
    void clearStackToDefaultBackground();

    // Renders one image into a picture: the callback gets the grabbed frame once, or a null
    // image when the image cannot be shown or a newer request replaces this one.
    void renderSingleImage(const QString& imageId, PictureCallback callback);
    void finishSingleRender(const QImage& picture);

    // Renders now on the GUI thread; from another thread it queues a render instead.
    void refreshRenderWindow() override;
    void installToolInteractorStyle();
    void dispatchImageRenderedEvent(const QString& imageId);
    void dispatchPreStackNewImageEvent(const QString& imageId);

    // --- camera, coordinates and image data ---
    QString getViewReferenceId() const override;
    QString getFrameOfReferenceUID() const override;
    std::optional<std::array<double, 3>> canvasToWorld(const QPointF& canvas) const override;
    std::optional<QPointF> worldToCanvas(const std::array<double, 3>& world) const override;
    std::optional<IImageData> getImageData() const override;
    std::optional<Camera> getCamera() const override;
    void setCamera(const Camera& camera) override;
    void rotateCameraViewUp(double degrees) override;
    // Refits (keepCamera false) or keeps the camera, renders and announces the size.
    // Callable from any thread.
    void resizeToFit(bool keepCamera);
    std::optional<std::array<double, 3>> worldToIndex(const std::array<double, 3>& world) const;
    std::optional<std::array<double, 3>> indexToWorld(const std::array<double, 3>& index) const;
    // The framebuffer when an image is shown, else a null image.
    QImage captureCurrentFrame();

    // --- window, invert and display properties ---
    VoiRange getDefaultVoiRange(const render::cache::IImage& image) const;
    VoiRange getInitialVoiRange(const render::cache::IImage& image) const;
    void setVOI(const VoiRange& range, bool suppressEvents = false);
    void setInvert(bool invert, bool suppressEvents = false);
    StackViewportProperties getProperties() const;
    void setProperties(const StackViewportProperties& properties, bool suppressEvents = false);
    void resetProperties(bool suppressEvents = false);
    void applyVoiRangeToActor(const VoiRange& range);
    void applyInvertToActor();
    void rebuildGrayscaleLookupTable(const VoiRange& range);
    void dispatchVoiModifiedEvent(const VoiRange& range, bool invertStateChanged) const;
    bool effectiveInvert() const { return userInvert || imageInvert; }
    bool isInvertedDisplay() const override;

    // --- navigation, cine playback and status overlays ---
    void scroll(int delta, bool loop);
    void setCurrentImageIndex(int index);
    void updateFrameStateChangedCallback(FrameStateChangedCallback callback);
    void notifyFrameStateChanged() const;
    void play(int fps, bool loop);
    void setPlaybackFps(int fps);
    void pause();
    bool isPlaying() const { return playing; }
    int playbackIntervalMs() const;
    void installWheelFrameInteractorStyle();
    void handleWheelFrameStep(int step) { scroll(step, false); }
    void showStatusOverlay(const QString& text, bool visible);
    // Shows the text of a status key (render/core/utilities/StatusTexts.h).
    void showStatusKey(const char* key);
    // Shows the status text again in the current interface language.
    void refreshStatusText();
    void showLoadingOverlay(bool visible);
    void repositionStatusOverlays();

    // Read access for the viewing area and tests.
    QString statusText() const;
    bool isStatusOverlayShown() const;
    bool isLoadingOverlayShown() const;
    QLabel* statusOverlay() const { return statusLabel; }
    QWidget* loadingOverlay() const;
    vtkRenderer* vtkRendererObject() const;
    vtkImageData* displayedImageData() const;
    vtkImageSlice* imageSliceProp() const;
    vtkLookupTable* grayscaleLookupTable() const;
    std::array<double, 3> backgroundColor() const;

    // --- labelmap overlays (render/core/labelmap/StackViewportLabelmap.cpp) ---
    void upsertLabelmapOverlayActor(const QString& segmentationId, const LabelmapOverlayImage& image) override;
    bool hasLabelmapOverlayActor(const QString& segmentationId) const override;
    void updateLabelmapOverlayActorData(const QString& segmentationId, const QList<int>& scalars,
                                        const QList<int>& modifiedIndices) override;
    void updateLabelmapOverlayActorColorTable(const QString& segmentationId,
                                              const QList<std::array<double, 4>>& colorTable) override;
    void removeLabelmapOverlayActor(const QString& segmentationId) override;
    void addLabelmapOverlayActorsToRenderer();
    void clearLabelmapOverlayActors();
    vtkImageSlice* labelmapOverlayActor(const QString& segmentationId) const;
    vtkImageData* labelmapOverlayImage(const QString& segmentationId) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyBackground();
    void playbackStep();
    // Display path of applyIImage: the same geometry reuses mapper, slice and camera.
    bool sameGeometryAsShown(vtkImageData* data) const;
    void fitCameraToImage();
    // Keeps the view's scale relative to the fit of the image when the viewport changes size.
    void keepFitAcrossResize();
    bool hasImageOnScreen() const;
    bool computeHasPixelSpacing(const QString& imageId) const;
    void removeLabelmapOverlays();

    QList<QString> stackImageIds;
    int currentIndex = -1;
    QString renderedImageId;
    QLabel* statusLabel = nullptr;
    StackViewportLoadingIndicator* loadingIndicator = nullptr;
    vtkSmartPointer<vtkGenericOpenGLRenderWindow> renderWindowObject;
    vtkSmartPointer<vtkRenderer> renderer;
    vtkSmartPointer<vtkImageData> imageData;
    std::optional<render::cache::PreScale> imageScaling;
    std::optional<VoiRange> currentVoi;
    bool pipelineStale = false;
    bool preloadPending = false;
    QMetaObject::Connection preloadOnceShownConnection;
    bool voiFromProperties = false;
    int voiLutFunction = kVoiLutLinear;
    bool userInvert = false;
    bool imageInvert = false;
    vtkSmartPointer<vtkLookupTable> grayLookupTable;
    vtkSmartPointer<vtkImageSlice> imageSlice;
    QHash<QString, vtkSmartPointer<vtkImageSlice>> overlayActors;
    QHash<QString, vtkSmartPointer<vtkImageData>> overlayImages;
    vtkSmartPointer<StackWheelFrameInteractorStyle> wheelFrameStyle;
    vtkSmartPointer<ToolInteractorStyle> toolStyle;
    QFuture<void> renderFuture;
    QTimer* playbackTimer = nullptr;
    bool playbackLoop = true;
    int playbackFps = 20;
    bool playing = false;
    QString singleRenderImageId;
    PictureCallback singleRenderCallback;
    FrameStateChangedCallback frameStateChangedCallback;
};

} // namespace render::core
