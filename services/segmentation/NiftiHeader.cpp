/*
 * Reads and writes the fixed 348-byte NIfTI-1 header. FieldReader decodes fields in whichever byte
 * order makes sizeof_hdr read as 348. readFileAffine uses it to take the sform when its code is
 * positive, otherwise the qform rebuilt from the quaternion, spacings and qfac. checkHeader uses
 * it to validate rank, datatype, voxel offset and dimensions, and to derive the voxel count and
 * the end of the data. In the other direction, buildLabelmapHeader writes a little-endian 3-D
 * int32 header. When it is given an affine, putPlacement stores that affine both as the sform and
 * as an orthonormalised qform.
 */
#include "services/segmentation/NiftiHeader.h"

#include <QtEndian>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace services::nifti {
namespace {

// Header field offsets.
constexpr int kDim = 40;
constexpr int kDatatype = 70;
constexpr int kBitpix = 72;
constexpr int kPixdim = 76;
constexpr int kVoxOffset = 108;
constexpr int kSclSlope = 112;
constexpr int kXyztUnits = 123;
constexpr int kDescrip = 148;
constexpr int kQformCode = 252;
constexpr int kSformCode = 254;
// kQuaternB is the first of quatern_b, c and d. kQoffsetX is the first of three offsets. kSrowX
// starts three rows of four floats each.
constexpr int kQuaternB = 256;
constexpr int kQoffsetX = 268;
constexpr int kSrowX = 280;
constexpr int kMagic = 344;

// NIfTI's code for signed 32-bit integers, matching the int voxels and the bitpix of 32 written
// with it.
constexpr std::int16_t kDatatypeInt32 = 8;

template <typename T>
void put(QByteArray& bytes, int offset, T value)
{
    // Written fields are always little-endian; only reading handles both orders.
    qToLittleEndian(value, bytes.data() + offset);
}

void putFloat(QByteArray& bytes, int offset, float value)
{
    std::uint32_t bits = 0;
    // Copies the float's bits unchanged, so the byte-order helpers can work on an integer.
    std::memcpy(&bits, &value, sizeof bits);
    put(bytes, offset, bits);
}

class FieldReader {
public:
    // Keeps a pointer into bytes, which must outlive the reader and hold at least kHeaderSize
    // bytes, as bigEndianHeader checks first.
    FieldReader(const QByteArray& bytes, bool bigEndian) : data_(bytes.constData()), bigEndian_(bigEndian) {}

    template <typename T>
    T value(int offset) const
    {
        return bigEndian_ ? qFromBigEndian<T>(data_ + offset) : qFromLittleEndian<T>(data_ + offset);
    }

