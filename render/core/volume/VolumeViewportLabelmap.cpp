#include "render/core/volume/VolumeViewport.h"

#include "render/core/labelmap/LabelmapColorTable.h"
#include "render/core/labelmap/LabelmapScalarBinding.h"
#include "render/core/labelmap/LabelmapTrace.h"

#include <QDebug>
#include <QMetaObject>
#include <QThread>

#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkImageData.h>
#include <vtkLookupTable.h>
#include <vtkImageResliceMapper.h>
#include <vtkImageSlice.h>
#include <vtkProp.h>
#include <vtkRenderer.h>

#include <memory>

namespace render::core {

namespace {

qint64 voxelCount(const std::array<int, 3>& d)
{
    return static_cast<qint64>(d[0]) * d[1] * d[2];
}

std::array<int, 3> dimensionsOf(vtkImageData* image)
{
    std::array<int, 3> d{0, 0, 0};
    if (image) image->GetDimensions(d.data());
    return d;
}

vtkImageResliceMapper* resliceMapperOf(vtkProp* prop)
{
    auto* slice = vtkImageSlice::SafeDownCast(prop);
    return slice ? vtkImageResliceMapper::SafeDownCast(slice->GetMapper()) : nullptr;
}

bool onOtherThread(const QObject* object)
{
    return QThread::currentThread() != object->thread();
}

} // namespace

void VolumeViewport::upsertLabelmapOverlayActor(const QString& segmentationId, const LabelmapOverlayImage& image)
{
    if (onOtherThread(this)) {
        // Carry the labels themselves (a shared copy), never a pointer into the caller's list.
        LabelmapOverlayImage copy;
        copy.dimensions = image.dimensions;
        copy.colorTable = image.colorTable;
        if (image.scalars) {
            copy.scalarStorage = std::make_shared<QList<int>>(*image.scalars);
            copy.scalars = copy.scalarStorage.get();
        }
        QMetaObject::invokeMethod(
            this, [this, segmentationId, copy] { upsertLabelmapOverlayActor(segmentationId, copy); },
            Qt::QueuedConnection);
        return;
    }
    const std::array<int, 3> dims = image.dimensions;
    if (segmentationId.isEmpty() || !renderer_ || !imageData_) return;
    if (dims[0] <= 0 || dims[1] <= 0 || dims[2] <= 0) return;
    if (!image.scalars || image.scalars->size() != voxelCount(dims)) return;

    vtkSmartPointer<vtkImageData> overlay = overlayImages_.value(segmentationId);
    if (!overlay || dimensionsOf(overlay) != dims) {
        overlay = vtkSmartPointer<vtkImageData>::New();
        overlay->SetExtent(0, dims[0] - 1, 0, dims[1] - 1, 0, dims[2] - 1);
        overlayImages_.insert(segmentationId, overlay);
    }
    overlay->SetSpacing(imageData_->GetSpacing());
    overlay->SetOrigin(imageData_->GetOrigin());
    if (imageData_->GetDirectionMatrix()) overlay->SetDirectionMatrix(imageData_->GetDirectionMatrix());
    labelmap::bindLabelmapScalars(overlay, *image.scalars);

    vtkSmartPointer<vtkImageSlice> actor;
    if (vtkSmartPointer<vtkProp> stored = overlayActors_.value(segmentationId)) {
        actor = vtkImageSlice::SafeDownCast(stored);
        if (!actor) {
            renderer_->RemoveViewProp(stored);
            overlayActors_.remove(segmentationId);
        }
    }
    if (actor) {
        if (vtkImageResliceMapper* mapper = resliceMapperOf(actor)) {
            mapper->SetInputData(overlay);
            mapper->SliceFacesCameraOn();
            mapper->SliceAtFocalPointOn();
            mapper->SetSlabThickness(0.0);
            mapper->Modified();
        }
    } else {
        auto mapper = vtkSmartPointer<vtkImageResliceMapper>::New();
        mapper->SetInputData(overlay);
        mapper->SliceFacesCameraOn();
        mapper->SliceAtFocalPointOn();
        mapper->JumpToNearestSliceOff();
        mapper->SetSlabThickness(0.0);
        mapper->SetImageSampleFactor(1);
        mapper->AutoAdjustImageQualityOff();
        mapper->ResampleToScreenPixelsOff();
        actor = vtkSmartPointer<vtkImageSlice>::New();
        actor->SetMapper(mapper);
        actor->ForceTranslucentOn();
        actor->PickableOff();
        overlayActors_.insert(segmentationId, actor);
        renderer_->AddViewProp(actor);
    }
    labelmap::applyLabelmapImageProperty(actor, image.colorTable);
    actor->Modified();
    renderer_->Modified();
    traceLabelmap("已更新", segmentationId, overlay, image.scalars, 0, &image.colorTable);
}

bool VolumeViewport::hasLabelmapOverlayActor(const QString& segmentationId) const
{
    return !segmentationId.isEmpty() && overlayActors_.contains(segmentationId);
}

void VolumeViewport::updateLabelmapOverlayActorData(const QString& segmentationId, const QList<int>& scalars,
                                                    const QList<int>& modifiedIndices)
{
    if (onOtherThread(this)) {
        QMetaObject::invokeMethod(
            this,
            [this, segmentationId, scalars, modifiedIndices] {
                updateLabelmapOverlayActorData(segmentationId, scalars, modifiedIndices);
            },
            Qt::QueuedConnection);
        return;
    }
    if (segmentationId.isEmpty() || scalars.isEmpty()) return;
    vtkImageData* overlay = overlayImages_.value(segmentationId);
    if (!overlay) return;
    const qint64 count = voxelCount(dimensionsOf(overlay));
    if (count <= 0 || scalars.size() != count) return;
    labelmap::bindLabelmapScalars(overlay, scalars);
    if (vtkProp* actor = overlayActors_.value(segmentationId)) {
        actor->Modified();
        if (vtkImageResliceMapper* mapper = resliceMapperOf(actor)) mapper->Modified();
    }
    if (renderer_) renderer_->Modified();
    traceLabelmap("数据刷新", segmentationId, overlay, &scalars, static_cast<int>(modifiedIndices.size()), nullptr);
}

void VolumeViewport::updateLabelmapOverlayActorColorTable(const QString& segmentationId,
                                                          const QList<std::array<double, 4>>& colorTable)
{
    if (onOtherThread(this)) {
        QMetaObject::invokeMethod(
            this, [this, segmentationId, colorTable] { updateLabelmapOverlayActorColorTable(segmentationId, colorTable); },
            Qt::QueuedConnection);
        return;
    }
    if (segmentationId.isEmpty()) return;
    auto* actor = vtkImageSlice::SafeDownCast(overlayActors_.value(segmentationId));
    if (!actor) return;
    labelmap::applyLabelmapImageProperty(actor, colorTable);
    if (vtkImageResliceMapper* mapper = resliceMapperOf(actor)) mapper->Modified();
    actor->Modified();
    if (renderer_) renderer_->Modified();
    traceLabelmap("颜色刷新", segmentationId, nullptr, nullptr, 0, &colorTable);
}

void VolumeViewport::removeLabelmapOverlayActor(const QString& segmentationId)
{
    if (onOtherThread(this)) {
        QMetaObject::invokeMethod(
            this, [this, segmentationId] { removeLabelmapOverlayActor(segmentationId); }, Qt::QueuedConnection);
        return;
    }
    if (!renderer_ || segmentationId.isEmpty()) return;
    if (vtkSmartPointer<vtkProp> actor = overlayActors_.take(segmentationId)) renderer_->RemoveViewProp(actor);
    overlayImages_.remove(segmentationId);
}

void VolumeViewport::addLabelmapOverlayActorsToRenderer()
{
    if (!renderer_) return;
    for (const vtkSmartPointer<vtkProp>& actor : std::as_const(overlayActors_)) {
        if (actor) renderer_->AddViewProp(actor);
    }
}

void VolumeViewport::clearLabelmapOverlayActors()
{
    if (renderer_) {
        for (const vtkSmartPointer<vtkProp>& actor : std::as_const(overlayActors_)) {
            if (actor) renderer_->RemoveViewProp(actor);
        }
    }
    overlayActors_.clear();
    overlayImages_.clear();
}

void VolumeViewport::markLabelmapOverlayActorsModified()
{
    for (const vtkSmartPointer<vtkProp>& prop : std::as_const(overlayActors_)) {
        auto* actor = vtkImageSlice::SafeDownCast(prop);
        if (!actor) continue;
        actor->Modified();
        if (vtkImageResliceMapper* mapper = resliceMapperOf(actor)) mapper->Modified();
    }
}

vtkImageSlice* VolumeViewport::labelmapOverlayActor(const QString& segmentationId) const
{
    return vtkImageSlice::SafeDownCast(overlayActors_.value(segmentationId));
}

vtkImageData* VolumeViewport::labelmapOverlayImage(const QString& segmentationId) const
{
    return overlayImages_.value(segmentationId);
}

void VolumeViewport::traceLabelmap(const char* action, const QString& segmentationId, vtkImageData* image,
                                   const QList<int>* values, int modifiedCount,
                                   const QList<std::array<double, 4>>* colorTable) const
{
    if (!labelmap::labelmapTraceEnabled()) return;
    QString line = QStringLiteral("Volume Labelmap overlay %1: viewportId=%2 segmentationId=%3")
                       .arg(QString::fromUtf8(action), id(), segmentationId);
    const bool isUpsert = colorTable && values;
    if (values) {
        const std::array<int, 3> dims = dimensionsOf(image);
        const int sliceIndex = getSliceIndex();
        const int planeCount = labelmap::countPlaneNonZero(*values, dims, orientation_, sliceIndex);
        if (isUpsert) {
            line += QStringLiteral(" dimensions=%1,%2,%3").arg(dims[0]).arg(dims[1]).arg(dims[2]);
        } else {
            line += QStringLiteral(" modifiedSlices=%1").arg(modifiedCount);
        }
        line += QStringLiteral(" nonZeroVoxels=%1 currentPlaneNonZero=%2")
                    .arg(labelmap::countNonZero(*values))
                    .arg(planeCount);
        if (!isUpsert) line += QStringLiteral(" sliceIndex=%1").arg(sliceIndex);
    }
    if (colorTable) line += QStringLiteral(" firstVisibleAlpha=%1").arg(labelmap::firstVisibleAlpha(*colorTable));
    qInfo().noquote() << line;
}

} // namespace render::core
