#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace data::dicom::calculate_suv {

// Philips private PET scale factors (7053,1000) and (7053,1009).
struct PhilipsPETPrivateGroup {
    std::optional<double> suvScaleFactor;
    std::optional<double> activityConcentrationScaleFactor;

    bool operator==(const PhilipsPETPrivateGroup&) const = default;
};

// One input row per PET instance.
struct InstanceMetadata {
    QString correctedImage;           // (0028,0051), values joined with a backslash
    QString units;                    // "BQML", "CNTS" or "GML"
    double radionuclideHalfLife = 0;  // seconds; 0 when absent
    double radionuclideTotalDose = 0; // becquerel; 0 when absent
    QString decayCorrection;
    double patientWeight = 0;         // kilograms; 0 when absent
    QString seriesDate;               // DA
    QString seriesTime;               // TM
    QString acquisitionDate;          // DA
    QString acquisitionTime;          // TM
    std::optional<QString> radiopharmaceuticalStartTime;     // TM
    std::optional<QString> radiopharmaceuticalStartDateTime; // DT
    std::optional<PhilipsPETPrivateGroup> philipsPETPrivateGroup;
    std::optional<QString> gePrivatePostInjectionDateTime;   // DT
    std::optional<double> frameReferenceTime;
    std::optional<double> actualFrameDuration;
    std::optional<double> patientSize; // metres
    std::optional<QString> patientSex; // "M" or "F"
};

// Multipliers from stored (rescaled) pixel values to SUV, one row per instance.
struct ScalingFactors {
    double suvbw = 0;
    std::optional<double> suvlbm;              // James
    std::optional<double> suvlbmJanmahasatian;
    std::optional<double> suvbsa;              // DuBois
};

// One result per input row, in order. Throws std::runtime_error with an English message
// when the series cannot be scaled.
QList<ScalingFactors> calculateSUVScalingFactors(const QList<InstanceMetadata>& instances);

} // namespace data::dicom::calculate_suv
