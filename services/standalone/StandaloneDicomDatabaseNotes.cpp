// Series notes and segmentation records.
#include "services/standalone/StandaloneDicomDatabase.h"
#include "services/standalone/StandaloneDicomDatabaseSupport.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace services::standalone {

using namespace detail;

namespace {

// The column order must match the ten positional placeholders and the bound values in
// upsertSegmentation.
const QString kSegmentationColumns = QStringLiteral(
    "segmentation_id, study_instance_uid, series_instance_uid, label, segment_list_json, active_segment_index, "
    "visible, labelmap_path, created_at, updated_at");

// Columns are read by name. A NULL active_segment_index reads as 0, and any nonzero visible value
// means visible.
StandaloneSegmentationRecord readSegmentationRow(const QSqlQuery& query)
{
    StandaloneSegmentationRecord record;
    record.segmentationId = readColumnText(query, QStringLiteral("segmentation_id"));
    record.studyInstanceUid = readColumnText(query, QStringLiteral("study_instance_uid"));
    record.seriesInstanceUid = readColumnText(query, QStringLiteral("series_instance_uid"));
    record.label = readColumnText(query, QStringLiteral("label"));
    record.segmentListJson = readColumnText(query, QStringLiteral("segment_list_json"));
    record.labelmapPath = readColumnText(query, QStringLiteral("labelmap_path"));
    record.activeSegmentIndex = query.value(QStringLiteral("active_segment_index")).toInt();
    record.visible = query.value(QStringLiteral("visible")).toInt() != 0;
    record.createdAt = dateTimeFromColumnText(query, QStringLiteral("created_at"));
    record.updatedAt = dateTimeFromColumnText(query, QStringLiteral("updated_at"));
    return record;
}

} // namespace

// Empty note text is rejected, so a note is removed through deleteSeriesNote rather than by saving
// an empty string. INSERT OR REPLACE replaces a conflicting row whole, so createdAt from the
// record overwrites the stored creation time.
bool StandaloneDicomDatabase::upsertSeriesNote(const StandaloneSeriesNoteRecord& record)
{
    if (record.seriesInstanceUid.isEmpty() || record.noteText.isEmpty()) return false;
    const QSqlDatabase db = openTableConnection(*this, ensureSeriesNoteTables,
                                                "单机序列笔记入库失败：当前线程数据库连接不可用",
                                                "单机序列笔记入库失败：笔记表结构不可用");
    if (!db.isValid()) return false;
    QSqlQuery query(db);
    if (!execPrepared(query,
                      QStringLiteral("INSERT OR REPLACE INTO standalone_series_notes (series_instance_uid, "
                                     "study_instance_uid, note_text, created_at, updated_at) VALUES (?, ?, ?, ?, ?)"),
                      {record.seriesInstanceUid, record.studyInstanceUid, record.noteText,
                       dateTimeToColumnText(record.createdAt), dateTimeToColumnText(record.updatedAt)})) {
        qWarning() << "单机序列笔记入库失败" << "reason=" << query.lastError().text() << "seriesInstanceUid="
                   << record.seriesInstanceUid;
        return false;
    }
    return true;
}

// The call succeeds even when no note existed, because affected rows are not checked here, unlike
// deleteSegmentation.
bool StandaloneDicomDatabase::deleteSeriesNote(const QString& seriesInstanceUid)
{
    if (seriesInstanceUid.isEmpty()) return false;
    const QSqlDatabase db = openTableConnection(*this, ensureSeriesNoteTables,
                                                "单机序列笔记删除失败：当前线程数据库连接不可用",
                                                "单机序列笔记删除失败：笔记表结构不可用");
    if (!db.isValid()) return false;
    QSqlQuery query(db);
    if (!execPrepared(query, QStringLiteral("DELETE FROM standalone_series_notes WHERE series_instance_uid = ?"),
                      {seriesInstanceUid})) {
        qWarning() << "单机序列笔记删除失败" << "reason=" << query.lastError().text() << "seriesInstanceUid="
                   << seriesInstanceUid;
        return false;
    }
    return true;
}

