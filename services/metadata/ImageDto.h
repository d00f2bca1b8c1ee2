/*
 * Plain value types for one image instance and its nested records, read by buildDataSetFromImage;
 * they hold no behavior. Each QList of records becomes one DICOM sequence of items, and
 * PerFrameFunctionalGroupsDto adds a second level of nesting. std::optional fields are absent when
 * empty, while plain fields use empty text or 0, and the mapper treats 0 differently from field to
 * field.
 */
#pragma once

#include "data/dicom/suv/CalculateSuv.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

// Image records as an image-metadata web service describes an instance: its DICOM
// attributes as typed fields.
namespace services::models {

struct PixelMeasuresDto {
    // Blank entries are dropped when the list is joined with backslashes.
    QStringList pixelSpacing;
    std::optional<QString> sliceThickness;
};

// These texts are copied to the data set trimmed, with no check of their date, time or number
// format.
struct FrameContentDto {
    std::optional<QString> frameAcquisitionDateTime;
    std::optional<QString> frameReferenceDateTime;
    std::optional<QString> frameAcquisitionDuration;
    std::optional<QString> stackId;
    std::optional<QString> inStackPositionNumber;
    std::optional<QString> temporalPositionIndex;
    std::optional<QString> frameAcquisitionNumber;
    // Joined with backslashes after blank entries are dropped.
    QStringList dimensionIndexValues;
};

struct MrEchoDto {
    std::optional<QString> effectiveEchoTime;
};

struct MrAveragesDto {
    std::optional<QString> numberOfAverages;
};

struct MrImageFrameTypeDto {
    QStringList frameType;
    std::optional<QString> pixelPresentation;
    std::optional<QString> volumetricProperties;
    std::optional<QString> volumeBasedCalculationTechnique;
    std::optional<QString> complexImageComponent;
    std::optional<QString> acquisitionContrast;
};

struct FrameVoiLutDto {
    std::optional<QString> windowCenter;
    std::optional<QString> windowWidth;
    std::optional<QString> voiLutFunction;
};

struct PixelValueTransformationDto {
    std::optional<QString> rescaleIntercept;
    std::optional<QString> rescaleSlope;
    std::optional<QString> rescaleType;
};

// One frame's functional groups; each list becomes one sequence of the frame's item.
struct PerFrameFunctionalGroupsDto {
    // Any list may be empty; an empty list writes no sequence for that group.
    QList<PixelMeasuresDto> pixelMeasures;
    QList<QStringList> planePositions;    // image position (patient) per item
    QList<QStringList> planeOrientations; // image orientation (patient) per item
    QList<FrameContentDto> frameContent;
    QList<MrEchoDto> mrEcho;
    QList<MrAveragesDto> mrAverages;
    QList<MrImageFrameTypeDto> mrImageFrameType;
    QList<FrameVoiLutDto> frameVoiLut;
    QList<PixelValueTransformationDto> pixelValueTransformation;
};

struct RadiopharmaceuticalInformationDto {
    // Written whenever finite, so the default of 0 is stored as "0".
    double radionuclideHalfLife = 0;
    double radionuclideTotalDose = 0;
    // A fractional value is truncated toward zero, and only the local time of day is kept.
    std::optional<double> radiopharmaceuticalStartTime;     // milliseconds since the epoch
    // Truncated the same way, but written as a full local date-time.
    std::optional<double> radiopharmaceuticalStartDateTime; // milliseconds since the epoch
};

struct DetectorInformationDto {
    // When present, non-finite entries keep their place as empty values.
    std::optional<QList<double>> phaseVector;
    std::optional<double> tag00540023;
    std::optional<QList<double>> fieldOfViewDimensions;
    std::optional<QString> collimatorGridName;
    std::optional<QString> collimatorType;
    std::optional<double> focalDistance;
    std::optional<QList<double>> xFocusCenter;
    std::optional<QList<double>> yFocusCenter;
    std::optional<QList<double>> imagePositionPatient;
    std::optional<QList<double>> imageOrientationPatient;
    std::optional<QList<double>> tag00181034;
    std::optional<double> startAngle;
};

struct RealWorldValueMappingDto {
    std::optional<QString> realWorldValueFirstValueMapped;
    std::optional<QString> realWorldValueLastValueMapped;
    std::optional<QString> realWorldValueSlope;
    std::optional<QString> realWorldValueIntercept;
    std::optional<QString> lutLabel;
    std::optional<QString> lutExplanation;
};

// Each present value is written as a number; a region with every field absent adds no item.
struct UltrasoundRegionDto {
    std::optional<int> regionSpatialFormat;
    std::optional<int> regionDataType;
    std::optional<int> regionFlags;
    std::optional<int> regionLocationMinX0;
    std::optional<int> regionLocationMinY0;
    std::optional<int> regionLocationMaxX1;
    std::optional<int> regionLocationMaxY1;
    std::optional<int> referencePixelX0;
    std::optional<int> referencePixelY0;
    std::optional<int> physicalUnitsXDirection;
    std::optional<int> physicalUnitsYDirection;
    std::optional<double> referencePixelPhysicalValueX;
    std::optional<double> referencePixelPhysicalValueY;
    std::optional<double> physicalDeltaX;
    std::optional<double> physicalDeltaY;
    std::optional<double> dopplerCorrectionAngle;
};

// Dates and times are numbers: yyyymmdd / hhmmss, or milliseconds since the epoch.
struct ImageDto {
    // Blank entries are dropped when joined; an empty list writes nothing.
    QStringList imageType;
    QStringList imageOrientationPatient;
    QStringList imagePositionPatient;
    QStringList pixelSpacing;
    // Elements may be any JSON value; booleans become "1" or "0" and strings are trimmed.
    QList<nlohmann::json> imagerPixelSpacing;
    QString sopClassUid;
    QString pixelSpacingCalibrationType;
    QString pixelSpacingCalibrationDescription;
    // Written whenever finite, so the default of 0 appears as "0".
    double estimatedRadiographicMagnificationFactor = 0;
    QString frameOfReferenceUid;
    QString sliceThickness;
    QString spacingBetweenSlices;
    QString sliceLocation;
    // Written even at 0, like bitsAllocated, bitsStored, highBit and pixelRepresentation.
    int samplesPerPixel = 0;
    QString photometricInterpretation;
    int bitsAllocated = 0;
    int bitsStored = 0;
    int highBit = 0;
    int pixelRepresentation = 0;
    QString planarConfiguration;
    QString pixelAspectRatio;
    QString smallestImagePixelValue;
    QString largestImagePixelValue;
    QString windowCenter;
    QString windowWidth;
    QString voiLutFunction;
    QString rescaleIntercept;
    QString rescaleSlope;
    QString rescaleType;
    QString modality;
    QString seriesInstanceUid;
    QString seriesNumber;
    QString seriesDescription;
    QString studyInstanceUid;
    // 0 means no date; eight-digit values are yyyymmdd, and other positive values are epoch
    // milliseconds.
    std::int64_t seriesDate = 0;
    // 0 means no time; values up to 235959 are hhmmss, and larger ones are epoch milliseconds.
    std::int64_t seriesTime = 0;
    QString sopInstanceUid;
    QString instanceNumber;
    // Written only when at least 1.
    int numberOfFrames = 0;
    // Null by default, which writes nothing; arrays are written element by element.
    nlohmann::json redPaletteColorLookupTableDescriptor;
    nlohmann::json redPaletteColorLookupTableData;
    nlohmann::json greenPaletteColorLookupTableDescriptor;
    nlohmann::json greenPaletteColorLookupTableData;
    nlohmann::json bluePaletteColorLookupTableDescriptor;
    nlohmann::json bluePaletteColorLookupTableData;
    nlohmann::json paletteColorLookupTableUid;
    // A frame whose groups are all empty produces no item.
    QList<PerFrameFunctionalGroupsDto> perFrameFunctionalGroups;
    QList<UltrasoundRegionDto> sequenceOfUltrasoundRegions;
    QString storageUrl; // not a DICOM attribute: names the frame resource
    // Rows and columns are written only when at least 1.
    int rows = 0;
    int columns = 0;
    QStringList correctedImage;
    QString units;
    QList<RadiopharmaceuticalInformationDto> radiopharmaceuticalInformation;
    QList<DetectorInformationDto> detectorInformation;
    QList<RealWorldValueMappingDto> realWorldValueMappings;
    QString decayCorrection;
    // Written only when finite and above 0.
    double patientWeight = 0;
    // Takes the same number forms as seriesDate and seriesTime.
    std::int64_t acquisitionDate = 0;
    std::int64_t acquisitionTime = 0;
    std::optional<QString> frameReferenceTime;
    std::optional<QString> actualFrameDuration;
    QString studyDescription;
    // Unlike the series fields, the study date and time are already text and pass through
    // unchanged apart from trimming.
    QString studyDate;
    QString studyTime;
    std::optional<double> patientSize;
    std::optional<QString> patientSex;
    // Read for SUV scaling only.
    std::optional<data::dicom::calculate_suv::PhilipsPETPrivateGroup> philipsPETPrivateGroup;
    std::optional<double> gePrivatePostInjectionDateTime; // milliseconds since the epoch
};

} // namespace services::models
