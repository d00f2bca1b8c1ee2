// Studies, series, instances and frames, and the study list built from them.
#include "services/standalone/StandaloneDicomDatabase.h"
#include "services/standalone/StandaloneDicomDatabaseSupport.h"
#include "services/standalone/StandaloneDicomFrameOrder.h"

#include "data/dicom/ImageId.h"

#include <QDebug>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace services::standalone {

using namespace detail;

namespace {

// Frames of a series in display order: by instance number, then frame, then id.
const QString kFramesInDisplayOrder = QStringLiteral(
    "CAST(i.instance_number AS INTEGER), f.sort_index, f.image_id");

// Bound values per statement stay well below SQLite's parameter limit.
constexpr qsizetype kValuesPerStatement = 500;

// Builds the comma-separated parameter markers for an IN list, for example 3 gives "?,?,?" and 0
// gives an empty text; the reserve covers two characters per marker.
QString placeholders(qsizetype count)
{
    QString text;
    text.reserve(count * 2);
    for (qsizetype i = 0; i < count; ++i) text += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
    return text;
}

// The statements that write one instance, prepared once per transaction.
class InstanceWriter {
public:
    // All five statements are prepared once against the transaction's connection; the && chain
    // stops at the first failed prepare, so prepared_ is true only when every one succeeded.
    // savepoint_ is never prepared: it runs plain SAVEPOINT, ROLLBACK TO and RELEASE texts.
    explicit InstanceWriter(const QSqlDatabase& db)
        : study_(db), series_(db), instance_(db), clearFrames_(db), frame_(db), savepoint_(db)
    {
        prepared_ = study_.prepare(QStringLiteral(
                        "INSERT OR REPLACE INTO standalone_studies (study_instance_uid, patient_name, patient_id, "
                        "study_description, study_date, study_time) VALUES (?, ?, ?, ?, ?, ?)"))
            && series_.prepare(QStringLiteral(
                "INSERT OR REPLACE INTO standalone_series (series_instance_uid, study_instance_uid, "
                "frame_of_reference_uid, modality, series_number, series_description, series_date, series_time) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"))
            && instance_.prepare(QStringLiteral(
                "INSERT OR REPLACE INTO standalone_instances (sop_instance_uid, series_instance_uid, sop_class_uid, "
                "instance_number, number_of_frames, file_path, file_uri, transfer_syntax_uid) VALUES (?, ?, ?, ?, "
                "?, ?, ?, ?)"))
            && clearFrames_.prepare(QStringLiteral("DELETE FROM standalone_frames WHERE sop_instance_uid = ?"))
            && frame_.prepare(QStringLiteral("INSERT OR REPLACE INTO standalone_frames (image_id, sop_instance_uid, "
                                             "frame_number, sort_index) VALUES (?, ?, ?, ?)"));
        // The statements are scanned in order, so the reason kept is the first error any of them
        // reports.
        if (!prepared_) preparedError_ = lastErrorOfAll();
    }