// Notes come most recently updated first, with ties broken by series uid.
QList<StandaloneSeriesNoteRecord> StandaloneDicomDatabase::loadAllSeriesNotes() const
{
    QList<StandaloneSeriesNoteRecord> notes;
    const QSqlDatabase db = openTableConnection(*this, ensureSeriesNoteTables,
                                                "单机序列笔记全量查询失败：当前线程数据库连接不可用",
                                                "单机序列笔记全量查询失败：笔记表结构不可用");
    if (!db.isValid()) return notes;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT series_instance_uid, study_instance_uid, note_text, created_at, updated_at "
                                   "FROM standalone_series_notes ORDER BY updated_at DESC, series_instance_uid"))) {
        qWarning() << "单机序列笔记全量查询失败" << "reason=" << query.lastError().text();
        return notes;
    }
    while (query.next()) {
        StandaloneSeriesNoteRecord note;
        note.seriesInstanceUid = readColumnText(query, QStringLiteral("series_instance_uid"));
        note.studyInstanceUid = readColumnText(query, QStringLiteral("study_instance_uid"));
        note.noteText = readColumnText(query, QStringLiteral("note_text"));
        note.createdAt = dateTimeFromColumnText(query, QStringLiteral("created_at"));
        note.updatedAt = dateTimeFromColumnText(query, QStringLiteral("updated_at"));
        // Rows with an empty series uid or empty text are skipped, matching what upsertSeriesNote
        // refuses to write.
        if (note.seriesInstanceUid.isEmpty() || note.noteText.isEmpty()) continue;
        notes.append(note);
    }
    qInfo() << "单机序列笔记全量查询完成" << "noteCount=" << notes.size() << "databasePath=" << databasePath();
    return notes;
}

// The segment list must be non-blank after trimming, so whitespace-only JSON is rejected along
// with an empty id or series uid.
bool StandaloneDicomDatabase::upsertSegmentation(const StandaloneSegmentationRecord& record)
{
    if (record.segmentationId.isEmpty() || record.seriesInstanceUid.isEmpty()
        || record.segmentListJson.trimmed().isEmpty()) {
        qWarning() << "单机分割元数据保存失败：关键字段为空" << "segmentationId=" << record.segmentationId
                   << "seriesInstanceUid=" << record.seriesInstanceUid;
        return false;
    }
    const QSqlDatabase db = openTableConnection(*this, ensureSegmentationTables,
                                                "单机分割元数据保存失败：当前线程数据库连接不可用",
                                                "单机分割元数据保存失败：分割表结构不可用");
    if (!db.isValid()) return false;

    // A missing study uid is filled from the series row. If the lookup fails or finds no row, that
    // is not logged, and the record is saved with an empty study uid.
    QString studyInstanceUid = record.studyInstanceUid;
    if (studyInstanceUid.isEmpty()) {
        QSqlQuery lookup(db);
        lookup.setForwardOnly(true);
        if (execPrepared(lookup,
                         QStringLiteral("SELECT study_instance_uid FROM standalone_series WHERE series_instance_uid = ?"),
                         {record.seriesInstanceUid})
            && lookup.next()) {
            studyInstanceUid = readColumnText(lookup, QStringLiteral("study_instance_uid"));
        }
    }

    QSqlQuery query(db);
    // On conflict, every column except created_at is updated, so the first creation time is kept.
    // labelmap_path is kept when the new value is NULL or empty. Example: with stored path P,
    // saving a path of "" leaves P in place, while saving Q replaces it. ON
    // CONFLICT(segmentation_id) requires a unique constraint on that column, or SQLite rejects the
    // statement.
    if (!execPrepared(
            query,
            QStringLiteral(
                "INSERT INTO standalone_segmentations (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON "
                "CONFLICT(segmentation_id) DO UPDATE SET study_instance_uid = "
                "excluded.study_instance_uid,series_instance_uid = excluded.series_instance_uid,label = "
                "excluded.label,segment_list_json = excluded.segment_list_json,active_segment_index = "
                "excluded.active_segment_index,visible = excluded.visible,labelmap_path = CASE WHEN "
                "excluded.labelmap_path IS NULL OR excluded.labelmap_path = '' THEN "
                "standalone_segmentations.labelmap_path ELSE excluded.labelmap_path END,updated_at = "
                "excluded.updated_at")
                .arg(kSegmentationColumns),
            {record.segmentationId, studyInstanceUid, record.seriesInstanceUid, record.label, record.segmentListJson,
             record.activeSegmentIndex, record.visible ? 1 : 0, record.labelmapPath,
             dateTimeToColumnText(record.createdAt), dateTimeToColumnText(record.updatedAt)})) {
        qWarning() << "单机分割元数据保存失败" << "reason=" << query.lastError().text() << "segmentationId="
                   << record.segmentationId;
        return false;
    }
    return true;
}

