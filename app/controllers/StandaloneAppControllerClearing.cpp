// Clearing all local data and emptying the runtime state after it; the viewers after a
// series was deleted.
#include "app/controllers/StandaloneAppController.h"

#include "app/controllers/StandaloneDialogMessages.h"
#include "app/controllers/StandaloneTaskResult.h"
#include "data/dicom/DataSetCacheManager.h"
#include "data/dicom/MetaDataManager.h"
#include "data/dicom/cache/Cache.h"
#include "render/cache/IImageCache.h"
#include "render/cache/IImageVolumeCache.h"
#include "render/cache/ScalarBuffers.h"
#include "render/tools/stateManagement/AnnotationState.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"
#include "services/measurement/MeasurementService.h"
#include "services/metadata/MetaDataService.h"
#include "services/standalone/StandaloneDicomImportService.h"
#include "ui/center/CenterViewPanel.h"
#include "ui/leftpanel/StandaloneLeftPanel.h"
#include "ui/rightPanel/StandaloneRightPanel.h"

#include <QDebug>
#include <QFutureWatcher>

#include <algorithm>


namespace app::standalone::controllers {

using services::models::DisplaySet;
using services::models::StudyDisplaySetGroup;
using services::standalone::StandaloneDicomClearLocalDataResult;

namespace {

// The title of the read-only refusal, the confirmation and every result dialog of the clear.
const QString kClearTitle = QStringLiteral("清理数据");
// Shown when the rows were cleared but result.success is false; by then the runtime state has
// already been reset, so the viewers stay empty.
const char* const kScrubFailedMessage =
    "数据已清空，但数据库文件未能重建，已删除的记录可能仍留在文件中。请关闭其他正在使用本地数据的程序后再清理一次。";

} // namespace

// Called once for each deleted series. Every cell showing the series is cleared, but a new
// selection is chosen only when the selected display set was that series.
void StandaloneAppController::updateViewportStateAfterSeriesDeleted(const QString& seriesInstanceUid)
{
    CenterViewPanel* center = window.centerViewPanel();
    // An empty UID or a missing center panel returns before anything is cleared, and the right
    // panel is not refreshed either.
    if (seriesInstanceUid.isEmpty() || center == nullptr) return;
    center->clearDefaultViewportsBySeriesId(seriesInstanceUid);
    // When another series is selected, its viewports and the right panel are left as they are.
    if (!selectedDisplaySet || selectedDisplaySet->seriesInstanceUid != seriesInstanceUid) return;

    // Callers assign the new groups before they call here, so the replacement comes from the
    // library without the deleted series. If the library is now empty, the selection stays empty
    // and only the right panel is refreshed.
    selectedDisplaySet = firstDisplaySet();
    if (selectedDisplaySet) {
        const DisplaySet& next = *selectedDisplaySet;
        if (StandaloneLeftPanel* left = window.leftPanel()) left->selectDisplaySetBySeriesId(next.seriesInstanceUid);
        if (mprMode) {
            replaceMprDisplaySet(next);
        } else {
            // Row and column are raised to at least 1 because a clear sets both to 0. For example,
            // with 0 and 0 the next series goes into cell (1,1).
            center->updateDefaultViewportStackData(std::max(1, selectedDefaultViewportRow),
                                                   std::max(1, selectedDefaultViewportCol), next.seriesInstanceUid,
                                                   next.imageIds, 0);
        }
    }
    // Runs whether or not a replacement was found, so the panel never keeps describing the deleted
    // series.
    refreshRightPanelInformation();
}

// Steps in order: refuse while read-only, ask, log, then run the clear off the GUI thread. Only
// the finished handler touches the runtime state, and only after the database rows are gone.
void StandaloneAppController::handleStorageClearClicked()
{
    if (refuseWhileLibraryReadOnly(kClearTitle)) return;
    const QString question = QStringLiteral(
        "将清理所有单机版本地影像数据、数据库中的序列信息、测量标记、序列笔记、运行期分割状态，以及本地帧缓存和 AI "
        "分割临时输出。是否继续？");
    if (!showLocalizedConfirmDialog(&window, kClearTitle, question)) return;

    // The series count is only written to the log; it sums the display sets of all groups.
    qInfo().noquote() << "单机版开始清理本地数据" << QStringLiteral("series=%1").arg([this] {
        int count = 0;
        for (const StudyDisplaySetGroup& group : studyDisplaySetGroups) count += group.displaySets.size();
        return count;
    }());
    auto* watcher = new QFutureWatcher<StandaloneDicomClearLocalDataResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        // deleteLater rather than delete, because the handler still reads the watcher's future
        // below and is running inside its signal.
        watcher->deleteLater();
        StandaloneDicomClearLocalDataResult result;
        // When takeTaskResult reports failure, the handler stops and nothing local is reset.
        if (!takeTaskResult(watcher->future(), result, &window, kClearTitle, QStringLiteral("清理失败。"))) return;
        // A read-only library keeps all its data, so only the storage summary is refreshed.
        if (!result.readOnlyDatabasePath.isEmpty()) {
            tellLibraryReadOnly(kClearTitle, result.readOnlyDatabasePath);
            refreshSettingsPageStorageSummary();
            return;
        }
        // The rows are still there, so the viewers and caches are kept to match them.
        if (!result.rowsCleared) {
            qWarning().noquote() << "单机版清理本地数据失败" << QStringLiteral("reason=database");
            showLocalizedMessageDialog(&window, 2, kClearTitle, QStringLiteral("数据库清理失败，已保留当前数据。"));
            refreshSettingsPageStorageSummary();
            return;
        }
        // The labelmap files of the cleared segmentations go too, so no patient data stays behind.
        const int segmentationFilesLeft = removeAllSegmentationFiles();
        // Runs after removeAllSegmentationFiles, so the service deletes its segmentations before
        // SegmentationStateManager is reset.
        resetStandaloneRuntimeAfterStorageCleared();
        refreshSettingsPageStorageSummary();
        // Counts the library files and the labelmap files that stayed on disk. For example, 2 plus
        // 1 is reported as 3.
        const int filesLeft = result.failedFileCount + segmentationFilesLeft;
        qInfo().noquote() << "单机版清理本地数据完成"
                          << QStringLiteral("removedFiles=%1 failedFiles=%2").arg(result.removedFileCount).arg(filesLeft);
        // The rebuild warning is checked first, so at most one dialog appears and the
        // leftover-file count is then only logged.
        if (!result.success) {
            // The rows are gone but the file was not rebuilt: they may still be read from it.
            qWarning().noquote() << "单机版清理本地数据未完成" << QStringLiteral("reason=vacuum");
            showLocalizedMessageDialog(&window, 2, kClearTitle, QString::fromUtf8(kScrubFailedMessage));
        } else if (filesLeft > 0) {
            showLocalizedMessageDialog(&window, 2, kClearTitle,
                                       QStringLiteral("清理完成，但有 %1 个本地文件未能删除。").arg(filesLeft));
        }
    });
    // setFuture comes after connect, so a task that finishes at once still reaches the handler.
    watcher->setFuture(services::standalone::StandaloneDicomImportService::instance().clearAllLocalData());
}