    // Writes the rows of one record inside a savepoint; a failure rolls back to it, logs the
    // step's message and returns false.
    bool write(const StandaloneDicomInstanceRecord& record)
    {
        // When preparation failed, every record fails with the same reason, always logged under
        // the study message.
        if (!prepared_) {
            qWarning() << "单机 DICOM Study 入库失败" << "reason=" << preparedError_ << "path=" << record.filePath;
            return false;
        }
        // The savepoint nests inside the transaction that upsertInstances opened, so one failing
        // record can be undone without losing the records written before it.
        if (!savepoint_.exec(QStringLiteral("SAVEPOINT instance_write"))) {
            qWarning() << "单机 DICOM 数据库事务开启失败" << "reason=" << savepoint_.lastError().text();
            return false;
        }
        const char* failure = nullptr;
        QString reason;
        // Binds values by position and runs the statement; once one step has failed, every later
        // step is skipped, so failure and reason name the first step that went wrong.
        const auto run = [&](QSqlQuery& query, const char* message, const QVariantList& values) {
            if (failure) return;
            for (qsizetype i = 0; i < values.size(); ++i) query.bindValue(int(i), values.at(i));
            if (query.exec()) return;
            failure = message;
            reason = query.lastError().text();
        };
        // Single-frame and missing counts become one frame: 0, 1 or a negative value give 1, while
        // 5 gives 5. The same count is stored on the instance row and drives the frame loop.
        const int frameCount = record.numberOfFrames < 2 ? 1 : record.numberOfFrames;
        // The study and series rows are rewritten by each instance record with INSERT OR REPLACE,
        // so where a row already conflicts on a unique key it takes this record's values.
        run(study_, "单机 DICOM Study 入库失败",
            {record.studyInstanceUid, record.patientName, record.patientId, record.studyDescription, record.studyDate,
             record.studyTime});
        run(series_, "单机 DICOM Series 入库失败",
            {record.seriesInstanceUid, record.studyInstanceUid, record.frameOfReferenceUid, record.modality,
             record.seriesNumber, record.seriesDescription, record.seriesDate, record.seriesTime});
        // The stored file path goes through absoluteStoredPath before it is written.
        run(instance_, "单机 DICOM Instance 入库失败",
            {record.sopInstanceUid, record.seriesInstanceUid, record.sopClassUid, record.instanceNumber, frameCount,
             absoluteStoredPath(record.filePath), record.fileUri, record.transferSyntaxUid});
        // The instance's old frame rows are removed first, so a record with fewer frames leaves no
        // stale ones: an instance that had 10 frames and now has 3 keeps only frames 1 to 3.
        run(clearFrames_, "单机 DICOM Frame 清理失败", {record.sopInstanceUid});
        // Frames are numbered from 1 and sort_index equals the frame number; the loop stops at the
        // first failed insert.
        for (int frame = 1; frame <= frameCount && !failure; ++frame) {
            run(frame_, "单机 DICOM Frame 入库失败",
                {data::dicom::wadouri::buildFileImageId(record.filePath, frame), record.sopInstanceUid, frame, frame});
        }
        // ROLLBACK TO undoes this record's rows but leaves the savepoint open, so RELEASE must
        // follow for the outer transaction to go on with the next record.
        if (failure) {
            qWarning() << failure << "reason=" << reason << "path=" << record.filePath;
            savepoint_.exec(QStringLiteral("ROLLBACK TO instance_write"));
            savepoint_.exec(QStringLiteral("RELEASE instance_write"));
            return false;
        }
        // A failed release is handled as a failed step: the record's rows are rolled back and the
        // record reports false.
        if (!savepoint_.exec(QStringLiteral("RELEASE instance_write"))) {
            qWarning() << "单机 DICOM 数据库事务提交失败" << "reason=" << savepoint_.lastError().text();
            savepoint_.exec(QStringLiteral("ROLLBACK TO instance_write"));
            savepoint_.exec(QStringLiteral("RELEASE instance_write"));
            return false;
        }
        return true;
    }

    // Statements must be finished before the transaction ends.
    void finish()
    {
        for (QSqlQuery* query : {&study_, &series_, &instance_, &clearFrames_, &frame_, &savepoint_}) query->finish();
    }

private:
    QString lastErrorOfAll() const
    {
        // savepoint_ is left out because it is never prepared and so has no preparation error to
        // report.
        for (const QSqlQuery* query : {&study_, &series_, &instance_, &clearFrames_, &frame_}) {
            if (query->lastError().isValid()) return query->lastError().text();
        }
        return QString();
    }

    QSqlQuery study_;
    QSqlQuery series_;
    QSqlQuery instance_;
    QSqlQuery clearFrames_;
    QSqlQuery frame_;
    QSqlQuery savepoint_;
    bool prepared_ = false;
    QString preparedError_;
};

// A record with an empty study, series or instance UID, file path or file URI is never written and
// keeps a false flag.
bool hasKeyFields(const StandaloneDicomInstanceRecord& record)
{
    return !record.studyInstanceUid.isEmpty() && !record.seriesInstanceUid.isEmpty()
        && !record.sopInstanceUid.isEmpty() && !record.filePath.isEmpty() && !record.fileUri.isEmpty();
}

// Column text by position; NULL gives a null text.
QString columnText(const QSqlQuery& query, int index)
{
    // SQL NULL is told apart from an empty text: NULL gives a null QString, an empty column an
    // empty one.
    const QVariant value = query.value(index);
    return value.isNull() ? QString() : value.toString();
}

} // namespace

