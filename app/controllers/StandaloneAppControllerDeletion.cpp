// Deleting one series or a group of series, with what the notes, the measurements and the
// segmentations hold of them; the segmentation files a deletion or a clear leaves behind.
#include "app/controllers/StandaloneAppController.h"

#include "app/controllers/StandaloneDialogMessages.h"
#include "app/controllers/StandaloneTaskResult.h"
#include "services/language/LanguageService.h"
#include "services/measurement/MeasurementService.h"
#include "services/segmentation/SegmentationService.h"
#include "services/standalone/StandaloneDicomDatabase.h"
#include "services/standalone/StandaloneDicomImportService.h"
#include "ui/leftpanel/StandaloneLeftPanel.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>

namespace app::standalone::controllers {

using services::models::DisplaySet;
using services::standalone::StandaloneDicomDeleteSeriesBatchResult;
using services::standalone::StandaloneDicomDeleteSeriesResult;

namespace {

// The title of every dialog of a single-series deletion.
const QString kDeleteSeriesTitle = QStringLiteral("删除序列");
const QString kDeleteGroupTitle = QStringLiteral("删除分组");
// Joins the impact parts of a confirmation question, for example measurement records and a note.
const QString kImpactJoin = QStringLiteral("、");
// The fallback text that takeTaskResult receives for a failed delete task.
const QString kFailedTryAgain = QStringLiteral("操作失败，请稍后重试。");

services::MeasurementService& measurementService()
{
    return services::MeasurementService::instance();
}

// The key is read as Latin-1 and the language service formats it with the count.
QString formatCountText(const char* key, int count)
{
    return services::LanguageService::instance().formatCountText(QString::fromLatin1(key), count);
}

// The folder the segmentation service keeps labelmap files in.
QString segmentationFileFolder()
{
    // Asks for the path of a labelmap named "x" and keeps only its folder, so the name never
    // matters.
    const QString anyFile = services::SegmentationService::instance().segmentationLabelmapFilePath(QStringLiteral("x"));
    return QFileInfo(anyFile).absolutePath();
}

// Stored labelmap files of the series' segmentation rows by series, read before the rows are
// deleted. Only files in the segmentation folder are taken: a stored path never sends a deletion
// elsewhere.
QHash<QString, QStringList> storedLabelmapPaths(const QSet<QString>& seriesInstanceUids)
{
    QHash<QString, QStringList> paths;
    // Both sides are cleaned and made absolute before comparing. A path that leads elsewhere
    // through "..", or into a subfolder, does not match and is skipped.
    const QString folder = QDir::cleanPath(segmentationFileFolder());
    for (const auto& row : services::standalone::StandaloneDicomDatabase::instance().loadAllSegmentations()) {
        // Rows of other series and rows with no stored path are ignored.
        if (!seriesInstanceUids.contains(row.seriesInstanceUid) || row.labelmapPath.isEmpty()) continue;
        const QFileInfo file(row.labelmapPath);
        if (QDir::cleanPath(file.absolutePath()) == folder) paths[row.seriesInstanceUid] << file.absoluteFilePath();
    }
    return paths;
}

} // namespace

// Local data goes only after the database reports success. Notes, measurements and segmentations
// are removed in the handler, never before the task ends.
void StandaloneAppController::handleDisplaySetDeleteClicked(const DisplaySet& displaySet)
{
    const QString uid = displaySet.seriesInstanceUid;
    // An empty UID returns before the read-only check, so no dialog appears.
    if (uid.isEmpty() || refuseWhileLibraryReadOnly(kDeleteSeriesTitle)) return;
    // Measurements are matched by the series' image IDs, not by its UID.
    const QStringList recordIds = measurementService().measurementRecordIdsForImageIds(displaySet.imageIds);
    const bool hasNote = seriesNotes.contains(uid);
    // The user is asked only when a note or measurements would go too; a bare series is deleted
    // without asking.
    if (!recordIds.isEmpty() || hasNote) {
        QStringList parts;
        if (!recordIds.isEmpty()) parts << QStringLiteral("%1 条测量记录").arg(recordIds.size());
        if (hasNote) parts << QStringLiteral("1 条本地笔记");
        const QString question =
            QStringLiteral("该序列包含 %1。继续删除会同时移除关联的本地数据。是否继续？").arg(parts.join(kImpactJoin));
        if (!showLocalizedConfirmDialog(&window, kDeleteSeriesTitle, question)) return;
    }

    // value(uid) gives an empty list when the series has no stored labelmap in the segmentation
    // folder.
    const QStringList labelmapPaths = storedLabelmapPaths({uid}).value(uid);
    qInfo().noquote() << "单机版开始删除序列" << QStringLiteral("series=%1 measurements=%2").arg(uid).arg(recordIds.size());
    auto* watcher = new QFutureWatcher<StandaloneDicomDeleteSeriesResult>(this);
    // Everything the handler needs is captured by value, because the display set passed in may not
    // outlive the task.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, uid, recordIds, labelmapPaths] {
        watcher->deleteLater();
        StandaloneDicomDeleteSeriesResult result;
        if (!takeTaskResult(watcher->future(), result, &window, kDeleteSeriesTitle, kFailedTryAgain)) return;
        if (!result.readOnlyDatabasePath.isEmpty()) {
            tellLibraryReadOnly(kDeleteSeriesTitle, result.readOnlyDatabasePath);
            return;
        }
        // On failure nothing local is removed, so the notes, measurements and segmentations still
        // match the database.
        if (!result.success) {
            qWarning().noquote() << "单机版删除序列失败" << QStringLiteral("series=%1").arg(uid);
            showLocalizedMessageDialog(&window, 2, kDeleteSeriesTitle,
                                       services::LanguageService::instance().text(
                                           QStringLiteral("dialog.deleteSeries.failed")));
            return;
        }
        seriesNotes.remove(uid);
        for (const QString& recordId : recordIds) measurementService().deleteMeasurement(recordId);
        const int segmentationFilesLeft = removeSegmentationsOfSeries({uid}, labelmapPaths);
        // The groups are replaced before updateViewportStateAfterSeriesDeleted, so a replacement
        // is never the deleted series.
        studyDisplaySetGroups = result.groups;
        // std::nullopt rebuilds scaling for the whole library rather than a subset.
        rebuildStandaloneScalingAndInvalidate(std::nullopt);
        if (StandaloneLeftPanel* left = window.leftPanel()) left->updateStudyDisplaySetGroups(studyDisplaySetGroups);
        updateViewportStateAfterSeriesDeleted(uid);
        // Adds the database task's failed files to the labelmap files that could not be removed.
        const int filesLeft = result.failedFileCount + segmentationFilesLeft;
        qInfo().noquote() << "单机版删除序列完成"
                          << QStringLiteral("series=%1 deletedFiles=%2 failedFiles=%3")
                                 .arg(uid)
                                 .arg(result.deletedFileCount)
                                 .arg(filesLeft);
        if (filesLeft > 0) {
            showLocalizedMessageDialog(&window, 2, kDeleteSeriesTitle,
                                       formatCountText("dialog.deleteSeries.filesNotRemoved", filesLeft));
        }
    });
    watcher->setFuture(services::standalone::StandaloneDicomImportService::instance().deleteSeries(uid));
}

