#include "render/core/volume/VolumeViewport.h"

#include "render/core/RenderingEngine.h"
#include "render/events/RenderEvents.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QThread>

#include <vtkDataArray.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkImageData.h>
#include <vtkMatrix3x3.h>
#include <vtkPointData.h>

namespace render::core {

namespace {

constexpr double kThinSlab = 0.050001;

// "DICOM_CROSSHAIRS_SLAB_TRACE", read at the first render that reaches a window.
bool slabTraceEnabled()
{
    static const bool enabled = qEnvironmentVariableIsSet("DICOM_CROSSHAIRS_SLAB_TRACE");
    return enabled;
}

std::array<double, 9> directionColumns(vtkImageData* image)
{
    std::array<double, 9> out{1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (!image) return out;
    vtkMatrix3x3* m = image->GetDirectionMatrix();
    if (!m) return out;
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 3; ++row) out[column * 3 + row] = m->GetElement(row, column);
    }
    return out;
}

} // namespace

void VolumeViewport::renderWindowTimed(const char* label)
{
    if (!slabTraceEnabled() || slabThickness_ <= kThinSlab) {
        renderWindow_->Render();
        return;
    }
    QElapsedTimer timer;
    timer.start();
    renderWindow_->Render();
    const double elapsedMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    qDebug().noquote() << QStringLiteral("CROSSHAIRS_SLAB_TRACE %1 视口=%2 厚层=%3 VTK渲染耗时ms=%4")
                              .arg(QString::fromUtf8(label), id())
                              .arg(slabThickness_, 0, 'f', 3)
                              .arg(elapsedMs, 0, 'f', 2);
}

void VolumeViewport::render()
{
    if (!renderWindow_ || !imageData_) return;
    if (QThread::currentThread() != thread()) {
        requestRenderWindow();
        return;
    }
    renderWindowTimed("渲染");
    dispatchImageRenderedEvent();
}

void VolumeViewport::refreshRenderWindow()
{
    if (QThread::currentThread() != thread()) {
        requestRenderWindow();
        return;
    }
    if (!renderWindow_) return;
    renderWindowTimed("排队渲染");
    if (imageData_) dispatchImageRenderedEvent();
}

void VolumeViewport::dispatchImageRenderedEvent() const
{
    const render::events::ImageRenderedEvent event{id(), getClosestImageId(camera_.focalPoint, camera_.viewPlaneNormal)};
    eventTarget().dispatchEvent(event);
    RenderingEngine::instance()->eventTarget().dispatchEvent(event);
}

std::optional<IImageData> VolumeViewport::getImageData() const
{
    if (!imageData_ || !volume_) return std::nullopt;
    IImageData data;
    int dims[3] = {0, 0, 0};
    imageData_->GetDimensions(dims);
    data.dimensions = {dims[0], dims[1], dims[2]};
    data.direction = directionColumns(imageData_);
    imageData_->GetSpacing(data.spacing.data());
    imageData_->GetOrigin(data.origin.data());

    const VolumeViewport* self = this;
    data.worldToIndex = [self](const IImageData::Vec3& world) { return self->worldToIndex(world); };
    data.indexToWorld = [self](const IImageData::Vec3& index) { return self->indexToWorld(index); };
    data.spacingOf = [self]() {
        IImageData::Vec3 spacing{1.0, 1.0, 1.0};
        if (self->imageData_) self->imageData_->GetSpacing(spacing.data());
        return spacing;
    };
    data.directionOf = [self]() { return directionColumns(self->imageData_); };
    data.dimensionsOf = [self]() {
        std::array<int, 3> out{0, 0, 0};
        if (self->imageData_) self->imageData_->GetDimensions(out.data());
        return out;
    };
    data.scalarValueAt = [self](int i, int j, int k) -> std::optional<double> {
        vtkImageData* image = self->imageData_;
        if (!image) return std::nullopt;
        int d[3] = {0, 0, 0};
        image->GetDimensions(d);
        if (i < 0 || j < 0 || k < 0 || i >= d[0] || j >= d[1] || k >= d[2]) return std::nullopt;
        if (!image->GetPointData() || !image->GetPointData()->GetScalars()) return std::nullopt;
        return image->GetScalarComponentAsDouble(i, j, k, 0);
    };
    data.modality = volume_->modality;
    data.frameOfReferenceUID = volume_->frameOfReferenceUID;
    data.hasPixelSpacing = true;
    data.calibration = getCalibration();
    data.scaling = volume_->preScale;
    return data;
}

} // namespace render::core
