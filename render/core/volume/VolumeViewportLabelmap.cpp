/*
 * Draws labelmap overlays over the volume slice. Each segmentation id maps to one image in
 * overlayImages_ and one slice actor in overlayActors_, and the two hashes are kept in step by
 * key. An upsert builds or reuses both, places the overlay on the volume's grid, binds the label
 * list as scalars and makes the overlay's mapper follow the camera like the main slice. Later data
 * and colour updates rebind or restyle the existing pair, while refreshLabelmapBindings and
 * bindOrientedOverlayInputs re-sync every pair before renders. Calls from other threads are moved
 * onto the viewport's own thread first.
 */
#include "render/core/volume/VolumeViewport.h"

#include "render/core/labelmap/LabelmapColorTable.h"
#include "render/core/labelmap/LabelmapOverlayActors.h"
#include "render/core/labelmap/LabelmapScalarBinding.h"
#include "render/core/labelmap/LabelmapTrace.h"
#include "render/core/utilities/OrientedImageInput.h"

#include <QDebug>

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
    // The product is taken in qint64 because, for example, 1024*1024*2048 exceeds the int range.
    return static_cast<qint64>(d[0]) * d[1] * d[2];
}

std::array<int, 3> dimensionsOf(vtkImageData* image)
{
    std::array<int, 3> d{0, 0, 0};
    // A null image yields zero dimensions and so a voxel count of 0, which the update path
    // rejects.
    if (image) image->GetDimensions(d.data());
    return d;
}

vtkImageResliceMapper* resliceMapperOf(vtkProp* prop)
{
    auto* slice = vtkImageSlice::SafeDownCast(prop);
    // Yields null when the prop is not an image slice or its mapper is not a reslice mapper.
    return slice ? vtkImageResliceMapper::SafeDownCast(slice->GetMapper()) : nullptr;
}

// The list an overlay binds: the caller's shared list itself when `values` is that list
// object, so the caller's later writes stay in place. Any other list (also a copy that still
// shares the buffer) is held as an implicitly shared copy, so whatever the caller does with its own
// list afterwards never leaves the overlay reading freed memory.
labelmap::LabelmapStorage storageFor(const QList<int>& values, const labelmap::LabelmapStorage& shared)
{
    // Identity is decided by object address, not by equal contents.
    if (shared && shared.get() == &values) return shared;
    return std::make_shared<const QList<int>>(values);
}

} // namespace

