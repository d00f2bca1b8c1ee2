#include "render/core/volume/VolumeViewport.h"

#include "render/cache/IImageVolumeCache.h"
#include "render/core/ToolInteractorStyle.h"

#include <QLabel>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkImageData.h>
#include <vtkImageResliceMapper.h>
#include <vtkImageSlice.h>
#include <vtkLookupTable.h>
#include <vtkProp.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>

namespace render::core {

namespace {

const char* const kStatusStyle = "color: #DCE3EF; background-color: rgba(9, 11, 16, 170);border: 1px solid #2E3648; "
                                 "border-radius: 6px; padding: 6px 10px;";

} // namespace

VolumeViewport::VolumeViewport(const QString& id, QWidget* parent)
    : Viewport(id, RenderViewportType::Volume, parent)
{
    camera_.viewPlaneNormal = {0.0, 0.0, 1.0};
    camera_.viewUp = {0.0, -1.0, 0.0};
    camera_.focalPoint = {0.0, 0.0, 0.0};
    camera_.position = {0.0, 0.0, 1.0};
    camera_.parallelScale = 1.0;
    camera_.parallelProjection = true;

    setStyleSheet(QStringLiteral("background-color: #05070B;"));
    setAttribute(Qt::WA_AcceptTouchEvents, false);

    renderWindow_ = vtkSmartPointer<vtkGenericOpenGLRenderWindow>::New();
    renderer_ = vtkSmartPointer<vtkRenderer>::New();
    renderer_->SetBackground(0.02, 0.03, 0.04);
    renderWindow_->AddRenderer(renderer_);
    setRenderWindow(renderWindow_);

    statusLabel_ = new QLabel(this);
    statusLabel_->setAlignment(Qt::AlignCenter);
    statusLabel_->setStyleSheet(QString::fromLatin1(kStatusStyle));
    showStatusOverlay(QStringLiteral("未加载 Volume"), true);

    playbackTimer_ = new QTimer(this);
    playbackTimer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(playbackTimer_, &QTimer::timeout, this, [this] { playbackTick(); });
}

VolumeViewport::~VolumeViewport()
{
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
    if (!statusLabel_) return;
    statusLabel_->setText(text);
    statusLabel_->setVisible(visible);
    statusLabel_->adjustSize();
    statusLabel_->move((width() - statusLabel_->width()) / 2, (height() - statusLabel_->height()) / 2);
    statusLabel_->raise();
}

QString VolumeViewport::statusText() const
{
    return statusLabel_ ? statusLabel_->text() : QString();
}

bool VolumeViewport::isStatusVisible() const
{
    return statusLabel_ && !statusLabel_->isHidden();
}

void VolumeViewport::setVolumes(const QList<render::cache::VolumeInput>& volumes)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, volumes] { setVolumes(volumes); }, Qt::QueuedConnection);
        return;
    }
    if (volumes.isEmpty() || volumes.first().volumeId.isEmpty()) return;
    const QString id = volumes.first().volumeId;
    std::optional<render::cache::IImageVolume> cached = render::cache::IImageVolumeCache::instance()->getVolume(id);
    if (!cached) return;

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
    if (!renderer_ || !renderWindow_ || !volume.imageData) {
        showStatusOverlay(QStringLiteral("Volume 数据无效"), true);
        return;
    }
    imageData_ = volume.imageData;
    volume_ = volume;
    lastDispatchedSliceIndex_ = -1;
    renderer_->RemoveAllViewProps();
    overlayActors_.clear();
    overlayImages_.clear();

    auto mapper = vtkSmartPointer<vtkImageResliceMapper>::New();
    mapper->SetInputData(imageData_);
    mapper->SliceFacesCameraOn();
    mapper->SliceAtFocalPointOn();
    mapper->JumpToNearestSliceOff();
    mapper->SetImageSampleFactor(1);
    mapper->AutoAdjustImageQualityOff();

    imageSlice_ = vtkSmartPointer<vtkImageSlice>::New();
    imageSlice_->SetMapper(mapper);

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
    showStatusOverlay(QString(), false);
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
    return imageSlice_ ? vtkImageResliceMapper::SafeDownCast(imageSlice_->GetMapper()) : nullptr;
}

void VolumeViewport::installToolInteractorStyle()
{
    vtkRenderWindowInteractor* iren = interactor();
    if (!iren) return;
    if (!toolStyle_) toolStyle_ = vtkSmartPointer<ToolInteractorStyle>::New();
    toolStyle_->setViewportId(id());
    iren->SetInteractorStyle(toolStyle_);
}

QString VolumeViewport::getFrameOfReferenceUID() const
{
    if (volumeId_.isEmpty()) return {};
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
    return QStringLiteral("volumeId:") + volumeId_
           + (volumeId_.contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?"))
           + QStringLiteral("sliceIndex=") + QString::number(getSliceIndex()) + QStringLiteral("&viewPlaneNormal=")
           + normal;
}

} // namespace render::core
