#pragma once

#include "services/models/MeasurementInstanceData.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace standalone::services::models {

// One measurement as the measurement list shows it: the annotation it mirrors, the statistics
// the tool computed with their units, and the user's note.
struct MeasurementRecord {
    QString recordId; // the annotation UID; also the id of the stored row
    QString toolDisplayName;
    QString frameOfReferenceUid;
    QString referencedImageId;
    QString toolName;
    QList<std::array<double, 3>> points;
    std::optional<double> length;
    std::optional<double> width;
    std::optional<double> area;
    std::optional<double> mean;
    std::optional<double> max;
    std::optional<double> min;
    std::optional<double> stdDev;
    std::optional<double> angle;
    std::optional<double> diameter;
    std::optional<double> radius;
    std::optional<double> perimeter;
    QString unit;
    QString radiusUnit;
    QString widthUnit;
    QString areaUnit;
    QString modalityUnit;
    QString label;
    bool contourClosed = false;
    MeasurementInstanceData instance;
    QString note; // trimmed
    QDateTime createdAt;
    QDateTime updatedAt;
    bool selected = false;
    // No row of the library holds it (it lies on no acquired image, or the write failed): it
    // is gone after a restart.
    bool notStored = false;
};

} // namespace standalone::services::models
