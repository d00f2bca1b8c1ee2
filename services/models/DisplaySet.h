#pragma once

#include <QString>
#include <QStringList>

namespace services::models {

// One series as listed, shown and loaded.
struct DisplaySet {
    QString studyInstanceUid;
    QString seriesInstanceUid; // how the rest of the system refers to the series
    QString frameOfReferenceUid;
    QString modality;
    QString seriesNumber;
    QString seriesDescription;
    QStringList imageIds; // every frame of the series in display order; never empty when listed
};

} // namespace services::models
