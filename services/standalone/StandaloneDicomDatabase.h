#pragma once

#include "services/models/StudyDisplaySetGroup.h"
#include "services/standalone/StandaloneDicomInstanceRecord.h"
#include "services/standalone/StandaloneLocalDataSummary.h"
#include "services/standalone/StandaloneMeasurementRecord.h"
#include "services/standalone/StandaloneSegmentationRecord.h"
#include "services/standalone/StandaloneSeriesNoteRecord.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>

namespace services::standalone {

// Process-wide owner of the local library database. Each thread works on its own
// named connection; the connection is removed when its thread finishes. No operation
// throws: failures give false or empty results and one warning line.
class StandaloneDicomDatabase {
public:
    static StandaloneDicomDatabase& instance();

    StandaloneDicomDatabase(const StandaloneDicomDatabase&) = delete;
    StandaloneDicomDatabase& operator=(const StandaloneDicomDatabase&) = delete;

    // Connection and schema.
    bool init();
    bool ensureOpen() const;
    // Unique for the calling thread and never handed to another thread.
    QString connectionName() const;
    QSqlDatabase currentDatabase() const;
    QString databasePath() const;
    bool createTables() const;
    // The library file is checked at its first opening in the process, and again whenever
    // another file is found at its path, on connections that only read and never fold the
    // write-ahead log into the file. A damaged file, or one that lacks library tables while it
    // or the managed store holds a library, is then only ever read (an empty file beside a log
    // is not even read: SQLite would delete the log); a path that cannot be opened at all (a
    // folder) is not opened again. Either way nothing is written, so the file, its log and its
    // shared memory stay as they were found. The reason is what was found wrong; empty while
    // the file is sound (or unchecked).
    QString damageReason() const;
    bool isDamaged() const { return health_.load() == Health::Damaged; }
    bool cannotBeOpened() const { return health_.load() == Health::Unopenable; }
    // A sound library whose folder, file, log, shared memory or managed store this user
    // cannot write (no write permission, or a file system mounted read-only). It is read as a
    // damaged file is, and nothing in its folder is changed.
    bool cannotBeWritten() const { return health_.load() == Health::Unwritable; }
    // Nothing may be written to the library: it is damaged, cannot be opened or cannot be written.
    bool isReadOnly() const { return isDamaged() || cannotBeOpened() || cannotBeWritten(); }
    // The folder that holds the library file and its managed store.
    QString libraryFolder() const;
    // Whether this user may write the library at path: its folder (or the nearest existing
    // folder above it, which would take it), and those of the file, its log, its shared
    // memory and the managed store that exist.
    static bool libraryCanBeWritten(const QString& path);

    // Which file a path names: its device and inode, or none.
    struct FileIdentity {
        bool exists = false;
        quint64 device = 0;
        quint64 inode = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    enum class Verdict { Sound, Damaged, Unopenable };
    struct Finding {
        Verdict verdict = Verdict::Sound;
        QString reason;
        bool readable = true; // a damaged file that may still be opened to read
    };
    // How the library file at path is found, judged on connections of its own that only read
    // and change none of its files. Looks during which another connection changed the files
    // tell nothing; a damaged or unopenable verdict is confirmed by a second look.
    static Finding examineLibraryFile(const QString& path);

    // Studies, series, instances and frames.
    bool upsertInstance(const StandaloneDicomInstanceRecord& record);
    // Writes the records in one transaction; each record's rows are written whole or not at
    // all, and a record that fails leaves the others in place. written (when given) receives
    // one flag per record. Returns how many records were written and committed.
    int upsertInstances(const QList<StandaloneDicomInstanceRecord>& records, QList<bool>* written = nullptr);
    QList<models::StudyDisplaySetGroup> loadStudyDisplaySetGroups() const;
    QStringList loadSeriesFilePaths(const QString& seriesInstanceUid) const;
    // The stored file of every instance row; nothing when the rows cannot be read.
    std::optional<QStringList> loadAllStoredFilePaths() const;
    // Image ids in study-list order of the given series and of the series that now hold any
    // of the given instances; series without frames are left out.
    QHash<QString, QStringList> loadSeriesImageIds(const QStringList& seriesInstanceUids,
                                                   const QStringList& sopInstanceUids) const;

    // Measurements and their points.
    bool upsertMeasurement(const StandaloneMeasurementRecord& record);
    QList<StandaloneMeasurementRecord> loadAllMeasurements() const;
    QList<StandaloneMeasurementRecord> loadMeasurementsForImageIds(const QStringList& imageIds) const;
    bool updateMeasurementNote(const QString& id, const QString& note, const QDateTime& updatedAt);
    bool deleteMeasurement(const QString& id);

    // Series notes.
    bool upsertSeriesNote(const StandaloneSeriesNoteRecord& record);
    bool deleteSeriesNote(const QString& seriesInstanceUid);
    QList<StandaloneSeriesNoteRecord> loadAllSeriesNotes() const;

    // Segmentation records.
    bool upsertSegmentation(const StandaloneSegmentationRecord& record);
    bool updateSegmentationLabelmapPath(const QString& segmentationId, const QString& labelmapPath,
                                        const QDateTime& updatedAt);
    bool deleteSegmentation(const QString& segmentationId);
    QList<StandaloneSegmentationRecord> loadAllSegmentations() const;
    std::optional<StandaloneSegmentationRecord> loadSegmentation(const QString& segmentationId) const;

    // Whole-library operations.
    StandaloneLocalDataSummary localDataSummary() const;
    // On success the stored file paths of the series are handed back through filePaths.
    bool deleteSeries(const QString& seriesInstanceUid, QStringList* filePaths = nullptr);
    // Empties every library table, then rebuilds the file and empties the write-ahead log so
    // no deleted row stays readable. True only when all of it succeeded; rowsCleared tells
    // whether the emptied tables were committed (they were when only the rebuild failed).
    bool clearAllLocalData(bool* rowsCleared = nullptr);

private:
    StandaloneDicomDatabase() = default;
    static bool scrubFreedPages(QSqlDatabase& db);
    static bool truncateWriteAheadLog(QSqlDatabase& db, const char* failureMessage);
    // Checks the file at path, before any connection of the process opens it, unless the
    // verdict at hand was made on that same file (or on its absence, and the file is the new
    // library made since); the identity of the file the verdict holds for.
    FileIdentity checkHealthOnce(const QString& path) const;

    enum class Health { Unchecked, Sound, Damaged, Unopenable, Unwritable };
    mutable std::atomic<Health> health_{Health::Unchecked};
    mutable QMutex healthMutex_;
    mutable QString damageReason_;
    mutable bool damagedReadable_ = true;
    mutable QString checkedPath_;
    mutable FileIdentity checkedFile_;
    ~StandaloneDicomDatabase() = default;

    mutable QMutex mutex_;
    mutable QString databasePath_;
};

} // namespace services::standalone
