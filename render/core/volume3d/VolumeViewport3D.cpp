/*
 * Widget that shows a cached volume as a GPU ray-cast 3D image. setVolumes looks up the first
 * input's volume in the cache. rebuildRenderPipeline then replaces the renderer's props with a new
 * mapper and vtkVolume, sets a sample distance derived from the voxel spacing, fits the camera and
 * renders. render and refreshRenderWindow do not draw directly: on the GUI thread they mark the
 * scene changed and announce ImageRenderedEvent, and elsewhere they request a render. A
 * single-shot timer drives refinement one tile per event-loop turn, and a centred status label
 * reports missing or invalid volumes.
 */
#include "render/core/volume3d/VolumeViewport3D.h"

#include "render/cache/IImageVolumeCache.h"
#include "render/core/RenderingEngine.h"
#include "render/core/utilities/StatusOverlay.h"
#include "render/core/utilities/StatusTexts.h"
#include "render/events/RenderEvents.h"

#include <QCoreApplication>
#include <QResizeEvent>
#include <QThread>
#include <QTimer>

#include <vtkActor.h>
#include <vtkGPUVolumeRayCastMapper.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkImageData.h>
#include <vtkRenderer.h>
#include <vtkVolume.h>

#include <algorithm>
#include <cmath>

namespace render::core {

VolumeViewport3D::VolumeViewport3D(const QString& id, QWidget* parent)
    : Viewport(id, RenderViewportType::Volume3D, parent)
{
    camera_ = initialVolumeCamera();
    setUpRenderWindow(renderWindow_, renderer_);
    // The widget keeps its last frame between paints: a preview stays on screen while the
    // refinement draws into VTK's own framebuffer.
    setUpdateBehavior(QOpenGLWidget::PartialUpdate);
    // With interval 0 and single shot, each start runs refineNextTile once, on the next event-loop
    // turn.
    refineTimer_ = new QTimer(this);
    refineTimer_->setSingleShot(true);
    refineTimer_->setInterval(0);
    QObject::connect(refineTimer_, &QTimer::timeout, this, [this] { refineNextTile(); });

    statusLabel_ = utilities::createStatusLabel(this);
    showStatusKey(statustexts::kVolume3DNotLoaded);
}

VolumeViewport3D::~VolumeViewport3D()
{
    volume_.reset();
    surfaceActors_.clear();
    volumeActor_ = nullptr;
    volumeMapper_ = nullptr;
    imageData_ = nullptr;
}

bool VolumeViewport3D::onGuiThread() const
{
    const QCoreApplication* app = QCoreApplication::instance();
    // Without an application object, any thread counts as the GUI thread.
    return !app || QThread::currentThread() == app->thread();
}

void VolumeViewport3D::showStatusOverlay(const QString& text, bool visible)
{
    utilities::showCentredStatus(statusLabel_, text, visible);
}

void VolumeViewport3D::showStatusKey(const char* key)
{
    utilities::showCentredStatusKey(statusLabel_, QString::fromLatin1(key), true);
}

void VolumeViewport3D::refreshStatusText()
{
    utilities::refreshStatusText(statusLabel_);
}

QString VolumeViewport3D::statusText() const
{
    return utilities::statusLabelText(statusLabel_);
}

bool VolumeViewport3D::isStatusVisible() const
{
    return utilities::isStatusLabelShown(statusLabel_);
}

void VolumeViewport3D::setVolumes(const QList<render::cache::VolumeInput>& volumes)
{
    if (deferToOwnThread([this, volumes] { setVolumes(volumes); })) return;
    // Only the first volume is used; an empty list or id is ignored without changing the status.
    if (volumes.isEmpty() || volumes.first().volumeId.isEmpty()) return;
    const QString id = volumes.first().volumeId;
    std::optional<render::cache::IImageVolume> cached = render::cache::IImageVolumeCache::instance()->getVolume(id);
    // On a cache miss the previous volume and pipeline stay in place.
    if (!cached) {
        showStatusKey(statustexts::kVolumeCacheMiss);
        return;
    }
    volumeId_ = id;
    volume_ = *cached;
    rebuildRenderPipeline(*volume_);
}

void VolumeViewport3D::rebuildRenderPipeline(const render::cache::IImageVolume& volume)
{
    if (!renderer_ || !renderWindow_ || !volume.imageData) {
        showStatusKey(statustexts::kVolumeInvalid);
        return;
    }
    imageData_ = volume.imageData;
    renderer_->RemoveAllViewProps();
    surfaceActors_.clear();

    double spacing[3] = {1.0, 1.0, 1.0};
    imageData_->GetSpacing(spacing);
    // Half the mean absolute spacing: (0.7 + 0.7 + 2.5) / 6 = 0.65. The 1e-6 floor covers zero
    // spacing.
    const double sampleDistance =
        std::max((std::abs(spacing[0]) + std::abs(spacing[1]) + std::abs(spacing[2])) / 6.0, 1e-6);

    volumeMapper_ = vtkSmartPointer<vtkGPUVolumeRayCastMapper>::New();
    volumeMapper_->SetInputData(imageData_);
    // Automatic adjustment is off, so the mapper keeps only the distances set here.
    volumeMapper_->AutoAdjustSampleDistancesOff();
    volumeMapper_->SetSampleDistance(static_cast<float>(sampleDistance));
    volumeMapper_->SetBlendModeToComposite();
    fullSampleDistance_ = sampleDistance;
    firstFrameOfPipeline_ = true;

    volumeActor_ = vtkSmartPointer<vtkVolume>::New();
    volumeActor_->SetMapper(volumeMapper_);
    applyDefaultPreset();
    renderer_->AddViewProp(volumeActor_);

    resetCameraForViewDirection(viewDirection_, false);
    // The status overlay is hidden once a pipeline exists.
    showStatusOverlay(QString(), false);
    render();
}

void VolumeViewport3D::render()
{
    if (!renderWindow_ || !imageData_) return;
    if (!onGuiThread()) {
        requestRenderWindow();
        return;
    }
    markSceneChanged();
    dispatchImageRenderedEvent();
}

void VolumeViewport3D::refreshRenderWindow()
{
    if (!onGuiThread()) {
        requestRenderWindow();
        return;
    }
    if (!renderWindow_) return;
    markSceneChanged();
    if (imageData_) dispatchImageRenderedEvent();
}

void VolumeViewport3D::dispatchImageRenderedEvent() const
{
    // A 3D view shows no single source image, so the image id is empty.
    const render::events::ImageRenderedEvent event{id(), QString()};
    eventTarget().dispatchEvent(event);
    RenderingEngine::instance()->eventTarget().dispatchEvent(event);
}

void VolumeViewport3D::setMainVolumeVisible(bool visible)
{
    if (deferToOwnThread([this, visible] { setMainVolumeVisible(visible); })) return;
    if (volumeActor_) volumeActor_->SetVisibility(visible);
    render();
}

void VolumeViewport3D::resizeEvent(QResizeEvent* event)
{
    // The camera of the direction is fitted to the new size before the base handles the
    // resize, whose paint then shows it: the resize needs no render pass of its own.
    if (imageData_) resetCameraForViewDirection(viewDirection_, true);
    Viewport::resizeEvent(event);
    // A visible status label is shown again, so it fits the new size.
    if (isStatusVisible()) showStatusOverlay(statusText(), true);
    if (!imageData_) return;
    // A visible, valid widget repaints after the resize on its own, so only the event is sent;
    // otherwise render marks the scene changed.
    if (isVisible() && isValid()) {
        dispatchImageRenderedEvent();
    } else {
        render();
    }
    RenderingEngine::instance()->eventTarget().dispatchEvent(
        render::events::ViewportResizedEvent{id(), width(), height()});
}

int VolumeViewport3D::getNumberOfSlices() const
{
    // Slice-based callers see the whole volume as one slice at index 0; with no image the count is
    // 0 and the index -1.
    return imageData_ ? 1 : 0;
}

int VolumeViewport3D::getCurrentImageIdIndex() const
{
    return imageData_ ? 0 : -1;
}

QString VolumeViewport3D::getCurrentImageId() const
{
    return {};
}

QString VolumeViewport3D::getViewReferenceId() const
{
    if (volumeId_.isEmpty()) return {};
    // The reference id is the volume id behind a "volumeId:" prefix.
    return QStringLiteral("volumeId:%1").arg(volumeId_);
}

QString VolumeViewport3D::getFrameOfReferenceUID() const
{
    return volume_ ? volume_->frameOfReferenceUID : QString();
}

vtkRenderer* VolumeViewport3D::renderer() const
{
    return renderer_;
}

vtkImageData* VolumeViewport3D::imageData() const
{
    return imageData_;
}

vtkGPUVolumeRayCastMapper* VolumeViewport3D::volumeMapper() const
{
    return volumeMapper_;
}

vtkVolume* VolumeViewport3D::volumeActor() const
{
    return volumeActor_;
}

vtkActor* VolumeViewport3D::segmentationSurfaceActor(const QString& key) const
{
    // For an unknown key, value() returns an empty smart pointer, so the result is nullptr.
    return surfaceActors_.value(key).Get();
}

QStringList VolumeViewport3D::segmentationSurfaceKeys() const
{
    QStringList keys = surfaceActors_.keys();
    // Keys are sorted, so callers get a stable order.
    keys.sort();
    return keys;
}

} // namespace render::core
