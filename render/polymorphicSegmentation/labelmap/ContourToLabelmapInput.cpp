// The snapshot of a segmentation's contours and labelmap for the contour conversion.

#include "render/cache/IImageVolumeCache.h"
#include "render/polymorphicSegmentation/labelmap/ContourLabelmapOwnership.h"
#include "render/polymorphicSegmentation/labelmap/ContourToLabelmap.h"
#include "render/tools/stateManagement/Annotation.h"
#include "render/tools/stateManagement/AnnotationState.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"

#include <QDebug>

#include <vtkImageData.h>

#include <algorithm>

namespace render::polymorphicSegmentation::labelmap {

namespace {

namespace state = render::tools::stateManagement::segmentation;
using render::tools::stateManagement::AnnotationPoint;

// The polyline in continuous voxel index space; empty unless it has more than 2 points.
QList<LabelmapContourPoint> toIndexSpace(const QList<AnnotationPoint>& polyline, vtkImageData& image)
{
    // Each world point goes through vtkImageData's continuous-index transform, which applies the
    // volume's origin, spacing and direction; the results stay unrounded. A polyline of two or
    // fewer points yields an empty list, and callers skip it.
    QList<LabelmapContourPoint> points;
    if (polyline.size() <= 2) return points;
    points.reserve(polyline.size());
    for (const AnnotationPoint& world : polyline) {
        LabelmapContourPoint index{0.0, 0.0, 0.0};
        image.TransformPhysicalPointToContinuousIndex(world.data(), index.data());
        points.append(index);
    }
    return points;
}

} // namespace

std::optional<ConvertContourToLabelmapInput> createConvertContourToLabelmapInput(const QString& segmentationId,
                                                                                 ConvertContourToLabelmapOptions options)
{
    // Nothing is returned for an empty id, a missing segmentation or one without a contour
    // representation.
    if (segmentationId.isEmpty()) return std::nullopt;
    const state::SegmentationStateManager& manager = state::SegmentationStateManager::instance();
    const std::optional<state::Segmentation> segmentation = manager.getSegmentation(segmentationId);
    if (!segmentation || !segmentation->contour) return std::nullopt;
    const state::VolumeLabelmapData* labelmap = manager.volumeLabelmapData(segmentationId);
    const QList<int>* scalars = manager.volumeLabelmapScalarData(segmentationId);
    if (!labelmap || !scalars || labelmap->referencedVolumeId.isEmpty()) return std::nullopt;
    const std::array<int, 3>& dimensions = labelmap->dimensions;
    // The labelmap needs positive dimensions and exactly one scalar per voxel before anything is
    // indexed.
    if (dimensions[0] < 1 || dimensions[1] < 1 || dimensions[2] < 1 ||
        state::labelmapVoxelCount(dimensions) != scalars->size()) {
        return std::nullopt;
    }
    const std::optional<render::cache::IImageVolume> volume =
        render::cache::IImageVolumeCache::instance()->getVolume(labelmap->referencedVolumeId);
    // The reference volume must exist with image data and the labelmap's dimensions. Points
    // converted with its geometry are used directly as labelmap indices.
    if (!volume || !volume->imageData || volume->dimensions[0] != dimensions[0] ||
        volume->dimensions[1] != dimensions[1] || volume->dimensions[2] != dimensions[2]) {
        return std::nullopt;
    }

    ConvertContourToLabelmapInput input;
    input.segmentationId = segmentationId;
    input.dimensions = dimensions;
    input.scalarData = *scalars;
    input.options = options;

    // Ascending segment order, so overlaps between segments come out the same every time.
    const QHash<int, QList<QString>>& links = *segmentation->contour;
    QList<int> segmentIndices = links.keys();
    std::sort(segmentIndices.begin(), segmentIndices.end());
    for (int segmentIndex : segmentIndices) {
        // Within a segment, annotations are taken in the order they are linked, which is also the
        // order they overwrite each other.
        for (const QString& uid : links.value(segmentIndex)) {
            const auto annotation = render::tools::stateManagement::getAnnotation(uid);
            // Logged for every linked annotation, including those skipped below.
            qInfo() << "轮廓转 Labelmap 快照检查:"
                    << "segmentationId=" << segmentationId << "segmentIndex=" << segmentIndex
                    << "annotationUID=" << uid << "annotationExists=" << bool(annotation)
                    << "closed=" << (annotation && annotation->data.contour.closed)
                    << "polylinePoints=" << (annotation ? annotation->data.contour.polyline.size() : qsizetype(-1));
            // Child polygons are holes of their parent, not contours of their own.
            if (!annotation || segmentIndex < 1 || !annotation->parentAnnotationUID.isEmpty()) continue;
            LabelmapContour contour;
            contour.segmentIndex = segmentIndex;
            contour.points = toIndexSpace(annotation->data.contour.polyline, *volume->imageData);
            // An annotation whose polyline has two or fewer points contributes nothing.
            if (contour.points.size() <= 2) continue;
            for (const QString& childUid : annotation->childAnnotationUIDs) {
                const auto child = render::tools::stateManagement::getAnnotation(childUid);
                // A missing child is skipped, and a child of two or fewer points adds no hole.
                if (!child) continue;
                QList<LabelmapContourPoint> hole = toIndexSpace(child->data.contour.polyline, *volume->imageData);
                if (hole.size() > 2) contour.holes.append(std::move(hole));
            }
            input.contours.append(std::move(contour));
        }
    }

    if (input.contours.isEmpty()) {
        qInfo() << "轮廓转 Labelmap 快照为空:"
                << "segmentationId=" << segmentationId << "segmentCount=" << links.size();
        // A snapshot with no usable contour returns nothing, so no conversion gets started for it.
        return std::nullopt;
    }
    // The ownership list is read only for a non-empty snapshot; the conversion's reset uses it.
    input.ownedVoxels = contourOwnedVoxels(segmentationId);
    qInfo() << "轮廓转 Labelmap 快照创建成功:"
            << "segmentationId=" << segmentationId << "contours=" << input.contours.size() << "dimensions="
            << dimensions[0] << dimensions[1] << dimensions[2];
    return input;
}

std::optional<ConvertContourToLabelmapInput> createComputeLabelmapDataInput(const QString& segmentationId,
                                                                            ComputeLabelmapDataOptions options)
{
    // Only the reset flag carries over between the two option types.
    return createConvertContourToLabelmapInput(segmentationId, ConvertContourToLabelmapOptions{options.resetLabelmap});
}

} // namespace render::polymorphicSegmentation::labelmap
