#pragma once

#include "services/models/StudyDisplaySetGroup.h"

#include <QList>
#include <QSet>
#include <QString>

namespace services::standalone {

// Outcome of one import; totalFileCount is always importedFileCount + failedFileCount.
struct StandaloneDicomImportResult {
    int totalFileCount = 0;    // distinct candidate files
    int importedFileCount = 0; // candidates whose instance was written to the library
    int failedFileCount = 0;   // every other candidate
    // Of the failed: files refused for what they hold (not DICOM, not readable, or not showable),
    // each logged with its reason, also when the reader process died on it.
    int refusedFileCount = 0;
    // The library file, when the library is read-only (damaged, not openable or not writable): then nothing
    // was read, stored or counted.
    QString readOnlyDatabasePath;
    QList<models::StudyDisplaySetGroup> groups; // the whole library after the import
    QSet<QString> changedSeriesInstanceUids;    // series created or whose image ids changed
};

} // namespace services::standalone
