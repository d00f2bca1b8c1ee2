/*
 * Builds a displayable image from a fetched frame. A cached image for the id is returned at once;
 * otherwise the frame's data set is looked up, and its pixel, rescale, geometry and window tags
 * are read in one hold of the shared tag lock. The data layer then decodes the pixels, and the
 * samples are copied, or rescaled to float, into a new vtkImageData. Geometry and window tags come
 * from the frame's per-frame functional group first, then the shared group, then the top level,
 * using a frame number parsed from the image id. The finished image, with its window and pre-scale
 * parameters, is put into the image cache before it is returned.
 */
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

// Missing metadata and failed allocations in this file all leave through here as
// std::runtime_error.
[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

// Gives the VTK scalar type used when the samples are copied unscaled. VTK_VOID comes back only
// for a storage value outside the six listed.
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

// The first item of the macro sequence for the frame: per-frame group first, then shared.
const gdcm::DataSet* functionalGroupItem(const gdcm::DataSet& dataSet, int frame, std::uint16_t macroGroup,
                                         std::uint16_t macroElement)
{
    // (5200,9230) and (5200,9229) are the Per-Frame and Shared Functional Groups Sequences. The
    // frame number is passed on as given, so its indexing is whatever readSequenceItemDataSet
    // expects.
    if (const gdcm::DataSet* perFrame = tagRead::readSequenceItemDataSet(dataSet, 0x5200, 0x9230, frame)) {
        if (const gdcm::DataSet* item = tagRead::readFirstSequenceItemDataSet(*perFrame, macroGroup, macroElement)) {
            return item;
        }
    }
    // Reached when there is no per-frame group or its item lacks the macro. A shared group without
    // the macro yields null.
    if (const gdcm::DataSet* shared = tagRead::readFirstSequenceItemDataSet(dataSet, 0x5200, 0x9229)) {
        return tagRead::readFirstSequenceItemDataSet(*shared, macroGroup, macroElement);
    }
    return nullptr;
}

// Reads the tag of a frame geometry: from the frame's functional-group item when it
// has enough values there, else from the top level.
std::optional<QList<QVariant>> readFrameTagValues(const gdcm::DataSet& dataSet, std::optional<int> frame,
                                                  std::uint16_t macroGroup, std::uint16_t macroElement,
                                                  std::uint16_t tagGroup, std::uint16_t tagElement, int minimum)
{
    if (frame) {
        if (const gdcm::DataSet* item = functionalGroupItem(dataSet, *frame, macroGroup, macroElement)) {
            // A frame item whose tag has fewer than minimum values falls through to the top-level
            // tag, so a partial per-frame value never wins.
            if (auto values = tagRead::readTagNumberValues(*item, tagGroup, tagElement, minimum)) return values;
        }
    }
    return tagRead::readTagNumberValues(dataSet, tagGroup, tagElement, minimum);
}

std::array<double, 3> pixelSpacing(const gdcm::DataSet& dataSet, std::optional<int> frame)
{
    const auto values = readFrameTagValues(dataSet, frame, 0x0028, 0x9110, 0x0028, 0x0030, 2);
    if (!values) return {1.0, 1.0, 1.0};
    // Pixel Spacing lists the row spacing first and the column spacing second, so they are swapped
    // into x then y, and z is always 1. For example, "0.5\0.7" gives {0.7, 0.5, 1}. Without the
    // tag, the spacing is 1 in every direction.
    return {values->at(1).toDouble(), values->at(0).toDouble(), 1.0};
}

std::array<double, 3> imagePosition(const gdcm::DataSet& dataSet, std::optional<int> frame)
{
    const auto values = readFrameTagValues(dataSet, frame, 0x0020, 0x9113, 0x0020, 0x0032, 3);
    // Without a position, the image sits at the origin.
    if (!values) return {0.0, 0.0, 0.0};
    return {values->at(0).toDouble(), values->at(1).toDouble(), values->at(2).toDouble()};
}

std::optional<std::array<double, 9>> imageOrientation(const gdcm::DataSet& dataSet, std::optional<int> frame)
{
    const auto values = readFrameTagValues(dataSet, frame, 0x0020, 0x9116, 0x0020, 0x0037, 6);
    if (!values) return std::nullopt;
    const double r[3] = {values->at(0).toDouble(), values->at(1).toDouble(), values->at(2).toDouble()};
    const double c[3] = {values->at(3).toDouble(), values->at(4).toDouble(), values->at(5).toDouble()};
    // The last three entries are the cross product of the row and column cosines, which is the
    // slice normal. For example, row (1,0,0) and column (0,1,0) give a normal of (0,0,1).
    return std::array<double, 9>{r[0], r[1], r[2], c[0], c[1], c[2],
                                 r[1] * c[2] - r[2] * c[1], r[2] * c[0] - r[0] * c[2], r[0] * c[1] - r[1] * c[0]};
}

// VTK reports a failed allocation only in its log and leaves the scalars empty.
void requireAllocated(vtkImageData* imageData, qint64 bytes)
{
    // Checks both the scalar pointer and the byte size of the scalars, so an array holding fewer
    // than bytes also fails.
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
    // Only the first value of each tag is read. A missing center, or a width that is missing, not
    // above zero or NaN, gives no window, so the caller falls back.
    const auto center = tagRead::readTagNumberValue(dataSet, 0x0028, 0x1050, 0);
    if (!center) return std::nullopt;
    const auto width = tagRead::readTagNumberValue(dataSet, 0x0028, 0x1051, 0);
    if (!width || !(*width > 0)) return std::nullopt;
    return Window{*width, *center};
}

// The window of the tags: the frame's Frame VOI LUT item first, then the top level.
std::optional<Window> tagWindow(const gdcm::DataSet& dataSet, std::optional<int> frame)
{
    if (frame) {
        if (const gdcm::DataSet* voi = functionalGroupItem(dataSet, *frame, 0x0028, 0x9132)) {
            if (auto window = readWindow(*voi)) return window;
        }
    }
    return readWindow(dataSet);
}

// Everything a frame's image takes from its data set.
struct ImageTags {
    pixels::PixelTags pixelTags;
    double slope = 1.0;
    double intercept = 0.0;
    QString modality; // (0008,0060), trimmed
    std::array<double, 3> spacing{};
    std::array<double, 3> origin{};
    std::optional<std::array<double, 9>> orientation;
    std::optional<Window> window;
};

// Reads them in one hold of the tag lock, which the decoding threads share.
ImageTags readImageTags(const gdcm::DataSet& dataSet, std::optional<int> frame)
{
    // The lock is recursive, so the tag reads below, which take it themselves, do not block on
    // this hold.
    const TagBatch batch(tagRead::tagLock());
    ImageTags tags;
    tags.pixelTags = pixels::readPixelTags(dataSet);
    tags.slope = tagRead::readTagNumberValue(dataSet, 0x0028, 0x1053, 0).value_or(1.0);
    tags.intercept = tagRead::readTagNumberValue(dataSet, 0x0028, 0x1052, 0).value_or(0.0);
    tags.modality = tagRead::readTagRawString(dataSet, 0x0008, 0x0060).trimmed();
    tags.spacing = pixelSpacing(dataSet, frame);
    tags.origin = imagePosition(dataSet, frame);
    tags.orientation = imageOrientation(dataSet, frame);
    tags.window = tagWindow(dataSet, frame);
    return tags;
}

} // namespace

