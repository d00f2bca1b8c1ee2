#include "render/cache/FrameDecoder.h"

#include "data/dicom/ImageId.h"
#include "data/dicom/TagLock.h"
#include "data/dicom/TagRead.h"
#include "render/cache/FrameMetadata.h"
#include "render/cache/IImageCache.h"
#include "render/cache/SampleConversion.h"
#include "render/cache/SlicePlacement.h"

#include "data/dicom/pixels/DisplayFrame.h"

#include <gdcmDataSet.h>

#include <vtkDataArray.h>
#include <vtkImageData.h>
#include <vtkPointData.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace render::cache {

namespace {

namespace tagRead = data::dicom::tagRead;
namespace pixels = data::dicom::pixels;
using data::dicom::cache::ImageFrame;

// Holds the process-wide tag lock across a batch of tag reads: each read inside takes it again
// without waiting, instead of queuing behind the other decoding threads once per tag.
using TagBatch = std::lock_guard<std::recursive_mutex>;

[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

int vtkStorageType(pixels::SampleStorage storage)
{
    switch (storage) {
    case pixels::SampleStorage::UInt8: return VTK_UNSIGNED_CHAR;
    case pixels::SampleStorage::Int8: return VTK_SIGNED_CHAR;
    case pixels::SampleStorage::UInt16: return VTK_UNSIGNED_SHORT;
    case pixels::SampleStorage::Int16: return VTK_SHORT;
    case pixels::SampleStorage::UInt32: return VTK_UNSIGNED_INT;
    case pixels::SampleStorage::Int32: return VTK_INT;
    }
    return VTK_VOID;
}

// Reads the tag of a frame geometry: from the frame's functional-group item when it
// has enough values there, else from the top level.
std::optional<QList<QVariant>> readFrameTagValues(const gdcm::DataSet& dataSet, const QString& imageId,
                                                  const QString& macroKey, const QString& tagKey, int minimum)
{
    if (const auto frame = frameNumberFromImageId(imageId)) {
        if (const gdcm::DataSet* item = findFrameFunctionalGroupItem(dataSet, *frame, macroKey)) {
            if (auto values = tagRead::readTagNumberValues(*item, tagKey, minimum)) return values;
        }
    }
    return tagRead::readTagNumberValues(dataSet, tagKey, minimum);
}

// VTK reports a failed allocation only in its log and leaves the scalars empty.
void requireAllocated(vtkImageData* imageData, qint64 bytes)
{
    vtkDataArray* scalars = imageData->GetPointData() ? imageData->GetPointData()->GetScalars() : nullptr;
    const qint64 held = scalars ? qint64(scalars->GetNumberOfValues()) * scalars->GetDataTypeSize() : 0;
    if (!imageData->GetScalarPointer() || held < bytes) fail(QStringLiteral("vtkImageData 像素内存分配失败"));
}

struct Window {
    double width = 0.0;
    double center = 0.0;
};

std::optional<Window> readWindow(const gdcm::DataSet& dataSet)
{
    const auto center = tagRead::readTagNumberValue(dataSet, QStringLiteral("00281050"), 0);
    if (!center) return std::nullopt;
    const auto width = tagRead::readTagNumberValue(dataSet, QStringLiteral("00281051"), 0);
    if (!width || !(*width > 0)) return std::nullopt;
    return Window{*width, *center};
}

} // namespace

QString readPhotometricInterpretation(const gdcm::DataSet& dataSet)
{
    const QString value = tagRead::readTagRawString(dataSet, QStringLiteral("00280004")).trimmed();
    return value.isEmpty() ? QStringLiteral("MONOCHROME2") : value;
}

qint64 readRequiredTagInt(const gdcm::DataSet& dataSet, const QString& tagKey, const QString& tagName)
{
    return pixels::readRequiredTagInt(dataSet, tagKey, tagName);
}

std::optional<int> frameNumberFromImageId(const QString& imageId)
{
    const auto parsed = data::dicom::wadouri::parseImageId(imageId);
    if (!parsed.fileUrl.isEmpty()) return std::max(parsed.frame, 1);

    static const QString kFrames = QStringLiteral("/frames/");
    const qsizetype at = imageId.indexOf(kFrames);
    if (at < 0) return std::nullopt;
    const qsizetype begin = at + kFrames.size();
    qsizetype end = imageId.indexOf(QLatin1Char('/'), begin);
    if (end < 0) end = imageId.indexOf(QLatin1Char('?'), begin);
    if (end < 0) end = imageId.size();
    bool ok = false;
    const int number = imageId.mid(begin, end - begin).toInt(&ok, 10);
    if (!ok || number <= 0) return std::nullopt;
    return number;
}

const gdcm::DataSet* findFrameFunctionalGroupItem(const gdcm::DataSet& dataSet, int frame,
                                                  const QString& macroSequenceKey)
{
    if (const gdcm::DataSet* perFrame = tagRead::readSequenceItemDataSet(dataSet, QStringLiteral("52009230"), frame)) {
        if (const gdcm::DataSet* item = tagRead::readFirstSequenceItemDataSet(*perFrame, macroSequenceKey)) {
            return item;
        }
    }
    if (const gdcm::DataSet* shared = tagRead::readFirstSequenceItemDataSet(dataSet, QStringLiteral("52009229"))) {
        return tagRead::readFirstSequenceItemDataSet(*shared, macroSequenceKey);
    }
    return nullptr;
}

std::array<double, 3> readFramePixelSpacing(const gdcm::DataSet& dataSet, const QString& imageId)
{
    const auto values =
        readFrameTagValues(dataSet, imageId, QStringLiteral("00289110"), QStringLiteral("00280030"), 2);
    if (!values) return {1.0, 1.0, 1.0};
    return {values->at(1).toDouble(), values->at(0).toDouble(), 1.0};
}

std::array<double, 3> readFrameImagePosition(const gdcm::DataSet& dataSet, const QString& imageId)
{
    const auto values =
        readFrameTagValues(dataSet, imageId, QStringLiteral("00209113"), QStringLiteral("00200032"), 3);
    if (!values) return {0.0, 0.0, 0.0};
    return {values->at(0).toDouble(), values->at(1).toDouble(), values->at(2).toDouble()};
}

std::optional<std::array<double, 9>> readFrameImageOrientation(const gdcm::DataSet& dataSet, const QString& imageId)
{
    const auto values =
        readFrameTagValues(dataSet, imageId, QStringLiteral("00209116"), QStringLiteral("00200037"), 6);
    if (!values) return std::nullopt;
    const double r[3] = {values->at(0).toDouble(), values->at(1).toDouble(), values->at(2).toDouble()};
    const double c[3] = {values->at(3).toDouble(), values->at(4).toDouble(), values->at(5).toDouble()};
    return std::array<double, 9>{r[0], r[1], r[2], c[0], c[1], c[2],
                                 r[1] * c[2] - r[2] * c[1], r[2] * c[0] - r[0] * c[2], r[0] * c[1] - r[1] * c[0]};
}

QByteArray decodeFramePixels(const gdcm::DataSet& dataSet, const ImageFrame& /*frame*/, const QByteArray& bytes,
                             const QString& transferSyntaxUid)
{
    return pixels::decodeFramePixels(dataSet, bytes, transferSyntaxUid);
}

// Samples of several components take the window from the range over all of them.
static void scalarRangeOfAllComponents(vtkImageData* imageData, double range[2])
{
    vtkDataArray* scalars = imageData->GetPointData()->GetScalars();
    const int components = scalars->GetNumberOfComponents();
    scalars->GetRange(range, 0);
    for (int c = 1; c < components; ++c) {
        double componentRange[2];
        scalars->GetRange(componentRange, c);
        range[0] = std::min(range[0], componentRange[0]);
        range[1] = std::max(range[1], componentRange[1]);
    }
}

IImage buildIImageFromFrame(const ImageFrame& frame)
{
    if (auto cached = IImageCache::instance()->getImage(frame.imageId)) return *cached;

    const auto dataSetHolder = frameDataSet(frame.imageId);
    if (!dataSetHolder) fail(QStringLiteral("未找到元数据: %1").arg(frame.imageId));
    const gdcm::DataSet& dataSet = *dataSetHolder;
    // Decoding and the checks of what can be shown belong to the data layer, which the import
    // runs on every file before it is stored.
    const pixels::DisplayFrame decoded = pixels::decodeDisplayFrame(dataSet, frame);

    double slope = 1.0;
    double intercept = 0.0;
    {
        const TagBatch batch(tagRead::tagLock());
        slope = tagRead::readTagNumberValue(dataSet, QStringLiteral("00281053"), 0).value_or(1.0);
        intercept = tagRead::readTagNumberValue(dataSet, QStringLiteral("00281052"), 0).value_or(0.0);
    }

    QString modality;
    if (auto seriesModality = frameSeriesModality(frame.imageId)) {
        modality = seriesModality->trimmed();
    } else {
        modality = tagRead::readTagRawString(dataSet, QStringLiteral("00080060")).trimmed();
    }
    std::optional<double> suvFactor;
    if (modality == QStringLiteral("PT")) suvFactor = frameSuvBodyWeightFactor(frame.imageId);

    const int storageType = vtkStorageType(decoded.storage);
    const qint64 columns = decoded.columns;
    const qint64 rows = decoded.rows;
    const qint64 sampleCount = decoded.sampleCount;
    const qint64 expectedByteCount = decoded.byteCount;
    const QByteArray& decodedPixels = decoded.samples;

    const bool rescale = std::max(std::abs(slope - 1.0), std::abs(intercept)) > 1e-6;
    const bool applySuv = modality == QStringLiteral("PT") && suvFactor && !std::isnan(*suvFactor);

    std::array<double, 3> spacing{};
    std::array<double, 3> origin{};
    std::optional<std::array<double, 9>> orientation;
    {
        const TagBatch batch(tagRead::tagLock());
        spacing = readFramePixelSpacing(dataSet, frame.imageId);
        origin = readFrameImagePosition(dataSet, frame.imageId);
        orientation = readFrameImageOrientation(dataSet, frame.imageId);
    }
    auto imageData = vtkSmartPointer<vtkImageData>::New();
    imageData->SetExtent(0, static_cast<int>(columns) - 1, 0, static_cast<int>(rows) - 1, 0, 0);
    imageData->SetSpacing(spacing[0], spacing[1], spacing[2]);
    imageData->SetOrigin(origin[0], origin[1], origin[2]);
    if (orientation) {
        const auto& o = *orientation;
        // Columns of the direction matrix: row cosines, column cosines, normal.
        const double direction[9] = {o[0], o[3], o[6], o[1], o[4], o[7], o[2], o[5], o[8]};
        imageData->SetDirectionMatrix(direction);
    }

    const int components = static_cast<int>(decoded.components);
    bool scaled = false;
    if (rescale || applySuv) {
        if (!allocateSliceScalars(imageData, VTK_FLOAT, components, frame.imageId)) fail(QStringLiteral("vtkImageData 像素内存分配失败"));
        requireAllocated(imageData, sampleCount * qint64(sizeof(float)));
        const std::optional<double> suv = applySuv ? suvFactor : std::nullopt;
        rescaleSamplesToFloat(storageType, decodedPixels.constData(), static_cast<float*>(imageData->GetScalarPointer()),
                              sampleCount, slope, intercept, suv);
        scaled = true;
    } else {
        if (!allocateSliceScalars(imageData, storageType, components, frame.imageId)) fail(QStringLiteral("vtkImageData 像素内存分配失败"));
        requireAllocated(imageData, expectedByteCount);
        std::memcpy(imageData->GetScalarPointer(), decodedPixels.constData(), static_cast<size_t>(expectedByteCount));
    }

    Window window;
    std::optional<Window> chosen;
    bool invert = false;
    {
        const TagBatch batch(tagRead::tagLock());
        if (!applySuv) {
            if (const auto frameNumber = frameNumberFromImageId(frame.imageId)) {
                if (const gdcm::DataSet* voi =
                        findFrameFunctionalGroupItem(dataSet, *frameNumber, QStringLiteral("00289132"))) {
                    chosen = readWindow(*voi);
                }
            }
            if (!chosen) chosen = readWindow(dataSet);
        }
        invert = readPhotometricInterpretation(dataSet).compare(QStringLiteral("MONOCHROME1"), Qt::CaseInsensitive) == 0;
    }
    if (applySuv) {
        window = {6.0, 3.0};
    } else {
        if (!chosen) {
            double range[2] = {0.0, 0.0};
            scalarRangeOfAllComponents(imageData, range);
            chosen = Window{std::max(range[1] - range[0], 1.0), (range[1] + range[0]) / 2.0};
        }
        window = *chosen;
    }

    IImage image;
    image.imageId = frame.imageId;
    image.imageData = imageData;
    image.windowWidth = window.width;
    image.windowCenter = window.center;
    image.invert = invert;
    int dims[3] = {0, 0, 0};
    imageData->GetDimensions(dims);
    image.sizeInBytes = qint64(dims[0]) * dims[1] * dims[2] * imageData->GetScalarSize() *
                        imageData->GetNumberOfScalarComponents();
    image.preScale.enabled = true;
    image.preScale.scaled = scaled;
    image.preScale.scalingParameters = ScalingParameters{modality, slope, intercept, suvFactor};

    IImageCache::instance()->putImage(image);
    return image;
}

} // namespace render::cache
