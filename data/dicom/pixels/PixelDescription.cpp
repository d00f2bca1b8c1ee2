/*
 * Turns a data set's pixel elements into a PixelDescription and checks that it is consistent.
 * readPixelTags reads all needed elements under one hold of the recursive tag lock.
 * readPixelDescription then rounds and clamps the numbers, fails on a missing required one and
 * fills defaults for the optional ones. validatePixelDescription is a separate step that refuses
 * descriptions the decoders cannot honour. The size helpers compute frame sizes in 64-bit
 * arithmetic, and failPixels is how the checks throw PixelDataError.
 */
#include "data/dicom/pixels/PixelDescription.h"

#include "data/dicom/TagLock.h"
#include "data/dicom/TagRead.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace data::dicom::pixels {
namespace {

namespace tagRead = data::dicom::tagRead;

// A whole-number tag value clamped into int; nothing when absent.
std::optional<qint64> readWhole(const std::optional<double>& value)
{
    // NaN counts as absent.
    if (!value || std::isnan(*value)) return std::nullopt;
    // Rounding and then bounding to ±1e15 keeps the cast to qint64 defined even for infinity:
    // 511.6 gives 512, and 1e300 gives 1e15.
    const double clamped = std::clamp(std::round(*value), -1.0e15, 1.0e15);
    return qint64(clamped);
}

int required(const std::optional<double>& tag, const char* key, const char* name)
{
    const auto value = readWhole(tag);
    // A missing or NaN value throws, naming the tag's key and name.
    if (!value) failPixels(QStringLiteral("缺少 %1(%2)").arg(QString::fromLatin1(key), QString::fromLatin1(name)));
    // Values beyond int are pinned to its limits rather than wrapped. For example, 1e12 rows
    // becomes INT_MAX, which validatePixelDescription then refuses.
    return int(std::clamp<qint64>(*value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

qint64 frameCount(const std::optional<double>& value)
{
    // Anything that is not a whole number of at least 1 counts as one frame: 0, -3, 2.5 and NaN
    // all give 1, since NaN fails the >= test.
    if (!value || !(*value >= 1.0) || *value != std::trunc(*value)) return 1;
    // Capped at 1e15 so that the cast stays defined.
    return qint64(std::min(*value, 1.0e15));
}

bool isMonochrome(const QString& photometric)
{
    return photometric == QLatin1String("MONOCHROME1") || photometric == QLatin1String("MONOCHROME2");
}

// The photometric names accepted with three samples per pixel.
bool isThreeSampleColour(const QString& photometric)
{
    static const char* const kColour[] = {"RGB",         "YBR_FULL",        "YBR_FULL_422", "YBR_PARTIAL_422",
                                          "YBR_PARTIAL_420", "YBR_ICT",     "YBR_RCT",      "HSV"};
    for (const char* name : kColour) {
        if (photometric == QLatin1String(name)) return true;
    }
    return false;
}

} // namespace

void failPixels(const QString& reason)
{
    // The reason is carried as UTF-8 through toStdString.
    throw PixelDataError(reason.toStdString());
}

// Applies only with three samples; a one-sample image named 4:2:2 is not treated as subsampled,
// and validatePixelDescription refuses it.
bool PixelDescription::isYbr422() const
{
    return samplesPerPixel == 3 &&
           (photometric == QLatin1String("YBR_FULL_422") || photometric == QLatin1String("YBR_PARTIAL_422"));
}

quint64 PixelDescription::nativeFrameBits() const
{
    // storedSamplesPerPixel counts a 4:2:2 pixel as two samples, so an 8-bit 4:2:2 frame of
    // 512×512 is 512×512×2×8 = 4,194,304 bits.
    return quint64(rows) * quint64(columns) * quint64(storedSamplesPerPixel()) * quint64(bitsAllocated);
}

quint64 PixelDescription::decodedFrameBytes() const
{
    // Counts every decoded sample, with 1-bit samples taking a byte each. For example, 512×512 RGB
    // at 16 bits is 512×512×3×2 = 1,572,864 bytes.
    return quint64(rows) * quint64(columns) * quint64(samplesPerPixel) * quint64(decodedBytesPerSample());
}

PixelTags readPixelTags(const gdcm::DataSet& dataSet)
{
    // Held across every read so that all fields come from one state of the data set; being
    // recursive, the lock can be taken again by the tagRead calls on this thread.
    const std::lock_guard<std::recursive_mutex> batch(tagRead::tagLock());
    // Each number is the first value (index 0) of a group 0028 element.
    const auto number = [&dataSet](std::uint16_t element) { return tagRead::readTagNumberValue(dataSet, 0x0028, element, 0); };
    PixelTags tags;
    tags.rows = number(0x0010);
    tags.columns = number(0x0011);
    tags.bitsAllocated = number(0x0100);
    tags.bitsStored = number(0x0101);
    tags.highBit = number(0x0102);
    tags.pixelRepresentation = number(0x0103);
    tags.samplesPerPixel = number(0x0002);
    tags.planarConfiguration = number(0x0006);
    tags.numberOfFrames = number(0x0008);
    // Only trimmed here; readPixelDescription converts it to upper case.
    tags.photometric = tagRead::readTagRawString(dataSet, 0x0028, 0x0004).trimmed();
    tags.availableTransferSyntax = tagRead::readTagRawString(dataSet, 0x0008, 0x3002).trimmed();
    return tags;
}

PixelDescription readPixelDescription(const gdcm::DataSet& dataSet)
{
    return readPixelDescription(readPixelTags(dataSet));
}

PixelDescription readPixelDescription(const PixelTags& tags)
{
    PixelDescription d;
    d.rows = required(tags.rows, "00280010", "Rows");
    d.columns = required(tags.columns, "00280011", "Columns");
    d.bitsAllocated = required(tags.bitsAllocated, "00280100", "BitsAllocated");
    d.bitsStored = required(tags.bitsStored, "00280101", "BitsStored");
    d.highBit = required(tags.highBit, "00280102", "HighBit");
    // Any nonzero value means signed; absent means unsigned.
    d.pixelRepresentation = readWhole(tags.pixelRepresentation).value_or(0) != 0 ? 1 : 0;
    // Clamped only so that the int cast is defined. Out-of-range values end up as -1 or 1000,
    // which validatePixelDescription refuses.
    d.samplesPerPixel = int(std::clamp<qint64>(readWhole(tags.samplesPerPixel).value_or(1), -1, 1000));
    d.planarConfiguration = int(std::clamp<qint64>(readWhole(tags.planarConfiguration).value_or(0), -1, 1000));
    d.photometric = tags.photometric.toUpper();
    // With no photometric tag, three samples are taken as RGB and anything else as MONOCHROME2.
    if (d.photometric.isEmpty())
        d.photometric = d.samplesPerPixel == 3 ? QStringLiteral("RGB") : QStringLiteral("MONOCHROME2");
    d.numberOfFrames = frameCount(tags.numberOfFrames);
    return d;
}

void validatePixelDescription(const PixelDescription& d)
{
    // These bounds keep every size product small; for example, 0 or 70000 rows fail here.
    if (d.rows < 1 || d.columns < 1 || d.rows > 65535 || d.columns > 65535)
        failPixels(QStringLiteral("图像尺寸无效: rows=%1 columns=%2").arg(d.rows).arg(d.columns));
    const int ba = d.bitsAllocated;
    if (ba != 1 && ba != 8 && ba != 16 && ba != 32 && ba != 64)
        failPixels(QStringLiteral("BitsAllocated=%1 无效").arg(ba));
    if (d.bitsStored < 1 || d.bitsStored > ba)
        failPixels(QStringLiteral("BitsStored=%1 与 BitsAllocated=%2 不符").arg(d.bitsStored).arg(ba));
    if (d.highBit < 0 || d.highBit >= ba)
        failPixels(QStringLiteral("HighBit=%1 与 BitsAllocated=%2 不符").arg(d.highBit).arg(ba));
    if (d.samplesPerPixel != 1 && d.samplesPerPixel != 3)
        failPixels(QStringLiteral("SamplesPerPixel=%1 无效").arg(d.samplesPerPixel));
    // One sample needs a monochrome or palette photometric; three samples need one of the names in
    // isThreeSampleColour.
    const bool singleSampleKind = isMonochrome(d.photometric) || d.photometric == QLatin1String("PALETTE COLOR");
    if ((d.samplesPerPixel == 1 && !singleSampleKind) || (d.samplesPerPixel == 3 && !isThreeSampleColour(d.photometric)))
        failPixels(QStringLiteral("PhotometricInterpretation=%1 与 SamplesPerPixel=%2 不符")
                       .arg(d.photometric)
                       .arg(d.samplesPerPixel));
    // 1-bit PALETTE COLOR passes the check above but is refused here.
    if (ba == 1 && !isMonochrome(d.photometric))
        failPixels(QStringLiteral("1 位像素只能是单色图像"));
    // Planar configuration matters only for three samples, so with one sample any value passes.
    if (d.samplesPerPixel == 3 && d.planarConfiguration != 0 && d.planarConfiguration != 1)
        failPixels(QStringLiteral("PlanarConfiguration=%1 无效").arg(d.planarConfiguration));
    // 16384×16384 RGB at 8 bits is 805,306,368 bytes, above the 536,870,912-byte limit, so it is
    // refused.
    if (d.decodedFrameBytes() > kMaxDecodedFrameBytes)
        failPixels(QStringLiteral("一帧解码后有 %1 字节，超过上限 %2 字节").arg(d.decodedFrameBytes()).arg(kMaxDecodedFrameBytes));
}

} // namespace data::dicom::pixels