QString readPhotometricInterpretation(const gdcm::DataSet& dataSet)
{
    // An empty or missing Photometric Interpretation is treated as MONOCHROME2.
    const QString value = tagRead::readTagRawString(dataSet, QStringLiteral("00280004")).trimmed();
    return value.isEmpty() ? QStringLiteral("MONOCHROME2") : value;
}

qint64 readRequiredTagInt(const gdcm::DataSet& dataSet, const QString& tagKey, const QString& tagName)
{
    return pixels::readRequiredTagInt(dataSet, tagKey, tagName);
}

// An id that the wadouri parser accepts (non-empty fileUrl) yields its frame, at least 1.
// Otherwise the number after "/frames/" is read up to the next '/', else the next '?', else the
// end. For example, ".../frames/3?x=1" gives 3, while "/frames/0" or a non-number gives none.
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
    const auto macro = tagRead::parseTag(macroSequenceKey);
    // An unparsable key yields null rather than an exception.
    if (!macro) return nullptr;
    return functionalGroupItem(dataSet, frame, macro->GetGroup(), macro->GetElement());
}

std::array<double, 3> readFramePixelSpacing(const gdcm::DataSet& dataSet, const QString& imageId)
{
    return pixelSpacing(dataSet, frameNumberFromImageId(imageId));
}

std::array<double, 3> readFrameImagePosition(const gdcm::DataSet& dataSet, const QString& imageId)
{
    return imagePosition(dataSet, frameNumberFromImageId(imageId));
}

std::optional<std::array<double, 9>> readFrameImageOrientation(const gdcm::DataSet& dataSet, const QString& imageId)
{
    return imageOrientation(dataSet, frameNumberFromImageId(imageId));
}

