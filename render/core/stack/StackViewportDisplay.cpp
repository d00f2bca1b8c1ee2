// Putting decoded images on screen: the VTK pipeline, the fast path for images of the same
// geometry, the image events and single-image pictures.
#include "render/core/stack/StackViewport.h"

#include "data/dicom/MetaData.h"
#include "render/core/RenderingEngine.h"
#include "render/core/labelmap/LabelmapOverlayActors.h"
#include "render/events/RenderEvents.h"

#include <QLabel>

#include <vtkImageData.h>
#include <vtkImageSlice.h>
#include <vtkImageSliceMapper.h>
#include <vtkMatrix3x3.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>

#include <cmath>
#include <stdexcept>

namespace render::core {

namespace {

// This tolerance is used by near() for VOI bounds, pixel spacing and direction elements.
constexpr double kEpsilon = 1e-6;

bool near(double a, double b)
{
    return std::abs(a - b) <= kEpsilon;
}

} // namespace

// An image that arrives after the stack has moved to another id is dropped. Pixel-spacing state,
// pre-scale, image invert and background are all set before the VOI range is derived and the
// pipeline touched. The calibration is reset for each new image.
void StackViewport::applyIImage(const render::cache::IImage& image)
{
    if (image.imageId != currentImageId()) return;
    if (!image.imageData) throw std::runtime_error("applyIImage: imageData 为空");

    setHasPixelSpacing(computeHasPixelSpacing(image.imageId));
    setCalibration(std::nullopt);

    imageScaling = image.preScale;
    imageInvert = image.invert;
    applyBackground();

    const VoiRange range = getInitialVoiRange(image);
    // The VOI event fires when a bound moves by more than 1e-6 or a different image is shown.
    // Redrawing the same image with the same range sends none.
    const bool voiEventDue = !currentVoi || !near(currentVoi->lower, range.lower) ||
                             !near(currentVoi->upper, range.upper) || renderedImageId != image.imageId;

    // The first image builds the pipeline and records its fitted camera as the initial one. A
    // stale pipeline, or a different geometry, is rebuilt, which refits the camera. The same
    // geometry only swaps the mapper input, keeping camera, zoom and pan.
    if (!imageData) {
        rebuildRenderPipeline(image.imageData, range);
        if (const std::optional<Camera> camera = getCamera()) setInitialCamera(*camera);
    } else if (pipelineStale) {
        rebuildRenderPipeline(image.imageData, range);
    } else if (imageSlice && vtkImageSliceMapper::SafeDownCast(imageSlice->GetMapper()) &&
               sameGeometryAsShown(image.imageData)) {
        imageData = image.imageData;
        vtkImageSliceMapper::SafeDownCast(imageSlice->GetMapper())->SetInputData(imageData);
        applyVoiRangeToActor(range);
        currentVoi = range;
        // The PreStackNewImage event is sent only on this in-place swap.
        dispatchPreStackNewImageEvent(image.imageId);
        renderer->ResetCameraClippingRange();
        refreshRenderWindow();
    } else {
        rebuildRenderPipeline(image.imageData, range);
    }

    // The stale flag is cleared after every branch.
    pipelineStale = false;
    if (!initialCamera()) {
        if (const std::optional<Camera> camera = getCamera()) setInitialCamera(*camera);
    }

    renderedImageId = image.imageId;
    showLoadingOverlay(false);
    statusLabel->hide();

    // This copy lets the rendered event name this image even if a VOI handler changes
    // renderedImageId.
    const QString shownId = renderedImageId;
    if (voiEventDue) dispatchVoiModifiedEvent(range, false);
    dispatchImageRenderedEvent(shownId);

    // A pending single-image request is answered only by its own image, with the frame just drawn.
    if (!singleRenderImageId.isEmpty() && singleRenderImageId == image.imageId) {
        finishSingleRender(captureCurrentFrame());
    }
}

// Dimensions must match exactly, while spacing and direction elements must match within 1e-6. Two
// images that both lack a direction matrix count as the same.
bool StackViewport::sameGeometryAsShown(vtkImageData* data) const
{
    if (!imageData || !data) return false;
    int shownDims[3];
    int newDims[3];
    imageData->GetDimensions(shownDims);
    data->GetDimensions(newDims);
    for (int i = 0; i < 3; ++i) {
        if (shownDims[i] != newDims[i]) return false;
    }
    const double* shownSpacing = imageData->GetSpacing();
    const double* newSpacing = data->GetSpacing();
    for (int i = 0; i < 3; ++i) {
        if (!near(shownSpacing[i], newSpacing[i])) return false;
    }
    vtkMatrix3x3* shownDirection = imageData->GetDirectionMatrix();
    vtkMatrix3x3* newDirection = data->GetDirectionMatrix();
    if (!shownDirection && !newDirection) return true;
    if (!shownDirection || !newDirection) return false;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            if (!near(shownDirection->GetElement(r, c), newDirection->GetElement(r, c))) return false;
        }
    }
    return true;
}

