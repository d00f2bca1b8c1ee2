#include "data/dicom/pixels/DisplayFrame.h"

#include "data/dicom/TagRead.h"
#include "data/dicom/pixels/FrameDecoding.h"
#include "data/dicom/pixels/PixelDescription.h"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <stdexcept>

namespace data::dicom::pixels {
namespace {

const QString kImplicitLittleEndian = QStringLiteral("1.2.840.10008.1.2");
const QString kExplicitLittleEndian = QStringLiteral("1.2.840.10008.1.2.1");
const QString kJpegLsLossless = QStringLiteral("1.2.840.10008.1.2.4.80");

[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

// A tag number as an integer without undefined behaviour for absurd values.
qint64 clampToInt64(double value)
{
    constexpr double kLimit = 9.0e15; // well inside both double and int64 precision
    if (std::isnan(value)) return 0;
    if (value > kLimit) return static_cast<qint64>(kLimit);
    if (value < -kLimit) return static_cast<qint64>(-kLimit);
    return static_cast<qint64>(value);
}

// Samples per pixel: the value when present and above 1 (truncated), else 1.
qint64 samplesPerPixel(const PixelTags& tags)
{
    const qint64 samples = tags.samplesPerPixel ? clampToInt64(std::trunc(*tags.samplesPerPixel)) : 1;
    return samples > 1 ? samples : 1;
}

// The tag's number rounded; throws "缺失必需标签 key(name)" without one.
qint64 requiredInt(const std::optional<double>& value, const char* key, const char* name)
{
    if (!value) fail(QStringLiteral("缺失必需标签 %1(%2)").arg(QLatin1String(key), QLatin1String(name)));
    return clampToInt64(std::round(*value));
}

QByteArray decodeTagged(const PixelTags& tags, const QByteArray& bytes, const QString& transferSyntaxUid)
{
    // Missing tags fail with their names first, whatever the transfer syntax.
    requiredInt(tags.rows, "00280010", "Rows");
    requiredInt(tags.columns, "00280011", "Columns");
    requiredInt(tags.bitsAllocated, "00280100", "BitsAllocated");
    requiredInt(tags.bitsStored, "00280101", "BitsStored");
    requiredInt(tags.highBit, "00280102", "HighBit");
    return decodeFrame(readPixelDescription(tags), transferSyntaxUid, bytes);
}

// The product in 64 bits; nothing when a factor is negative or the product overflows.
std::optional<qint64> checkedProduct(std::initializer_list<qint64> factors)
{
    qint64 product = 1;
    for (qint64 factor : factors) {
        if (factor < 0 || __builtin_mul_overflow(product, factor, &product)) return std::nullopt;
    }
    return product;
}

QString frameTransferSyntax(const PixelTags& tags, const cache::ImageFrame& frame)
{
    QString syntax = frame.transferSyntaxUid.trimmed();
    if (syntax.isEmpty()) syntax = tags.availableTransferSyntax;
    return syntax.isEmpty() ? kImplicitLittleEndian : syntax;
}

// Decodes, with JPEG-LS as the fallback for bytes that were labelled uncompressed little endian.
QByteArray decodeWithFallback(const PixelTags& tags, const QByteArray& bytes, const QString& syntax,
                              qint64 minimumBytes)
{
    if (syntax != kImplicitLittleEndian && syntax != kExplicitLittleEndian) {
        return decodeTagged(tags, bytes, syntax);
    }
    QByteArray decoded;
    try {
        decoded = decodeTagged(tags, bytes, syntax);
    } catch (const std::exception&) {
        decoded = decodeTagged(tags, bytes, kJpegLsLossless);
    }
    if (minimumBytes >= 0 && decoded.size() < minimumBytes) decoded = decodeTagged(tags, bytes, kJpegLsLossless);
    return decoded;
}

// The storage of samples of that width and sign, with its byte size; the viewer holds no other.
std::pair<SampleStorage, qint64> sampleStorage(qint64 bitsAllocated, qint64 pixelRepresentation)
{
    const bool isSigned = pixelRepresentation != 0;
    switch (bitsAllocated) {
    case 1: // unpacked by decoding, one byte per sample
    case 8: return {isSigned ? SampleStorage::Int8 : SampleStorage::UInt8, 1};
    case 16: return {isSigned ? SampleStorage::Int16 : SampleStorage::UInt16, 2};
    case 32: return {isSigned ? SampleStorage::Int32 : SampleStorage::UInt32, 4};
    default:
        fail(QStringLiteral("不支持的像素类型: bitsAllocated=%1 pixelRepresentation=%2")
                 .arg(bitsAllocated)
                 .arg(pixelRepresentation));
    }
}

} // namespace

qint64 readRequiredTagInt(const gdcm::DataSet& dataSet, const QString& tagKey, const QString& tagName)
{
    const auto value = tagRead::readTagNumberValue(dataSet, tagKey, 0);
    if (!value) fail(QStringLiteral("缺失必需标签 %1(%2)").arg(tagKey, tagName));
    return clampToInt64(std::round(*value));
}

QByteArray decodeFramePixels(const gdcm::DataSet& dataSet, const QByteArray& bytes, const QString& transferSyntaxUid)
{
    return decodeTagged(readPixelTags(dataSet), bytes, transferSyntaxUid);
}

DisplayFrame decodeDisplayFrame(const gdcm::DataSet& dataSet, const cache::ImageFrame& frame)
{
    if (frame.pixelData.isEmpty()) fail(QStringLiteral("像素二进制为空: %1").arg(frame.imageId));
    return decodeDisplayFrame(readPixelTags(dataSet), frame);
}

DisplayFrame decodeDisplayFrame(const PixelTags& tags, const cache::ImageFrame& frame)
{
    if (frame.pixelData.isEmpty()) fail(QStringLiteral("像素二进制为空: %1").arg(frame.imageId));
    DisplayFrame out;
    const QString syntax = frameTransferSyntax(tags, frame);
    out.rows = requiredInt(tags.rows, "00280010", "Rows");
    out.columns = requiredInt(tags.columns, "00280011", "Columns");
    const qint64 bitsAllocated = requiredInt(tags.bitsAllocated, "00280100", "BitsAllocated");
    out.components = samplesPerPixel(tags);
    const qint64 pixelRepresentation =
        tags.pixelRepresentation ? clampToInt64(std::trunc(*tags.pixelRepresentation)) : 0;
    const auto minimumBytes = checkedProduct({out.components, out.rows, out.columns, (bitsAllocated + 7) / 8});
    out.samples = decodeWithFallback(tags, frame.pixelData, syntax, minimumBytes.value_or(-1));

    const auto [storage, bytesPerSample] = sampleStorage(bitsAllocated, pixelRepresentation);
    out.storage = storage;
    // A size that can't be filled from the decoded bytes, or can't be represented, fails the same way.
    constexpr qint64 kMaxExtent = std::numeric_limits<int>::max();
    out.sampleCount = checkedProduct({out.components, out.columns, out.rows}).value_or(-1);
    out.byteCount = out.sampleCount < 0 ? -1 : checkedProduct({out.sampleCount, bytesPerSample}).value_or(-1);
    if (out.rows < 1 || out.columns < 1 || out.rows > kMaxExtent || out.columns > kMaxExtent || out.byteCount < 0 ||
        out.samples.size() < out.byteCount) {
        fail(QStringLiteral("像素字节长度不足，无法填充 vtkImageData"));
    }
    return out;
}

} // namespace data::dicom::pixels
