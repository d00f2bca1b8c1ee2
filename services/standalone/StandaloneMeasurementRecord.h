#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

namespace services::standalone {

// One stored point of a measurement; indices of one measurement must differ.
struct StandaloneMeasurementPointRecord {
    int pointIndex = 0;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// A measurement row with its points, as exchanged with the library database.
struct StandaloneMeasurementRecord {
    QString id;
    QString studyInstanceUid;
    QString seriesInstanceUid;
    QString frameOfReferenceUid;
    QString referencedImageId;
    QString toolName;
    QString label;
    QString note;
    bool contourClosed = false;
    QString cachedStatJson;
    QDateTime createdAt;
    QDateTime updatedAt;
    QList<StandaloneMeasurementPointRecord> points;
};

} // namespace services::standalone