// True only when the single record was written and its transaction committed.
bool StandaloneDicomDatabase::upsertInstance(const StandaloneDicomInstanceRecord& record)
{
    return upsertInstances({record}) == 1;
}

int StandaloneDicomDatabase::upsertInstances(const QList<StandaloneDicomInstanceRecord>& records, QList<bool>* written)
{
    // One flag per record, all false until a write succeeds, so every early return still reports
    // each record as not written.
    QList<bool> flags(records.size(), false);
    // Used on every exit: hands the flags to written when given and returns the count of true
    // flags.
    const auto done = [&flags, written]() {
        if (written) *written = flags;
        return int(std::count(flags.cbegin(), flags.cend(), true));
    };
    // An empty list returns 0 and leaves written empty; the tables are ensured before any write.
    if (records.isEmpty() || !ensureOpen() || !createTables()) return done();

    bool anyWritable = false;
    for (const StandaloneDicomInstanceRecord& record : records) {
        if (hasKeyFields(record)) {
            anyWritable = true;
        } else {
            qWarning() << "单机 DICOM 入库失败：关键 UID 或文件路径为空" << "path=" << record.filePath;
        }
    }
    // Each unusable record was warned about above; when none is usable no transaction is opened.
    if (!anyWritable) return done();

    QSqlDatabase db = openConnection(*this, "单机 DICOM 入库失败：当前线程数据库连接不可用");
    if (!db.isOpen()) return done();
    if (!db.transaction()) {
        qWarning() << "单机 DICOM 数据库事务开启失败" << "reason=" << db.lastError().text();
        return done();
    }
    {
        InstanceWriter writer(db);
        for (qsizetype i = 0; i < records.size(); ++i) {
            // Only records with key fields are written; the others keep false.
            if (hasKeyFields(records.at(i))) flags[i] = writer.write(records.at(i));
        }
        // The writer lives in its own scope, so its statements are finished and destroyed before
        // the commit below.
        writer.finish();
    }
    // When the commit does not succeed no record counts as written: three records written and a
    // failed commit return 0 with every flag false.
    if (!commitOrRollback(db, "单机 DICOM 数据库事务提交失败")) flags.fill(false);
    return done();
}