// Unlike the single delete, each local cleanup is limited to the series the database actually
// deleted, which can be fewer than asked for.
void StandaloneAppController::handleDisplaySetGroupDeleteClicked(const QList<DisplaySet>& displaySets)
{
    if (displaySets.isEmpty() || refuseWhileLibraryReadOnly(kDeleteGroupTitle)) return;
    QList<DisplaySet> taken;
    QSet<QString> takenUids;
    for (const DisplaySet& displaySet : displaySets) {
        // Skips empty UIDs and repeats. For example, [A, "", A, B] becomes [A, B].
        if (displaySet.seriesInstanceUid.isEmpty() || takenUids.contains(displaySet.seriesInstanceUid)) continue;
        takenUids.insert(displaySet.seriesInstanceUid);
        taken << displaySet;
    }
    if (taken.isEmpty()) return;

    // Record IDs are kept per series so that only the measurements of series really deleted are
    // removed later.
    QHash<QString, QStringList> recordIdsBySeries;
    QStringList allRecordIds;
    int noteCount = 0;
    for (const DisplaySet& displaySet : taken) {
        const QStringList recordIds = measurementService().measurementRecordIdsForImageIds(displaySet.imageIds);
        if (!recordIds.isEmpty()) {
            recordIdsBySeries.insert(displaySet.seriesInstanceUid, recordIds);
            allRecordIds << recordIds;
        }
        if (seriesNotes.contains(displaySet.seriesInstanceUid)) ++noteCount;
    }
    // A record can be returned for more than one series; duplicates would inflate the count in the
    // question.
    allRecordIds.removeDuplicates();
    if (!allRecordIds.isEmpty() || noteCount > 0) {
        QStringList parts;
        if (!allRecordIds.isEmpty()) parts << QStringLiteral("%1 条测量记录").arg(allRecordIds.size());
        if (noteCount > 0) parts << QStringLiteral("%1 条本地笔记").arg(noteCount);
        // For example, 3 series with 4 records and 1 note gives a question naming 3 series, 4
        // records and 1 note.
        const QString question = QStringLiteral("该分组包含 %1 个序列，并关联 %2。继续删除会同时移除关联的本地数据。是否继续？")
                                     .arg(QString::number(taken.size()), parts.join(kImpactJoin));
        if (!showLocalizedConfirmDialog(&window, kDeleteGroupTitle, question)) return;
    }

    QStringList uids;
    for (const DisplaySet& displaySet : taken) uids << displaySet.seriesInstanceUid;
    // Read now, while the segmentation rows of every taken series still exist.
    const QHash<QString, QStringList> labelmapPaths = storedLabelmapPaths(takenUids);
    qInfo().noquote() << "单机版开始删除分组" << QStringLiteral("series=%1 measurements=%2").arg(uids.size()).arg(allRecordIds.size());
    auto* watcher = new QFutureWatcher<StandaloneDicomDeleteSeriesBatchResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, uids, recordIdsBySeries, labelmapPaths] {
        watcher->deleteLater();
        StandaloneDicomDeleteSeriesBatchResult result;
        if (!takeTaskResult(watcher->future(), result, &window, kDeleteGroupTitle, kFailedTryAgain)) return;
        if (!result.readOnlyDatabasePath.isEmpty()) {
            tellLibraryReadOnly(kDeleteGroupTitle, result.readOnlyDatabasePath);
            return;
        }
        // For example, 5 requested and 3 deleted gives 2.
        const int notDeleted = int(uids.size()) - int(result.deletedSeriesInstanceUids.size());
        // Nothing was deleted, so nothing local is removed; the dialog reports every requested
        // series.
        if (result.deletedSeriesInstanceUids.isEmpty()) {
            qWarning().noquote() << "单机版删除分组失败" << QStringLiteral("series=%1").arg(uids.size());
            showLocalizedMessageDialog(&window, 2, kDeleteGroupTitle,
                                       formatCountText("dialog.deleteGroup.seriesNotDeleted", notDeleted));
            return;
        }
        QStringList recordIds;
        QStringList deletedLabelmapPaths;
        // Notes, measurements and stored labelmap paths are gathered only for the UIDs the task
        // deleted.
        for (const QString& uid : result.deletedSeriesInstanceUids) {
            seriesNotes.remove(uid);
            recordIds << recordIdsBySeries.value(uid);
            deletedLabelmapPaths << labelmapPaths.value(uid);
        }
        // Each record is deleted once even when two deleted series shared it.
        recordIds.removeDuplicates();
        for (const QString& recordId : recordIds) measurementService().deleteMeasurement(recordId);
        const QSet<QString> deleted(result.deletedSeriesInstanceUids.cbegin(), result.deletedSeriesInstanceUids.cend());
        const int segmentationFilesLeft = removeSegmentationsOfSeries(deleted, deletedLabelmapPaths);
        studyDisplaySetGroups = result.groups;
        rebuildStandaloneScalingAndInvalidate(std::nullopt);
        if (StandaloneLeftPanel* left = window.leftPanel()) left->updateStudyDisplaySetGroups(studyDisplaySetGroups);
        // One viewport update for each deleted series; each one clears that series' cells.
        for (const QString& uid : result.deletedSeriesInstanceUids) updateViewportStateAfterSeriesDeleted(uid);
        const int filesLeft = result.failedFileCount + segmentationFilesLeft;
        qInfo().noquote() << "单机版删除分组完成"
                          << QStringLiteral("deleted=%1 notDeleted=%2 deletedFiles=%3 failedFiles=%4")
                                 .arg(result.deletedSeriesInstanceUids.size())
                                 .arg(notDeleted)
                                 .arg(result.deletedFileCount)
                                 .arg(filesLeft);
        // Series left undeleted take precedence, so leftover files are then only logged.
        if (notDeleted > 0) {
            showLocalizedMessageDialog(&window, 2, kDeleteGroupTitle,
                                       formatCountText("dialog.deleteGroup.seriesNotDeleted", notDeleted));
        } else if (filesLeft > 0) {
            showLocalizedMessageDialog(&window, 2, kDeleteGroupTitle,
                                       formatCountText("dialog.deleteSeries.filesNotRemoved", filesLeft));
        }
    });
    watcher->setFuture(services::standalone::StandaloneDicomImportService::instance().deleteSeriesBatch(uids));
}

