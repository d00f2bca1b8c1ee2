// Library summary, series deletion and clearing.
#include "services/standalone/StandaloneDicomDatabase.h"
#include "services/standalone/StandaloneDicomDatabaseSupport.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace services::standalone {

using namespace detail;

// Each count runs on its own, so one failed query does not stop the others. A failed count is
// logged and that field stays at 0, so a zero can mean an empty table or a failed query. If the
// database or its tables are not available, a default-constructed summary comes back.
StandaloneLocalDataSummary StandaloneDicomDatabase::localDataSummary() const
{
    StandaloneLocalDataSummary summary;
    if (!ensureOpen() || !createTables()) return summary;
    const QSqlDatabase db = openConnection(*this, "单机本地数据统计失败：当前线程数据库连接不可用");
    if (!db.isOpen()) return summary;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // One query object is reused for all four counts. finish() releases each result set before the
    // next exec. The value is read by the alias "count", so every statement passed in must name
    // its column AS count.
    const auto count = [&query](const QString& statement, const char* message) -> qint32 {
        if (query.exec(statement) && query.next()) {
            const qint32 value = query.value(QStringLiteral("count")).toInt();
            query.finish();
            return value;
        }
        qWarning() << message << "reason=" << query.lastError().text();
        query.finish();
        return 0;
    };
    summary.studyCount = count(QStringLiteral("SELECT COUNT(*) AS count FROM standalone_studies"), "单机检查数量统计失败");
    summary.seriesCount = count(QStringLiteral("SELECT COUNT(*) AS count FROM standalone_series"), "单机序列数量统计失败");
    summary.instanceCount =
        count(QStringLiteral("SELECT COUNT(*) AS count FROM standalone_instances"), "单机实例数量统计失败");
    summary.measurementCount =
        count(QStringLiteral("SELECT COUNT(*) AS count FROM standalone_measurements"), "单机标记数量统计失败");
    return summary;
}

// The stored file paths of the removed instances are handed back only on success. On any failure
// the list stays cleared and the rollback leaves every row in place. An empty uid is rejected
// before any database work. A uid with no rows still returns true, because every delete simply
// matches nothing; the list is then empty.
bool StandaloneDicomDatabase::deleteSeries(const QString& seriesInstanceUid, QStringList* filePaths)
{
    if (filePaths) filePaths->clear();
    if (seriesInstanceUid.isEmpty()) return false;
    if (!ensureOpen() || !createTables()) return false;
    QSqlDatabase db = openConnection(*this, "单机 DICOM Series 删除失败：当前线程数据库连接不可用");
    if (!db.isOpen()) return false;

    // The write lock is taken first, so the rows read below are exactly the rows deleted:
    // an instance written meanwhile by an import either came before (and is deleted with
    // its path handed back) or comes after the commit (and keeps its row).
    {
        QSqlQuery begin(db);
        if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            qWarning() << "单机 DICOM Series 删除事务开启失败" << "reason=" << begin.lastError().text();
            return false;
        }
    }
    // abandon rolls back the transaction opened by BEGIN IMMEDIATE and always returns false, so
    // each failed read can return through it in one line.
    const auto abandon = [&db](const char* message, const QString& reason) {
        qWarning() << message << "reason=" << reason;
        db.rollback();
        return false;
    };

    // This is read before any delete, because the series row that holds it is removed by the last
    // step. It stays empty when no series row exists, and that skips the empty-study cleanup
    // below.
    QString studyInstanceUid;
    {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!execPrepared(query,
                          QStringLiteral("SELECT study_instance_uid FROM standalone_series WHERE series_instance_uid = ?"),
                          {seriesInstanceUid})) {
            return abandon("单机 DICOM Series 删除前查询 Study 失败", query.lastError().text());
        }
        if (query.next()) studyInstanceUid = readColumnText(query, QStringLiteral("study_instance_uid"));
    }

    QStringList paths;
    {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!execPrepared(query, QStringLiteral("SELECT file_path FROM standalone_instances WHERE series_instance_uid = ?"),
                          {seriesInstanceUid})) {
            return abandon("单机 DICOM Series 删除前查询文件失败", query.lastError().text());
        }
        appendStoredFilePaths(query, paths);
    }

    // The steps run children before parents. Points go before the measurements that select them,
    // and frames go before the instances whose sop uids select them. Each subquery reads rows that
    // a later step deletes. Every statement binds the series uid exactly once.
    struct Step {
        const char* statement;
        const char* message;
    };
    static constexpr Step kSteps[] = {
        {"DELETE FROM standalone_measurement_points WHERE record_id IN (SELECT id FROM standalone_measurements WHERE "
         "series_instance_uid = ?)",
         "单机 DICOM Series 测量点位删除失败"},
        {"DELETE FROM standalone_measurements WHERE series_instance_uid = ?", "单机 DICOM Series 测量记录删除失败"},
        {"DELETE FROM standalone_series_notes WHERE series_instance_uid = ?", "单机 DICOM Series 笔记删除失败"},
        {"DELETE FROM standalone_segmentations WHERE series_instance_uid = ?", "单机 DICOM Series 分割记录删除失败"},
        {"DELETE FROM standalone_frames WHERE sop_instance_uid IN (SELECT sop_instance_uid FROM standalone_instances "
         "WHERE series_instance_uid = ?)",
         "单机 DICOM Series Frame 删除失败"},
        {"DELETE FROM standalone_instances WHERE series_instance_uid = ?", "单机 DICOM Series Instance 删除失败"},
        {"DELETE FROM standalone_series WHERE series_instance_uid = ?", "单机 DICOM Series 删除失败"},
    };
    const char* failure = nullptr;
    QString reason;
    {
        QSqlQuery query(db);
        // The loop stops at the first statement that fails. The error text is read after the loop
        // from the same query object, so it belongs to the failing statement.
        for (const Step& step : kSteps) {
            if (!execPrepared(query, QString::fromUtf8(step.statement), {seriesInstanceUid})) {
                failure = step.message;
                break;
            }
        }
        // The study row is removed only when no series refers to it any more, and its uid is bound
        // once for each placeholder. Example: a study with series A and B keeps its row when A is
        // deleted, and loses it when B is deleted later.
        if (!failure && !studyInstanceUid.isEmpty()
            && !execPrepared(query,
                             QStringLiteral("DELETE FROM standalone_studies WHERE study_instance_uid = ? AND NOT EXISTS "
                                            "(SELECT 1 FROM standalone_series WHERE study_instance_uid = ?)"),
                             {studyInstanceUid, studyInstanceUid})) {
            failure = "单机 DICOM 空 Study 清理失败";
        }
        if (failure) reason = query.lastError().text();
    }
    if (failure) {
        qWarning() << failure << "reason=" << reason << "seriesInstanceUid=" << seriesInstanceUid;
        db.rollback();
        return false;
    }
    // Once the commit succeeds, the result of the log truncation below does not change the return
    // value. The rows are already gone, so true is returned and the paths are handed back even if
    // the log stays full.
    if (!commitOrRollback(db, "单机 DICOM Series 删除事务提交失败")) return false;
    // The rows were overwritten in their pages (secure delete); the log still holds earlier
    // copies of those pages until it is emptied.
    truncateWriteAheadLog(db, "单机 DICOM Series 删除后日志清空未完成");
    if (filePaths) *filePaths = paths;
    return true;
}

