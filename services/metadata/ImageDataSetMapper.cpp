/*
 * Builds a gdcm::DataSet from an ImageDto by writing each attribute as a text element under its
 * hexadecimal tag key. Every writer ends in setTextTag, which trims the text and skips it when
 * blank or when the key does not parse; otherwise it encodes the text as Latin-1, pads it to an
 * even byte count and inserts the element. The number, list, JSON and date helpers only decide the
 * text and whether anything is written. Nested records pass through itemsOf, which builds one data
 * set per record and drops empty ones, and then setSequenceTag, which wraps what remains as
 * undefined-length items. Per-frame functional groups nest twice: each frame item holds its own
 * sequences of such items.
 */
#include "services/metadata/ImageDataSetMapper.h"

#include "data/dicom/TagRead.h"

#include <QDateTime>

#include <gdcmDataElement.h>
#include <gdcmItem.h>
#include <gdcmSequenceOfItems.h>

#include <cmath>
#include <limits>

namespace services::mapper {

namespace {

using namespace services::models;

// An absent optional writes nothing; a present but blank text is still skipped later by
// setTextTag.
void setOptionalTextTag(gdcm::DataSet& dataSet, const QString& key, const std::optional<QString>& text)
{
    if (text)
        setTextTag(dataSet, key, *text);
}

// NaN and infinities write nothing, but any finite value is written, so a field left at its
// default of 0 appears as "0".
void setFiniteNumberTag(gdcm::DataSet& dataSet, const QString& key, double value)
{
    if (std::isfinite(value))
        setTextTag(dataSet, key, formatNumber(value));
}

// Writes even when the value is 0; setCountTag is the variant in which 0 means absent.
void setWholeNumberTag(gdcm::DataSet& dataSet, const QString& key, int value)
{
    setTextTag(dataSet, key, formatNumber(static_cast<double>(value)));
}

// Only values of 1 or more are written, so 0 and negative counts leave the attribute out.
void setCountTag(gdcm::DataSet& dataSet, const QString& key, int value)
{
    if (value >= 1)
        setWholeNumberTag(dataSet, key, value);
}

// Widens an optional int so the integer region fields can share setOptionalNumberTag with the
// double fields.
std::optional<double> toDouble(const std::optional<int>& value)
{
    if (!value)
        return std::nullopt;
    return static_cast<double>(*value);
}

// Whole epoch milliseconds, or nothing when the value cannot be one.
std::optional<std::int64_t> wholeMilliseconds(const std::optional<double>& value)
{
    // Absent, NaN and infinite values are rejected before truncation.
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    // Truncates toward zero, so 1500.9 gives 1500 and -1.5 gives -1.
    const double whole = std::trunc(*value);
    // Keeps the cast inside the std::int64_t range of about ±9.22e18; converting a double outside
    // that range is undefined behavior.
    if (whole < -9.2e18 || whole > 9.2e18)
        return std::nullopt;
    return static_cast<std::int64_t>(whole);
}

// Runs build on a fresh data set for each record and keeps only those that received at least one
// element, so a record whose fields are all absent or blank adds no item; kept records stay in
// input order.
template<typename Record, typename Build>
QList<gdcm::DataSet> itemsOf(const QList<Record>& records, Build build)
{
    QList<gdcm::DataSet> items;
    for (const Record& record : records) {
        gdcm::DataSet item;
        build(item, record);
        if (!item.IsEmpty())
            items.append(item);
    }
    return items;
}

void writePixelMeasures(gdcm::DataSet& ds, const PixelMeasuresDto& r)
{
    setTextListTag(ds, QStringLiteral("00280030"), r.pixelSpacing);
    setOptionalTextTag(ds, QStringLiteral("00180050"), r.sliceThickness);
}

void writeFrameContent(gdcm::DataSet& ds, const FrameContentDto& r)
{
    setOptionalTextTag(ds, QStringLiteral("00189074"), r.frameAcquisitionDateTime);
    setOptionalTextTag(ds, QStringLiteral("00189151"), r.frameReferenceDateTime);
    setOptionalTextTag(ds, QStringLiteral("00189220"), r.frameAcquisitionDuration);
    setOptionalTextTag(ds, QStringLiteral("00209056"), r.stackId);
    setOptionalTextTag(ds, QStringLiteral("00209057"), r.inStackPositionNumber);
    setOptionalTextTag(ds, QStringLiteral("00209128"), r.temporalPositionIndex);
    setOptionalTextTag(ds, QStringLiteral("00209156"), r.frameAcquisitionNumber);
    setTextListTag(ds, QStringLiteral("00209157"), r.dimensionIndexValues);
}

void writeMrImageFrameType(gdcm::DataSet& ds, const MrImageFrameTypeDto& r)
{
    setTextListTag(ds, QStringLiteral("00089007"), r.frameType);
    setOptionalTextTag(ds, QStringLiteral("00089205"), r.pixelPresentation);
    setOptionalTextTag(ds, QStringLiteral("00089206"), r.volumetricProperties);
    setOptionalTextTag(ds, QStringLiteral("00089207"), r.volumeBasedCalculationTechnique);
    setOptionalTextTag(ds, QStringLiteral("00089208"), r.complexImageComponent);
    setOptionalTextTag(ds, QStringLiteral("00089209"), r.acquisitionContrast);
}

void writeRadiopharmaceutical(gdcm::DataSet& ds, const RadiopharmaceuticalInformationDto& r)
{
    setFiniteNumberTag(ds, QStringLiteral("00181075"), r.radionuclideHalfLife);
    setFiniteNumberTag(ds, QStringLiteral("00181074"), r.radionuclideTotalDose);
    // A start time is written only when it reduces to whole milliseconds; the time form keeps only
    // the local time of day, while the date-time form keeps the full local stamp.
    if (const auto start = wholeMilliseconds(r.radiopharmaceuticalStartTime))
        setTextTag(ds, QStringLiteral("00181072"), formatDicomTimeFromMSecs(*start));
    if (const auto start = wholeMilliseconds(r.radiopharmaceuticalStartDateTime))
        setTextTag(ds, QStringLiteral("00181078"), formatDicomDateTimeFromMSecs(*start));
}

void writeDetector(gdcm::DataSet& ds, const DetectorInformationDto& r)
{
    // Number lists keep their positions: a NaN entry becomes an empty value between separators.
    setOptionalNumberListTag(ds, QStringLiteral("00540030"), r.phaseVector);
    setOptionalNumberTag(ds, QStringLiteral("00540023"), r.tag00540023);
    setOptionalNumberListTag(ds, QStringLiteral("00181149"), r.fieldOfViewDimensions);
    setOptionalTextTag(ds, QStringLiteral("00181180"), r.collimatorGridName);
    setOptionalTextTag(ds, QStringLiteral("00181181"), r.collimatorType);
    setOptionalNumberTag(ds, QStringLiteral("00181182"), r.focalDistance);
    setOptionalNumberListTag(ds, QStringLiteral("00181183"), r.xFocusCenter);
    setOptionalNumberListTag(ds, QStringLiteral("00181184"), r.yFocusCenter);
    setOptionalNumberListTag(ds, QStringLiteral("00200032"), r.imagePositionPatient);
    setOptionalNumberListTag(ds, QStringLiteral("00200037"), r.imageOrientationPatient);
    setOptionalNumberListTag(ds, QStringLiteral("00181034"), r.tag00181034);
    setOptionalNumberTag(ds, QStringLiteral("00540200"), r.startAngle);
}

void writeRealWorldValueMapping(gdcm::DataSet& ds, const RealWorldValueMappingDto& r)
{
    setOptionalTextTag(ds, QStringLiteral("00409216"), r.realWorldValueFirstValueMapped);
    setOptionalTextTag(ds, QStringLiteral("00409211"), r.realWorldValueLastValueMapped);
    setOptionalTextTag(ds, QStringLiteral("00409225"), r.realWorldValueSlope);
    setOptionalTextTag(ds, QStringLiteral("00409224"), r.realWorldValueIntercept);
    setOptionalTextTag(ds, QStringLiteral("00409210"), r.lutLabel);
    setOptionalTextTag(ds, QStringLiteral("00283003"), r.lutExplanation);
}

void writeUltrasoundRegion(gdcm::DataSet& ds, const UltrasoundRegionDto& r)
{
    setOptionalNumberTag(ds, QStringLiteral("00186012"), toDouble(r.regionSpatialFormat));
    setOptionalNumberTag(ds, QStringLiteral("00186014"), toDouble(r.regionDataType));
    setOptionalNumberTag(ds, QStringLiteral("00186016"), toDouble(r.regionFlags));
    setOptionalNumberTag(ds, QStringLiteral("00186018"), toDouble(r.regionLocationMinX0));
    setOptionalNumberTag(ds, QStringLiteral("0018601A"), toDouble(r.regionLocationMinY0));
    setOptionalNumberTag(ds, QStringLiteral("0018601C"), toDouble(r.regionLocationMaxX1));
    setOptionalNumberTag(ds, QStringLiteral("0018601E"), toDouble(r.regionLocationMaxY1));
    setOptionalNumberTag(ds, QStringLiteral("00186020"), toDouble(r.referencePixelX0));
    setOptionalNumberTag(ds, QStringLiteral("00186022"), toDouble(r.referencePixelY0));
    setOptionalNumberTag(ds, QStringLiteral("00186024"), toDouble(r.physicalUnitsXDirection));
    setOptionalNumberTag(ds, QStringLiteral("00186026"), toDouble(r.physicalUnitsYDirection));
    setOptionalNumberTag(ds, QStringLiteral("00186028"), r.referencePixelPhysicalValueX);
    setOptionalNumberTag(ds, QStringLiteral("0018602A"), r.referencePixelPhysicalValueY);
    setOptionalNumberTag(ds, QStringLiteral("0018602C"), r.physicalDeltaX);
    setOptionalNumberTag(ds, QStringLiteral("0018602E"), r.physicalDeltaY);
    setOptionalNumberTag(ds, QStringLiteral("00186034"), r.dopplerCorrectionAngle);
}

} // namespace

QString formatNumber(double value)
{
    // The 'g' format with 16 significant digits picks the shorter of fixed and exponent form and
    // drops trailing zeros, so 1e20 gives "1e+20".
    return QString::number(value, 'g', 16);
}

void setTextTag(gdcm::DataSet& dataSet, const QString& key, const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    const auto tag = data::dicom::tagRead::parseTag(key);
    if (!tag)
        return;
    QByteArray bytes = trimmed.toLatin1(); // characters outside Latin-1 become '?'
    // DICOM value lengths must be even, so odd text gets one zero byte: "ABC" is stored as 4
    // bytes.
    if (bytes.size() % 2 != 0)
        bytes.append('\0');
    gdcm::DataElement element(*tag);
    element.SetByteValue(bytes.constData(), gdcm::VL(static_cast<std::uint32_t>(bytes.size())));
    dataSet.Insert(element);
}

void setTextListTag(gdcm::DataSet& dataSet, const QString& key, const QStringList& values)
{
    // Blank entries are dropped, so {" A", "", "B"} gives "A\B"; if no entry remains, no element
    // is written.
    QStringList kept;
    for (const QString& value : values) {
        const QString trimmed = value.trimmed();
        if (!trimmed.isEmpty())
            kept.append(trimmed);
    }
    if (!kept.isEmpty())
        setTextTag(dataSet, key, kept.join(QLatin1Char('\\')));
}

void setOptionalNumberTag(gdcm::DataSet& dataSet, const QString& key, const std::optional<double>& value)
{
    if (value)
        setFiniteNumberTag(dataSet, key, *value);
}

void setOptionalNumberListTag(gdcm::DataSet& dataSet, const QString& key,
                              const std::optional<QList<double>>& values)
{
    if (!values)
        return;
    // Unlike setTextListTag, positions are kept: {1, NaN, 3} gives "1", "" and "3" joined by
    // backslashes. A present but empty list joins to empty text, which setTextTag skips.
    QStringList entries;
    for (double value : *values)
        entries.append(std::isfinite(value) ? formatNumber(value) : QString());
    setTextTag(dataSet, key, entries.join(QLatin1Char('\\')));
}

void appendJsonValueText(QStringList& entries, const nlohmann::json& value)
{
    // Each JSON value adds exactly one entry, except a blank string, which adds none; booleans
    // become "1" or "0".
    switch (value.type()) {
    case nlohmann::json::value_t::boolean:
        entries.append(value.get<bool>() ? QStringLiteral("1") : QStringLiteral("0"));
        return;
    case nlohmann::json::value_t::string: {
        const QString text = QString::fromStdString(value.get_ref<const std::string&>()).trimmed();
        if (!text.isEmpty())
            entries.append(text);
        return;
    }
    case nlohmann::json::value_t::number_integer:
        // Integers print in full rather than through formatNumber, so values longer than 16 digits
        // keep every digit.
        entries.append(QString::number(value.get<std::int64_t>()));
        return;
    case nlohmann::json::value_t::number_unsigned:
        entries.append(QString::number(value.get<std::uint64_t>()));
        return;
    case nlohmann::json::value_t::number_float: {
        const double number = value.get<double>();
        // A non-finite float keeps its position as an empty entry.
        entries.append(std::isfinite(number) ? formatNumber(number) : QString());
        return;
    }
    default:
        // Objects, nested arrays and null elements are written as compact JSON text, so a null
        // inside an array becomes "null".
        entries.append(QString::fromStdString(
            value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
        return;
    }
}

void setJsonTag(gdcm::DataSet& dataSet, const QString& key, const nlohmann::json& value)
{
    // Only a top-level null, the default of the ImageDto JSON fields, writes nothing.
    if (value.is_null())
        return;
    QStringList entries;
    // An array adds one entry per element, joined by backslashes; any other value adds at most one
    // entry.
    if (value.is_array()) {
        for (const nlohmann::json& element : value)
            appendJsonValueText(entries, element);
    } else {
        appendJsonValueText(entries, value);
    }
    if (!entries.isEmpty())
        setTextTag(dataSet, key, entries.join(QLatin1Char('\\')));
}

QString formatDicomDate(std::int64_t value)
{
    // Zero, the ImageDto default, and negative values mean no date.
    if (value <= 0)
        return {};
    // Eight-digit values pass through as a yyyymmdd number; any other positive value is taken as
    // epoch milliseconds and formatted as the local calendar date.
    if (value >= 10000000 && value <= 99991231)
        return QString::number(value);
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(value, Qt::LocalTime);
    if (!local.isValid())
        return {};
    return local.toString(QStringLiteral("yyyyMMdd"));
}

QString formatDicomTime(std::int64_t value)
{
    if (value <= 0)
        return {};
    // Values up to 235959 are treated as hhmmss and left-padded, so 93000 gives "093000"; larger
    // values are epoch milliseconds.
    if (value <= 235959)
        return QString::number(value).rightJustified(6, QLatin1Char('0'));
    return formatDicomTimeFromMSecs(value);
}

QString formatDicomTimeFromMSecs(std::int64_t msecs)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime);
    if (!local.isValid())
        return {};
    // The fraction is in microseconds: millisecond 45 becomes 45000 and then "045000", so its last
    // three digits are always zero.
    return local.toString(QStringLiteral("hhmmss")) + QLatin1Char('.')
        + QString::number(local.time().msec() * 1000).rightJustified(6, QLatin1Char('0'));
}

QString formatDicomDateTimeFromMSecs(std::int64_t msecs)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime);
    if (!local.isValid())
        return {};
    // Same six-digit fraction as the time form, after the full local date and time.
    return local.toString(QStringLiteral("yyyyMMddhhmmss")) + QLatin1Char('.')
        + QString::number(local.time().msec() * 1000).rightJustified(6, QLatin1Char('0'));
}

