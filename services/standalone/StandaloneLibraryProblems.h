#pragma once

#include "services/models/StudyDisplaySetGroup.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

namespace services::standalone {

// What is wrong with the library as it was loaded, for the window to tell the user.
struct StandaloneLibraryProblems {
    // The library file, when it is damaged or lacks the library's tables (it is left as it is).
    QString damagedDatabasePath;
    QString damageReason;
    QString unopenedDatabasePath; // the library file, when it cannot be opened at all (a folder)
    QString unwritableFolder;     // the library folder, when this user cannot write it (it is only read)
    QStringList missingFilePaths; // stored files that rows name but that are gone
    // The clean-up of what killed imports and deletions left, which runs on after the load;
    // once it ends, what it set aside is taken from the import service.
    QFuture<int> cleanUp;

    bool isEmpty() const
    {
        return damagedDatabasePath.isEmpty() && unopenedDatabasePath.isEmpty() && unwritableFolder.isEmpty()
            && missingFilePaths.isEmpty();
    }
};

// Takes the frames whose stored file is gone out of the list, then the series and studies left
// without frames, and appends each missing file once to missing.
void removeFramesOfMissingFiles(QList<models::StudyDisplaySetGroup>& groups, QStringList& missing);

} // namespace services::standalone
