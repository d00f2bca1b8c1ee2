#pragma once

#include "services/models/DisplaySet.h"

#include <QList>
#include <QString>

namespace services::models {

// One study with its listed series.
struct StudyDisplaySetGroup {
    QString studyInstanceUid;
    QString patientName;
    QString patientId;
    QString studyDescription;
    QString studyDate; // DICOM date text
    QString studyTime; // DICOM time text
    QList<DisplaySet> displaySets; // in series order; never empty in a returned group
};

} // namespace services::models