void setSequenceTag(gdcm::DataSet& dataSet, const QString& key, const QList<gdcm::DataSet>& items)
{
    if (items.isEmpty())
        return;
    const auto tag = data::dicom::tagRead::parseTag(key);
    if (!tag)
        return;
    gdcm::SmartPointer<gdcm::SequenceOfItems> sequence = new gdcm::SequenceOfItems;
    // The sequence, each item and the element all use undefined length, so no byte counts are
    // computed here; the standard's delimitation markers end them instead.
    sequence->SetLengthToUndefined();
    for (const gdcm::DataSet& nested : items) {
        gdcm::Item item;
        item.SetVLToUndefined();
        item.SetNestedDataSet(nested);
        sequence->AddItem(item);
    }
    gdcm::DataElement element(*tag);
    // The VR is set only for sequences; the text elements from setTextTag leave it unset.
    element.SetVR(gdcm::VR::SQ);
    element.SetValue(*sequence);
    element.SetVLToUndefined();
    dataSet.Insert(element);
}

std::optional<gdcm::DataSet> buildPerFrameFunctionalGroupsItem(const PerFrameFunctionalGroupsDto& frame)
{
    gdcm::DataSet item;
    // Each functional-group list becomes one sequence inside the frame item; an empty list, or one
    // whose records are all blank, adds nothing.
    setSequenceTag(item, QStringLiteral("00289110"), itemsOf(frame.pixelMeasures, writePixelMeasures));
    setSequenceTag(item, QStringLiteral("00209113"),
                   itemsOf(frame.planePositions, [](gdcm::DataSet& ds, const QStringList& values) {
                       setTextListTag(ds, QStringLiteral("00200032"), values);
                   }));
    setSequenceTag(item, QStringLiteral("00209116"),
                   itemsOf(frame.planeOrientations, [](gdcm::DataSet& ds, const QStringList& values) {
                       setTextListTag(ds, QStringLiteral("00200037"), values);
                   }));
    setSequenceTag(item, QStringLiteral("00209111"), itemsOf(frame.frameContent, writeFrameContent));
    setSequenceTag(item, QStringLiteral("00189114"),
                   itemsOf(frame.mrEcho, [](gdcm::DataSet& ds, const MrEchoDto& r) {
                       setOptionalTextTag(ds, QStringLiteral("00189082"), r.effectiveEchoTime);
                   }));
    setSequenceTag(item, QStringLiteral("00189119"),
                   itemsOf(frame.mrAverages, [](gdcm::DataSet& ds, const MrAveragesDto& r) {
                       setOptionalTextTag(ds, QStringLiteral("00180083"), r.numberOfAverages);
                   }));
    setSequenceTag(item, QStringLiteral("00189226"), itemsOf(frame.mrImageFrameType, writeMrImageFrameType));
    setSequenceTag(item, QStringLiteral("00289132"),
                   itemsOf(frame.frameVoiLut, [](gdcm::DataSet& ds, const FrameVoiLutDto& r) {
                       setOptionalTextTag(ds, QStringLiteral("00281050"), r.windowCenter);
                       setOptionalTextTag(ds, QStringLiteral("00281051"), r.windowWidth);
                       setOptionalTextTag(ds, QStringLiteral("00281056"), r.voiLutFunction);
                   }));
    setSequenceTag(item, QStringLiteral("00289145"),
                   itemsOf(frame.pixelValueTransformation,
                           [](gdcm::DataSet& ds, const PixelValueTransformationDto& r) {
                               setOptionalTextTag(ds, QStringLiteral("00281052"), r.rescaleIntercept);
                               setOptionalTextTag(ds, QStringLiteral("00281053"), r.rescaleSlope);
                               setOptionalTextTag(ds, QStringLiteral("00281054"), r.rescaleType);
                           }));
    // A frame with no group written gives nullopt, so the caller skips it, and the kept items need
    // not line up with frame positions in the input list.
    if (item.IsEmpty())
        return std::nullopt;
    return item;
}