    float floatValue(int offset) const
    {
        const std::uint32_t bits = value<std::uint32_t>(offset);
        float result = 0;
        std::memcpy(&result, &bits, sizeof result);
        return result;
    }

private:
    const char* data_;
    bool bigEndian_;
};

// Bytes per voxel of the datatypes that hold one real number per voxel; 0 for the others
// (complex, RGB, 128-bit floats, unknown codes), which VTK either misreads or crashes on.
int scalarBytes(std::int16_t datatype)
{
    switch (datatype) {
    case 2:   // uint8
    case 256: // int8
        return 1;
    case 4:   // int16
    case 512: // uint16
        return 2;
    case 8:   // int32
    case 16:  // float32
    case 768: // uint32
        return 4;
    case 64:   // float64
    case 1024: // int64
    case 1280: // uint64
        return 8;
    default:
        return 0;
    }
}

// Whether the header is big-endian; none when sizeof_hdr is 348 in neither byte order.
std::optional<bool> bigEndianHeader(const QByteArray& leadingBytes)
{
    if (leadingBytes.size() < kHeaderSize) return std::nullopt;
    // A header written on the other byte order reads as 348 only when swapped, which decides the
    // order for every later field.
    if (qFromLittleEndian<std::int32_t>(leadingBytes.constData()) == kHeaderSize) return false;
    if (qFromBigEndian<std::int32_t>(leadingBytes.constData()) == kHeaderSize) return true;
    return std::nullopt;
}

// The qform of the header: rotation from the quaternion, the spacings (1 where not above 0),
// the third column negated when qfac is negative, and the offset.
FileAffine qformAffine(const FieldReader& fields)
{
    double b = fields.floatValue(kQuaternB);
    double c = fields.floatValue(kQuaternB + 4);
    double d = fields.floatValue(kQuaternB + 8);
    // Only b, c and d are stored; a follows from the quaternion having unit length.
    double a = 1.0 - (b * b + c * c + d * d);
    if (a < 1e-7) {
        // A rotation by 180 degrees: renormalise (b, c, d).
        const double norm = std::sqrt(b * b + c * c + d * d);
        if (norm > 0) {
            b /= norm;
            c /= norm;
            d /= norm;
        }
        a = 0;
    } else {
        a = std::sqrt(a);
    }
    const double rotation[3][3] = {
        {a * a + b * b - c * c - d * d, 2 * (b * c - a * d), 2 * (b * d + a * c)},
        {2 * (b * c + a * d), a * a + c * c - b * b - d * d, 2 * (c * d - a * b)},
        {2 * (b * d - a * c), 2 * (c * d + a * b), a * a + d * d - c * c - b * b},
    };
    double spacing[3];
    for (int i = 0; i < 3; ++i) {
        const double value = fields.floatValue(kPixdim + 4 * (i + 1));
        // Spacings that are zero, negative or non-finite become 1, so no axis collapses.
        spacing[i] = value > 0 && std::isfinite(value) ? value : 1.0;
    }
    // pixdim[0] holds qfac; a negative value turns the third axis round, giving a left-handed
    // voxel grid.
    if (fields.floatValue(kPixdim) < 0) spacing[2] = -spacing[2];
    FileAffine affine{};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            affine[std::size_t(row)][std::size_t(column)] = rotation[row][column] * spacing[column];
        }
        affine[std::size_t(row)][3] = fields.floatValue(kQoffsetX + 4 * row);
    }
    return affine;
}

using Vector = std::array<double, 3>;

Vector column(const FileAffine& affine, std::size_t index)
{
    return {affine[0][index], affine[1][index], affine[2][index]};
}