QList<models::StudyDisplaySetGroup> StandaloneDicomDatabase::loadStudyDisplaySetGroups() const
{
    QList<models::StudyDisplaySetGroup> groups;
    if (!ensureOpen() || !createTables()) return groups;
    const QSqlDatabase db = openConnection(*this, "单机 DICOM Study 查询失败：当前线程数据库连接不可用");
    if (!db.isOpen()) return groups;

    // Set-based reads, one per table level, each in its final order; rows are then handed
    // to their parents by UID.
    QSqlQuery studies(db);
    studies.setForwardOnly(true);
    // Newest studies first: by date, then time, both descending as text, with the UID breaking
    // ties.
    const bool studiesRead = studies.exec(
        QStringLiteral("SELECT study_instance_uid, patient_name, patient_id, study_description, study_date, study_time "
                       "FROM standalone_studies ORDER BY study_date DESC, study_time DESC, study_instance_uid"));
    // On a damaged file a failed study read still goes on with an empty study list, so its series
    // can be listed under placeholder studies.
    if (!studiesRead) {
        qWarning() << "单机 DICOM Study 查询失败" << "reason=" << studies.lastError().text();
        // A damaged file still lists the series it can read, under the studies they name.
        if (!isDamaged()) return groups;
    }
    QHash<QString, qsizetype> studyIndex;
    // studiesRead keeps next() from being called on a query that failed.
    while (studiesRead && studies.next()) {
        models::StudyDisplaySetGroup group;
        group.studyInstanceUid = columnText(studies, 0);
        group.patientName = columnText(studies, 1);
        group.patientId = columnText(studies, 2);
        group.studyDescription = columnText(studies, 3);
        group.studyDate = columnText(studies, 4);
        group.studyTime = columnText(studies, 5);
        // studyIndex maps a study UID to its position in groups, so series rows can find their
        // parent without another query.
        studyIndex.insert(group.studyInstanceUid, groups.size());
        groups.append(group);
    }
    studies.finish();

    QSqlQuery series(db);
    series.setForwardOnly(true);
    // CAST makes series numbers sort as numbers, so "10" comes after "2"; SQLite casts text that
    // is not a number to 0, and the UID orders ties.
    if (!series.exec(QStringLiteral("SELECT series_instance_uid, study_instance_uid, frame_of_reference_uid, modality, "
                                    "series_number, series_description FROM standalone_series ORDER BY "
                                    "CAST(series_number AS INTEGER), series_instance_uid"))) {
        qWarning() << "单机 DICOM Series 查询失败" << "reason=" << series.lastError().text();
        // A failed series read returns nothing, even for a damaged file.
        return {};
    }
    // Where each series went: its study's position and its own within the study.
    QHash<QString, std::pair<qsizetype, qsizetype>> seriesIndex;
    while (series.next()) {
        auto study = studyIndex.constFind(columnText(series, 1));
        if (study == studyIndex.constEnd()) {
            // The study row of a damaged file may be lost while its series are still there:
            // they are listed under a study that holds only its UID.
            if (!isDamaged() || columnText(series, 1).isEmpty()) continue;
            models::StudyDisplaySetGroup placeholder;
            placeholder.studyInstanceUid = columnText(series, 1);
            // The placeholder holds only the UID; the returned iterator lets the code below treat
            // it as a found study.
            study = studyIndex.insert(placeholder.studyInstanceUid, groups.size());
            groups.append(placeholder);
        }
        models::DisplaySet displaySet;
        displaySet.studyInstanceUid = study.key();
        displaySet.seriesInstanceUid = columnText(series, 0);
        displaySet.frameOfReferenceUid = columnText(series, 2);
        displaySet.modality = columnText(series, 3);
        displaySet.seriesNumber = columnText(series, 4);
        displaySet.seriesDescription = columnText(series, 5);
        QList<models::DisplaySet>& sets = groups[study.value()].displaySets;
        // Records where the set landed, the study's position in groups and the set's position in
        // its study; both stay valid because nothing is removed until frames are attached.
        seriesIndex.insert(displaySet.seriesInstanceUid, {study.value(), sets.size()});
        sets.append(displaySet);
    }
    series.finish();

    // Gives the image id list of a series, or null for a series that was not read, so frames of
    // unknown series are dropped.
    const auto seriesImageIds = [&groups, &seriesIndex](const QString& seriesUid) -> QStringList* {
        const auto found = seriesIndex.constFind(seriesUid);
        return found == seriesIndex.constEnd()
            ? nullptr
            : &groups[found.value().first].displaySets[found.value().second].imageIds;
    };
    // A damaged file still shows what could be read of it.
    if (!appendLibraryFramesInDisplayOrder(db, seriesImageIds) && !isDamaged()) return {};

    // Series without frames and studies without listed series are not listed.
    QList<models::StudyDisplaySetGroup> listed;
    listed.reserve(groups.size());
    for (models::StudyDisplaySetGroup& group : groups) {
        // Series with no frames are dropped first, then any study left with no series, including
        // placeholder studies.
        group.displaySets.removeIf([](const models::DisplaySet& set) { return set.imageIds.isEmpty(); });
        if (!group.displaySets.isEmpty()) listed.append(std::move(group));
    }
    return listed;
}

