#include "data/dicom/pixels/PixelDescription.h"

#include "data/dicom/TagRead.h"

#include <cmath>
#include <limits>

namespace data::dicom::pixels {
namespace {

namespace tagRead = data::dicom::tagRead;

// A whole-number tag value clamped into int; nothing when absent.
std::optional<qint64> readWhole(const gdcm::DataSet& dataSet, const char* key)
{
    const auto value = tagRead::readTagNumberValue(dataSet, QString::fromLatin1(key), 0);
    if (!value || std::isnan(*value)) return std::nullopt;
    const double clamped = std::clamp(std::round(*value), -1.0e15, 1.0e15);
    return qint64(clamped);
}

int required(const gdcm::DataSet& dataSet, const char* key, const char* name)
{
    const auto value = readWhole(dataSet, key);
    if (!value) failPixels(QStringLiteral("缺少 %1(%2)").arg(QString::fromLatin1(key), QString::fromLatin1(name)));
    return int(std::clamp<qint64>(*value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

qint64 readFrameCount(const gdcm::DataSet& dataSet)
{
    const auto value = tagRead::readTagNumberValue(dataSet, QStringLiteral("00280008"), 0);
    if (!value || !(*value >= 1.0) || *value != std::trunc(*value)) return 1;
    return qint64(std::min(*value, 1.0e15));
}

bool isMonochrome(const QString& photometric)
{
    return photometric == QLatin1String("MONOCHROME1") || photometric == QLatin1String("MONOCHROME2");
}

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
    throw PixelDataError(reason.toStdString());
}

bool PixelDescription::isYbr422() const
{
    return samplesPerPixel == 3 &&
           (photometric == QLatin1String("YBR_FULL_422") || photometric == QLatin1String("YBR_PARTIAL_422"));
}

quint64 PixelDescription::nativeFrameBits() const
{
    return quint64(rows) * quint64(columns) * quint64(storedSamplesPerPixel()) * quint64(bitsAllocated);
}

quint64 PixelDescription::decodedFrameBytes() const
{
    return quint64(rows) * quint64(columns) * quint64(samplesPerPixel) * quint64(decodedBytesPerSample());
}

PixelDescription readPixelDescription(const gdcm::DataSet& dataSet)
{
    PixelDescription d;
    d.rows = required(dataSet, "00280010", "Rows");
    d.columns = required(dataSet, "00280011", "Columns");
    d.bitsAllocated = required(dataSet, "00280100", "BitsAllocated");
    d.bitsStored = required(dataSet, "00280101", "BitsStored");
    d.highBit = required(dataSet, "00280102", "HighBit");
    d.pixelRepresentation = readWhole(dataSet, "00280103").value_or(0) != 0 ? 1 : 0;
    d.samplesPerPixel = int(std::clamp<qint64>(readWhole(dataSet, "00280002").value_or(1), -1, 1000));
    d.planarConfiguration = int(std::clamp<qint64>(readWhole(dataSet, "00280006").value_or(0), -1, 1000));
    d.photometric = tagRead::readTagRawString(dataSet, QStringLiteral("00280004")).trimmed().toUpper();
    if (d.photometric.isEmpty())
        d.photometric = d.samplesPerPixel == 3 ? QStringLiteral("RGB") : QStringLiteral("MONOCHROME2");
    d.numberOfFrames = readFrameCount(dataSet);
    return d;
}

void validatePixelDescription(const PixelDescription& d)
{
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
    const bool singleSampleKind = isMonochrome(d.photometric) || d.photometric == QLatin1String("PALETTE COLOR");
    if ((d.samplesPerPixel == 1 && !singleSampleKind) || (d.samplesPerPixel == 3 && !isThreeSampleColour(d.photometric)))
        failPixels(QStringLiteral("PhotometricInterpretation=%1 与 SamplesPerPixel=%2 不符")
                       .arg(d.photometric)
                       .arg(d.samplesPerPixel));
    if (ba == 1 && !isMonochrome(d.photometric))
        failPixels(QStringLiteral("1 位像素只能是单色图像"));
    if (d.samplesPerPixel == 3 && d.planarConfiguration != 0 && d.planarConfiguration != 1)
        failPixels(QStringLiteral("PlanarConfiguration=%1 无效").arg(d.planarConfiguration));
    if (d.decodedFrameBytes() > kMaxDecodedFrameBytes)
        failPixels(QStringLiteral("一帧解码后有 %1 字节，超过上限 %2 字节").arg(d.decodedFrameBytes()).arg(kMaxDecodedFrameBytes));
}

} // namespace data::dicom::pixels
