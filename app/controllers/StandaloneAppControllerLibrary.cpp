// Keeping the window in step with the library: the study list, the SUV scaling and what was
// cached under the old one, frame lists of shown series, the information tab, thumbnails and
// the background prefetch.
#include "app/controllers/StandaloneAppController.h"

#include "app/controllers/StandaloneDialogMessages.h"

#include "render/cache/IImageCache.h"
#include "render/cache/IImageRequestQueue.h"
#include "render/cache/IImageVolumeCache.h"
#include "render/core/stack/LoadImageToQImageFeature.h"
#include "render/tools/stateManagement/Annotation.h"
#include "render/tools/stateManagement/AnnotationHierarchy.h"
#include "render/tools/stateManagement/AnnotationState.h"
#include "services/metadata/MetaDataService.h"
#include "services/settings/SettingService.h"
#include "services/standalone/StandaloneDicomDatabase.h"
#include "services/standalone/StandaloneDicomImportService.h"
#include "ui/center/CenterViewPanel.h"
#include "ui/leftpanel/StandaloneLeftPanel.h"
#include "ui/rightPanel/StandaloneRightPanel.h"

#include <QDebug>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <deque>

namespace app::standalone::controllers {

using services::models::DisplaySet;
using services::models::StudyDisplaySetGroup;

namespace {

// Pause between two thumbnail renders: each step of the chain renders one series and then waits
// this long, so the window gets turns of the event loop between renders.
constexpr int kThumbnailStepMs = 16;

// The modality is trimmed and upper-cased before the comparison, so " pt" or "nm" count as well.
bool isPetOrNm(const DisplaySet& displaySet)
{
    const QString modality = displaySet.modality.trimmed().toUpper();
    return modality == QStringLiteral("PT") || modality == QStringLiteral("NM");
}

// Image ids queued by one prefetch call per turn of the event loop.
constexpr qsizetype kPrefetchChunk = 512;

// Files named one per line in a notice; the count tells about the rest.
constexpr qsizetype kListedMissingFiles = 8;

// A path that the notice may wrap after each folder: stored files sit below folders named by
// UIDs, digits and dots that give the line breaker no other place to break.
QString wrappablePath(const QString& path)
{
    QString text = path;
    return text.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
}

// Paths for a notice: one follows the sentence; several stand one per line below it, the first
// few of them.
QString listedPaths(const QStringList& paths)
{
    // Worked cases: one path is returned alone, to follow the sentence inline; three paths give
    // "\n" plus three lines; ten paths give "\n" plus the first eight and a line with an ellipsis.
    // The callers in this file pass only non-empty lists.
    QStringList listed;
    for (const QString& path : paths.mid(0, kListedMissingFiles)) listed.append(wrappablePath(path));
    if (paths.size() > kListedMissingFiles) listed.append(QStringLiteral("…"));
    return listed.size() == 1 ? listed.first() : QLatin1Char('\n') + listed.join(QLatin1Char('\n'));
}

// Tells the user, over the window, what is wrong with the library as it was loaded.
void tellLibraryProblems(QWidget* window, const services::standalone::StandaloneLibraryProblems& problems)
{
    // The four checks are independent: a load with several problems makes one dialog call per
    // problem, in the order damaged database, unopened database, unwritable folder, missing files.
    const QString title = QStringLiteral("本地影像库");
    if (!problems.damagedDatabasePath.isEmpty()) {
        showLocalizedMessageDialog(
            window, 2, title,
            QStringLiteral("本地影像库的数据库文件已损坏，无法完整读取。该文件已原样保留，不会被修改；列表中只显示仍能读取的内容，"
                           "导入和删除暂不可用。请备份或移走该文件后重新启动，再重新导入影像。文件：%1")
                .arg(problems.damagedDatabasePath));
    }
    if (!problems.unopenedDatabasePath.isEmpty()) {
        showLocalizedMessageDialog(
            window, 2, title,
            QStringLiteral("本地影像库的数据库文件无法打开：该路径是文件夹或无法读取。它已原样保留；列表为空，导入和删除暂不可用。"
                           "请移走或修正该路径后重新启动。文件：%1")
                .arg(problems.unopenedDatabasePath));
    }
    if (!problems.unwritableFolder.isEmpty()) {
        showLocalizedMessageDialog(
            window, 2, title,
            QStringLiteral("本地影像库所在的文件夹无法写入（没有写入权限，或磁盘为只读）。影像库已以只读方式打开：列表照常显示，"
                           "但导入、删除、清理和笔记不可用，测量和分割的更改只保留到关闭程序，该文件夹中的内容不会被修改。"
                           "文件夹：%1")
                .arg(problems.unwritableFolder));
    }
    // The count is the full number of missing files, while listedPaths shows at most
    // kListedMissingFiles of them.
    if (!problems.missingFilePaths.isEmpty()) {
        showLocalizedMessageDialog(
            window, 2, title,
            QStringLiteral("本地影像库中有 %1 个影像文件已不存在，这些图像已从列表中移除，其余图像照常显示。"
                           "如需找回，请重新导入原始文件。缺失的文件：%2")
                .arg(QString::number(problems.missingFilePaths.size()), listedPaths(problems.missingFilePaths)));
    }
}

// One per series in a prefetch, shared by every image of that series; each load that ends, whether
// it succeeds or fails, raises doneImages and so the row's percentage.
struct DisplaySetPrefetchState {
    QString displaySetKey;
    int totalImages = 0;
    int doneImages = 0;
};

} // namespace

// One prefetch start: every image id in request order, the progress state of each, and how
// far the requests have been queued.
struct StandaloneAppController::PrefetchBatch {
    // Parallel to states: states[i] is the progress of the series that imageIds[i] belongs to.
    QList<QString> imageIds;
    QList<std::shared_ptr<DisplaySetPrefetchState>> states;
    // Index of the first image id not yet queued; issuePrefetchChunk moves it forward one chunk at
    // a time.
    qsizetype next = 0;
};

// The series still to be rendered by the running chain, in order, and their row keys, so a
// second start adds only what is not already waiting.
struct StandaloneAppController::ThumbnailChain {
    // Kept in step with pendingKeys: a key is in the set exactly while its series waits in the
    // deque, and runThumbnailStep removes both together.
    std::deque<DisplaySet> pending;
    QSet<QString> pendingKeys;
};

// The order matters: the groups are reloaded first, then the PT scaling is rebuilt and whatever
// was cached under the old scaling is dropped, and only then does the left panel show the new
// list.
void StandaloneAppController::refreshStudyDisplaySetGroups()
{
    services::standalone::StandaloneLibraryProblems problems;
    studyDisplaySetGroups =
        services::standalone::StandaloneDicomImportService::instance().loadStudyDisplaySetGroups(&problems);
    // Told once the window is on the screen, over what could be shown.
    if (!problems.isEmpty()) {
        // The problems are captured by value because the local is gone when the timer fires; with
        // the window as context, the call is dropped if the window is destroyed before then.
        QTimer::singleShot(0, &window, [this, problems] { tellLibraryProblems(&window, problems); });
    }
    // The clean-up runs on meanwhile; what it could not read is told once it ends.
    if (problems.cleanUp.isValid()) {
        // The continuation ignores the count in the future; tellJournalsSetAside asks the import
        // service for the set-aside records itself. It runs on the window's thread.
        QFuture<int>(problems.cleanUp).then(&window, [this](const QFuture<int>&) { tellJournalsSetAside(); });
    }
    rebuildStandaloneScalingAndInvalidate(std::nullopt);
    if (StandaloneLeftPanel* left = window.leftPanel()) left->updateStudyDisplaySetGroups(studyDisplaySetGroups);
    int seriesCount = 0;
    for (const StudyDisplaySetGroup& group : studyDisplaySetGroups) seriesCount += group.displaySets.size();
    qInfo().noquote() << "单机版载入影像库" << QStringLiteral("studies=%1 series=%2")
                                                   .arg(studyDisplaySetGroups.size())
                                                   .arg(seriesCount);
}

// Returns true when the action has to be refused, after telling the user why; returns false and
// shows nothing while the database can be written.
bool StandaloneAppController::refuseWhileLibraryReadOnly(const QString& title)
{
    const services::standalone::StandaloneDicomDatabase& database =
        services::standalone::StandaloneDicomDatabase::instance();
    if (!database.isReadOnly()) return false;
    tellLibraryReadOnly(title, database.databasePath());
    return true;
}

// Two cases: when the folder cannot be written, the dialog names the folder, e.g.
// "/data/lib/db.sqlite" gives "/data/lib"; otherwise the dialog names the database file itself.
void StandaloneAppController::tellLibraryReadOnly(const QString& title, const QString& databasePath)
{
    if (services::standalone::StandaloneDicomDatabase::instance().cannotBeWritten()) {
        const QString folder = QFileInfo(databasePath).absolutePath();
        qWarning().noquote() << "单机版影像库所在文件夹不可写，操作未执行" << QStringLiteral("folder=%1").arg(folder);
        showLocalizedMessageDialog(
            &window, 2, title,
            QStringLiteral("本地影像库当前为只读：其所在文件夹无法写入（没有写入权限，或磁盘为只读）。导入、删除、清理和笔记暂不可用，"
                           "未做任何更改。文件夹：%1")
                .arg(folder));
        return;
    }
    qWarning().noquote() << "单机版影像库为只读，操作未执行" << QStringLiteral("path=%1").arg(databasePath);
    showLocalizedMessageDialog(
        &window, 2, title,
        QStringLiteral("本地影像库当前为只读：其数据库文件已损坏或无法打开，已原样保留。导入、删除和清理暂不可用，未做任何更改。"
                       "文件：%1")
            .arg(databasePath));
}

void StandaloneAppController::tellJournalsSetAside()
{
    const QStringList setAside = services::standalone::StandaloneDicomImportService::instance().takeJournalsSetAside();
    // Nothing is shown when no record was set aside.
    if (setAside.isEmpty()) return;
    showLocalizedMessageDialog(
        &window, 2, QStringLiteral("本地影像库"),
        QStringLiteral("本地影像库有 %1 个清理记录无法读取或含有不安全的路径，已改名保留在原处；影像库中的影像未受影响。记录：%2")
            .arg(QString::number(setAside.size()), listedPaths(setAside)));
}

// Collects the image and volume ids of the PT series that the filter lets through, rebuilds the
// scaling, and evicts those images and volumes so their next load decodes them under the new
// scaling.
void StandaloneAppController::rebuildStandaloneScalingAndInvalidate(const SeriesFilter& seriesFilter) const
{
    QList<QString> imageIds;
    QList<QString> volumeIds;
    for (const StudyDisplaySetGroup& group : studyDisplaySetGroups) {
        for (const DisplaySet& displaySet : group.displaySets) {
            // Here the modality is compared exactly, without the trimming and upper-casing that
            // isPetOrNm does.
            if (displaySet.modality != QStringLiteral("PT")) continue;
            if (!filterIncludes(seriesFilter, displaySet.seriesInstanceUid)) continue;
            imageIds.append(displaySet.imageIds);
            // A series with an empty UID still gives its images for eviction, but no volume id.
            if (!displaySet.seriesInstanceUid.isEmpty()) volumeIds.append(volumeIdForSeries(displaySet.seriesInstanceUid));
        }
    }
    // The rebuild runs before the early return below, so it happens even when no PT series
    // matched.
    services::MetaDataService::instance().rebuildStandaloneScaling(studyDisplaySetGroups, seriesFilter);
    if (imageIds.isEmpty()) return;
    render::cache::IImageCache::instance()->removeImages(imageIds);
    render::cache::IImageVolumeCache::instance()->removeVolumes(volumeIds);

    // Built once, so each annotation is checked with a hash lookup rather than a scan of the list.
    const QSet<QString> imageIdSet(imageIds.begin(), imageIds.end());
    for (const auto& annotation : render::tools::stateManagement::getAllAnnotations()) {
        if (!annotation) continue;
        const QString referenced = annotation->metadata.referencedImageId;
        if (!imageIdSet.contains(referenced)) continue;
        // The statistics for an image are stored under "imageId:<id>"; removing that entry and
        // invalidating the annotation makes its values be computed again from the rescaled pixels.
        annotation->data.cachedStats.remove(QStringLiteral("imageId:%1").arg(referenced));
        render::tools::stateManagement::invalidateAnnotation(annotation);
    }
}

// Only the UIDs passed in are touched; a series that is no longer in the library, or has no
// images, is skipped, and its viewport keeps its current frame list.
void StandaloneAppController::updateDisplayedViewportFrameManifests(const QSet<QString>& seriesInstanceUids) const
{
    CenterViewPanel* center = window.centerViewPanel();
    if (center == nullptr) return;
    for (const QString& uid : seriesInstanceUids) {
        const std::optional<DisplaySet> displaySet = findDisplaySetBySeriesId(studyDisplaySetGroups, uid);
        if (displaySet && !displaySet->imageIds.isEmpty()) {
            center->updateDefaultViewportFrameManifestBySeriesId(uid, displaySet->imageIds);
        }
    }
}

void StandaloneAppController::refreshRightPanelInformation() const
{
    StandaloneRightPanel* right = window.rightPanel();
    if (right == nullptr) return;
    if (selectedDisplaySet) {
        // A selected series with no images yields an empty first image id rather than a call to
        // first() on an empty list.
        const QString firstImageId = selectedDisplaySet->imageIds.isEmpty() ? QString()
                                                                            : selectedDisplaySet->imageIds.first();
        right->updateInformation(*selectedDisplaySet, firstImageId);
        right->updateSeriesNote(seriesNotes.value(selectedDisplaySet->seriesInstanceUid), true);
        return;
    }
    right->updateInformationEmpty();
    right->updateSeriesNote(QString(), false);
}

void StandaloneAppController::startDisplaySetListBackgroundTasks(const SeriesFilter& seriesFilter)
{
    // A filter that is present but empty starts nothing; std::nullopt is passed on to both starts.
    if (seriesFilter && seriesFilter->isEmpty()) return;
    startDisplaySetThumbnailRender(seriesFilter);
    startDisplaySetFullPrefetch(seriesFilter);
}

int StandaloneAppController::pendingThumbnailCount() const
{
    // Counts only the series still waiting: the series being rendered has already been taken off
    // the front. It is zero when no chain exists.
    return thumbnailChain ? static_cast<int>(thumbnailChain->pending.size()) : 0;
}

void StandaloneAppController::startDisplaySetThumbnailRender(const SeriesFilter& seriesFilter)
{
    StandaloneLeftPanel* left = window.leftPanel();
    if (left == nullptr) return;
    // Created once, on the first start, and reused by every later thumbnail request.
    if (!thumbnailFeature) thumbnailFeature = std::make_unique<render::core::LoadImageToQImageFeature>(left);

    // One chain at a time: a start while a chain runs adds the series that are not already
    // waiting in it, so no series is rendered twice in a row for nothing.
    const bool running = thumbnailChain != nullptr;
    // Only a new chain is stepped here; a running chain always has a timer pending and picks up
    // the added series at its next step.
    if (!running) thumbnailChain = std::make_shared<ThumbnailChain>();
    for (const StudyDisplaySetGroup& group : studyDisplaySetGroups) {
        for (const DisplaySet& displaySet : group.displaySets) {
            if (displaySet.seriesInstanceUid.isEmpty() || displaySet.imageIds.isEmpty()) continue;
            if (previewImageIdForDisplaySet(displaySet).isEmpty()) continue;
            if (!filterIncludes(seriesFilter, displaySet.seriesInstanceUid)) continue;
            const QString key = displaySetListKey(displaySet);
            if (thumbnailChain->pendingKeys.contains(key)) continue;
            thumbnailChain->pendingKeys.insert(key);
            thumbnailChain->pending.push_back(displaySet);
        }
    }
    if (!running) runThumbnailStep();
}

// Each call renders at most one series and then schedules itself after kThumbnailStepMs. Series
// that no longer exist, or have lost their images, are skipped in the same call, with no wait.
void StandaloneAppController::runThumbnailStep()
{
    StandaloneLeftPanel* left = window.leftPanel();
    std::shared_ptr<ThumbnailChain> chain = thumbnailChain;
    if (left == nullptr || !chain) {
        thumbnailChain.reset();
        return;
    }
    // Series deleted (or changed) since they were queued are dropped here.
    while (!chain->pending.empty()) {
        const DisplaySet next = chain->pending.front();
        chain->pending.pop_front();
        const QString key = displaySetListKey(next);
        chain->pendingKeys.remove(key);
        // The series is looked up again by UID, so a series that changed since it was queued
        // renders with its current images.
        const std::optional<DisplaySet> current = findDisplaySetBySeriesId(studyDisplaySetGroups, next.seriesInstanceUid);
        if (!current || current->imageIds.isEmpty()) continue;
        renderDisplaySetThumbnail(*current);
        if (chain->pending.empty()) break;
        QTimer::singleShot(kThumbnailStepMs, left, [this, chain] {
            // A timer left over from a chain that has been reset or replaced does nothing, because
            // the chain it captured no longer matches.
            if (thumbnailChain == chain) runThumbnailStep();
        });
        return;
    }
    // Reset only when this is still the current chain, so a newer chain is left alone.
    if (thumbnailChain == chain) thumbnailChain.reset();
}

void StandaloneAppController::renderDisplaySetThumbnail(const DisplaySet& displaySet)
{
    StandaloneLeftPanel* left = window.leftPanel();
    if (!thumbnailFeature || left == nullptr) return;
    const QString rowKey = displaySetListKey(displaySet);
    const QString previewImageId = previewImageIdForDisplaySet(displaySet);
    if (rowKey.isEmpty() || previewImageId.isEmpty()) return;
    // Inversion applies only to PT and NM series, and only while the setting for it is on.
    const bool invert = isPetOrNm(displaySet) && services::SettingService::instance().defaultInvertForPtNm();
    ++thumbnailRequests;
    // The reply can arrive after the left panel is gone; the guard turns it into a no-op, and a
    // null picture leaves the row's image as it was.
    QPointer<StandaloneLeftPanel> guard(left);
    thumbnailFeature->requestImage(
        previewImageId,
        [guard, rowKey](const QImage& picture) {
            if (guard && !picture.isNull()) guard->updateDisplaySetImage(rowKey, picture);
        },
        invert);
}

void StandaloneAppController::startDisplaySetFullPrefetch(const SeriesFilter& seriesFilter)
{
    StandaloneLeftPanel* left = window.leftPanel();
    if (left == nullptr) return;

    auto batch = std::make_shared<PrefetchBatch>();
    QHash<QString, std::shared_ptr<DisplaySetPrefetchState>> stateByImageId;
    for (const StudyDisplaySetGroup& group : studyDisplaySetGroups) {
        for (const DisplaySet& displaySet : group.displaySets) {
            if (!filterIncludes(seriesFilter, displaySet.seriesInstanceUid)) continue;
            const QString rowKey = displaySetListKey(displaySet);
            if (rowKey.isEmpty()) continue;
            // A series with no images has nothing to load, so its row shows 100 at once; every
            // other row starts at 0.
            if (displaySet.imageIds.isEmpty()) {
                left->updateDisplaySetCachedProgress(rowKey, 100);
                continue;
            }
            auto state = std::make_shared<DisplaySetPrefetchState>();
            state->displaySetKey = rowKey;
            state->totalImages = static_cast<int>(displaySet.imageIds.size());
            left->updateDisplaySetCachedProgress(rowKey, 0);
            for (const QString& imageId : displaySet.imageIds) {
                batch->imageIds.append(imageId);
                stateByImageId.insert(imageId, state);
            }
        }
    }
    // When no series has images, nothing is queued; the rows were already set above.
    if (batch->imageIds.isEmpty()) return;
    batch->states.reserve(batch->imageIds.size());
    // Built in the same order as imageIds, so index i pairs each image id with its progress state.
    for (const QString& imageId : std::as_const(batch->imageIds)) batch->states.append(stateByImageId.value(imageId));
    issuePrefetchChunk(batch);
}

// Queues the next slice of a prefetch and schedules the rest on a later turn of the event
// loop, so a large library never holds the window for the whole list at once. The requests
// keep their order and the lowest priority, so whatever is on screen still loads first.
void StandaloneAppController::issuePrefetchChunk(const std::shared_ptr<PrefetchBatch>& batch)
{
    StandaloneLeftPanel* left = window.leftPanel();
    if (left == nullptr || !batch) return;
    const qsizetype start = batch->next;
    // Example: with 1200 ids, the first call queues 0–512, the second 512–1024 and the third
    // 1024–1200, after which next equals the size and no further call is scheduled.
    const qsizetype end = std::min(batch->imageIds.size(), start + kPrefetchChunk);
    batch->next = end;
    const QList<QString> chunk = batch->imageIds.mid(start, end - start);
    const QList<QFuture<render::cache::IImage>> futures =
        render::cache::loadAndCacheIImages(chunk, data::dicom::loaders::ImageRequestIntent(0));
    QPointer<StandaloneLeftPanel> guard(left);
    for (qsizetype i = 0; i < futures.size() && i < chunk.size(); ++i) {
        std::shared_ptr<DisplaySetPrefetchState> state = batch->states.at(start + i);
        auto step = [guard, state] {
            if (!guard || !state) return;
            // Clamped so the count never passes the total. Example: 3 of 7 done gives 300 / 7 = 42
            // percent by integer division.
            state->doneImages = std::min(state->doneImages + 1, state->totalImages);
            const int percent = state->totalImages < 1 ? 100 : state->doneImages * 100 / state->totalImages;
            guard->updateDisplaySetCachedProgress(state->displaySetKey, percent);
        };
        QFuture<render::cache::IImage> future = futures.at(i);
        // Success, a std::exception and any other failure all end in step, so each image moves its
        // series forward exactly once; the left panel is the context, so the updates run on its
        // thread.
        future.then(left, [step](const render::cache::IImage&) { step(); })
            .onFailed(left, [step](const std::exception&) { step(); })
            .onFailed(left, [step] { step(); });
    }
    if (batch->next >= batch->imageIds.size()) return;
    // The lambda holds the batch by shared pointer, which keeps it alive until the last chunk has
    // been queued.
    QTimer::singleShot(0, left, [this, batch] { issuePrefetchChunk(batch); });
}

} // namespace app::standalone::controllers
