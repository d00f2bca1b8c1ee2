// Studies, series, instances and frames, and the study list built from them.
#include "services/standalone/StandaloneDicomDatabase.h"
#include "services/standalone/StandaloneDicomDatabaseSupport.h"

#include "data/dicom/ImageId.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace services::standalone {

using namespace detail;

bool StandaloneDicomDatabase::upsertInstance(const StandaloneDicomInstanceRecord& record)
{
    if (!ensureOpen() || !createTables()) return false;
    if (record.studyInstanceUid.isEmpty() || record.seriesInstanceUid.isEmpty() || record.sopInstanceUid.isEmpty()
        || record.filePath.isEmpty() || record.fileUri.isEmpty()) {
        qWarning() << "单机 DICOM 入库失败：关键 UID 或文件路径为空" << "path=" << record.filePath;
        return false;
    }
    QSqlDatabase db = openConnection(*this, "单机 DICOM 入库失败：当前线程数据库连接不可用");
    if (!db.isOpen()) return false;
    if (!db.transaction()) {
        qWarning() << "单机 DICOM 数据库事务开启失败" << "reason=" << db.lastError().text();
        return false;
    }

    const int frameCount = record.numberOfFrames < 2 ? 1 : record.numberOfFrames;
    QString failure;
    QString reason;
    {
        QSqlQuery query(db);
        auto run = [&](const char* message, const QString& statement, const QVariantList& values) {
            if (!failure.isEmpty()) return false;
            if (execPrepared(query, statement, values)) return true;
            failure = QString::fromUtf8(message);
            reason = query.lastError().text();
            return false;
        };
        run("单机 DICOM Study 入库失败",
            QStringLiteral("INSERT OR REPLACE INTO standalone_studies (study_instance_uid, patient_name, patient_id, "
                           "study_description, study_date, study_time) VALUES (?, ?, ?, ?, ?, ?)"),
            {record.studyInstanceUid, record.patientName, record.patientId, record.studyDescription, record.studyDate,
             record.studyTime});
        run("单机 DICOM Series 入库失败",
            QStringLiteral("INSERT OR REPLACE INTO standalone_series (series_instance_uid, study_instance_uid, "
                           "frame_of_reference_uid, modality, series_number, series_description, series_date, "
                           "series_time) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
            {record.seriesInstanceUid, record.studyInstanceUid, record.frameOfReferenceUid, record.modality,
             record.seriesNumber, record.seriesDescription, record.seriesDate, record.seriesTime});
        run("单机 DICOM Instance 入库失败",
            QStringLiteral("INSERT OR REPLACE INTO standalone_instances (sop_instance_uid, series_instance_uid, "
                           "sop_class_uid, instance_number, number_of_frames, file_path, file_uri, "
                           "transfer_syntax_uid) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
            {record.sopInstanceUid, record.seriesInstanceUid, record.sopClassUid, record.instanceNumber, frameCount,
             absoluteStoredPath(record.filePath), record.fileUri, record.transferSyntaxUid});
        run("单机 DICOM Frame 清理失败", QStringLiteral("DELETE FROM standalone_frames WHERE sop_instance_uid = ?"),
            {record.sopInstanceUid});
        for (int frame = 1; frame <= frameCount && failure.isEmpty(); ++frame) {
            run("单机 DICOM Frame 入库失败",
                QStringLiteral("INSERT OR REPLACE INTO standalone_frames (image_id, sop_instance_uid, frame_number, "
                               "sort_index) VALUES (?, ?, ?, ?)"),
                {data::dicom::wadouri::buildFileImageId(record.filePath, frame), record.sopInstanceUid, frame, frame});
        }
        query.finish();
    }
    if (!failure.isEmpty()) {
        qWarning() << qUtf8Printable(failure) << "reason=" << reason;
        db.rollback();
        return false;
    }
    if (!commitOrRollback(db, "单机 DICOM 数据库事务提交失败")) return false;
    return true;
}

QList<models::StudyDisplaySetGroup> StandaloneDicomDatabase::loadStudyDisplaySetGroups() const
{
    QList<models::StudyDisplaySetGroup> groups;
    if (!ensureOpen() || !createTables()) return groups;
    const QSqlDatabase db = openConnection(*this, "单机 DICOM Study 查询失败：当前线程数据库连接不可用");
    if (!db.isOpen()) return groups;

    QSqlQuery studies(db);
    studies.setForwardOnly(true);
    if (!studies.exec(QStringLiteral("SELECT study_instance_uid, patient_name, patient_id, study_description, "
                                     "study_date, study_time FROM standalone_studies ORDER BY study_date DESC, "
                                     "study_time DESC, study_instance_uid"))) {
        qWarning() << "单机 DICOM Study 查询失败" << "reason=" << studies.lastError().text();
        return groups;
    }
    while (studies.next()) {
        models::StudyDisplaySetGroup group;
        group.studyInstanceUid = readColumnText(studies, QStringLiteral("study_instance_uid"));
        group.patientName = readColumnText(studies, QStringLiteral("patient_name"));
        group.patientId = readColumnText(studies, QStringLiteral("patient_id"));
        group.studyDescription = readColumnText(studies, QStringLiteral("study_description"));
        group.studyDate = readColumnText(studies, QStringLiteral("study_date"));
        group.studyTime = readColumnText(studies, QStringLiteral("study_time"));

        QSqlQuery series(db);
        series.setForwardOnly(true);
        if (!execPrepared(series,
                          QStringLiteral("SELECT series_instance_uid, frame_of_reference_uid, modality, series_number, "
                                         "series_description, series_date, series_time FROM standalone_series WHERE "
                                         "study_instance_uid = ? ORDER BY CAST(series_number AS INTEGER), "
                                         "series_instance_uid"),
                          {group.studyInstanceUid})) {
            qWarning() << "单机 DICOM Series 查询失败" << "reason=" << series.lastError().text();
            continue;
        }
        while (series.next()) {
            models::DisplaySet displaySet;
            displaySet.studyInstanceUid = group.studyInstanceUid;
            displaySet.seriesInstanceUid = readColumnText(series, QStringLiteral("series_instance_uid"));
            displaySet.frameOfReferenceUid = readColumnText(series, QStringLiteral("frame_of_reference_uid"));
            displaySet.modality = readColumnText(series, QStringLiteral("modality"));
            displaySet.seriesNumber = readColumnText(series, QStringLiteral("series_number"));
            displaySet.seriesDescription = readColumnText(series, QStringLiteral("series_description"));

            QSqlQuery frames(db);
            frames.setForwardOnly(true);
            if (!execPrepared(frames,
                              QStringLiteral("SELECT f.image_id FROM standalone_frames f JOIN standalone_instances i "
                                             "ON i.sop_instance_uid = f.sop_instance_uid WHERE i.series_instance_uid "
                                             "= ? ORDER BY CAST(i.instance_number AS INTEGER), f.sort_index, "
                                             "f.image_id"),
                              {displaySet.seriesInstanceUid})) {
                qWarning() << "单机 DICOM Frame 查询失败" << "reason=" << frames.lastError().text();
                continue;
            }
            while (frames.next()) {
                displaySet.imageIds.append(readColumnText(frames, QStringLiteral("image_id")));
            }
            if (!displaySet.imageIds.isEmpty()) group.displaySets.append(displaySet);
        }
        if (!group.displaySets.isEmpty()) groups.append(group);
    }
    return groups;
}

QStringList StandaloneDicomDatabase::loadSeriesFilePaths(const QString& seriesInstanceUid) const
{
    QStringList paths;
    if (seriesInstanceUid.isEmpty()) return paths;
    if (!ensureOpen() || !createTables()) return paths;
    const QSqlDatabase db = openConnection(*this, "单机 DICOM Series 文件查询失败：当前线程数据库连接不可用");
    if (!db.isOpen()) return paths;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!execPrepared(query,
                      QStringLiteral("SELECT file_path FROM standalone_instances WHERE series_instance_uid = ? ORDER "
                                     "BY CAST(instance_number AS INTEGER), sop_instance_uid"),
                      {seriesInstanceUid})) {
        qWarning() << "单机 DICOM Series 文件查询失败" << "reason=" << query.lastError().text()
                   << "seriesInstanceUid=" << seriesInstanceUid;
        return paths;
    }
    appendStoredFilePaths(query, paths);
    return paths;
}

} // namespace services::standalone
