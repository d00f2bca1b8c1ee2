/*
 * Turns the metadata of one PET series into per-instance multipliers that take stored pixel values
 * to SUV, or throws when the series cannot be scaled. calculateSUVScalingFactors validates the
 * series, picks the scan reference time and the injection time, decays the total dose between
 * them, and builds the body-weight factor per instance and the size-based factors once. The
 * body-weight factors then vary per row only for CNTS units; every other factor is the same for
 * all rows.
 */
#include "data/dicom/suv/CalculateSuv.h"

#include "data/dicom/suv/SuvDateTime.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace data::dicom::calculate_suv {

namespace {

// Every rejection in this file goes through here, so callers see a single exception type.
[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

// Compares every series-level field exactly, doubles and the optional height and sex included;
// acquisition times and the private groups are left out because they may differ per instance.
bool sameSeries(const InstanceMetadata& a, const InstanceMetadata& b)
{
    return a.units == b.units && a.correctedImage == b.correctedImage
        && a.patientWeight == b.patientWeight && a.patientSex == b.patientSex
        && a.patientSize == b.patientSize && a.radionuclideHalfLife == b.radionuclideHalfLife
        && a.radionuclideTotalDose == b.radionuclideTotalDose
        && a.decayCorrection == b.decayCorrection && a.seriesDate == b.seriesDate
        && a.seriesTime == b.seriesTime;
}

// An absent value and a whitespace-only value are treated alike.
bool presentAndNotBlank(const std::optional<QString>& text)
{
    return text.has_value() && !text->trimmed().isEmpty();
}

QDateTime earliestAcquisition(const QList<InstanceMetadata>& instances)
{
    // Sentinel: any acquisition before year 3000 replaces it; a row whose date or time cannot be
    // read throws inside readDateAndTime.
    QDateTime earliest(QDate(3000, 1, 1), QTime(0, 0, 0, 0), Qt::UTC);
    for (const InstanceMetadata& row : instances) {
        const QDateTime acquisition = readDateAndTime(row.acquisitionDate, row.acquisitionTime,
                                                      QStringLiteral("acquisitionDate"),
                                                      QStringLiteral("acquisitionTime"));
        if (acquisition < earliest)
            earliest = acquisition;
    }
    // The sentinel survives only if no acquisition earlier than year 3000 was read.
    if (!earliest.isValid() || earliest.date().year() > 2999)
        fail(QStringLiteral("Earliest acquisition time or date could not be parsed."));
    return earliest;
}

QDateTime scanReference(const QList<InstanceMetadata>& instances)
{
    // The caller guarantees the list is not empty.
    const InstanceMetadata& first = instances.first();
    const QDateTime series = readDateAndTime(first.seriesDate, first.seriesTime,
                                             QStringLiteral("seriesDate"), QStringLiteral("seriesTime"));
    const QDateTime earliest = earliestAcquisition(instances);
    // The series time counts when it is not after the earliest acquisition. For example, with a
    // series at 10:00 and the first acquisition at 10:05, 10:00 is used. A later series time falls
    // back to the private post-injection date-time if present, otherwise to the earliest
    // acquisition.
    if (series <= earliest)
        return series;
    if (first.gePrivatePostInjectionDateTime.has_value())
        return readDateTime(*first.gePrivatePostInjectionDateTime,
                            QStringLiteral("gePrivatePostInjectionDateTime"));
    return earliest;
}

QDateTime injectionStart(const InstanceMetadata& first)
{
    // A full date-time is preferred; a bare start time is paired with the series date.
    if (presentAndNotBlank(first.radiopharmaceuticalStartDateTime))
        return readDateTime(*first.radiopharmaceuticalStartDateTime,
                            QStringLiteral("radiopharmaceuticalStartDateTime"));
    // This assumes the injection fell on the series date; an injection before midnight for a scan
    // after it gives a negative decay time and fails later.
    if (presentAndNotBlank(first.radiopharmaceuticalStartTime) && !first.seriesDate.trimmed().isEmpty())
        return readDateAndTime(first.seriesDate, *first.radiopharmaceuticalStartTime,
                               QStringLiteral("seriesDate"),
                               QStringLiteral("radiopharmaceuticalStartTime"));
    fail(QStringLiteral("Invalid SUV start time input"));
}

QList<double> bodyWeightFactors(const QList<InstanceMetadata>& instances, double decayFactor)
{
    const InstanceMetadata& first = instances.first();
    const double weight = first.patientWeight;
    QList<double> factors;
    factors.reserve(instances.size());

    // Values already in g/ml need no scaling.
    if (first.units == QLatin1String("GML")) {
        for (qsizetype i = 0; i < instances.size(); ++i)
            factors.append(1.0);
        return factors;
    }
    // Weight in kg times 1000 gives grams. For example, 70 kg with a decay factor of 3.82e-9 per
    // Bq gives 2.68e-4.
    if (first.units == QLatin1String("BQML")) {
        for (qsizetype i = 0; i < instances.size(); ++i)
            factors.append(weight * 1000.0 * decayFactor);
        return factors;
    }
    if (first.units == QLatin1String("CNTS")) {
        // Per-instance factors are used only when every row has a non-zero value; a mix of rows
        // falls through to the next check.
        const bool allSuvScale = std::all_of(instances.begin(), instances.end(), [](const InstanceMetadata& row) {
            return row.philipsPETPrivateGroup && row.philipsPETPrivateGroup->suvScaleFactor
                && *row.philipsPETPrivateGroup->suvScaleFactor != 0;
        });
        if (allSuvScale) {
            for (const InstanceMetadata& row : instances)
                factors.append(*row.philipsPETPrivateGroup->suvScaleFactor);
            return factors;
        }
        const bool allActivity = std::all_of(instances.begin(), instances.end(), [](const InstanceMetadata& row) {
            // The suvScaleFactor must be absent, not just zero, so a row holding a zero there
            // blocks both branches and ends in the failure below.
            return row.philipsPETPrivateGroup && !row.philipsPETPrivateGroup->suvScaleFactor
                && row.philipsPETPrivateGroup->activityConcentrationScaleFactor
                && *row.philipsPETPrivateGroup->activityConcentrationScaleFactor != 0;
        });
        if (allActivity) {
            for (const InstanceMetadata& row : instances)
                factors.append(weight * 1000.0
                               * (*row.philipsPETPrivateGroup->activityConcentrationScaleFactor * decayFactor));
            return factors;
        }
        fail(QStringLiteral("Units are in CNTS, but PhilipsPETPrivateGroup has invalid values"));
    }
    // Only units other than GML, BQML and CNTS reach this line; CNTS fails inside its own branch.
    fail(QStringLiteral("Units has an invalid value: %1").arg(first.units));
}

} // namespace

QList<ScalingFactors> calculateSUVScalingFactors(const QList<InstanceMetadata>& instances)
{
    // An empty list returns an empty result without any checks.
    if (instances.isEmpty())
        return {};
    const InstanceMetadata& first = instances.first();

    // Substring checks on the backslash-joined text, so the order of the values does not matter.
    if (!first.correctedImage.contains(QLatin1String("ATTN"))
        || !first.correctedImage.contains(QLatin1String("DECY")))
        fail(QStringLiteral("CorrectedImage must contain \"ATTN\" and \"DECY\": %1").arg(first.correctedImage));

    for (const InstanceMetadata& row : instances) {
        if (!sameSeries(first, row))
            fail(QStringLiteral("The set of instances does not appear to come from one Series. Every instance "
                                "must have identical values for series-level metadata properties"));
    }

    // Zero stands for absent in these fields, so it cannot be used as a real value.
    if (first.patientWeight == 0)
        fail(QStringLiteral("PatientWeight value is missing. It is not possible to calculate the SUV factors"));
    if (first.radionuclideTotalDose == 0)
        fail(QStringLiteral("calculateDecayCorrection : RadionuclideTotalDose value not found."));
    if (first.radionuclideHalfLife == 0)
        fail(QStringLiteral("calculateDecayCorrection : RadionuclideHalfLife value not found."));

    const QDateTime scanTime = scanReference(instances);
    const QDateTime startTime = injectionStart(first);
    // Example: with a half-life of 6000 s and 3000 s of decay, 370e6 Bq decays to 370e6 × 2^-0.5 ≈
    // 261.6e6 Bq.
    const double decaySeconds = static_cast<double>(startTime.msecsTo(scanTime)) / 1000.0;
    if (decaySeconds < 0)
        fail(QStringLiteral("Decay time cannot be less than zero"));
    const double decayedDose
        = first.radionuclideTotalDose * std::pow(2.0, -decaySeconds / first.radionuclideHalfLife);
    // Reciprocal of the dose left at scan time; each factor below multiplies by it.
    const double decayFactor = 1.0 / decayedDose;

    const QList<double> bodyWeight = bodyWeightFactors(instances, decayFactor);

    std::optional<double> bsaFactor;
    std::optional<double> jamesFactor;
    std::optional<double> janmahasatianFactor;
    // A height of zero stands for "unknown" in many files; it would give infinite or
    // zero factors, so it is treated like a missing height.
    const bool usableSize = first.patientSize && std::isfinite(*first.patientSize) && *first.patientSize > 0;
    if (usableSize) {
        const double weight = first.patientWeight;
        const double height = *first.patientSize; // metres
        const double heightCm = height * 100.0;
        const double bsa = std::pow(weight, 0.425) * std::pow(heightCm, 0.725) * 71.84;
        bsaFactor = bsa * decayFactor;

        // Without a sex value the lean-body-mass factors stay empty. Any value other than M or F,
        // after trimming, throws, even though the BSA factor was already computed.
        if (first.patientSex) {
            const QString sex = first.patientSex->trimmed();
            const bool female = sex == QLatin1String("F");
            if (!female && sex != QLatin1String("M"))
                fail(QStringLiteral("PatientSex is an invalid value: %1").arg(sex));
            // Example: 70 kg and 175 cm for M give a ratio of 0.4 and 77 − 128 × 0.16 = 56.52 kg.
            const double ratio = weight / heightCm;
            const double james = female ? 1.07 * weight - 148.0 * ratio * ratio
                                        : 1.10 * weight - 128.0 * ratio * ratio;
            // Height is in metres here. 70 / 1.75² ≈ 22.86, and for M that gives 648900 / 11617.8
            // ≈ 55.85 kg.
            const double bmi = weight / (height * height);
            const double janmahasatian = female ? 9270.0 * weight / (8780.0 + 244.0 * bmi)
                                                : 9270.0 * weight / (6680.0 + 216.0 * bmi);
            jamesFactor = james * 1000.0 * decayFactor;
            janmahasatianFactor = janmahasatian * 1000.0 * decayFactor;
        }
    }

    QList<ScalingFactors> result;
    result.reserve(instances.size());
    // Only suvbw comes from a per-row list; the optional factors are copied into every row.
    for (qsizetype i = 0; i < instances.size(); ++i) {
        ScalingFactors factors;
        factors.suvbw = bodyWeight.at(i);
        factors.suvlbm = jamesFactor;
        factors.suvlbmJanmahasatian = janmahasatianFactor;
        factors.suvbsa = bsaFactor;
        result.append(factors);
    }
    return result;
}

} // namespace data::dicom::calculate_suv
