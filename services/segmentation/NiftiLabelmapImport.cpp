/*
 * Builds one labelmap from a NIfTI file or from all NIfTI files of a folder. Each file's leading
 * bytes go to checkHeader, readFileAffine and readLabelTable. Its declared voxel count and data
 * end are weighed against a limit and against contentBoundBytes before readImage loads it.
 * scanIntoLabelmap then writes its voxels into the shared result, through a placement taken from
 * the header's affine or from a default layout. Failures throw std::runtime_error with a dialog
 * text key.
 */
#include "services/segmentation/NiftiLabelmapImport.h"

#include "services/segmentation/NiftiHeader.h"
#include "services/segmentation/NiftiImageRead.h"
#include "services/segmentation/NiftiLabelTable.h"
#include "services/segmentation/NiftiVoxelScan.h"

#include <QDir>
#include <QFileInfo>

#include <vtkImageData.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace services::segmentationImport {
namespace {

// Because fail is noreturn, fitOnGrid can end with fail(...) and needs no return after it.
[[noreturn]] void fail(const char* key)
{
    throw std::runtime_error(key);
}

bool hasNiftiEnding(const QString& fileName)
{
    return fileName.endsWith(QLatin1String(".nii"), Qt::CaseInsensitive) ||
           fileName.endsWith(QLatin1String(".nii.gz"), Qt::CaseInsensitive);
}

QString withoutNiftiEnding(const QString& fileName)
{
    for (const QLatin1String ending : {QLatin1String(".nii.gz"), QLatin1String(".nii")}) {
        if (fileName.endsWith(ending, Qt::CaseInsensitive)) return fileName.chopped(ending.size());
    }
    return fileName;
}

// The files to read and the result's name.
QFileInfoList inputFiles(const QString& path, QString* name)
{
    const QFileInfo info(path);
    if (!info.exists()) fail("dialog.niftiImport.error.pathNotFound");
    if (!info.isDir()) {
        if (!info.isFile() || !hasNiftiEnding(info.fileName())) fail("dialog.niftiImport.error.unsupportedFile");
        *name = withoutNiftiEnding(info.fileName());
        return {info};
    }
    const QDir folder(info.absoluteFilePath());
    // Files are sorted by name, which fixes the order in which files are passed values 1, 2 and so
    // on below.
    const QFileInfoList files =
        folder.entryInfoList({QStringLiteral("*.nii"), QStringLiteral("*.nii.gz")}, QDir::Files, QDir::Name);
    if (files.isEmpty()) fail("dialog.niftiImport.error.emptyDirectory");
    *name = QStringLiteral("TotalSegmentator %1").arg(QFileInfo(QDir::cleanPath(folder.absolutePath())).fileName());
    return files;
}

// How one file's voxels are placed on the grid, from its header alone.
std::optional<nifti::AxisMapping> fitOnGrid(const QByteArray& leading, const std::array<int, 3>& fileDimensions,
                                            const nifti::VolumeGrid& grid)
{
    const std::optional<nifti::FileAffine> affine = nifti::readFileAffine(leading);
    // Without an affine the file must match the grid dimension for dimension, and its voxels later
    // take the reversed-row-and-slice layout.
    if (!affine) {
        if (fileDimensions != grid.dimensions) fail("dialog.niftiImport.error.dimensionMismatch");
        return std::nullopt;
    }
    nifti::AxisMapping mapping;
    // DimensionMismatch throws inside the switch; GeometryMismatch breaks out to the fail below,
    // which also ends any other value.
    switch (nifti::fitFileOnGrid(*affine, fileDimensions, grid, &mapping)) {
    case nifti::GridFit::Fits:
        return mapping;
    case nifti::GridFit::DimensionMismatch:
        fail("dialog.niftiImport.error.dimensionMismatch");
    case nifti::GridFit::GeometryMismatch:
        break;
    }
    fail("dialog.niftiImport.error.geometryMismatch");
}

} // namespace

