#pragma once

#include "services/models/StudyDisplaySetGroup.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace services::standalone {

struct StandaloneDicomDeleteSeriesResult {
    bool success = false; // the library rows were deleted
    QString seriesInstanceUid;
    int deletedFileCount = 0; // stored files removed
    int failedFileCount = 0;  // stored files missing or not removable
    QString readOnlyDatabasePath; // the library file, when the library is read-only and nothing was deleted
    QList<models::StudyDisplaySetGroup> groups;
};

struct StandaloneDicomDeleteSeriesBatchResult {
    QStringList deletedSeriesInstanceUids; // whose rows were deleted, in the order processed
    int deletedFileCount = 0;
    int failedFileCount = 0;
    QString readOnlyDatabasePath; // the library file, when the library is read-only and nothing was deleted
    QList<models::StudyDisplaySetGroup> groups;
};

struct StandaloneDicomClearLocalDataResult {
    bool success = false;     // the library tables were emptied and no deleted row stays in the file
    bool rowsCleared = false; // the tables were emptied (also when the file could not be rebuilt after)
    int removedFileCount = 0; // files held by the folders that were emptied and made again
    int failedFileCount = 0;  // files held by the folders that could not be
    QString readOnlyDatabasePath; // the library file, when the library is read-only and nothing was cleared
    QList<models::StudyDisplaySetGroup> groups;
};

} // namespace services::standalone
