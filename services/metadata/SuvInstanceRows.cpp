/*
 * Builds the per-instance input rows of the SUV calculation from two sources. One is a parsed
 * DICOM data set, read tag by tag through the small readers below. The other is an image record,
 * whose dates, times and numbers are reformatted into the same text and number forms. Both
 * conversions require radiopharmaceutical information and use only its first item.
 */
#include "services/metadata/SuvInstanceRows.h"

#include "data/dicom/TagRead.h"
#include "services/metadata/ImageDataSetMapper.h"

#include <gdcmDataSet.h>

#include <cmath>
#include <stdexcept>

namespace services::providers {

namespace {

namespace tagRead = data::dicom::tagRead;
using data::dicom::calculate_suv::InstanceMetadata;
using data::dicom::calculate_suv::PhilipsPETPrivateGroup;

const char* const kMissingSequence = "petSequenceModule metadata is required";

QString firstValue(const gdcm::DataSet& ds, const char* key)
{
    // Takes the first value of the tag, trimmed; an absent tag gives an empty string.
    return tagRead::readTagStringValue(ds, QString::fromLatin1(key), 0).value_or(QString()).trimmed();
}

QString firstValueOr(const gdcm::DataSet& ds, const char* key, const char* fallbackKey)
{
    const QString value = firstValue(ds, key);
    // The fallback tag is read only when the first one is absent or blank.
    return value.isEmpty() ? firstValue(ds, fallbackKey) : value;
}

std::optional<double> number(const gdcm::DataSet& ds, const char* key)
{
    return tagRead::readTagNumberValue(ds, QString::fromLatin1(key), 0);
}

std::optional<QString> nonEmpty(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<QString> maleOrFemale(const QString& sex)
{
    const QString trimmed = sex.trimmed();
    // Only "M" or "F" after trimming is kept; for example "O" or an empty value gives nothing.
    if (trimmed == QLatin1String("M") || trimmed == QLatin1String("F"))
        return trimmed;
    return std::nullopt;
}

std::optional<double> textToNumber(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    bool ok = false;
    // Example: " 1200.5 " gives 1200.5, while "abc" fails conversion and gives nothing.
    const double value = text->trimmed().toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

// Whole milliseconds of a finite value, formatted by the given rule; nothing when empty.
std::optional<QString> formattedMilliseconds(const std::optional<double>& msecs, bool dateTime)
{
    if (!msecs || !std::isfinite(*msecs))
        return std::nullopt;
    // Fractions are cut toward zero, so 1234.9 becomes 1234.
    const double whole = std::trunc(*msecs);
    // The bound lies just below 2^63, so the cast to a 64-bit integer below stays within range.
    if (whole < -9.2e18 || whole > 9.2e18)
        return std::nullopt;
    const auto value = static_cast<std::int64_t>(whole);
    // Date-time values must be positive; zero or a negative value gives nothing.
    if (dateTime && value <= 0)
        return std::nullopt;
    const QString text = dateTime ? services::mapper::formatDicomDateTimeFromMSecs(value)
                                  : services::mapper::formatDicomTime(value);
    return nonEmpty(text);
}

} // namespace

InstanceMetadata instanceMetadataFromDataSet(const gdcm::DataSet& ds)
{
    // The radiopharmaceutical values are read from the first item of this sequence, not from the
    // top-level data set.
    const gdcm::DataSet* drug = tagRead::readFirstSequenceItemDataSet(ds, QStringLiteral("00540016"));
    if (!drug)
        throw std::runtime_error(kMissingSequence);

    InstanceMetadata row;
    // All values of the tag are kept, joined with a backslash.
    row.correctedImage = tagRead::readTagStringValues(ds, QStringLiteral("00280051")).join(QLatin1Char('\\'));
    row.units = firstValue(ds, "00541001");
    // A missing half-life, dose or weight becomes 0 rather than nothing.
    row.radionuclideHalfLife = number(*drug, "00181075").value_or(0);
    row.radionuclideTotalDose = number(*drug, "00181074").value_or(0);
    row.decayCorrection = firstValue(ds, "00541102");
    row.patientWeight = number(ds, "00101030").value_or(0);
    row.seriesDate = firstValueOr(ds, "00080021", "00080020");
    row.seriesTime = firstValueOr(ds, "00080031", "00080030");
    row.acquisitionDate = firstValueOr(ds, "00080022", "00080020");
    row.acquisitionTime = firstValueOr(ds, "00080032", "00080030");
    row.radiopharmaceuticalStartTime = nonEmpty(firstValue(*drug, "00181072"));
    row.radiopharmaceuticalStartDateTime = nonEmpty(firstValue(*drug, "00181078"));
    const auto suvScale = number(ds, "70531000");
    const auto activityScale = number(ds, "70531009");
    // The group is set only when at least one of its two values is present.
    if (suvScale || activityScale)
        row.philipsPETPrivateGroup = PhilipsPETPrivateGroup{suvScale, activityScale};
    row.gePrivatePostInjectionDateTime = nonEmpty(firstValue(ds, "0009100D"));
    row.frameReferenceTime = number(ds, "00541300");
    row.actualFrameDuration = number(ds, "00181242");
    row.patientSize = number(ds, "00101020");
    row.patientSex = maleOrFemale(firstValue(ds, "00100040"));
    return row;
}

InstanceMetadata instanceMetadataFromImage(const services::models::ImageDto& image)
{
    if (image.radiopharmaceuticalInformation.isEmpty())
        throw std::runtime_error(kMissingSequence);
    // Only the first radiopharmaceutical entry is used.
    const services::models::RadiopharmaceuticalInformationDto& drug = image.radiopharmaceuticalInformation.first();

    InstanceMetadata row;
    row.correctedImage = image.correctedImage.join(QLatin1Char('\\'));
    row.units = image.units;
    row.radionuclideHalfLife = drug.radionuclideHalfLife;
    row.radionuclideTotalDose = drug.radionuclideTotalDose;
    row.decayCorrection = image.decayCorrection;
    row.patientWeight = image.patientWeight;
    row.seriesDate = services::mapper::formatDicomDate(image.seriesDate);
    row.seriesTime = services::mapper::formatDicomTime(image.seriesTime);
    row.acquisitionDate = services::mapper::formatDicomDate(image.acquisitionDate);
    row.acquisitionTime = services::mapper::formatDicomTime(image.acquisitionTime);
    row.radiopharmaceuticalStartTime = formattedMilliseconds(drug.radiopharmaceuticalStartTime, false);
    row.radiopharmaceuticalStartDateTime = formattedMilliseconds(drug.radiopharmaceuticalStartDateTime, true);
    row.philipsPETPrivateGroup = image.philipsPETPrivateGroup;
    row.gePrivatePostInjectionDateTime = formattedMilliseconds(image.gePrivatePostInjectionDateTime, true);
    row.frameReferenceTime = textToNumber(image.frameReferenceTime);
    row.actualFrameDuration = textToNumber(image.actualFrameDuration);
    row.patientSize = image.patientSize;
    // An absent sex stays empty and is never passed to the check.
    if (image.patientSex)
        row.patientSex = maleOrFemale(*image.patientSex);
    return row;
}

} // namespace services::providers