void StandaloneAppController::resetStandaloneRuntimeAfterStorageCleared()
{
    // Copied before the groups are emptied: the loop below needs every previous series UID to
    // clear its viewports.
    const QList<StudyDisplaySetGroup> previous = studyDisplaySetGroups;
    studyDisplaySetGroups.clear();
    seriesNotes.clear();
    selectedDisplaySet.reset();
    // 0 means no cell is chosen; readers of these fields raise them to 1.
    selectedDefaultViewportRow = 0;
    selectedDefaultViewportCol = 0;
    niftiImportRunning = false;

    if (StandaloneLeftPanel* left = window.leftPanel()) left->updateStudyDisplaySetGroups({});
    if (CenterViewPanel* center = window.centerViewPanel()) {
        // MPR mode is reset only when a center panel exists.
        mprMode = false;
        center->updateMode(CenterViewMode::Default);
        for (const StudyDisplaySetGroup& group : previous) {
            for (const DisplaySet& displaySet : group.displaySets) {
                center->clearDefaultViewportsBySeriesId(displaySet.seriesInstanceUid);
            }
        }
        // Sets an empty stack after the per-series clears, so no cell keeps a stale image list.
        center->updateStackData({});
    }

    render::tools::stateManagement::removeAllAnnotations();
    render::tools::stateManagement::segmentation::SegmentationStateManager::instance().resetState();

    // Both render caches are purged before the DICOM data set caches and the metadata they were
    // built from.
    render::cache::IImageCache::instance()->purgeCache();
    render::cache::IImageVolumeCache::instance()->purgeCache();
    // Nothing of the cleared library is shown again soon: its freed image memory goes back too.
    render::cache::releaseKeptScalarMemory();
    data::dicom::cache::Cache::instance()->purgeCache();
    data::dicom::wadouri::DataSetCacheManager::instance().purge();
    data::dicom::MetaDataManager::instance().purge();
    // Scaling is rebuilt for an empty library with no series filter.
    services::MetaDataService::instance().rebuildStandaloneScaling({}, std::nullopt);

    refreshRightPanelInformation();
    refreshSegmentationList();
    if (StandaloneRightPanel* right = window.rightPanel()) {
        // The right panel gets whatever the measurement service now holds, after the annotations
        // were removed above.
        right->updateMeasurements(services::MeasurementService::instance().data());
        right->updateSegmentationProcessing(false, QString(), QString());
        right->updateSegmentationImporting(false, QString());
    }
    qInfo().noquote() << "单机版运行期状态已清空" << QStringLiteral("previousStudies=%1").arg(previous.size());
}

} // namespace app::standalone::controllers