// Loaded segmentations of the series go through the service first; then the stored paths are
// removed. Only stored files that still exist and could not be removed are counted and returned. A
// deleteSegmentation call that fails is counted neither as removed nor as left.
int StandaloneAppController::removeSegmentationsOfSeries(const QSet<QString>& seriesInstanceUids,
                                                         const QList<QString>& storedLabelmapPaths)
{
    // The service's own deletion drops the segmentation from the viewports and the state,
    // stops its pending autosave and removes its row and its labelmap file.
    services::SegmentationService& segmentations = services::SegmentationService::instance();
    int removed = 0;
    for (const services::models::SegmentationListItem& item : segmentations.segmentations()) {
        if (!seriesInstanceUids.contains(item.seriesId)) continue;
        if (segmentations.deleteSegmentation(item.segmentationId)) ++removed;
    }
    // Files of stored rows that were never loaded into this session.
    int left = 0;
    for (const QString& path : storedLabelmapPaths) {
        // A file the service already removed no longer exists, so it is not counted as left.
        if (QFileInfo::exists(path) && !QFile::remove(path)) ++left;
    }
    // The list is refreshed only when a loaded segmentation was actually deleted.
    if (removed > 0) refreshSegmentationList();
    qInfo().noquote() << "单机版删除序列分割" << QStringLiteral("series=%1 segmentations=%2 filesLeft=%3")
                                                   .arg(seriesInstanceUids.size())
                                                   .arg(removed)
                                                   .arg(left);
    return left;
}

// Returns how many files under the folder, including hidden, system and subfolder files, could not
// be removed. Folders themselves are kept, and the service's own deletion results are ignored.
int StandaloneAppController::removeAllSegmentationFiles()
{
    services::SegmentationService& segmentations = services::SegmentationService::instance();
    for (const services::models::SegmentationListItem& item : segmentations.segmentations()) {
        segmentations.deleteSegmentation(item.segmentationId);
    }
    // Whatever else the folder holds is labelmap data of the library just cleared.
    int left = 0;
    QDirIterator files(segmentationFileFolder(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (!QFile::remove(path)) ++left;
    }
    return left;
}

} // namespace app::standalone::controllers