void VolumeViewport::upsertLabelmapOverlayActor(const QString& segmentationId, const LabelmapOverlayImage& image)
{
    if (!isOnOwnThread()) {
        // Carry the labels themselves (an implicitly shared copy), never the caller's list: the
        // caller's thread may go on writing or freeing it while the GUI thread draws.
        LabelmapOverlayImage copy;
        copy.dimensions = image.dimensions;
        copy.colorTable = image.colorTable;
        if (image.scalars) {
            // scalarStorage owns the copy and scalars points into it, so the queued lambda's copy
            // of the image keeps the list alive until it runs.
            copy.scalarStorage = std::make_shared<QList<int>>(*image.scalars);
            copy.scalars = copy.scalarStorage.get();
        }
        queueOnOwnThread([this, segmentationId, copy] { upsertLabelmapOverlayActor(segmentationId, copy); });
        return;
    }
    const std::array<int, 3> dims = image.dimensions;
    // Bad input is dropped silently: an empty id, no pipeline, a non-positive dimension, or a
    // label count that differs from the voxel count (10x10x5 needs exactly 500).
    if (segmentationId.isEmpty() || !renderer_ || !imageData_) return;
    if (dims[0] <= 0 || dims[1] <= 0 || dims[2] <= 0) return;
    if (!image.scalars || image.scalars->size() != voxelCount(dims)) return;

    vtkSmartPointer<vtkImageData> overlay = overlayImages_.value(segmentationId);
    // The overlay image is reused only while its dimensions match; a new size creates a fresh
    // image that replaces the old one under the same key.
    if (!overlay || dimensionsOf(overlay) != dims) {
        overlay = vtkSmartPointer<vtkImageData>::New();
        overlay->SetExtent(0, dims[0] - 1, 0, dims[1] - 1, 0, dims[2] - 1);
        overlayImages_.insert(segmentationId, overlay);
    }
    // Spacing, origin and direction are copied from the volume on every upsert, so overlay voxel
    // (i,j,k) lies at the same world point as the volume voxel with that index.
    overlay->SetSpacing(imageData_->GetSpacing());
    overlay->SetOrigin(imageData_->GetOrigin());
    if (imageData_->GetDirectionMatrix()) overlay->SetDirectionMatrix(imageData_->GetDirectionMatrix());
    labelmap::bindLabelmapScalars(overlay, storageFor(*image.scalars, image.scalarStorage));

    vtkSmartPointer<vtkImageSlice> actor = overlayActors_.value(segmentationId);
    if (actor) {
        if (vtkImageResliceMapper* mapper = resliceMapperOf(actor)) {
            utilities::bindOrientedImage(mapper, actor, overlay);
            mapper->SliceFacesCameraOn();
            mapper->SliceAtFocalPointOn();
            // A zero slab keeps the overlay to a single plane even while the volume shows a thick
            // slab.
            mapper->SetSlabThickness(0.0);
            mapper->Modified();
        }
    } else {
        auto mapper = vtkSmartPointer<vtkImageResliceMapper>::New();
        mapper->SliceFacesCameraOn();
        mapper->SliceAtFocalPointOn();
        // Sampling is fixed at full resolution, without snapping to the nearest slice or lowering
        // quality automatically, so labels are not coarsened during interaction.
        mapper->JumpToNearestSliceOff();
        mapper->SetSlabThickness(0.0);
        mapper->SetImageSampleFactor(1);
        mapper->AutoAdjustImageQualityOff();
        mapper->ResampleToScreenPixelsOff();
        actor = vtkSmartPointer<vtkImageSlice>::New();
        actor->SetMapper(mapper);
        utilities::bindOrientedImage(mapper, actor, overlay);
        // Forced translucency draws the overlay in the translucent pass over the opaque grayscale
        // slice, and with picking off, picks reach the volume slice.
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
    return labelmap::hasOverlayActor(overlayActors_, segmentationId);
}

void VolumeViewport::updateLabelmapOverlayActorData(const QString& segmentationId, const QList<int>& scalars,
                                                    const QList<int>& modifiedIndices)
{
    if (deferToOwnThread([this, segmentationId, scalars, modifiedIndices] {
            updateLabelmapOverlayActorData(segmentationId, scalars, modifiedIndices);
        })) {
        return;
    }
    // An empty list or one whose size differs from the existing grid is ignored, so a change of
    // size has to go through upsert.
    if (segmentationId.isEmpty() || scalars.isEmpty()) return;
    vtkImageData* overlay = overlayImages_.value(segmentationId);
    if (!overlay) return;
    const qint64 count = voxelCount(dimensionsOf(overlay));
    if (count <= 0 || scalars.size() != count) return;
    // Passing the storage already bound lets the same shared list be rebound in place rather than
    // copied.
    labelmap::bindLabelmapScalars(overlay, storageFor(scalars, labelmap::boundLabelmapStorage(overlay)));
    if (vtkImageSlice* actor = overlayActors_.value(segmentationId)) {
        actor->Modified();
        if (vtkImageResliceMapper* mapper = resliceMapperOf(actor)) mapper->Modified();
    }
    if (renderer_) renderer_->Modified();
    // modifiedIndices is used only for its count in the trace.
    traceLabelmap("数据刷新", segmentationId, overlay, &scalars, static_cast<int>(modifiedIndices.size()), nullptr);
}

void VolumeViewport::updateLabelmapOverlayActorColorTable(const QString& segmentationId,
                                                          const QList<std::array<double, 4>>& colorTable)
{
    if (deferToOwnThread([this, segmentationId, colorTable] {
            updateLabelmapOverlayActorColorTable(segmentationId, colorTable);
        })) {
        return;
    }
    if (segmentationId.isEmpty()) return;
    vtkImageSlice* actor = overlayActors_.value(segmentationId);
    // A colour update for an id that has no actor yet is ignored; upsert must come first.
    if (!actor) return;
    labelmap::applyLabelmapImageProperty(actor, colorTable);
    if (vtkImageResliceMapper* mapper = resliceMapperOf(actor)) mapper->Modified();
    actor->Modified();
    if (renderer_) renderer_->Modified();
    traceLabelmap("颜色刷新", segmentationId, nullptr, nullptr, 0, &colorTable);
}

void VolumeViewport::removeLabelmapOverlayActor(const QString& segmentationId)
{
    if (deferToOwnThread([this, segmentationId] { removeLabelmapOverlayActor(segmentationId); })) return;
    labelmap::removeOverlay(renderer_, overlayActors_, overlayImages_, segmentationId);
}

void VolumeViewport::addLabelmapOverlayActorsToRenderer()
{
    labelmap::addOverlayActors(renderer_, overlayActors_);
}

void VolumeViewport::clearLabelmapOverlayActors()
{
    labelmap::clearOverlays(renderer_, overlayActors_, overlayImages_);
}

void VolumeViewport::markLabelmapOverlayActorsModified()
{
    for (const vtkSmartPointer<vtkImageSlice>& actor : std::as_const(overlayActors_)) {
        if (!actor) continue;
        actor->Modified();
        if (vtkImageResliceMapper* mapper = resliceMapperOf(actor)) mapper->Modified();
    }
}

void VolumeViewport::refreshLabelmapBindings()
{
    for (auto it = overlayImages_.cbegin(); it != overlayImages_.cend(); ++it) {
        // An overlay whose shared list no longer fits its grid is hidden until it fits again.
        const bool readable = labelmap::refreshLabelmapBinding(it.value());
        if (vtkImageSlice* actor = overlayActors_.value(it.key())) actor->SetVisibility(readable);
    }
}

void VolumeViewport::bindOrientedOverlayInputs()
{
    for (auto it = overlayImages_.cbegin(); it != overlayImages_.cend(); ++it) {
        vtkImageSlice* actor = overlayActors_.value(it.key());
        // Rebinds each overlay mapper to its image so that rotated overlays lie where their
        // direction matrix places them.
        if (actor) utilities::bindOrientedImage(resliceMapperOf(actor), actor, it.value());
    }
}

vtkImageSlice* VolumeViewport::labelmapOverlayActor(const QString& segmentationId) const
{
    return overlayActors_.value(segmentationId);
}

vtkImageData* VolumeViewport::labelmapOverlayImage(const QString& segmentationId) const
{
    vtkImageData* image = overlayImages_.value(segmentationId);
    // The binding is refreshed before returning so that the caller reads the current shared list.
    if (image) labelmap::refreshLabelmapBinding(image);
    return image;
}

void VolumeViewport::traceLabelmap(const char* action, const QString& segmentationId, vtkImageData* image,
                                   const QList<int>* values, int modifiedCount,
                                   const QList<std::array<double, 4>>* colorTable) const
{
    // Nothing is counted or formatted unless tracing is enabled.
    if (!labelmap::labelmapTraceEnabled()) return;
    QString line = QStringLiteral("Volume Labelmap overlay %1: viewportId=%2 segmentationId=%3")
                       .arg(QString::fromUtf8(action), id(), segmentationId);
    // The three callers differ by which arguments they pass: upsert gives labels and a colour
    // table, a data refresh only labels, and a colour refresh only the table.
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
