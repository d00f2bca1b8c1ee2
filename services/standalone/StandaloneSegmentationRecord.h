#pragma once

#include <QDateTime>
#include <QString>

namespace services::standalone {

// Stored metadata of one labelmap segmentation.
struct StandaloneSegmentationRecord {
    QString segmentationId; // key; required
    QString studyInstanceUid;
    QString seriesInstanceUid; // required
    QString label;
    QString segmentListJson; // required, not blank
    qint32 activeSegmentIndex = 1;
    bool visible = true;
    QString labelmapPath;
    QDateTime createdAt;
    QDateTime updatedAt;
};

} // namespace services::standalone