// An empty path is rejected, since the upsert would treat empty as "keep the old path".
// numRowsAffected makes an unknown id return false rather than true.
bool StandaloneDicomDatabase::updateSegmentationLabelmapPath(const QString& segmentationId,
                                                             const QString& labelmapPath, const QDateTime& updatedAt)
{
    if (segmentationId.isEmpty() || labelmapPath.isEmpty()) return false;
    const QSqlDatabase db = openTableConnection(*this, ensureSegmentationTables,
                                                "单机分割 labelmap 路径更新失败：当前线程数据库连接不可用",
                                                "单机分割 labelmap 路径更新失败：分割表结构不可用");
    if (!db.isValid()) return false;
    QSqlQuery query(db);
    if (!execPrepared(query,
                      QStringLiteral("UPDATE standalone_segmentations SET labelmap_path = ?, updated_at = ? WHERE "
                                     "segmentation_id = ?"),
                      {labelmapPath, dateTimeToColumnText(updatedAt), segmentationId})) {
        qWarning() << "单机分割 labelmap 路径更新失败" << "reason=" << query.lastError().text() << "segmentationId="
                   << segmentationId;
        return false;
    }
    // Zero rows affected means no segmentation has this id.
    return query.numRowsAffected() > 0;
}

// False is returned both when the delete fails and when no row has this id. The labelmap file
// itself is not touched here.
bool StandaloneDicomDatabase::deleteSegmentation(const QString& segmentationId)
{
    if (segmentationId.isEmpty()) return false;
    const QSqlDatabase db = openTableConnection(*this, ensureSegmentationTables,
                                                "单机分割元数据删除失败：当前线程数据库连接不可用",
                                                "单机分割元数据删除失败：分割表结构不可用");
    if (!db.isValid()) return false;
    QSqlQuery query(db);
    if (!execPrepared(query, QStringLiteral("DELETE FROM standalone_segmentations WHERE segmentation_id = ?"),
                      {segmentationId})) {
        qWarning() << "单机分割元数据删除失败" << "reason=" << query.lastError().text() << "segmentationId="
                   << segmentationId;
        return false;
    }
    return query.numRowsAffected() > 0;
}

// Segmentations load oldest first by created_at, with ties broken by id ascending.
QList<StandaloneSegmentationRecord> StandaloneDicomDatabase::loadAllSegmentations() const
{
    QList<StandaloneSegmentationRecord> records;
    const QSqlDatabase db = openTableConnection(*this, ensureSegmentationTables,
                                                "单机分割列表加载失败：当前线程数据库连接不可用",
                                                "单机分割列表加载失败：分割表结构不可用");
    if (!db.isValid()) return records;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT %1 FROM standalone_segmentations ORDER BY created_at ASC, "
                                   "segmentation_id ASC")
                        .arg(kSegmentationColumns))) {
        qWarning() << "单机分割列表加载失败" << "reason=" << query.lastError().text();
        return records;
    }
    while (query.next()) {
        records.append(readSegmentationRow(query));
    }
    qInfo() << "单机分割列表加载完成" << "segmentationCount=" << records.size() << "databasePath="
            << databasePath();
    return records;
}

// An empty id, an unavailable connection, a failed query and a missing row all give nullopt, so a
// caller cannot tell them apart. Only the first row is read.
std::optional<StandaloneSegmentationRecord> StandaloneDicomDatabase::loadSegmentation(
    const QString& segmentationId) const
{
    if (segmentationId.isEmpty()) return std::nullopt;
    const QSqlDatabase db = openTableConnection(*this, ensureSegmentationTables,
                                                "单机分割加载失败：当前线程数据库连接不可用",
                                                "单机分割加载失败：分割表结构不可用");
    if (!db.isValid()) return std::nullopt;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!execPrepared(query,
                      QStringLiteral("SELECT %1 FROM standalone_segmentations WHERE segmentation_id = ?")
                          .arg(kSegmentationColumns),
                      {segmentationId})) {
        qWarning() << "单机分割加载失败" << "reason=" << query.lastError().text() << "segmentationId="
                   << segmentationId;
        return std::nullopt;
    }
    if (!query.next()) return std::nullopt;
    return readSegmentationRow(query);
}

} // namespace services::standalone