// *rowsCleared tells whether the deletes were committed, apart from the return value. If
// rowsCleared is true and the return is false, the rows are gone but the scrubbing of free pages
// or the log failed.
bool StandaloneDicomDatabase::clearAllLocalData(bool* rowsCleared)
{
    if (rowsCleared) *rowsCleared = false;
    if (!ensureOpen() || !createTables()) return false;
    QSqlDatabase db = openConnection(*this, "单机本地数据库清理失败：当前线程连接不可用");
    if (!db.isOpen()) return false;
    if (!db.transaction()) {
        qWarning() << "单机本地数据库清理事务开启失败" << "reason=" << db.lastError().text();
        return false;
    }
    bool ok = true;
    {
        QSqlQuery query(db);
        // Child tables come before the tables they hang off, in the same order deleteSeries uses.
        // The table names are fixed literals, so arg() puts no outside text into the SQL.
        for (const char* table : {"standalone_segmentations", "standalone_measurement_points",
                                  "standalone_measurements", "standalone_series_notes", "standalone_frames",
                                  "standalone_instances", "standalone_series", "standalone_studies"}) {
            if (!execLoggedStatement(query, QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)))) {
                ok = false;
                break;
            }
        }
    }
    if (!ok) {
        db.rollback();
        qWarning() << "单机本地数据库清理失败：已回滚";
        return false;
    }
    if (!commitOrRollback(db, "单机本地数据库清理事务提交失败")) return false;
    if (rowsCleared) *rowsCleared = true;
    // SQLite cannot run VACUUM inside a transaction, so the scrub follows the commit.
    return scrubFreedPages(db);
}

// Deleted rows stay readable in free pages and in the write-ahead log until both are
// rewritten: rebuild the file and empty the log.
bool StandaloneDicomDatabase::scrubFreedPages(QSqlDatabase& db)
{
    QSqlQuery scrub(db);
    if (!scrub.exec(QStringLiteral("VACUUM"))) {
        qWarning() << "单机本地数据库清理后整理失败" << "statement=VACUUM" << "reason=" << scrub.lastError().text();
        return false;
    }
    // The VACUUM statement is finished so it no longer holds an open statement on the connection
    // while the checkpoint runs.
    scrub.finish();
    return truncateWriteAheadLog(db, "单机本地数据库清理后整理失败");
}

// Copies the log into the file and empties it. A checkpoint that other readers keep from
// finishing reports busy in its result row rather than as an error.
bool StandaloneDicomDatabase::truncateWriteAheadLog(QSqlDatabase& db, const char* failureMessage)
{
    QSqlQuery checkpoint(db);
    // A TRUNCATE checkpoint returns one row of three integers. The first integer is nonzero when
    // the checkpoint could not complete.
    if (!checkpoint.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")) || !checkpoint.next()) {
        qWarning() << failureMessage << "statement=wal_checkpoint" << "reason=" << checkpoint.lastError().text();
        return false;
    }
    const int busy = checkpoint.value(0).toInt();
    checkpoint.finish();
    // Busy counts as failure even though exec succeeded. Callers therefore get false whenever
    // other readers kept the log from being emptied.
    if (busy != 0) {
        qWarning() << failureMessage << "statement=wal_checkpoint" << "reason=busy";
        return false;
    }
    return true;
}

} // namespace services::standalone