gdcm::DataSet buildDataSetFromImage(const ImageDto& image)
{
    gdcm::DataSet ds;

    // gdcm keeps elements ordered by tag, so the order of these calls matters only when two writes
    // hit the same tag, where the first one stays.
    setTextTag(ds, QStringLiteral("00080060"), image.modality);
    setTextListTag(ds, QStringLiteral("00080008"), image.imageType);
    setTextTag(ds, QStringLiteral("00081030"), image.studyDescription);
    setTextTag(ds, QStringLiteral("00080020"), image.studyDate);
    setTextTag(ds, QStringLiteral("00080030"), image.studyTime);
    setTextTag(ds, QStringLiteral("0020000E"), image.seriesInstanceUid);
    setTextTag(ds, QStringLiteral("00200011"), image.seriesNumber);
    setTextTag(ds, QStringLiteral("0008103E"), image.seriesDescription);
    setTextTag(ds, QStringLiteral("0020000D"), image.studyInstanceUid);
    // Series and acquisition dates and times are numbers in the DTO and pass through the
    // formatters first; an empty result writes nothing.
    setTextTag(ds, QStringLiteral("00080021"), formatDicomDate(image.seriesDate));
    setTextTag(ds, QStringLiteral("00080031"), formatDicomTime(image.seriesTime));
    setTextTag(ds, QStringLiteral("00080022"), formatDicomDate(image.acquisitionDate));
    setTextTag(ds, QStringLiteral("00080032"), formatDicomTime(image.acquisitionTime));
    setTextTag(ds, QStringLiteral("00080016"), image.sopClassUid);
    setTextTag(ds, QStringLiteral("00080018"), image.sopInstanceUid);
    setTextTag(ds, QStringLiteral("00200013"), image.instanceNumber);
    setCountTag(ds, QStringLiteral("00280008"), image.numberOfFrames);

    setTextTag(ds, QStringLiteral("00281050"), image.windowCenter);
    setTextTag(ds, QStringLiteral("00281051"), image.windowWidth);
    setTextTag(ds, QStringLiteral("00281056"), image.voiLutFunction);
    setTextTag(ds, QStringLiteral("00180088"), image.spacingBetweenSlices);
    setTextListTag(ds, QStringLiteral("00200037"), image.imageOrientationPatient);
    setTextListTag(ds, QStringLiteral("00200032"), image.imagePositionPatient);
    setTextListTag(ds, QStringLiteral("00280030"), image.pixelSpacing);
    // Copied into a JSON array so that setJsonTag formats each element; an empty list gives an
    // array with no entries and writes nothing.
    nlohmann::json imagerPixelSpacing = nlohmann::json::array();
    for (const nlohmann::json& value : image.imagerPixelSpacing)
        imagerPixelSpacing.push_back(value);
    setJsonTag(ds, QStringLiteral("00181164"), imagerPixelSpacing);
    setTextTag(ds, QStringLiteral("00280A02"), image.pixelSpacingCalibrationType);
    setTextTag(ds, QStringLiteral("00280A04"), image.pixelSpacingCalibrationDescription);
    setFiniteNumberTag(ds, QStringLiteral("00181114"), image.estimatedRadiographicMagnificationFactor);
    setTextTag(ds, QStringLiteral("00200052"), image.frameOfReferenceUid);
    setTextTag(ds, QStringLiteral("00180050"), image.sliceThickness);
    setTextTag(ds, QStringLiteral("00201041"), image.sliceLocation);

    setCountTag(ds, QStringLiteral("00280010"), image.rows);
    setCountTag(ds, QStringLiteral("00280011"), image.columns);
    // These whole-number fields are written even at their default of 0.
    setWholeNumberTag(ds, QStringLiteral("00280002"), image.samplesPerPixel);
    setTextTag(ds, QStringLiteral("00280004"), image.photometricInterpretation);
    setTextTag(ds, QStringLiteral("00280006"), image.planarConfiguration);
    setTextTag(ds, QStringLiteral("00280034"), image.pixelAspectRatio);
    setWholeNumberTag(ds, QStringLiteral("00280100"), image.bitsAllocated);
    setWholeNumberTag(ds, QStringLiteral("00280101"), image.bitsStored);
    setWholeNumberTag(ds, QStringLiteral("00280102"), image.highBit);
    setWholeNumberTag(ds, QStringLiteral("00280103"), image.pixelRepresentation);
    setTextTag(ds, QStringLiteral("00280106"), image.smallestImagePixelValue);
    setTextTag(ds, QStringLiteral("00280107"), image.largestImagePixelValue);

    // Each lookup-table field is written element by element when it is an array and skipped while
    // it is still null.
    setJsonTag(ds, QStringLiteral("00281101"), image.redPaletteColorLookupTableDescriptor);
    setJsonTag(ds, QStringLiteral("00281102"), image.greenPaletteColorLookupTableDescriptor);
    setJsonTag(ds, QStringLiteral("00281103"), image.bluePaletteColorLookupTableDescriptor);
    setJsonTag(ds, QStringLiteral("00281201"), image.redPaletteColorLookupTableData);
    setJsonTag(ds, QStringLiteral("00281202"), image.greenPaletteColorLookupTableData);
    setJsonTag(ds, QStringLiteral("00281203"), image.bluePaletteColorLookupTableData);
    setJsonTag(ds, QStringLiteral("00281199"), image.paletteColorLookupTableUid);

    setTextTag(ds, QStringLiteral("00281052"), image.rescaleIntercept);
    setTextTag(ds, QStringLiteral("00281053"), image.rescaleSlope);
    setTextTag(ds, QStringLiteral("00281054"), image.rescaleType);
    // Weight is written only when it is finite and positive, so the default 0 means absent, unlike
    // the fields written through setFiniteNumberTag.
    if (std::isfinite(image.patientWeight) && image.patientWeight > 0)
        setTextTag(ds, QStringLiteral("00101030"), formatNumber(image.patientWeight));
    setOptionalNumberTag(ds, QStringLiteral("00101020"), image.patientSize);
    setOptionalTextTag(ds, QStringLiteral("00100040"), image.patientSex);
    setTextListTag(ds, QStringLiteral("00280051"), image.correctedImage);
    setTextTag(ds, QStringLiteral("00541001"), image.units);
    setTextTag(ds, QStringLiteral("00541102"), image.decayCorrection);
    setOptionalTextTag(ds, QStringLiteral("00541300"), image.frameReferenceTime);
    setOptionalTextTag(ds, QStringLiteral("00181242"), image.actualFrameDuration);

    QList<gdcm::DataSet> frames;
    // Each frame is built on its own, and frames with nothing to write are left out of the
    // sequence.
    for (const PerFrameFunctionalGroupsDto& frame : image.perFrameFunctionalGroups) {
        if (auto item = buildPerFrameFunctionalGroupsItem(frame))
            frames.append(std::move(*item));
    }
    // An empty frame list writes no sequence at all.
    setSequenceTag(ds, QStringLiteral("52009230"), frames);
    setSequenceTag(ds, QStringLiteral("00540016"),
                   itemsOf(image.radiopharmaceuticalInformation, writeRadiopharmaceutical));
    setSequenceTag(ds, QStringLiteral("00540022"), itemsOf(image.detectorInformation, writeDetector));
    setSequenceTag(ds, QStringLiteral("00409096"),
                   itemsOf(image.realWorldValueMappings, writeRealWorldValueMapping));
    setSequenceTag(ds, QStringLiteral("00186011"),
                   itemsOf(image.sequenceOfUltrasoundRegions, writeUltrasoundRegion));

    // A fixed UID text written for every image; it is the only value here not taken from the DTO.
    setTextTag(ds, QStringLiteral("00083002"), QStringLiteral("1.2.840.10008.1.2.1"));
    return ds;
}

} // namespace services::mapper