QByteArray decodeFramePixels(const gdcm::DataSet& dataSet, const ImageFrame& /*frame*/, const QByteArray& bytes,
                             const QString& transferSyntaxUid)
{
    return pixels::decodeFramePixels(dataSet, bytes, transferSyntaxUid);
}

// Samples of several components take the window from the range over all of them.
static void scalarRangeOfAllComponents(vtkImageData* imageData, double range[2])
{
    // Takes the minimum and maximum over every component, so a multi-component image gets one
    // window spanning all channels. For example, component ranges [0,200] and [10,255] give
    // [0,255].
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
    // On a cache hit the given frame's bytes are neither read nor decoded.
    if (auto cached = IImageCache::instance()->getImage(frame.imageId)) return *cached;

    const auto dataSetHolder = frameDataSet(frame.imageId);
    if (!dataSetHolder) fail(QStringLiteral("未找到元数据: %1").arg(frame.imageId));
    const ImageTags tags = readImageTags(*dataSetHolder, frameNumberFromImageId(frame.imageId));
    // Decoding and the checks of what can be shown belong to the data layer, which the import
    // runs on every file before it is stored.
    const pixels::DisplayFrame decoded = pixels::decodeDisplayFrame(tags.pixelTags, frame);

    const double slope = tags.slope;
    const double intercept = tags.intercept;
    QString modality;
    // The series-level modality, when known, overrides the frame's own tag, and only PT gets a SUV
    // factor.
    if (auto seriesModality = frameSeriesModality(frame.imageId)) {
        modality = seriesModality->trimmed();
    } else {
        modality = tags.modality;
    }
    std::optional<double> suvFactor;
    if (modality == QStringLiteral("PT")) suvFactor = frameSuvBodyWeightFactor(frame.imageId);

    const int storageType = vtkStorageType(decoded.storage);
    const qint64 columns = decoded.columns;
    const qint64 rows = decoded.rows;
    const qint64 sampleCount = decoded.sampleCount;
    const qint64 expectedByteCount = decoded.byteCount;
    const QByteArray& decodedPixels = decoded.samples;

    // Rescaling applies only when the slope or the intercept differs from the identity by more
    // than 1e-6. For example, slope 1 with intercept -1024 rescales, but slope 1.0000001 with
    // intercept 0 does not.
    const bool rescale = std::max(std::abs(slope - 1.0), std::abs(intercept)) > 1e-6;
    // A NaN SUV factor disables SUV scaling, yet the factor is still kept in the scaling
    // parameters below.
    const bool applySuv = modality == QStringLiteral("PT") && suvFactor && !std::isnan(*suvFactor);

    const std::array<double, 3>& spacing = tags.spacing;
    const std::array<double, 3>& origin = tags.origin;
    const std::optional<std::array<double, 9>>& orientation = tags.orientation;
    auto imageData = vtkSmartPointer<vtkImageData>::New();
    // The extent is inclusive, so columns-1 and rows-1 give a single slice of columns by rows
    // points.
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
    // Rescaled or SUV samples are stored as float, so the allocation must hold sampleCount floats.
    // Raw samples are instead copied byte for byte at the decoded size.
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
    // With SUV scaling the tag window is ignored, and the window is fixed at center 3 and width 6,
    // covering values 0 to 6.
    std::optional<Window> chosen = applySuv ? std::nullopt : tags.window;
    const QString& photometric = tags.pixelTags.photometric;
    // MONOCHROME1, compared without regard to case, marks the image for inversion.
    const bool invert = photometric.compare(QStringLiteral("MONOCHROME1"), Qt::CaseInsensitive) == 0;
    if (applySuv) {
        window = {6.0, 3.0};
    } else {
        if (!chosen) {
            double range[2] = {0.0, 0.0};
            scalarRangeOfAllComponents(imageData, range);
            // With no window tag, the window spans the image's value range, with a width of at
            // least 1. A range of 0 to 4095 gives width 4095 and center 2047.5, and a uniform
            // image gives width 1.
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
    // The size is taken from the allocated scalars, so a float image counts sizeof(float) bytes
    // per sample.
    image.sizeInBytes = qint64(dims[0]) * dims[1] * dims[2] * imageData->GetScalarSize() *
                        imageData->GetNumberOfScalarComponents();
    image.preScale.enabled = true;
    image.preScale.scaled = scaled;
    // preScale.scaled records whether the stored samples are already rescaled; the modality,
    // slope, intercept and SUV factor are kept either way.
    image.preScale.scalingParameters = ScalingParameters{modality, slope, intercept, suvFactor};

    // Stored before returning, so the next call with this id takes the early return at the top.
    IImageCache::instance()->putImage(image);
    return image;
}

} // namespace render::cache
