/*
 * Builds one triangle mesh per label from a segmentation's volume labelmap. updateSurfaceDataAsync
 * runs on the GUI thread: it reads the labelmap, lists the labels present, takes the reference
 * volume's geometry and passes all of it to convertLabelmapToSurfaceAsync, which runs
 * convertLabelmapToSurface on the thread pool. That function wraps the labels in a vtkImageData
 * without copying them, extracts each label's boundary with discrete flying edges, smooths it with
 * a windowed-sinc filter and flattens the mesh to float points and triangle index lists. Every
 * refused input gives a finished future or an empty list rather than an error.
 */
#include "render/polymorphicSegmentation/surface/LabelmapToSurface.h"

#include "data/dicom/loaders/FutureForwarding.h"
#include "render/cache/IImageVolumeCache.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"

#include <QDebug>
#include <QPromise>

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkDiscreteFlyingEdges3D.h>
#include <vtkImageData.h>
#include <vtkIntArray.h>
#include <vtkMatrix3x3.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkWindowedSincPolyDataFilter.h>

#include <algorithm>

namespace render::polymorphicSegmentation::surface {

namespace {

namespace state = render::tools::stateManagement::segmentation;

QFuture<QList<SurfaceData>> finishedEmpty()
{
    // A future that is already finished, so callers can treat "nothing to extract" like any other
    // result.
    return data::dicom::loaders::makeFinishedFuture(QList<SurfaceData>{});
}

// The label image over the input's labels, read in place: the input outlives every filter
// that reads it, and nothing writes to it.
vtkSmartPointer<vtkImageData> buildImage(const ConvertLabelmapToSurfaceInput& input)
{
    auto image = vtkSmartPointer<vtkImageData>::New();
    // With extent 0 to dimension−1, point i of the image is voxel i; spacing, origin and direction
    // then place it in world space.
    image->SetExtent(0, input.dimensions[0] - 1, 0, input.dimensions[1] - 1, 0, input.dimensions[2] - 1);
    image->SetSpacing(input.spacing.data());
    image->SetOrigin(input.origin.data());
    vtkNew<vtkMatrix3x3> direction;
    for (int column = 0; column < 3; ++column) {
        // Each stored axis becomes a matrix column: element(row, column) = direction[3·column +
        // row]. Example: a stored x axis (0,1,0) fills column 0 with 0, 1, 0.
        for (int row = 0; row < 3; ++row) direction->SetElement(row, column, input.direction[3 * column + row]);
    }
    image->SetDirectionMatrix(direction);
    vtkNew<vtkIntArray> labels;
    labels->SetNumberOfComponents(1);
    // The final 1 tells VTK not to free the buffer, so the labels are read in place from
    // input.scalarData.
    labels->SetArray(const_cast<int*>(input.scalarData.constData()), input.scalarData.size(), 1);
    image->GetPointData()->SetScalars(labels);
    return image;
}

// The mesh's points narrowed to float, and its triangles as 3, a, b, c.
SurfaceData toSurfaceData(int label, vtkPolyData& mesh)
{
    SurfaceData surface;
    surface.segmentIndex = label;
    const vtkIdType pointCount = mesh.GetNumberOfPoints();
    // Reserves three floats per point.
    surface.points.reserve(pointCount * 3);
    double point[3];
    for (vtkIdType id = 0; id < pointCount; ++id) {
        mesh.GetPoint(id, point);
        surface.points << float(point[0]) << float(point[1]) << float(point[2]);
    }
    vtkCellArray* polys = mesh.GetPolys();
    if (!polys) return surface;
    // Reserves four ints per cell; cells that are not triangles are skipped below and leave the
    // space unused.
    surface.polys.reserve(polys->GetNumberOfCells() * 4);
    auto cells = vtk::TakeSmartPointer(polys->NewIterator());
    for (cells->GoToFirstCell(); !cells->IsDoneWithTraversal(); cells->GoToNextCell()) {
        vtkIdType count = 0;
        const vtkIdType* ids = nullptr;
        cells->GetCurrentCell(count, ids);
        if (count != 3) continue;
        surface.polys << 3 << int(ids[0]) << int(ids[1]) << int(ids[2]);
    }
    return surface;
}

bool hasGeometry(vtkPolyData* mesh)
{
    // Null-safe check that the mesh has both points and cells.
    return mesh && mesh->GetNumberOfPoints() > 0 && mesh->GetNumberOfCells() > 0;
}

} // namespace

QList<int> labelsPresent(const QList<int>& scalarData)
{
    QList<int> labels;
    const int* voxel = scalarData.constData();
    const int* const end = voxel + scalarData.size();
    int last = 0;
    while (voxel != end) {
        // Finds the next voxel that is non-zero and differs from the last label found, so runs of
        // one label, and zeros between them, are skipped without a contains() call. Example:
        // 0,0,2,2,0,2,5 finds 2, then 5, giving [2, 5].
        voxel = std::find_if(voxel, end, [last](int value) { return value != 0 && value != last; });
        if (voxel == end) break;
        last = *voxel++;
        // Negative values become `last` but are never listed.
        if (last > 0 && !labels.contains(last)) labels.append(last);
    }
    std::sort(labels.begin(), labels.end());
    return labels;
}

QFuture<QList<SurfaceData>> updateSurfaceDataAsync(const QString& segmentationId)
{
    if (segmentationId.isEmpty()) return finishedEmpty();
    const state::SegmentationStateManager& manager = state::SegmentationStateManager::instance();
    const state::VolumeLabelmapData* labelmap = manager.volumeLabelmapData(segmentationId);
    const QList<int>* scalars = manager.volumeLabelmapScalarData(segmentationId);
    // Every refusal returns an already finished, empty future.
    if (!labelmap || !scalars || scalars->isEmpty() || labelmap->referencedVolumeId.isEmpty()) return finishedEmpty();

    // The label list is fixed on the GUI thread from the current labelmap, so the surfaces match
    // this snapshot.
    const QList<int> labels = labelsPresent(*scalars);
    if (labels.isEmpty()) {
        qInfo() << "Surface 计算跳过：Labelmap 没有非背景体素" << segmentationId;
        return finishedEmpty();
    }
    const std::optional<render::cache::IImageVolume> volume =
        render::cache::IImageVolumeCache::instance()->getVolume(labelmap->referencedVolumeId);
    // The volume must match the labelmap's dimensions, because spacing, origin and direction are
    // taken from it.
    if (!volume || volume->dimensions[0] != labelmap->dimensions[0] ||
        volume->dimensions[1] != labelmap->dimensions[1] || volume->dimensions[2] != labelmap->dimensions[2]) {
        qInfo() << "Surface 计算跳过：reference volume 未命中或维度不一致" << segmentationId
                << labelmap->referencedVolumeId;
        return finishedEmpty();
    }

    ConvertLabelmapToSurfaceInput input;
    input.dimensions = labelmap->dimensions;
    std::copy(std::begin(volume->spacing), std::end(volume->spacing), input.spacing.begin());
    std::copy(std::begin(volume->origin), std::end(volume->origin), input.origin.begin());
    std::copy(std::begin(volume->direction), std::end(volume->direction), input.direction.begin());
    input.scalarData = *scalars;
    input.segmentIndices = labels;
    return convertLabelmapToSurfaceAsync(input);
}

QFuture<QList<SurfaceData>> convertLabelmapToSurfaceAsync(const ConvertLabelmapToSurfaceInput& input)
{
    return QtFuture::makeReadyFuture(input).then(
        QtFuture::Launch::Async, [](const ConvertLabelmapToSurfaceInput& copy) { return convertLabelmapToSurface(copy); });
}

QList<SurfaceData> convertLabelmapToSurface(const ConvertLabelmapToSurfaceInput& input)
{
    QList<SurfaceData> surfaces;
    const std::array<int, 3>& dimensions = input.dimensions;
    if (dimensions[0] < 1 || dimensions[1] < 1 || dimensions[2] < 1) return surfaces;
    if (state::labelmapVoxelCount(dimensions) != input.scalarData.size() || input.segmentIndices.isEmpty()) {
        return surfaces;
    }

    const vtkSmartPointer<vtkImageData> image = buildImage(input);
    // Labels of 0 or below are skipped; the surfaces come out in segmentIndices order.
    for (int label : input.segmentIndices) {
        if (label <= 0) continue;
        vtkNew<vtkDiscreteFlyingEdges3D> extractor;
        extractor->SetInputData(image);
        extractor->ComputeGradientsOff();
        extractor->ComputeNormalsOff();
        // Contour value 0 is set to this label, so only its boundary is extracted.
        extractor->SetValue(0, label);
        extractor->Update();

        // Nothing to smooth (the label has no voxels): the filter would only complain.
        if (!hasGeometry(extractor->GetOutput())) continue;

        vtkNew<vtkWindowedSincPolyDataFilter> smoother;
        smoother->SetInputConnection(extractor->GetOutputPort());
        smoother->SetNumberOfIterations(20);
        smoother->SetPassBand(0.001);
        // With boundary and feature-edge smoothing off, those vertices are not moved by the
        // smoother; normalized coordinates let it work in a unit range and scale back.
        smoother->BoundarySmoothingOff();
        smoother->FeatureEdgeSmoothingOff();
        smoother->NonManifoldSmoothingOn();
        smoother->NormalizeCoordinatesOn();
        smoother->Update();

        vtkNew<vtkPolyData> mesh;
        // The deep copy makes the mesh independent of both filters. An empty smoothed output falls
        // back to the unsmoothed extraction.
        mesh->DeepCopy(smoother->GetOutput());
        if (!hasGeometry(mesh)) mesh->DeepCopy(extractor->GetOutput());

        SurfaceData surface = toSurfaceData(label, *mesh);
        // A mesh without points or triangles, for example one with only non-triangle cells, is
        // dropped.
        if (!surface.points.isEmpty() && !surface.polys.isEmpty()) surfaces.append(std::move(surface));
    }
    return surfaces;
}

} // namespace render::polymorphicSegmentation::surface
