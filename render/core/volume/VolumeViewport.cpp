/*
 * Shows one slice through a cached volume with a vtkImageResliceMapper whose slice follows the
 * camera. setVolumes fetches the first input's volume from the cache, stops playback and hands the
 * volume to rebuildSliceRenderPipeline, which rebuilds every view prop and reapplies camera, blend
 * mode, slab, VOI and overlays in a fixed order. An observer on the renderer's StartEvent rebinds
 * labelmap and oriented image inputs before each render. Status messages go through the shared
 * status-label helpers by key, so they can be shown again in another language.
 */
#include "render/core/volume/VolumeViewport.h"

#include "render/cache/IImageVolumeCache.h"
#include "render/core/ToolInteractorStyle.h"
#include "render/core/utilities/OrientedImageInput.h"
#include "render/core/utilities/StatusOverlay.h"
#include "render/core/utilities/StatusTexts.h"

#include <QTimer>

#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkImageData.h>
#include <vtkImageResliceMapper.h>
#include <vtkImageSlice.h>
#include <vtkLookupTable.h>
#include <vtkRenderer.h>

namespace render::core {

VolumeViewport::VolumeViewport(const QString& id, QWidget* parent)
    : Viewport(id, RenderViewportType::Volume, parent)
{
    // The camera is set before the render window is set up, so the window starts from the volume
    // camera.
    camera_ = initialVolumeCamera();
    setUpRenderWindow(renderWindow_, renderer_);
    // Overlays read their owners' label lists; check where those live before each render, then
    // hand the mappers the images as they can draw them.
    auto onRenderStart = vtkSmartPointer<vtkCallbackCommand>::New();
    // The observer keeps a raw `this`; the destructor removes it first, so it cannot fire on a
    // destroyed viewport.
    onRenderStart->SetClientData(this);
    onRenderStart->SetCallback([](vtkObject*, unsigned long, void* self, void*) {
        auto* viewport = static_cast<VolumeViewport*>(self);
        viewport->refreshLabelmapBindings();
        viewport->bindOrientedInputs();
    });
    renderStartTag_ = renderer_->AddObserver(vtkCommand::StartEvent, onRenderStart);

    statusLabel_ = utilities::createStatusLabel(this);
    // Shown by key, so refreshStatusText can show it again in another language.
    showStatusKey(statustexts::kVolumeNotLoaded);

    playbackTimer_ = new QTimer(this);
    playbackTimer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(playbackTimer_, &QTimer::timeout, this, [this] { playbackTick(); });
}

VolumeViewport::~VolumeViewport()
{
    // The observer goes first and the timer stops next, so neither a render nor a tick reaches the
    // members cleared below.
    if (renderer_ && renderStartTag_) renderer_->RemoveObserver(renderStartTag_);
    if (playbackTimer_) playbackTimer_->stop();
    sliceStateChangedCallback_ = nullptr;
    toolStyle_ = nullptr;
    volume_.reset();
    grayLookupTable_ = nullptr;
    overlayImages_.clear();
    overlayActors_.clear();
    imageSlice_ = nullptr;
    imageData_ = nullptr;
}

void VolumeViewport::showStatusOverlay(const QString& text, bool visible)
{
    utilities::showCentredStatus(statusLabel_, text, visible);
}

void VolumeViewport::showStatusKey(const char* key)
{
    utilities::showCentredStatusKey(statusLabel_, QString::fromLatin1(key), true);
}

void VolumeViewport::refreshStatusText()
{
    utilities::refreshStatusText(statusLabel_);
}

QString VolumeViewport::statusText() const
{
    return utilities::statusLabelText(statusLabel_);
}

bool VolumeViewport::isStatusVisible() const
{
    return utilities::isStatusLabelShown(statusLabel_);
}

void VolumeViewport::setVolumes(const QList<render::cache::VolumeInput>& volumes)
{
    // When deferToOwnThread takes the call, setVolumes runs again later with its own copy of the
    // list, and this call ends here.
    if (deferToOwnThread([this, volumes] { setVolumes(volumes); })) return;
    // Only the first input is used. An empty list, an empty id or a cache miss leaves the current
    // volume and status as they were.
    if (volumes.isEmpty() || volumes.first().volumeId.isEmpty()) return;
    const QString id = volumes.first().volumeId;
    std::optional<render::cache::IImageVolume> cached = render::cache::IImageVolumeCache::instance()->getVolume(id);
    if (!cached) return;

    // Playback stops and listeners hear of it before the volume is swapped, so no tick runs
    // against the old volume.
    if (playbackTimer_) playbackTimer_->stop();
    playing_ = false;
    notifySliceStateChanged();
    volumeId_ = id;
    volume_ = *cached;
    inverted_ = false;
    rebuildSliceRenderPipeline(*cached);
}

void VolumeViewport::rebuildSliceRenderPipeline(const render::cache::IImageVolume& volume)
{
    // On invalid input, the previous props and image stay while the status reports the volume as
    // invalid.
    if (!renderer_ || !renderWindow_ || !volume.imageData) {
        showStatusKey(statustexts::kVolumeInvalid);
        return;
    }
    imageData_ = volume.imageData;
    volume_ = volume;
    // Reset to −1 so the new-image dispatch further down is not skipped as a repeat of the old
    // volume's slice.
    lastDispatchedSliceIndex_ = -1;
    // Removes every prop, overlays included; they are added back by
    // addLabelmapOverlayActorsToRenderer.
    renderer_->RemoveAllViewProps();
    overlayActors_.clear();
    overlayImages_.clear();

    auto mapper = vtkSmartPointer<vtkImageResliceMapper>::New();
    // The slice plane follows the camera's orientation and focal point without snapping to stored
    // slices, so oblique planes are resampled. Full sampling with auto-adjust off keeps image
    // quality constant while interacting.
    mapper->SliceFacesCameraOn();
    mapper->SliceAtFocalPointOn();
    mapper->JumpToNearestSliceOff();
    mapper->SetImageSampleFactor(1);
    mapper->AutoAdjustImageQualityOff();

    imageSlice_ = vtkSmartPointer<vtkImageSlice>::New();
    imageSlice_->SetMapper(mapper);
    utilities::bindOrientedImage(mapper, imageSlice_, imageData_);

    // The camera is set up before blend, slab and VOI are applied; the mapper slice is synced only
    // after the camera reaches the renderer, then the new image is dispatched.
    initializeCameraForVolume(volume);
    syncMapperBlendMode();
    syncMapperSlabThickness();
    applyDefaultVoi(volume);
    renderer_->AddViewProp(imageSlice_);
    addLabelmapOverlayActorsToRenderer();
    applyCameraToRenderer();
    syncMapperSliceFromCamera();
    dispatchVolumeNewImageEventIfNeeded();
    installToolInteractorStyle();
    // Hidden only once the pipeline is complete, with an empty text.
    showStatusOverlay(QString(), false);
}

void VolumeViewport::bindOrientedInputs()
{
    // Runs from the StartEvent observer before each render, and after a rebuild the first time.
    if (imageSlice_ && imageData_) utilities::bindOrientedImage(sliceMapper(), imageSlice_, imageData_);
    bindOrientedOverlayInputs();
}

vtkRenderer* VolumeViewport::renderer() const
{
    return renderer_;
}

vtkImageSlice* VolumeViewport::imageSlice() const
{
    return imageSlice_;
}

vtkImageData* VolumeViewport::imageData() const
{
    return imageData_;
}

vtkLookupTable* VolumeViewport::grayLookupTable() const
{
    return grayLookupTable_;
}

vtkImageResliceMapper* VolumeViewport::sliceMapper() const
{
    // Null when there is no slice, or when its mapper is not a vtkImageResliceMapper.
    return imageSlice_ ? vtkImageResliceMapper::SafeDownCast(imageSlice_->GetMapper()) : nullptr;
}

void VolumeViewport::installToolInteractorStyle()
{
    installToolStyle(toolStyle_);
}

QString VolumeViewport::getFrameOfReferenceUID() const
{
    if (volumeId_.isEmpty()) return {};
    // Read from the cache on each call, so it is empty once the volume is no longer cached.
    const std::optional<render::cache::IImageVolume> cached =
        render::cache::IImageVolumeCache::instance()->getVolume(volumeId_);
    return cached ? cached->frameOfReferenceUID : QString();
}

QString VolumeViewport::getViewReferenceId() const
{
    if (volumeId_.isEmpty()) return {};
    const std::array<double, 3>& n = camera_.viewPlaneNormal;
    const QString normal = QStringLiteral("%1,%2,%3")
                               .arg(n[0], 0, 'f', 3)
                               .arg(n[1], 0, 'f', 3)
                               .arg(n[2], 0, 'f', 3);
    // A volume id "v1" at slice 12 with normal (0, 0, 1) gives
    // "volumeId:v1?sliceIndex=12&viewPlaneNormal=0.000,0.000,1.000". An id that already contains
    // '?' is joined with '&' instead.
    return QStringLiteral("volumeId:") + volumeId_
           + (volumeId_.contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?"))
           + QStringLiteral("sliceIndex=") + QString::number(getSliceIndex()) + QStringLiteral("&viewPlaneNormal=")
           + normal;
}

} // namespace render::core
