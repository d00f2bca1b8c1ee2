#pragma once

#include <QDateTime>
#include <QString>

namespace services::standalone {

// The free-text note of one series.
struct StandaloneSeriesNoteRecord {
    QString studyInstanceUid;
    QString seriesInstanceUid; // key; required
    QString noteText;          // required, not empty
    QDateTime createdAt;
    QDateTime updatedAt;
};

} // namespace services::standalone