double dot(const Vector& a, const Vector& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Vector cross(const Vector& a, const Vector& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Vector scaled(const Vector& v, double factor)
{
    return {v[0] * factor, v[1] * factor, v[2] * factor};
}

// The unit quaternion (a, b, c, d), a >= 0, of a rotation matrix given by its columns.
std::array<double, 4> quaternionOf(const std::array<Vector, 3>& columns)
{
    const auto r = [&columns](int row, int col) { return columns[std::size_t(col)][std::size_t(row)]; };
    double a = 0, b = 0, c = 0, d = 0;
    const double trace = r(0, 0) + r(1, 1) + r(2, 2);
    // Each branch divides by the largest of the four components, which keeps the division stable.
    // With trace > -0.5, a is above 0.5·sqrt(0.5) ≈ 0.35; otherwise the largest diagonal element
    // picks b, c or d.
    if (trace > -0.5) {
        a = 0.5 * std::sqrt(1.0 + trace);
        b = 0.25 * (r(2, 1) - r(1, 2)) / a;
        c = 0.25 * (r(0, 2) - r(2, 0)) / a;
        d = 0.25 * (r(1, 0) - r(0, 1)) / a;
    } else if (r(0, 0) >= r(1, 1) && r(0, 0) >= r(2, 2)) {
        b = 0.5 * std::sqrt(1.0 + r(0, 0) - r(1, 1) - r(2, 2));
        c = 0.25 * (r(0, 1) + r(1, 0)) / b;
        d = 0.25 * (r(0, 2) + r(2, 0)) / b;
        a = 0.25 * (r(2, 1) - r(1, 2)) / b;
    } else if (r(1, 1) >= r(2, 2)) {
        c = 0.5 * std::sqrt(1.0 + r(1, 1) - r(0, 0) - r(2, 2));
        b = 0.25 * (r(0, 1) + r(1, 0)) / c;
        d = 0.25 * (r(1, 2) + r(2, 1)) / c;
        a = 0.25 * (r(0, 2) - r(2, 0)) / c;
    } else {
        d = 0.5 * std::sqrt(1.0 + r(2, 2) - r(0, 0) - r(1, 1));
        b = 0.25 * (r(0, 2) + r(2, 0)) / d;
        c = 0.25 * (r(1, 2) + r(2, 1)) / d;
        a = 0.25 * (r(1, 0) - r(0, 1)) / d;
    }
    // q and -q are the same rotation. Keeping a >= 0 matches qformAffine, which recomputes a as a
    // non-negative square root.
    if (a < 0) return {-a, -b, -c, -d};
    return {a, b, c, d};
}

// Spacings, sform and qform of an affine whose columns are independent. The qform keeps the
// spacings and offset; its rotation is the columns made orthonormal (the first kept, the
// second made perpendicular to it), and a left-handed voxel grid gets qfac -1 with the third
// axis turned round.
void putPlacement(QByteArray& header, const FileAffine& affine)
{
    Vector spacing{};
    for (std::size_t i = 0; i < 3; ++i) {
        spacing[i] = std::sqrt(dot(column(affine, i), column(affine, i)));
        putFloat(header, kPixdim + 4 * int(i + 1), float(spacing[i]));
    }
    const Vector first = scaled(column(affine, 0), 1.0 / spacing[0]);
    Vector second = column(affine, 1);
    // Removes the part of the second column along the first, so the rotation is orthonormal even
    // for a skewed affine, which the sform still stores exactly.
    second = {second[0] - dot(second, first) * first[0], second[1] - dot(second, first) * first[1],
              second[2] - dot(second, first) * first[2]};
    second = scaled(second, 1.0 / std::sqrt(dot(second, second)));
    const Vector third = cross(first, second);
    // For example, columns (1,0,0), (0,1,0) and (0,0,-2) give third (0,0,1) and qfac -1.
    // qformAffine then negates spacing 2, restoring the -2.
    const float qfac = dot(third, column(affine, 2)) < 0 ? -1.0f : 1.0f;
    const std::array<double, 4> q = quaternionOf({first, second, third});

    putFloat(header, kPixdim, qfac);
    // Code 1 (scanner anatomical) for both forms, so a reader that checks either finds a
    // placement.
    put<std::int16_t>(header, kQformCode, 1);
    put<std::int16_t>(header, kSformCode, 1);
    for (int i = 0; i < 3; ++i) {
        putFloat(header, kQuaternB + 4 * i, float(q[std::size_t(i + 1)]));
        putFloat(header, kQoffsetX + 4 * i, float(affine[std::size_t(i)][3]));
        for (int j = 0; j < 4; ++j) {
            putFloat(header, kSrowX + 16 * i + 4 * j, float(affine[std::size_t(i)][std::size_t(j)]));
        }
    }
}

} // namespace

std::optional<FileAffine> readFileAffine(const QByteArray& leadingBytes)
{
    const std::optional<bool> bigEndian = bigEndianHeader(leadingBytes);
    if (!bigEndian) return std::nullopt;
    const FieldReader fields(leadingBytes, *bigEndian);
    std::optional<FileAffine> affine;
    if (fields.value<std::int16_t>(kSformCode) > 0) {
        // The sform is preferred when its code is positive; with neither code positive, the result
        // is empty.
        affine.emplace();
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 4; ++column) {
                (*affine)[std::size_t(row)][std::size_t(column)] = fields.floatValue(kSrowX + 16 * row + 4 * column);
            }
        }
    } else if (fields.value<std::int16_t>(kQformCode) > 0) {
        affine = qformAffine(fields);
    }
    return affine;
}