TotalSegmentatorLabelmapImportResult importTotalSegmentatorLabelmap(
    const QString& path, const std::optional<nifti::VolumeGrid>& grid, qint64 maxVoxels)
{
    TotalSegmentatorLabelmapImportResult result;
    const QFileInfoList files = inputFiles(path, &result.name);

    int fileIndex = 1;
    for (const QFileInfo& file : files) {
        const QString filePath = file.absoluteFilePath();
        const QByteArray leading = nifti::readLeadingBytes(filePath);
        const nifti::HeaderCheck header = nifti::checkHeader(leading);
        // An invalid header ends the whole import, not just this file.
        if (header.status == nifti::HeaderStatus::Invalid) fail("dialog.niftiImport.error.emptyReaderOutput");
        std::optional<nifti::AxisMapping> mapping;
        if (header.status == nifti::HeaderStatus::Readable) {
            if (grid) mapping = fitOnGrid(leading, header.dimensions, *grid);
            // Time points or components beyond the grid's voxels count too.
            const qint64 limit = grid ? qint64(grid->dimensions[0]) * grid->dimensions[1] * grid->dimensions[2]
                                      : maxVoxels;
            // Example: a 512 x 512 x 300 grid allows 78,643,200 voxels; a file of that size with 2
            // time points declares twice as many and fails. A negative count means the count
            // overflowed.
            if (header.declaredVoxels < 0 || header.declaredVoxels > limit) {
                fail(grid ? "dialog.niftiImport.error.dimensionMismatch" : "dialog.niftiImport.error.tooManyVoxels");
            }
            // A declared end past what the file can hold is refused before VTK allocates for it.
            if (header.declaredEnd < 0 || header.declaredEnd > nifti::contentBoundBytes(filePath)) {
                fail("dialog.niftiImport.error.emptyReaderOutput");
            }
        }
        // The table is read before the zero-dimension skip, so such a file still sets
        // hasLabelNames.
        const QMap<int, QString> labelTable = nifti::readLabelTable(leading);
        if (!labelTable.isEmpty()) result.hasLabelNames = true;
        if (header.status == nifti::HeaderStatus::ZeroDimension) continue;

        bool slicesReversed = false;
        const vtkSmartPointer<vtkImageData> image = nifti::readImage(filePath, &slicesReversed);
        if (!image) fail("dialog.niftiImport.error.emptyReaderOutput");
        int dims[3] = {0, 0, 0};
        image->GetDimensions(dims);
        if (dims[0] <= 0 || dims[1] <= 0 || dims[2] <= 0) continue;
        const std::array<int, 3> imageDimensions{dims[0], dims[1], dims[2]};
        // The placement on the grid was worked out from the header; the image must agree with it.
        if (mapping && imageDimensions != header.dimensions) fail("dialog.niftiImport.error.emptyReaderOutput");
        // With a grid the result takes the grid's size; without one, the first image that gets
        // this far sets it and later images must match.
        const std::array<int, 3> size = grid ? grid->dimensions : imageDimensions;
        if (result.voxels.isEmpty()) {
            result.width = size[0];
            result.height = size[1];
            result.depth = size[2];
            result.voxels = QList<int>(qsizetype(size[0]) * size[1] * size[2], 0);
        } else if (size != std::array<int, 3>{result.width, result.height, result.depth}) {
            fail("dialog.niftiImport.error.dimensionMismatch");
        }
        // Without a mapping there is no reordering beyond the default layout, so the sizes must
        // agree exactly.
        if (!mapping && imageDimensions != size) fail("dialog.niftiImport.error.dimensionMismatch");
        const nifti::VoxelPlacement placement =
            mapping ? nifti::placementOnGrid(*mapping, size, imageDimensions, slicesReversed)
                    : nifti::reversedRowsAndSlices(size[0], size[1], size[2]);

        // Only a single file with a label table keeps its own values.
        const bool storedValues = files.size() == 1 && !labelTable.isEmpty();
        // Files whose values are not kept are passed fileIndex, so a folder's first and second
        // contributing files are passed 1 and 2.
        const nifti::VoxelScan scan =
            nifti::scanIntoLabelmap(image, placement, storedValues ? 0 : fileIndex, result.voxels, &result.firstNonZeroSlice);
        // A file that writes no voxel adds no segment and does not use up an index.
        if (scan.writes == 0) continue;
        result.nonZeroVoxels =
            int(std::min<qint64>(result.nonZeroVoxels + scan.writes, std::numeric_limits<int>::max()));
        if (!scan.values.isEmpty()) result.maxSegmentIndex = std::max(result.maxSegmentIndex, scan.values.last());
        for (const int value : scan.values) {
            models::SegmentListItem item;
            item.segmentIndex = value;
            item.visible = true;
            // A value missing from the table is named "Label <value>", e.g. "Label 4"; otherwise
            // every segment of a file takes the file's name without its ending.
            item.label = storedValues ? labelTable.value(value, QStringLiteral("Label %1").arg(value))
                                      : withoutNiftiEnding(file.fileName());
            result.segments.append(item);
        }
        if (!storedValues) ++fileIndex;
    }
    // Empty voxels means no file got as far as allocation; no segments means no file wrote a
    // voxel.
    if (result.voxels.isEmpty() || result.segments.isEmpty()) fail("dialog.niftiImport.error.noValidMaskVoxel");
    return result;
}

} // namespace services::segmentationImport