QHash<QString, QStringList> StandaloneDicomDatabase::loadSeriesImageIds(const QStringList& seriesInstanceUids,
                                                                        const QStringList& sopInstanceUids) const
{
    QHash<QString, QStringList> imageIds;
    // With neither series nor instances given, nothing is read and no connection is opened.
    if ((seriesInstanceUids.isEmpty() && sopInstanceUids.isEmpty()) || !ensureOpen() || !createTables()) {
        return imageIds;
    }
    const QSqlDatabase db = openConnection(*this, "单机 DICOM Frame 查询失败：当前线程数据库连接不可用");
    if (!db.isOpen()) return imageIds;

    // Starts from the given series; the series that now hold any given instance are added below,
    // and the set keeps each series once.
    QSet<QString> wanted(seriesInstanceUids.cbegin(), seriesInstanceUids.cend());
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // UIDs go in chunks of kValuesPerStatement: 1200 instances take three statements of 500, 500
    // and 200.
    for (qsizetype start = 0; start < sopInstanceUids.size(); start += kValuesPerStatement) {
        const QStringList chunk = sopInstanceUids.mid(start, kValuesPerStatement);
        QVariantList values(chunk.cbegin(), chunk.cend());
        if (!execPrepared(query,
                          QStringLiteral("SELECT DISTINCT series_instance_uid FROM standalone_instances WHERE "
                                         "sop_instance_uid IN (%1)")
                              .arg(placeholders(chunk.size())),
                          values)) {
            qWarning() << "单机 DICOM Frame 查询失败" << "reason=" << query.lastError().text();
            return {};
        }
        while (query.next()) wanted.insert(columnText(query, 0));
        query.finish();
    }

    // The set's order is unspecified; since each series appears once it lies in exactly one chunk,
    // so its frames are never split across statements.
    const QStringList series(wanted.cbegin(), wanted.cend());
    for (qsizetype start = 0; start < series.size(); start += kValuesPerStatement) {
        const QStringList chunk = series.mid(start, kValuesPerStatement);
        QVariantList values(chunk.cbegin(), chunk.cend());
        // Only series the study list would show: with their series and study rows.
        if (!execPrepared(query,
                          QStringLiteral("SELECT i.series_instance_uid, f.image_id FROM standalone_frames f JOIN "
                                         "standalone_instances i ON i.sop_instance_uid = f.sop_instance_uid JOIN "
                                         "standalone_series s ON s.series_instance_uid = i.series_instance_uid JOIN "
                                         "standalone_studies st ON st.study_instance_uid = s.study_instance_uid "
                                         "WHERE i.series_instance_uid IN (%1) ORDER BY i.series_instance_uid, %2")
                              .arg(placeholders(chunk.size()), kFramesInDisplayOrder),
                          values)) {
            qWarning() << "单机 DICOM Frame 查询失败" << "reason=" << query.lastError().text();
            // A failed chunk discards everything read so far and returns an empty hash.
            return {};
        }
        while (query.next()) imageIds[columnText(query, 0)].append(columnText(query, 1));
        query.finish();
    }
    return imageIds;
}

// An empty list means a readable library with no instances; nullopt means the rows could not be
// read.
std::optional<QStringList> StandaloneDicomDatabase::loadAllStoredFilePaths() const
{
    if (!ensureOpen() || !createTables()) return std::nullopt;
    const QSqlDatabase db = openConnection(*this, "单机 DICOM 文件引用查询失败：当前线程数据库连接不可用");
    if (!db.isOpen()) return std::nullopt;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT file_path FROM standalone_instances"))) {
        qWarning() << "单机 DICOM 文件引用查询失败" << "reason=" << query.lastError().text();
        return std::nullopt;
    }
    QStringList paths;
    appendStoredFilePaths(query, paths);
    // Checked after reading because an error can arise while stepping through the rows, not only
    // when the statement starts.
    if (query.lastError().isValid()) {
        qWarning() << "单机 DICOM 文件引用查询失败" << "reason=" << query.lastError().text();
        return std::nullopt;
    }
    return paths;
}

// An empty UID returns an empty list without opening a connection.
QStringList StandaloneDicomDatabase::loadSeriesFilePaths(const QString& seriesInstanceUid) const
{
    QStringList paths;
    if (seriesInstanceUid.isEmpty()) return paths;
    if (!ensureOpen() || !createTables()) return paths;
    const QSqlDatabase db = openConnection(*this, "单机 DICOM Series 文件查询失败：当前线程数据库连接不可用");
    if (!db.isOpen()) return paths;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // Paths come in numeric instance-number order, with the SOP instance UID breaking ties.
    if (!execPrepared(query,
                      QStringLiteral("SELECT file_path FROM standalone_instances WHERE series_instance_uid = ? ORDER "
                                     "BY CAST(instance_number AS INTEGER), sop_instance_uid"),
                      {seriesInstanceUid})) {
        qWarning() << "单机 DICOM Series 文件查询失败" << "reason=" << query.lastError().text()
                   << "seriesInstanceUid=" << seriesInstanceUid;
        // A failed read gives an empty list, the same as a series with no instances.
        return paths;
    }
    appendStoredFilePaths(query, paths);
    return paths;
}

} // namespace services::standalone