QByteArray buildLabelmapHeader(int width, int height, int depth, int extensionSize,
                               const std::optional<FileAffine>& affine)
{
    QByteArray header(kHeaderSize, '\0');
    put<std::int32_t>(header, 0, kHeaderSize);
    // dim[0] is the rank 3; the unused dimensions 4 to 7 are set to 1.
    const std::int16_t dims[8] = {3, std::int16_t(width), std::int16_t(height), std::int16_t(depth), 1, 1, 1, 1};
    for (int i = 0; i < 8; ++i) {
        put(header, kDim + 2 * i, dims[i]);
    }
    put(header, kDatatype, kDatatypeInt32);
    put<std::int16_t>(header, kBitpix, 32);
    for (int i = 0; i < 4; ++i) {
        // Defaults for a header without an affine: qfac 1 and unit spacings. The form codes stay
        // 0.
        putFloat(header, kPixdim + 4 * i, 1.0f); // qfac and the three spacings
    }
    // Voxel data starts after the extensions; in NIfTI-1, vox_offset is stored as a float.
    putFloat(header, kVoxOffset, float(kVoxelOffsetWithoutExtension + extensionSize));
    // A scl_slope of 1, with scl_inter left at 0, makes readers take voxel values as stored.
    putFloat(header, kSclSlope, 1.0f);
    header[kXyztUnits] = 2; // millimetres
    static const char descrip[] = "marlith labelmap";
    std::memcpy(header.data() + kDescrip, descrip, sizeof descrip - 1);
    // Written after the defaults, so it overwrites qfac and the spacings.
    if (affine) putPlacement(header, *affine);
    // The "n+1" magic marks a header and its data in one file.
    std::memcpy(header.data() + kMagic, "n+1\0", 4);
    return header;
}

HeaderCheck checkHeader(const QByteArray& leadingBytes)
{
    HeaderCheck check;
    const std::optional<bool> bigEndian = bigEndianHeader(leadingBytes);
    if (!bigEndian) return check;
    const FieldReader fields(leadingBytes, *bigEndian);

    const int rank = fields.value<std::int16_t>(kDim);
    // A rank outside 1 to 7 leaves check at its defaults, since no dimensions are read.
    if (rank < 1 || rank > 7) return check;
    const int bytesPerVoxel = scalarBytes(fields.value<std::int16_t>(kDatatype));
    if (bytesPerVoxel == 0) return check;
    const float voxOffset = fields.floatValue(kVoxOffset);
    // The upper bound keeps the conversion to qint64 below overflow.
    if (!std::isfinite(voxOffset) || voxOffset < 0 || voxOffset > 1e18f) return check;

    bool zeroDimension = false;
    qint64 voxels = 1;
    bool overflow = false;
    for (int i = 1; i <= rank; ++i) {
        const int dim = fields.value<std::int16_t>(kDim + 2 * i);
        // The first three dimensions are recorded even when zero or negative, so callers can
        // report them.
        if (i <= 3) check.dimensions[std::size_t(i - 1)] = dim;
        if (dim <= 0) {
            zeroDimension = true;
            continue;
        }
        // Dividing by 8, the largest voxel size here, keeps the count small enough that later
        // products with it stay in range.
        if (voxels > std::numeric_limits<qint64>::max() / 8 / dim) overflow = true;
        else voxels *= dim;
    }
    // Missing dimensions of a lower rank read as 1. For example, rank 2 at 64 × 64 gives (64, 64,
    // 1).
    for (int i = rank; i < 3; ++i) {
        check.dimensions[std::size_t(i)] = 1;
    }
    // A zero dimension returns with the dimensions filled in but with no declared end or voxel
    // count.
    if (zeroDimension) {
        check.status = HeaderStatus::ZeroDimension;
        return check;
    }
    // A vox_offset inside the header is treated as the header's end. For example, an offset of 352
    // with 256 × 256 × 40 int16 voxels ends at 352 + 2,621,440 × 2 = 5,243,232.
    const qint64 dataStart = std::max<qint64>(qint64(voxOffset), kHeaderSize);
    if (!overflow && voxels <= (std::numeric_limits<qint64>::max() - dataStart) / bytesPerVoxel) {
        // Set only when the end fits in qint64; otherwise declaredEnd keeps its default.
        check.declaredEnd = dataStart + voxels * bytesPerVoxel;
    }
    // Overflowing products leave declaredVoxels unset, but the header still counts as readable.
    if (!overflow) check.declaredVoxels = voxels;
    check.status = HeaderStatus::Readable;
    return check;
}

} // namespace services::nifti