void StackViewport::rebuildRenderPipeline(vtkImageData* data, const VoiRange& range)
{
    if (!data) throw std::runtime_error("rebuildRenderPipeline: imageData 为空");

    imageData = data;
    // Every prop is removed and the labelmap hashes are emptied, so the new slice starts in an
    // empty renderer.
    renderer->RemoveAllViewProps();
    // Labelmap overlays go with the old pipeline; their owners add them again.
    overlayActors.clear();
    overlayImages.clear();

    auto mapper = vtkSmartPointer<vtkImageSliceMapper>::New();
    mapper->SetInputData(data);
    // The mapper shows slice 0 along orientation 2, the K axis, so a single-slice image fills the
    // view.
    mapper->SetSliceNumber(0);
    mapper->SetOrientation(2);
    imageSlice = vtkSmartPointer<vtkImageSlice>::New();
    imageSlice->SetMapper(mapper);

    applyVoiRangeToActor(range);
    currentVoi = range;

    renderer->AddViewProp(imageSlice);
    fitCameraToImage();

    // The interactor is initialised only once, but the tool style is installed again on every
    // rebuild.
    if (vtkRenderWindowInteractor* iren = interactor()) {
        if (!iren->GetInitialized()) iren->Initialize();
        installToolInteractorStyle();
    }
    refreshRenderWindow();
}

void StackViewport::clearRenderedImage()
{
    if (renderer) renderer->RemoveAllViewProps();
    // Overlays and annotation actors are cleared along with the image, and renderedImageId becomes
    // empty.
    removeLabelmapOverlays();
    clearAnnotationActors();
    imageData = nullptr;
    imageScaling.reset();
    imageSlice = nullptr;
    renderedImageId.clear();
    // Only the background is left, so it is drawn on the next update: the caller typically shows
    // a status or its overlays right after, and one draw at the cell's final layout suffices.
    update();
}

void StackViewport::removeLabelmapOverlays()
{
    labelmap::clearOverlays(renderer, overlayActors, overlayImages);
}

bool StackViewport::computeHasPixelSpacing(const QString& imageId) const
{
    const std::optional<data::dicom::ImagePlaneModuleMetadata> plane =
        data::dicom::getImagePlaneModuleMetadata(data::dicom::MetaData::instance(), imageId);
    // The result is false when metadata is missing, uses defaults, or either spacing is absent or
    // not positive.
    if (!plane || plane->usingDefaultValues) return false;
    return plane->rowPixelSpacing.value_or(0.0) > 0.0 && plane->columnPixelSpacing.value_or(0.0) > 0.0;
}

void StackViewport::renderSingleImage(const QString& imageId, PictureCallback callback)
{
    // An empty id is answered at once with a null image and leaves the stack unchanged.
    if (imageId.isEmpty()) {
        if (callback) callback(QImage());
        return;
    }
    // A request still waiting is answered with a null image before the new one replaces it.
    if (singleRenderCallback || !singleRenderImageId.isEmpty()) finishSingleRender(QImage());
    singleRenderImageId = imageId;
    singleRenderCallback = std::move(callback);
    // A one-image stack is set up; applyIImage later completes the request through
    // captureCurrentFrame.
    setStack({imageId}, 0);
}

void StackViewport::finishSingleRender(const QImage& picture)
{
    // Moved out first so that nothing the callback triggers can call it a second time.
    PictureCallback callback = std::move(singleRenderCallback);
    singleRenderCallback = nullptr;
    singleRenderImageId.clear();
    if (callback) callback(picture);
}

void StackViewport::dispatchImageRenderedEvent(const QString& imageId)
{
    // The same event goes first to the viewport's own target, then to the engine-wide one.
    const render::events::ImageRenderedEvent event{id(), imageId};
    eventTarget().dispatchEvent(event);
    RenderingEngine::instance()->eventTarget().dispatchEvent(event);
}

void StackViewport::dispatchPreStackNewImageEvent(const QString& imageId)
{
    // The event also carries currentIndex, the position of the image in the stack.
    const render::events::PreStackNewImageEvent event{id(), imageId, currentIndex};
    eventTarget().dispatchEvent(event);
    RenderingEngine::instance()->eventTarget().dispatchEvent(event);
}

} // namespace render::core
