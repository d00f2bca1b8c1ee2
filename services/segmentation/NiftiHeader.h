#pragma once

// The NIfTI-1 single-file header: the one the labelmap writer produces, and the checks
// the reader makes before it hands a file to VTK.
#include <QByteArray>

#include <array>
#include <optional>

namespace services::nifti {

inline constexpr int kHeaderSize = 348;
inline constexpr int kVoxelOffsetWithoutExtension = 352; // header plus the 4-byte extender
inline constexpr int kMaxDimension = 32767;              // dim[] fields are signed 16-bit

// The file's voxel-to-world affine (NIfTI world: RAS, millimetres), rows of [m0 m1 m2 offset].
// Voxel indices are those of the file's storage order, before any slice reversal of VTK's reader.
using FileAffine = std::array<std::array<double, 4>, 3>;

// The 348-byte header of an int32 labelmap of the given size whose voxels start at
// 352 + extensionSize. Dimensions must lie in 1..kMaxDimension. With an affine, the voxel
// spacings (the lengths of its columns), the sform and the qform (code 1, scanner
// coordinates) place the voxels; without one every spacing is 1 and both codes are 0.
QByteArray buildLabelmapHeader(int width, int height, int depth, int extensionSize,
                               const std::optional<FileAffine>& affine = std::nullopt);

enum class HeaderStatus {
    Readable,      // a header VTK's reader can take
    ZeroDimension, // well formed, but one of the used dimensions is 0 or negative
    Invalid,       // not a NIfTI-1 header, or a datatype or layout that is not a scalar image
};

struct HeaderCheck {
    HeaderStatus status = HeaderStatus::Invalid;
    std::array<int, 3> dimensions{0, 0, 0}; // x, y, z as the reader gives them (1 past dim[0])
    // Offset of the end of the voxel data the header declares (all dimensions); -1 when
    // it does not fit in 64 bits.
    qint64 declaredEnd = -1;
    // Voxels over all used dimensions (time points and components included); -1 when the
    // count does not fit in 64 bits. Only set for a Readable header.
    qint64 declaredVoxels = -1;
};

// The affine of the header: the sform when its code is above 0, else the qform when its code
// is above 0, else none. Values are as stored: they may be non-finite.
std::optional<FileAffine> readFileAffine(const QByteArray& leadingBytes);

// Checks the leading bytes of a file's content (uncompressed): sizeof_hdr 348 in either
// byte order, dim[0] in 1..7, a real scalar datatype, a finite non-negative vox_offset.
HeaderCheck checkHeader(const QByteArray& leadingBytes);

} // namespace services::nifti
