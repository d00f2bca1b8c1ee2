/*
 * Builds the image plane and NM multi-frame geometry modules, looking for each value in the most
 * specific place first. For an image id naming a file, orientation, position and pixel spacing
 * come from the frame's per-frame functional group macro, then from the shared one. Failing that,
 * they come from the top-level tag; for NM reconstructed tomography, orientation and position also
 * fall back to the first Detector Information item. Missing values become identity orientation,
 * origin position or unit spacing, and usingDefaultValues records when defaults stand in.
 */
#include "data/dicom/ModuleBuilders.h"

#include "data/dicom/DirectTagReaders.h"
#include "data/dicom/ImageId.h"
#include "data/dicom/TagRead.h"

#include <gdcmDataSet.h>

namespace data::dicom {

namespace {

const char* const kModality = "00080060";
const char* const kImageType = "00080008";
const char* const kOrientation = "00200037";
const char* const kPosition = "00200032";
const char* const kPixelSpacing = "00280030";
const char* const kSliceThickness = "00180050";
const char* const kSpacingBetweenSlices = "00180088";
const char* const kNumberOfFrames = "00280008";
const char* const kFrameOfReference = "00200052";
const char* const kRows = "00280010";
const char* const kColumns = "00280011";
const char* const kSliceLocation = "00201041";
const char* const kDetectorInformation = "00540022";
const char* const kPerFrameGroups = "52009230";
const char* const kSharedGroups = "52009229";
const char* const kPlaneOrientationMacro = "00209116";
const char* const kPlanePositionMacro = "00209113";
const char* const kPixelMeasuresMacro = "00289110";

// Absent or empty lists become absent; values that cannot be converted become 0.
OptionalNumbers asDoubleVector(const std::optional<QList<QVariant>>& values)
{
    if (!values || values->isEmpty()) return std::nullopt;
    std::vector<double> out;
    out.reserve(std::size_t(values->size()));
    for (const QVariant& v : *values) out.push_back(v.toDouble());
    return out;
}

OptionalNumbers readNumbers(const gdcm::DataSet& ds, const char* key, int minimumCount)
{
    return asDoubleVector(tagRead::readTagNumberValues(ds, QString::fromLatin1(key), minimumCount));
}

std::optional<QString> readImageSubType(const gdcm::DataSet& ds)
{
    const QStringList values = tagRead::readTagStringValues(ds, QString::fromLatin1(kImageType));
    // The third Image Type value is taken as the subtype, so "ORIGINAL\PRIMARY\RECON TOMO" gives
    // "RECON TOMO"; fewer than three values give absent.
    if (values.size() > 2) return values.at(2);
    return std::nullopt;
}

bool isNMModality(const gdcm::DataSet& ds)
{
    const auto modality = moduleRead::text(ds, kModality);
    // A substring test, so any modality text containing "NM" matches.
    return modality && modality->contains(QLatin1String("NM"));
}

bool isReconTomo(const std::optional<QString>& subType)
{
    return subType && (*subType == QLatin1String("RECON TOMO") || *subType == QLatin1String("RECON GATED TOMO"));
}

OptionalNumbers readNMVector(const gdcm::DataSet& ds, const char* key, int minimumCount)
{
    // A top-level value wins. The detector item is tried only when that value is missing or has
    // too few values, and only for NM recon tomo images.
    if (auto values = readNumbers(ds, key, minimumCount)) return values;
    if (isNMModality(ds) && isReconTomo(readImageSubType(ds))) {
        if (const gdcm::DataSet* item =
                tagRead::readFirstSequenceItemDataSet(ds, QString::fromLatin1(kDetectorInformation)))
            return readNumbers(*item, key, minimumCount);
    }
    return std::nullopt;
}

OptionalNumbers readNMImageOrientation(const gdcm::DataSet& ds)
{
    return readNMVector(ds, kOrientation, 6);
}

OptionalNumbers readNMImagePosition(const gdcm::DataSet& ds)
{
    return readNMVector(ds, kPosition, 3);
}

const gdcm::DataSet* findFunctionalGroupMacroItem(const gdcm::DataSet& ds, int frame, const char* macroKey)
{
    const QString macro = QString::fromLatin1(macroKey);
    // Frames are 1-based, so a frame below 1 reads the first per-frame item. The shared item is
    // used when the frame has no item or its item lacks the macro.
    if (const gdcm::DataSet* perFrame =
            tagRead::readSequenceItemDataSet(ds, QString::fromLatin1(kPerFrameGroups), frame < 1 ? 1 : frame)) {
        if (const gdcm::DataSet* item = tagRead::readFirstSequenceItemDataSet(*perFrame, macro)) return item;
    }
    if (const gdcm::DataSet* shared = tagRead::readFirstSequenceItemDataSet(ds, QString::fromLatin1(kSharedGroups)))
        return tagRead::readFirstSequenceItemDataSet(*shared, macro);
    return nullptr;
}

OptionalNumbers readFunctionalGroupValues(const gdcm::DataSet& ds, const QString& imageId, const char* macroKey,
                                          const char* tagKey, int minimumCount)
{
    const auto parsed = wadouri::parseImageId(imageId);
    // An id that names no file leads to no functional group lookup at all.
    if (parsed.fileUrl.isEmpty()) return std::nullopt;
    const gdcm::DataSet* item = findFunctionalGroupMacroItem(ds, parsed.frame, macroKey);
    if (!item) return std::nullopt;
    return readNumbers(*item, tagKey, minimumCount);
}

} // namespace

ImagePlaneModuleMetadata buildImagePlaneModule(const gdcm::DataSet& ds, const QString& imageId)
{
    ImagePlaneModuleMetadata m;
    const auto parsed = wadouri::parseImageId(imageId);
    // Whether the id names a file decides both the per-frame thickness lookup and whether a
    // default orientation or position marks the result as defaults.
    const bool namesFile = !parsed.fileUrl.isEmpty();

    OptionalNumbers orientation = readFunctionalGroupValues(ds, imageId, kPlaneOrientationMacro, kOrientation, 6);
    if (!orientation) orientation = readNMImageOrientation(ds);
    OptionalNumbers position = readFunctionalGroupValues(ds, imageId, kPlanePositionMacro, kPosition, 3);
    if (!position) position = readNMImagePosition(ds);
    OptionalNumbers spacing = readFunctionalGroupValues(ds, imageId, kPixelMeasuresMacro, kPixelSpacing, 2);
    if (!spacing) spacing = readNumbers(ds, kPixelSpacing, 2);

    OptionalNumber thickness;
    if (namesFile) {
        if (const gdcm::DataSet* item = findFunctionalGroupMacroItem(ds, parsed.frame, kPixelMeasuresMacro))
            thickness = moduleRead::number(*item, kSliceThickness);
    }
    if (!thickness) thickness = moduleRead::number(ds, kSliceThickness);

    // Spacing sets usingDefaultValues first; orientation and position can later only set it to
    // true, and only for ids naming no file. A file id with spacing but no position thus gets
    // (0,0,0) with the flag still false.
    if (spacing && spacing->size() >= 2) {
        m.rowPixelSpacing = (*spacing)[0];
        m.columnPixelSpacing = (*spacing)[1];
        m.usingDefaultValues = false;
    } else {
        m.rowPixelSpacing = 1.0;
        m.columnPixelSpacing = 1.0;
        m.usingDefaultValues = true;
    }

    if (orientation && orientation->size() >= 6) {
        // The six cosines split into the row direction (first three) and the column direction
        // (last three).
        m.rowCosines = std::vector<double>(orientation->begin(), orientation->begin() + 3);
        m.columnCosines = std::vector<double>(orientation->begin() + 3, orientation->begin() + 6);
        m.imageOrientationPatient = orientation;
    } else {
        m.rowCosines = std::vector<double>{1, 0, 0};
        m.columnCosines = std::vector<double>{0, 1, 0};
        m.imageOrientationPatient = std::vector<double>{1, 0, 0, 0, 1, 0};
        if (!namesFile) m.usingDefaultValues = true;
    }

    if (position && position->size() >= 3) {
        m.imagePositionPatient = position;
    } else {
        m.imagePositionPatient = std::vector<double>{0, 0, 0};
        if (!namesFile) m.usingDefaultValues = true;
    }

    // These are read from the top level only, never from functional groups.
    m.frameOfReferenceUID = moduleRead::text(ds, kFrameOfReference);
    m.rows = moduleRead::number(ds, kRows);
    m.columns = moduleRead::number(ds, kColumns);
    m.sliceLocation = moduleRead::number(ds, kSliceLocation);
    m.pixelSpacing = spacing;
    m.sliceThickness = thickness;
    return m;
}

NMMultiframeGeometryModuleMetadata buildNMMultiframeGeometryModule(const gdcm::DataSet& ds)
{
    NMMultiframeGeometryModuleMetadata m;
    m.modality = moduleRead::text(ds, kModality);
    m.imageSubType = readImageSubType(ds);
    // Repeats readNMVector's test on the fields just read: modality containing "NM" and a recon
    // tomo subtype.
    m.isNMReconstructable = m.modality && m.modality->contains(QLatin1String("NM")) && isReconTomo(m.imageSubType);
    m.imageType = moduleRead::text(ds, kImageType);
    // Same top-level-then-detector fallback as the plane module, without the functional groups or
    // default values.
    m.imageOrientationPatient = readNMImageOrientation(ds);
    m.imagePositionPatient = readNMImagePosition(ds);
    m.sliceThickness = moduleRead::number(ds, kSliceThickness);
    m.spacingBetweenSlices = moduleRead::number(ds, kSpacingBetweenSlices);
    m.numberOfFrames = moduleRead::number(ds, kNumberOfFrames);
    m.pixelSpacing = readNumbers(ds, kPixelSpacing, 2);
    return m;
}

} // namespace data::dicom
