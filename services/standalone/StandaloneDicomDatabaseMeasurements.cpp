// Stored measurements and their points.
#include "services/standalone/StandaloneDicomDatabase.h"
#include "services/standalone/StandaloneDicomDatabaseSupport.h"

#include <QDebug>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <limits>

namespace services::standalone {

using namespace detail;

namespace {

// The column order must match the twelve positional placeholders and the bound value list in
// upsertMeasurement. The SELECTs read columns by name, so for them only the names matter.
const QString kMeasurementColumns = QStringLiteral(
    "id, study_instance_uid, series_instance_uid, frame_of_reference_uid, referenced_image_id, tool_name, label, "
    "note, contour_closed, cached_stat_json, created_at, updated_at");

// Image ids bound in one lookup; far below SQLite's limit on bound parameters.
constexpr qsizetype kImageIdChunkSize = 500;

// Columns are read by name, so the query must select kMeasurementColumns. A nonzero contour_closed
// means closed. Points are not read here; readMeasurementPoints adds them to the record
// afterwards.
StandaloneMeasurementRecord readMeasurementRow(const QSqlQuery& query)
{
    StandaloneMeasurementRecord record;
    record.id = readColumnText(query, QStringLiteral("id"));
    record.studyInstanceUid = readColumnText(query, QStringLiteral("study_instance_uid"));
    record.seriesInstanceUid = readColumnText(query, QStringLiteral("series_instance_uid"));
    record.frameOfReferenceUid = readColumnText(query, QStringLiteral("frame_of_reference_uid"));
    record.referencedImageId = readColumnText(query, QStringLiteral("referenced_image_id"));
    record.toolName = readColumnText(query, QStringLiteral("tool_name"));
    record.label = readColumnText(query, QStringLiteral("label"));
    record.note = readColumnText(query, QStringLiteral("note"));
    record.contourClosed = query.value(QStringLiteral("contour_closed")).toInt() != 0;
    record.cachedStatJson = readColumnText(query, QStringLiteral("cached_stat_json"));
    record.createdAt = dateTimeFromColumnText(query, QStringLiteral("created_at"));
    record.updatedAt = dateTimeFromColumnText(query, QStringLiteral("updated_at"));
    return record;
}

// A stored coordinate; NULL or text that is no number reads as NaN rather than as 0, so that a
// damaged point cannot pass for a real position.
double coordinateValue(const QVariant& value)
{
    bool ok = false;
    const double number = value.isNull() ? 0.0 : value.toDouble(&ok);
    return ok ? number : std::numeric_limits<double>::quiet_NaN();
}

// Reads the points of one record; false when the query failed.
bool readMeasurementPoints(const QSqlDatabase& db, StandaloneMeasurementRecord& record, QString& reason)
{
    // record.id must already be set, because it keys this lookup. Points are appended in ascending
    // point_index order, so the record should arrive with no points, as readMeasurementRow returns
    // it.
    QSqlQuery points(db);
    points.setForwardOnly(true);
    if (!execPrepared(points,
                      QStringLiteral("SELECT point_index, x, y, z FROM standalone_measurement_points WHERE record_id = "
                                     "? ORDER BY point_index ASC"),
                      {record.id})) {
        reason = points.lastError().text();
        return false;
    }
    while (points.next()) {
        StandaloneMeasurementPointRecord point;
        // point_index is kept as stored and is not renumbered from the row position.
        point.pointIndex = points.value(0).toInt();
        point.x = coordinateValue(points.value(1));
        point.y = coordinateValue(points.value(2));
        point.z = coordinateValue(points.value(3));
        record.points.append(point);
    }
    return true;
}

// Rows of an executed measurement query with their points; rows without points are left out.
void collectMeasurementRows(const QSqlDatabase& db, QSqlQuery& rows, const char* pointFailureMessage,
                            QList<StandaloneMeasurementRecord>& records, QStringList* updatedTexts)
{
    // A record whose point query fails is logged and skipped, and one with no points is dropped
    // without a log. The result can therefore hold fewer records than matching rows. Points are
    // read with a second query while this one is still being stepped.
    while (rows.next()) {
        StandaloneMeasurementRecord record = readMeasurementRow(rows);
        QString reason;
        if (!readMeasurementPoints(db, record, reason)) {
            qWarning() << pointFailureMessage << "reason=" << reason << "recordId=" << record.id;
            continue;
        }
        if (record.points.isEmpty()) continue;
        // The raw stored text is collected, not the parsed QDateTime. It is appended only together
        // with a kept record, so the two lists keep the same length when both start empty.
        if (updatedTexts) updatedTexts->append(readColumnText(rows, QStringLiteral("updated_at")));
        records.append(record);
    }
}

} // namespace

// The row and its whole point set are written in one transaction. The row goes in with INSERT OR
// REPLACE, the old points are deleted, and then every point is inserted; any failure rolls back
// all of it. The id, referenced image id, tool name and at least one point are required. The
// study, series and frame of reference uids may be empty.
bool StandaloneDicomDatabase::upsertMeasurement(const StandaloneMeasurementRecord& record)
{
    // ensureOpen runs before the field check, so a closed database returns false without the
    // empty-field warning.
    if (!ensureOpen()) return false;
    if (record.id.isEmpty() || record.referencedImageId.isEmpty() || record.toolName.isEmpty()
        || record.points.isEmpty()) {
        qWarning() << "单机测量记录入库失败：关键字段为空" << "recordId=" << record.id << "toolName=" << record.toolName
                   << "referencedImageId=" << record.referencedImageId << "frameOfReferenceUid="
                   << record.frameOfReferenceUid << "pointCount=" << record.points.size();
        return false;
    }
    QSqlDatabase db = openTableConnection(*this, ensureMeasurementTables, "单机测量记录入库失败：当前线程数据库连接不可用",
                                                "单机测量记录入库失败：测量表结构不可用");
    if (!db.isValid()) return false;
    if (!db.transaction()) {
        qWarning() << "单机测量记录事务开启失败" << "reason=" << db.lastError().text();
        return false;
    }

    const char* failure = nullptr;
    QString reason;
    {
        QSqlQuery query(db);
        // Values are bound in kMeasurementColumns order. contourClosed is bound as a bool, and
        // both dates go through dateTimeToColumnText.
        if (!execPrepared(query,
                          QStringLiteral("INSERT OR REPLACE INTO standalone_measurements (%1) VALUES (?, ?, ?, ?, ?, ?, "
                                         "?, ?, ?, ?, ?, ?)")
                              .arg(kMeasurementColumns),
                          {record.id, record.studyInstanceUid, record.seriesInstanceUid, record.frameOfReferenceUid,
                           record.referencedImageId, record.toolName, record.label, record.note, record.contourClosed,
                           record.cachedStatJson, dateTimeToColumnText(record.createdAt),
                           dateTimeToColumnText(record.updatedAt)})) {
            failure = "单机测量记录入库失败";
        } else if (!execPrepared(query, QStringLiteral("DELETE FROM standalone_measurement_points WHERE record_id = ?"),
                                 {record.id})) {
            failure = "单机测量点位清理失败";
        } else {
            // Each point is stored with its own pointIndex, not its position in the list, so the
            // caller's indices decide the order in which points load.
            for (const StandaloneMeasurementPointRecord& point : record.points) {
                if (!execPrepared(query,
                                  QStringLiteral("INSERT INTO standalone_measurement_points (record_id, point_index, x, "
                                                 "y, z) VALUES (?, ?, ?, ?, ?)"),
                                  {record.id, point.pointIndex, point.x, point.y, point.z})) {
                    failure = "单机测量点位入库失败";
                    break;
                }
            }
        }
        // The same query runs every statement, so its last error belongs to whichever statement
        // failed.
        if (failure) reason = query.lastError().text();
        query.finish();
    }
    if (failure) {
        qWarning() << failure << "reason=" << reason;
        db.rollback();
        return false;
    }
    if (!commitOrRollback(db, "单机测量记录事务提交失败")) return false;
    qInfo() << "单机测量记录已写入 SQLite" << "recordId=" << record.id << "toolName=" << record.toolName
            << "referencedImageId=" << record.referencedImageId << "frameOfReferenceUid="
            << record.frameOfReferenceUid << "pointCount=" << record.points.size() << "databasePath="
            << databasePath();
    return true;
}

// Records come newest first by created_at, with ties broken by id descending. Records without
// points are left out by collectMeasurementRows.
QList<StandaloneMeasurementRecord> StandaloneDicomDatabase::loadAllMeasurements() const
{
    QList<StandaloneMeasurementRecord> records;
    const QSqlDatabase db = openTableConnection(*this, ensureMeasurementTables, "单机测量记录全量查询失败：当前线程数据库连接不可用",
                                                      "单机测量记录全量查询失败：测量表结构不可用");
    if (!db.isValid()) return records;
    QSqlQuery rows(db);
    rows.setForwardOnly(true);
    if (!rows.exec(QStringLiteral("SELECT %1 FROM standalone_measurements ORDER BY created_at DESC, id DESC")
                       .arg(kMeasurementColumns))) {
        qWarning() << "单机测量记录全量查询失败" << "reason=" << rows.lastError().text();
        return records;
    }
    // nullptr skips collecting update texts; those are needed only to merge several chunks.
    collectMeasurementRows(db, rows, "单机测量点位全量查询失败", records, nullptr);
    qInfo() << "单机测量记录全量查询完成" << "recordCount=" << records.size() << "databasePath=" << databasePath();
    return records;
}

// Empty input, a failed open, or any failed chunk query gives an empty list. A failure in a later
// chunk also discards records already read from earlier chunks.
QList<StandaloneMeasurementRecord> StandaloneDicomDatabase::loadMeasurementsForImageIds(
    const QStringList& imageIds) const
{
    QList<StandaloneMeasurementRecord> records;
    if (imageIds.isEmpty() || !ensureOpen()) {
        qInfo() << "单机测量记录查询跳过" << "imageCount=" << imageIds.size();
        return records;
    }
    const QSqlDatabase db = openTableConnection(*this, ensureMeasurementTables, "单机测量记录查询失败：当前线程数据库连接不可用",
                                                      "单机测量记录查询失败：测量表结构不可用");
    if (!db.isValid()) return records;

    // Each row names one image, so with repeated ids removed a row matches exactly one
    // chunk; long lists are looked up in chunks that stay under the parameter limit.
    QStringList uniqueIds;
    uniqueIds.reserve(imageIds.size());
    QSet<QString> seen;
    // Duplicates are removed and the first position of each id is kept. Example: [a, b, a, c]
    // becomes [a, b, c]. Without this, a record whose id appeared in two chunks would be returned
    // twice.
    for (const QString& imageId : imageIds) {
        if (seen.contains(imageId)) continue;
        seen.insert(imageId);
        uniqueIds.append(imageId);
    }

    QStringList updatedTexts;
    // Example: 1203 unique ids give chunks starting at 0, 500 and 1000, sized 500, 500 and 203.
    // mid() shortens the last chunk.
    for (qsizetype start = 0; start < uniqueIds.size(); start += kImageIdChunkSize) {
        const QStringList chunk = uniqueIds.mid(start, kImageIdChunkSize);
        QStringList placeholders;
        placeholders.reserve(chunk.size());
        QVariantList values;
        values.reserve(chunk.size());
        for (const QString& imageId : chunk) {
            // There is one placeholder per id. The ids are bound as values and never spliced into
            // the SQL text.
            placeholders.append(QStringLiteral("?"));
            values.append(imageId);
        }
        QSqlQuery rows(db);
        rows.setForwardOnly(true);
        if (!execPrepared(rows,
                          QStringLiteral("SELECT %1 FROM standalone_measurements WHERE referenced_image_id IN (%2) "
                                         "ORDER BY updated_at ASC, id")
                              .arg(kMeasurementColumns, placeholders.join(u',')),
                          values)) {
            qWarning() << "单机测量记录查询失败" << "reason=" << rows.lastError().text();
            // Returning {} drops records from earlier chunks too, so a caller never receives a
            // result missing some chunks.
            return {};
        }
        collectMeasurementRows(db, rows, "单机测量点位查询失败", records, &updatedTexts);
    }

    // With a single chunk, SQLite's ORDER BY already gives the final order. With several chunks,
    // each chunk is sorted on its own but their concatenation is not, hence the merge.
    if (uniqueIds.size() > kImageIdChunkSize) {
        // Merge the chunks in the order SQLite gives within one: update text, then id, both
        // compared as UTF-8 bytes.
        QList<qsizetype> order(records.size());
        for (qsizetype i = 0; i < order.size(); ++i) order[i] = i;
        // Indices are sorted instead of records so that records and updatedTexts stay paired
        // during comparison. stable_sort keeps the concatenated order for exact ties. Comparing
        // UTF-8 bytes matches SQLite's default BINARY text collation, so the merged order equals a
        // single query's order.
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            const QByteArray ua = updatedTexts.at(a).toUtf8();
            const QByteArray ub = updatedTexts.at(b).toUtf8();
            if (ua != ub) return ua < ub;
            return records.at(a).id.toUtf8() < records.at(b).id.toUtf8();
        });
        QList<StandaloneMeasurementRecord> sorted;
        sorted.reserve(records.size());
        for (qsizetype index : order) sorted.append(records.at(index));
        records = std::move(sorted);
    }

    qInfo() << "单机测量记录查询完成" << "imageCount=" << imageIds.size() << "recordCount=" << records.size()
            << "databasePath=" << databasePath();
    return records;
}

