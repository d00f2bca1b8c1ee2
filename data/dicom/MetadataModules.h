/*
 * Declares the string keys that name metadata modules and one plain record per module, joined in
 * the ModuleMetadata variant that providers return. Apart from a few booleans and maps, the fields
 * are optional, so a record can tell an absent value from a zero or empty one. The instance record
 * instead carries a prebuilt map.
 */
#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>
#include <variant>
#include <vector>

namespace data::dicom {

using OptionalText = std::optional<QString>;
using OptionalNumber = std::optional<double>;
using OptionalNumbers = std::optional<std::vector<double>>;

namespace metadataModules {
// Providers compare requested module types against these strings case-sensitively; the default
// providers accept every key except scalingModule.
inline constexpr const char* multiframeModule = "multiframeModule";
inline constexpr const char* generalStudyModule = "generalStudyModule";
inline constexpr const char* generalSeriesModule = "generalSeriesModule";
inline constexpr const char* generalImageModule = "generalImageModule";
inline constexpr const char* patientModule = "patientModule";
inline constexpr const char* patientStudyModule = "patientStudyModule";
inline constexpr const char* nmMultiframeGeometryModule = "nmMultiframeGeometryModule";
inline constexpr const char* imagePlaneModule = "imagePlaneModule";
inline constexpr const char* imagePixelModule = "imagePixelModule";
inline constexpr const char* voiLutModule = "voiLutModule";
inline constexpr const char* modalityLutModule = "modalityLutModule";
inline constexpr const char* sopCommonModule = "sopCommonModule";
inline constexpr const char* petIsotopeModule = "petIsotopeModule";
inline constexpr const char* overlayPlaneModule = "overlayPlaneModule";
inline constexpr const char* petSeriesModule = "petSeriesModule";
inline constexpr const char* petImageModule = "petImageModule";
inline constexpr const char* scalingModule = "scalingModule";
inline constexpr const char* cineModule = "cineModule";
inline constexpr const char* imageUrlModule = "imageUrlModule";
inline constexpr const char* transferSyntax = "transferSyntax";
// This key yields InstanceModuleMetadata, a flat map of fields drawn from most of the other
// modules.
inline constexpr const char* instance = "instance";
} // namespace metadataModules

// Its capitalised field name matches the "NumberOfFrames" key of the instance map, which is read
// from the data set directly.
struct MultiframeModuleMetadata {
    OptionalNumber NumberOfFrames;
    std::optional<QVariantMap> PerFrameFunctionalGroupsSequence; // never filled
    std::optional<QVariantMap> SharedFunctionalGroupsSequence;   // never filled
};

struct GeneralStudyModuleMetadata {
    OptionalText studyDescription;
    OptionalText studyDate;
    OptionalText studyTime;
    OptionalText accessionNumber;
};

// The modality here is the one the instance map reports.
struct GeneralSeriesModuleMetadata {
    OptionalText modality;
    OptionalText seriesInstanceUID;
    OptionalText seriesDescription;
    OptionalNumber seriesNumber;
    OptionalText studyInstanceUID;
    OptionalText seriesDate;
    OptionalText seriesTime;
    OptionalText acquisitionDate;
    OptionalText acquisitionTime;
};

struct GeneralImageModuleMetadata {
    OptionalText sopInstanceUID;
    OptionalNumber instanceNumber;
    OptionalText lossyImageCompression;
    OptionalNumber lossyImageCompressionRatio;
    OptionalText lossyImageCompressionMethod;
};

struct PatientModuleMetadata {
    OptionalText patientID;
    OptionalText patientName;
};

struct PatientStudyModuleMetadata {
    OptionalNumber patientAge;
    OptionalNumber patientSize;
    OptionalText patientSex;
    OptionalNumber patientWeight;
};

// The instance map takes orientation, position, slice thickness and pixel spacing from this
// record, not from the image plane record; its modality is not copied.
struct NMMultiframeGeometryModuleMetadata {
    OptionalText modality;
    OptionalText imageType;
    OptionalText imageSubType;
    OptionalNumbers imageOrientationPatient;
    OptionalNumbers imagePositionPatient;
    OptionalNumber sliceThickness;
    OptionalNumber spacingBetweenSlices;
    OptionalNumbers pixelSpacing;
    OptionalNumber numberOfFrames;
    // Unlike the optional fields, this is always present in the instance map.
    bool isNMReconstructable = false;
};

struct ImagePlaneModuleMetadata {
    OptionalText frameOfReferenceUID;
    OptionalNumber rows;
    OptionalNumber columns;
    OptionalNumbers imageOrientationPatient;
    OptionalNumbers rowCosines;
    OptionalNumbers columnCosines;
    OptionalNumbers imagePositionPatient;
    OptionalNumber sliceThickness;
    OptionalNumber sliceLocation;
    OptionalNumbers pixelSpacing;
    OptionalNumber rowPixelSpacing;
    OptionalNumber columnPixelSpacing;
    // Always copied into the instance map, unlike the optional fields of this record.
    bool usingDefaultValues = false;
};

// Its rows and columns are not copied into the instance map, which uses the image plane values.
struct ImagePixelModuleMetadata {
    OptionalNumber samplesPerPixel;
    OptionalText photometricInterpretation;
    OptionalNumber rows;
    OptionalNumber columns;
    OptionalNumber bitsAllocated;
    OptionalNumber bitsStored;
    OptionalNumber highBit;
    OptionalNumber pixelRepresentation;
    OptionalNumber planarConfiguration;
    OptionalText pixelAspectRatio;
    OptionalNumber smallestPixelValue;
    OptionalNumber largestPixelValue;
    OptionalNumbers redPaletteColorLookupTableDescriptor;
    OptionalNumbers greenPaletteColorLookupTableDescriptor;
    OptionalNumbers bluePaletteColorLookupTableDescriptor;
    OptionalNumbers redPaletteColorLookupTableData;
    OptionalNumbers greenPaletteColorLookupTableData;
    OptionalNumbers bluePaletteColorLookupTableData;
};

struct VoiLutModuleMetadata {
    OptionalNumbers windowCenter;
    OptionalNumbers windowWidth;
    OptionalText voiLUTFunction;
};

struct ModalityLutModuleMetadata {
    OptionalNumber rescaleIntercept;
    OptionalNumber rescaleSlope;
    OptionalText rescaleType;
};

// Only sopClassUID reaches the instance map.
struct SopCommonModuleMetadata {
    OptionalText sopClassUID;
    OptionalText sopInstanceUID;
};

// In the instance map these fields sit in a nested "radiopharmaceuticalInfo" map, which is added
// only if at least one of them is present.
struct RadiopharmaceuticalInfo {
    OptionalText radiopharmaceuticalStartTime;
    OptionalText radiopharmaceuticalStartDateTime;
    OptionalNumber radionuclideTotalDose;
    OptionalNumber radionuclideHalfLife;
};

struct PetIsotopeModuleMetadata {
    std::optional<RadiopharmaceuticalInfo> radiopharmaceuticalInfo;
};

// Providers return this record, empty, for any id that has a data set, without reading it.
struct OverlayPlaneModuleMetadata {
    QVariantMap overlays; // always empty
};

struct PetSeriesModuleMetadata {
    OptionalText correctedImage;
    OptionalText units;
    OptionalText decayCorrection;
};

struct PetImageModuleMetadata {
    OptionalNumber frameReferenceTime;
    OptionalNumber actualFrameDuration;
};

// No default provider answers scalingModule; the typed getter finds this record only if another
// registered provider returns it.
struct ScalingModuleMetadata {
    OptionalNumber suvbw;
    OptionalNumber suvlbm;
    OptionalNumber suvlbmJanmahasatian;
    OptionalNumber suvbsa;
};

// Only cineRate is copied into the instance map.
struct CineModuleMetadata {
    OptionalText cineRate;
    OptionalNumber numberOfFrames;
};

struct ImageUrlModuleMetadata {
    // Always copied into the instance map.
    bool isVideo = false;
    OptionalText rendered;
    OptionalText thumbnail;
};

struct TransferSyntaxMetadata {
    OptionalText transferSyntaxUID;
};

// Keys are camelCase field names of the other records; absent fields have no key at all, while the
// three booleans are always present.
struct InstanceModuleMetadata {
    QVariantMap values;
};

// One module record; the alternative's index follows the order of the module keys above.
using ModuleMetadata = std::variant<
    MultiframeModuleMetadata, GeneralStudyModuleMetadata, GeneralSeriesModuleMetadata, GeneralImageModuleMetadata,
    PatientModuleMetadata, PatientStudyModuleMetadata, NMMultiframeGeometryModuleMetadata, ImagePlaneModuleMetadata,
    ImagePixelModuleMetadata, VoiLutModuleMetadata, ModalityLutModuleMetadata, SopCommonModuleMetadata,
    PetIsotopeModuleMetadata, OverlayPlaneModuleMetadata, PetSeriesModuleMetadata, PetImageModuleMetadata,
    ScalingModuleMetadata, CineModuleMetadata, ImageUrlModuleMetadata, TransferSyntaxMetadata,
    InstanceModuleMetadata>;

} // namespace data::dicom
