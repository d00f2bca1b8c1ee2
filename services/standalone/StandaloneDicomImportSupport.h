#pragma once

#include "services/models/StudyDisplaySetGroup.h"
#include "services/standalone/StandaloneDicomInstanceRecord.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class QMutex;

// The file-level steps of the import and deletion tasks.
namespace services::standalone::importing {

// Held by an import while it copies files into the managed store and writes their rows, and
// by a deletion or clearing from its database change until its files are removed, so that
// neither sees the other half done.
QMutex& managedStoreMutex();

// Reads one file's tags in this process (its structure scanned first, its pixel data located
// but not read) and takes its identifying elements; nothing when it cannot be read, has no
// pixel data, its pixel data holds less than its header describes, or it lacks its study,
// series or SOP instance UID. The frame count is that of the frames the pixel data holds.
// Only call it for files the reader process has passed.
std::optional<StandaloneDicomInstanceRecord> readInstanceRecord(const QString& path);

// A UID as a folder or file name: characters other than [0-9A-Za-z._-] become "_"; an
// empty name, or one made only of dots, becomes "dicom".
QString sanitizeName(const QString& text);

// The stored file name (without ".dcm") of a SOP instance: its sanitised UID, with a short
// hash of the raw UID appended when sanitising changed it, so that two UIDs never share a name.
QString storedInstanceName(const QString& sopInstanceUid);

// The SOP instance UID of a stored file; nothing when it cannot be read.
std::optional<QString> storedSopInstanceUid(const QString& path);

// Whether path lies strictly inside directory, both compared in their cleaned absolute form.
bool isInsideDirectory(const QString& path, const QString& directory);

// Copies source next to destination under a temporary name and renames it into place, so
// a failed copy leaves a file already at destination untouched.
bool copyIntoPlace(const QString& source, const QString& destination);

// The series an import touches, with their image ids as they were before its first write
// to them, so the library is listed only once, after the import.
struct SeriesSnapshot {
    QSet<QString> touched;
    QHash<QString, QStringList> imageIds; // touched series that were listed before
};

// Adds the series of the records, and the series that hold their instances now, to the
// snapshot; call it before writing the records.
void captureSeriesBeforeWrite(SeriesSnapshot& snapshot, const QList<StandaloneDicomInstanceRecord>& records);

// Touched series that after lists and that were not listed before or whose image id list differs.
QSet<QString> changedSeriesInstanceUids(const SeriesSnapshot& before,
                                        const QList<models::StudyDisplaySetGroup>& after);

// Removes stored files of the managed store, then the folders they leave empty (never the store
// itself). A file is reached below the store without passing a link, and a link is removed as a
// link. Paths spelled outside the store, or through a link, are never touched and count as
// failed, as do files that are missing or cannot be removed.
void removeStoredFiles(const QStringList& paths, const QString& managedRoot, int& deletedCount, int& failedCount);

} // namespace services::standalone::importing
