#pragma once

#include <QString>

namespace services::standalone {

// One imported file as it is recorded in the library.
struct StandaloneDicomInstanceRecord {
    QString studyInstanceUid; // required
    QString patientName;
    QString patientId;
    QString studyDescription;
    QString studyDate;
    QString studyTime;
    QString seriesInstanceUid; // required
    QString frameOfReferenceUid;
    QString modality;
    QString seriesNumber;
    QString seriesDescription;
    QString seriesDate;
    QString seriesTime;
    QString sopClassUid;
    QString sopInstanceUid; // required
    QString instanceNumber;
    qint32 numberOfFrames = 1;
    QString filePath; // managed copy; required
    QString fileUri;  // file URL of the managed copy; required
    QString transferSyntaxUid;
};

} // namespace services::standalone
