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
constexpr int kQuaternB = 256;
constexpr int kQoffsetX = 268;
constexpr int kSrowX = 280;
constexpr int kMagic = 344;

constexpr std::int16_t kDatatypeInt32 = 8;

template <typename T>
void put(QByteArray& bytes, int offset, T value)
{
    qToLittleEndian(value, bytes.data() + offset);
}

void putFloat(QByteArray& bytes, int offset, float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    put(bytes, offset, bits);
}

class FieldReader {
public:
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
        spacing[i] = value > 0 && std::isfinite(value) ? value : 1.0;
    }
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

} // namespace

std::optional<FileAffine> readFileAffine(const QByteArray& leadingBytes)
{
    const std::optional<bool> bigEndian = bigEndianHeader(leadingBytes);
    if (!bigEndian) return std::nullopt;
    const FieldReader fields(leadingBytes, *bigEndian);
    std::optional<FileAffine> affine;
    if (fields.value<std::int16_t>(kSformCode) > 0) {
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

QByteArray buildLabelmapHeader(int width, int height, int depth, int extensionSize)
{
    QByteArray header(kHeaderSize, '\0');
    put<std::int32_t>(header, 0, kHeaderSize);
    const std::int16_t dims[8] = {3, std::int16_t(width), std::int16_t(height), std::int16_t(depth), 1, 1, 1, 1};
    for (int i = 0; i < 8; ++i) {
        put(header, kDim + 2 * i, dims[i]);
    }
    put(header, kDatatype, kDatatypeInt32);
    put<std::int16_t>(header, kBitpix, 32);
    for (int i = 0; i < 4; ++i) {
        putFloat(header, kPixdim + 4 * i, 1.0f); // qfac and the three spacings
    }
    putFloat(header, kVoxOffset, float(kVoxelOffsetWithoutExtension + extensionSize));
    putFloat(header, kSclSlope, 1.0f);
    header[kXyztUnits] = 2; // millimetres
    static const char descrip[] = "marlith labelmap";
    std::memcpy(header.data() + kDescrip, descrip, sizeof descrip - 1);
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
    if (rank < 1 || rank > 7) return check;
    const int bytesPerVoxel = scalarBytes(fields.value<std::int16_t>(kDatatype));
    if (bytesPerVoxel == 0) return check;
    const float voxOffset = fields.floatValue(kVoxOffset);
    if (!std::isfinite(voxOffset) || voxOffset < 0 || voxOffset > 1e18f) return check;

    bool zeroDimension = false;
    qint64 voxels = 1;
    bool overflow = false;
    for (int i = 1; i <= rank; ++i) {
        const int dim = fields.value<std::int16_t>(kDim + 2 * i);
        if (i <= 3) check.dimensions[std::size_t(i - 1)] = dim;
        if (dim <= 0) {
            zeroDimension = true;
            continue;
        }
        if (voxels > std::numeric_limits<qint64>::max() / 8 / dim) overflow = true;
        else voxels *= dim;
    }
    for (int i = rank; i < 3; ++i) {
        check.dimensions[std::size_t(i)] = 1;
    }
    if (zeroDimension) {
        check.status = HeaderStatus::ZeroDimension;
        return check;
    }
    const qint64 dataStart = std::max<qint64>(qint64(voxOffset), kHeaderSize);
    if (!overflow && voxels <= (std::numeric_limits<qint64>::max() - dataStart) / bytesPerVoxel) {
        check.declaredEnd = dataStart + voxels * bytesPerVoxel;
    }
    check.status = HeaderStatus::Readable;
    return check;
}

} // namespace services::nifti
