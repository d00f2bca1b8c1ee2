#include "services/segmentation/NiftiLabelmapExport.h"

#include "services/segmentation/NiftiFileWrite.h"
#include "services/segmentation/NiftiHeader.h"
#include "services/segmentation/NiftiLabelTable.h"

#include <QtEndian>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace services::segmentationExport {
namespace {

// Voxel bytes are converted and handed on in pieces of about this size: one reused buffer
// instead of a second copy of the whole labelmap.
constexpr qsizetype kPieceBytes = qsizetype(1) << 20;

// The voxels in the file's order: slices from z = depth - 1 down (from z = 0 up when
// slicesAscend), rows from y = height - 1 down, values from x = 0 up, each a little-endian int32.
bool writeVoxels(const NiftiLabelmapExportInput& input, bool slicesAscend, const nifti::ByteSink& sink)
{
    const qsizetype rowBytes = qsizetype(input.width) * 4;
    const qsizetype rowsPerPiece = std::max<qsizetype>(1, kPieceBytes / rowBytes);
    QByteArray piece(rowBytes * rowsPerPiece, Qt::Uninitialized);
    qsizetype used = 0;
    const bool sliced = !input.voxelSlices.isEmpty();
    for (int n = 0; n < input.depth; ++n) {
        const int z = slicesAscend ? n : input.depth - 1 - n;
        const int* slice = sliced ? input.voxelSlices[z].constData()
                                  : input.voxels.constData() + qsizetype(z) * input.height * input.width;
        for (int y = input.height - 1; y >= 0; --y) {
            const int* row = slice + qsizetype(y) * input.width;
            qToLittleEndian<std::int32_t>(row, input.width, piece.data() + used);
            used += rowBytes;
            if (used == piece.size()) {
                if (!sink(piece.constData(), used)) return false;
                used = 0;
            }
        }
    }
    return used == 0 || sink(piece.constData(), used);
}

bool hasAllVoxels(const NiftiLabelmapExportInput& input)
{
    const qsizetype sliceSize = qsizetype(input.width) * input.height;
    if (input.voxelSlices.isEmpty()) return input.voxels.size() == sliceSize * input.depth;
    return input.voxelSlices.size() == input.depth
           && std::all_of(input.voxelSlices.cbegin(), input.voxelSlices.cend(),
                          [&](const QList<int>& slice) { return slice.size() == sliceSize; });
}

} // namespace

bool exportNiftiLabelmap(const NiftiLabelmapExportInput& input)
{
    if (input.width <= 0 || input.height <= 0 || input.depth <= 0 || input.path.isEmpty()) return false;
    if (!hasAllVoxels(input)) return false;
    if (input.grid && input.grid->dimensions != std::array<int, 3>{input.width, input.height, input.depth}) {
        return false;
    }
    if (input.width > nifti::kMaxDimension || input.height > nifti::kMaxDimension ||
        input.depth > nifti::kMaxDimension) {
        throw std::runtime_error("dialog.niftiExport.error.dimensionTooLarge");
    }

    QByteArray head;
    if (!input.labels.isEmpty()) {
        head = nifti::buildLabelTableExtension(nifti::writeLabelTableXml(input.labels));
    }
    const char extender[4] = {head.isEmpty() ? '\0' : '\1', 0, 0, 0};
    head.prepend(extender, 4);
    const std::optional<nifti::FileAffine> affine =
        input.grid ? nifti::labelmapFileAffine(*input.grid) : std::nullopt;
    head.prepend(nifti::buildLabelmapHeader(input.width, input.height, input.depth, int(head.size() - 4), affine));
    // Placed files take dcm2niix's order; a file without geometry keeps the app's own.
    const bool slicesAscend = affine && !nifti::labelmapSlicesReversed(*input.grid);

    const bool gzip = input.path.endsWith(QLatin1String(".gz"), Qt::CaseInsensitive);
    return nifti::writeFileAtomically(input.path, gzip, [&](const nifti::ByteSink& sink) {
        return sink(head.constData(), head.size()) && writeVoxels(input, slicesAscend, sink);
    });
}

} // namespace services::segmentationExport
