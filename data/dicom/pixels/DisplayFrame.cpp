#include "data/dicom/pixels/DisplayFrame.h"

#include "data/dicom/TagLock.h"
#include "data/dicom/TagRead.h"
#include "data/dicom/pixels/FrameDecoding.h"
#include "data/dicom/pixels/PixelDescription.h"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace data::dicom::pixels {
namespace {

const QString kImplicitLittleEndian = QStringLiteral("1.2.840.10008.1.2");
const QString kExplicitLittleEndian = QStringLiteral("1.2.840.10008.1.2.1");
const QString kJpegLsLossless = QStringLiteral("1.2.840.10008.1.2.4.80");

// Holds the process-wide tag lock across a batch of tag reads: each read inside takes it again
// without waiting, instead of queuing behind the other decoding threads once per tag.
using TagBatch = std::lock_guard<std::recursive_mutex>;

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

qint64 readOptionalInt(const gdcm::DataSet& dataSet, const QString& key, qint64 fallback)
{
    const auto value = tagRead::readTagNumberValue(dataSet, key, 0);
    return value ? clampToInt64(std::trunc(*value)) : fallback;
}

// Samples per pixel: the value when present and above 1 (truncated), else 1.
qint64 readSamplesPerPixel(const gdcm::DataSet& dataSet)
{
    const qint64 samples = readOptionalInt(dataSet, QStringLiteral("00280002"), 1);
    return samples > 1 ? samples : 1;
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

QString frameTransferSyntax(const gdcm::DataSet& dataSet, const cache::ImageFrame& frame)
{
    QString syntax = frame.transferSyntaxUid.trimmed();
    if (syntax.isEmpty()) syntax = tagRead::readTagRawString(dataSet, QStringLiteral("00083002")).trimmed();
    return syntax.isEmpty() ? kImplicitLittleEndian : syntax;
}

// Decodes, with JPEG-LS as the fallback for bytes that were labelled uncompressed little endian.
QByteArray decodeWithFallback(const gdcm::DataSet& dataSet, const QByteArray& bytes, const QString& syntax,
                              qint64 minimumBytes)
{
    if (syntax != kImplicitLittleEndian && syntax != kExplicitLittleEndian) {
        return decodeFramePixels(dataSet, bytes, syntax);
    }
    QByteArray decoded;
    try {
        decoded = decodeFramePixels(dataSet, bytes, syntax);
    } catch (const std::exception&) {
        decoded = decodeFramePixels(dataSet, bytes, kJpegLsLossless);
    }
    if (minimumBytes >= 0 && decoded.size() < minimumBytes) decoded = decodeFramePixels(dataSet, bytes, kJpegLsLossless);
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
    PixelDescription description;
    {
        const TagBatch batch(tagRead::tagLock());
        // Missing tags fail with their names first, whatever the transfer syntax.
        readRequiredTagInt(dataSet, QStringLiteral("00280010"), QStringLiteral("Rows"));
        readRequiredTagInt(dataSet, QStringLiteral("00280011"), QStringLiteral("Columns"));
        readRequiredTagInt(dataSet, QStringLiteral("00280100"), QStringLiteral("BitsAllocated"));
        readRequiredTagInt(dataSet, QStringLiteral("00280101"), QStringLiteral("BitsStored"));
        readRequiredTagInt(dataSet, QStringLiteral("00280102"), QStringLiteral("HighBit"));
        description = readPixelDescription(dataSet);
    }
    return decodeFrame(description, transferSyntaxUid, bytes);
}

DisplayFrame decodeDisplayFrame(const gdcm::DataSet& dataSet, const cache::ImageFrame& frame)
{
    if (frame.pixelData.isEmpty()) fail(QStringLiteral("像素二进制为空: %1").arg(frame.imageId));
    DisplayFrame out;
    QString syntax;
    qint64 bitsAllocated = 0;
    qint64 pixelRepresentation = 0;
    {
        const TagBatch batch(tagRead::tagLock());
        syntax = frameTransferSyntax(dataSet, frame);
        out.rows = readRequiredTagInt(dataSet, QStringLiteral("00280010"), QStringLiteral("Rows"));
        out.columns = readRequiredTagInt(dataSet, QStringLiteral("00280011"), QStringLiteral("Columns"));
        bitsAllocated = readRequiredTagInt(dataSet, QStringLiteral("00280100"), QStringLiteral("BitsAllocated"));
        out.components = readSamplesPerPixel(dataSet);
        pixelRepresentation = readOptionalInt(dataSet, QStringLiteral("00280103"), 0);
    }
    const auto minimumBytes = checkedProduct({out.components, out.rows, out.columns, (bitsAllocated + 7) / 8});
    out.samples = decodeWithFallback(dataSet, frame.pixelData, syntax, minimumBytes.value_or(-1));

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