// The update does not check whether any row matched, so an unknown id still returns true. An empty
// note is accepted and clears the stored note.
bool StandaloneDicomDatabase::updateMeasurementNote(const QString& id, const QString& note,
                                                    const QDateTime& updatedAt)
{
    if (id.isEmpty()) return false;
    const QSqlDatabase db = openTableConnection(*this, ensureMeasurementTables, "单机测量备注更新失败：当前线程数据库连接不可用",
                                                      "单机测量备注更新失败：测量表结构不可用");
    if (!db.isValid()) return false;
    QSqlQuery query(db);
    if (!execPrepared(query, QStringLiteral("UPDATE standalone_measurements SET note = ?, updated_at = ? WHERE id = ?"),
                      {note, dateTimeToColumnText(updatedAt), id})) {
        qWarning() << "单机测量备注更新失败" << "reason=" << query.lastError().text() << "recordId=" << id;
        return false;
    }
    return true;
}

// Points and then the row are deleted in one transaction. A missing id deletes nothing and still
// returns true.
bool StandaloneDicomDatabase::deleteMeasurement(const QString& id)
{
    if (id.isEmpty()) return false;
    QSqlDatabase db = openTableConnection(*this, ensureMeasurementTables, "单机测量记录删除失败：当前线程数据库连接不可用",
                                                "单机测量记录删除失败：测量表结构不可用");
    if (!db.isValid()) return false;
    if (!db.transaction()) {
        qWarning() << "单机测量记录删除事务开启失败" << "reason=" << db.lastError().text();
        return false;
    }
    const char* failure = nullptr;
    QString reason;
    {
        QSqlQuery query(db);
        if (!execPrepared(query, QStringLiteral("DELETE FROM standalone_measurement_points WHERE record_id = ?"), {id})) {
            failure = "单机测量点位删除失败";
        } else if (!execPrepared(query, QStringLiteral("DELETE FROM standalone_measurements WHERE id = ?"), {id})) {
            failure = "单机测量记录删除失败";
        }
        if (failure) reason = query.lastError().text();
    }
    if (failure) {
        qWarning() << failure << "reason=" << reason << "recordId=" << id;
        db.rollback();
        return false;
    }
    if (!commitOrRollback(db, "单机测量记录删除事务提交失败")) return false;
    return true;
}

} // namespace services::standalone
