// The segmentation a series brings with it: shown again, without asking, in a grid cell the
// series is put into, and named in the notice when the brush is refused on a view of a series
// whose segmentation is listed but not applied there.
#include "app/controllers/StandaloneAppController.h"
#include "app/controllers/StandaloneDialogMessages.h"

#include "render/cache/IImageVolumeCache.h"
#include "render/cache/ImageRecords.h"
#include "render/cache/VolumeAssembly.h"
#include "render/core/RenderingEngine.h"
#include "render/core/Viewport.h"
#include "render/tools/stateManagement/segmentation/SegmentationEvents.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"
#include "services/segmentation/SegmentationService.h"
#include "services/standalone/StandaloneDicomDatabase.h"
#include "services/language/LanguageService.h"
#include "ui/center/CenterViewPanel.h"
#include "ui/common/SliceGeometryText.h"
#include "ui/dialogs/StandaloneMessageDialog.h"

#include <QDebug>
#include <QFutureWatcher>
#include <QSet>

#include <exception>

namespace app::standalone::controllers {

using services::models::DisplaySet;
namespace seg = render::tools::stateManagement::segmentation;

namespace {

// The default grid has at most 3 x 3 cells.
constexpr int kMaxGridSize = 3;

seg::SegmentationStateManager& seriesSegmentationState()
{
    return seg::SegmentationStateManager::instance();
}

// A hidden active segmentation yields an empty id, so callers treat that view as showing nothing.
QString shownInViewport(const QString& viewportId)
{
    if (viewportId.isEmpty()) return {};
    const std::optional<seg::SegmentationRepresentation> active =
        seriesSegmentationState().getActiveSegmentation(viewportId);
    return active && active->visible ? active->segmentationId : QString();
}

// The listed segmentations whose owner is the series, in list order.
QStringList listedSegmentationsOfSeries(const QString& seriesId)
{
    // An empty series id gives an empty list, which makes segmentationToShowWithSeries return no
    // segmentation.
    QStringList ids;
    if (seriesId.isEmpty()) return ids;
    for (const services::models::SegmentationListItem& item : services::SegmentationService::instance().segmentations()) {
        if (item.seriesId == seriesId) ids << item.segmentationId;
    }
    return ids;
}

// Of the series' segmentations, the one whose stored row changed last (the one painted last);
// the last listed when none is stored.
QString lastStoredSegmentation(const QStringList& ids)
{
    // Precondition: ids is not empty, because the fallback takes ids.last(). The only caller
    // checks this first.
    QString latest;
    QDateTime latestTime;
    for (const services::standalone::StandaloneSegmentationRecord& row :
         services::standalone::StandaloneDicomDatabase::instance().loadAllSegmentations()) {
        if (!ids.contains(row.segmentationId)) continue;
        // The first matching row is always taken. With >= a later row of equal time replaces it,
        // so for rows at times t1 < t2 the segmentation with t2 wins. Rows of other series are
        // skipped.
        if (latest.isEmpty() || row.updatedAt >= latestTime) {
            latest = row.segmentationId;
            latestTime = row.updatedAt;
        }
    }
    return latest.isEmpty() ? ids.last() : latest;
}

} // namespace

std::optional<QString> StandaloneAppController::segmentationToShowWithSeries(const QString& seriesId) const
{
    // Every candidate below must belong to this series' own list, so a segmentation of another
    // series is never returned.
    const QStringList own = listedSegmentationsOfSeries(seriesId);
    if (own.isEmpty()) return std::nullopt;
    // The one another view of the series shows now.
    if (const CenterViewPanel* center = window.centerViewPanel()) {
        // The first cell of the series whose shown segmentation is one of its own wins.
        for (const QString& viewportId : center->getDefaultModeViewportIdsBySeriesId(seriesId)) {
            const QString shown = shownInViewport(viewportId);
            if (own.contains(shown)) return shown;
        }
    }
    // MPR views count only in MPR mode while the selected series is this one.
    if (mprMode && selectedDisplaySet && selectedDisplaySet->seriesInstanceUid == seriesId) {
        for (const QString& viewportId : mprViewportIds()) {
            const QString shown = shownInViewport(viewportId);
            if (own.contains(shown)) return shown;
        }
    }
    // The one last shown over the series in this session; none when the user hid it.
    const auto remembered = seriesSegmentationChoices.constFind(seriesId);
    // A remembered id that is no longer listed falls through to the stored rows.
    if (remembered != seriesSegmentationChoices.cend()) {
        if (remembered->isEmpty()) return std::nullopt;
        if (own.contains(*remembered)) return *remembered;
    }
    // After a start: the stored one edited last.
    return lastStoredSegmentation(own);
}

void StandaloneAppController::rememberSeriesSegmentation(const QString& seriesId, const QString& segmentationId)
{
    // An empty series id is ignored. A later call for the same series replaces the earlier choice,
    // and an empty segmentation id records that nothing is to be shown.
    if (!seriesId.isEmpty()) seriesSegmentationChoices.insert(seriesId, segmentationId);
}

void StandaloneAppController::applySeriesSegmentationToDefaultViewport(int row, int column)
{
    CenterViewPanel* center = window.centerViewPanel();
    if (row < 1 || column < 1 || center == nullptr) return;
    const QString viewportId = center->getDefaultModeViewportId(row, column);
    const QString seriesId = center->getDefaultModeViewportSeriesId(row, column);
    if (viewportId.isEmpty() || seriesId.isEmpty()) return;
    // A cell that has a segmentation of its own, shown or hidden, keeps it.
    const QString pending = viewportId + QLatin1Char('\n') + seriesId;
    // The key joins the viewport and series ids. It stops a second request for the same cell and
    // series while one is running, for example when applySeriesSegmentationsToDefaultViewports
    // runs twice in quick succession.
    if (seriesSegmentationApplying.contains(pending) || seriesSegmentationState().getActiveSegmentation(viewportId)) return;
    const std::optional<DisplaySet> displaySet = findDisplaySetBySeriesId(seriesId);
    if (!displaySet || !isUsable(*displaySet)) return;
    const std::optional<QString> segmentationId = segmentationToShowWithSeries(seriesId);
    if (!segmentationId) return;

    services::SegmentationService::ApplySegmentationInput input;
    input.segmentationId = *segmentationId;
    input.seriesId = seriesId;
    input.volumeId = volumeIdForSeries(seriesId);
    input.imageIds = displaySet->imageIds;
    input.viewportIds = {viewportId};
    qInfo().noquote() << "单机控制器显示序列时应用其分割" << "segmentationId=" << *segmentationId
                      << "viewportId=" << viewportId << "seriesId=" << seriesId;

    auto* watcher = new QFutureWatcher<bool>(this);
    const QString id = *segmentationId;
    seriesSegmentationApplying.insert(pending);
    // Snapshot of the segmentations already in the viewport; the slot compares against it to find
    // one added while the labels loaded.
    QSet<QString> presentBefore;
    for (const seg::SegmentationRepresentation& representation :
         seriesSegmentationState().getSegmentationRepresentations(viewportId)) {
        presentBefore.insert(representation.segmentationId);
    }
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher, viewportId, seriesId, id, pending,
                                                               presentBefore, row, column] {
        bool applied = false;
        // Set only when the exception describes a slice geometry problem that the user can be told
        // about.
        std::optional<render::core::utilities::SliceGeometryProblem> refused;
        try {
            QFuture<bool> future = watcher->future();
            future.waitForFinished(); // throws what the application failed with
            applied = future.resultCount() > 0 && future.result();
        } catch (const std::exception& error) {
            refused = ::ui::sliceGeometryProblemOf(error);
            qWarning().noquote() << "单机控制器显示序列时应用分割异常" << "segmentationId=" << id
                                 << "reason=" << QString::fromUtf8(error.what());
        } catch (...) {
            qWarning().noquote() << "单机控制器显示序列时应用分割异常" << "segmentationId=" << id;
        }
        // The pending key is dropped before any other work, so later calls for this cell are no
        // longer blocked.
        watcher->deleteLater();
        seriesSegmentationApplying.remove(pending);
        const CenterViewPanel* center = window.centerViewPanel();
        // The cell still counts as shown only if the same viewport and the same series sit at this
        // row and column.
        const bool stillShown = center && center->getDefaultModeViewportId(row, column) == viewportId
                                && center->getDefaultModeViewportSeriesId(row, column) == seriesId;
        // Another segmentation the user created or applied in the cell while the labels loaded.
        QString chosenMeanwhile;
        // If several segmentations were added meanwhile, the last one listed wins.
        for (const seg::SegmentationRepresentation& representation :
             seriesSegmentationState().getSegmentationRepresentations(viewportId)) {
            if (representation.segmentationId != id && !presentBefore.contains(representation.segmentationId))
                chosenMeanwhile = representation.segmentationId;
        }
        // Three outcomes follow. If the request applied but the cell changed series or got another
        // segmentation, this one is withdrawn. If it applied and nothing changed, it is shown and
        // remembered. If it failed, only a refusal on a still-shown cell reaches the user.
        if (applied && (!stillShown || !chosenMeanwhile.isEmpty())) {
            // The cell went on to another series, or to another segmentation, while the labels
            // loaded: that choice stands.
            seriesSegmentationState().removeSegmentationRepresentations(viewportId, id, std::nullopt, false);
            if (render::core::Viewport* viewport = render::core::RenderingEngine::instance()->getViewport(viewportId)) {
                viewport->removeLabelmapOverlayActor(id);
                viewport->requestRenderWindow();
            }
            if (stillShown) {
                // Here chosenMeanwhile is always non-empty, since a still-shown cell reaches this
                // branch only when one was chosen meanwhile. It is made active and visible again
                // in place of the withdrawn one.
                seriesSegmentationState().setActiveSegmentation(viewportId, chosenMeanwhile);
                seriesSegmentationState().setSegmentationRepresentationVisibility(viewportId, chosenMeanwhile, true,
                                                                                  std::nullopt, false);
                refreshDefaultViewportSegmentationOverlay(row, column);
            }
        } else if (applied) {
            seriesSegmentationState().setSegmentationRepresentationVisibility(viewportId, id, true, std::nullopt, false);
            rememberSeriesSegmentation(seriesId, id);
            refreshDefaultViewportSegmentationOverlay(row, column);
        } else {
            qWarning().noquote() << "单机控制器显示序列时应用分割失败" << "segmentationId=" << id
                                 << "viewportId=" << viewportId;
            // Failures without a geometry problem, or on a cell that moved on, are only logged.
            if (refused && stillShown) showStoredSegmentationRefused(seriesId, id, *refused);
        }
        refreshSegmentationList();
    });
    watcher->setFuture(services::SegmentationService::instance().applySegmentationToViewports(input, true));
}

void StandaloneAppController::applySeriesSegmentationsToDefaultViewports()
{
    // Visits all nine possible cells; the per-cell checks skip any whose viewport or series id is
    // empty.
    for (int row = 1; row <= kMaxGridSize; ++row) {
        for (int column = 1; column <= kMaxGridSize; ++column) applySeriesSegmentationToDefaultViewport(row, column);
    }
}

void StandaloneAppController::showStoredSegmentationRefused(
    const QString& seriesId, const QString& segmentationId,
    const render::core::utilities::SliceGeometryProblem& problem)
{
    // Once a session for each segmentation of a series: the series is shown again and again.
    const QString notice = seriesId + QLatin1Char('\n') + segmentationId;
    // The key joins series and segmentation ids. The set is never cleared here, so each pair is
    // announced at most once for the controller's lifetime.
    if (storedSegmentationRefusalsShown.contains(notice)) return;
    storedSegmentationRefusalsShown.insert(notice);
    qInfo().noquote() << "单机控制器分割无法显示已提示用户" << "segmentationId=" << segmentationId
                      << "seriesId=" << seriesId;
    ui::StandaloneMessageDialogOptions options;
    options.iconKind = 2;
    options.title = localizedDialogMessage(QStringLiteral("应用分割"));
    const QString label = segmentationLabelById(segmentationId);
    // The segmentation id stands in for its name when the list has no label for it; the second
    // argument describes the geometry problem.
    options.message = services::LanguageService::instance().formatText(
        QStringLiteral("dialog.segmentation.storedNotShown"),
        {label.isEmpty() ? segmentationId : label, ::ui::sliceGeometryProblemText(problem)});
    ui::StandaloneMessageDialog::showDialog(&window, options);
}

// --- the brush refused ---

QString StandaloneAppController::seriesShownInViewport(const QString& viewportId) const
{
    const CenterViewPanel* center = window.centerViewPanel();
    if (viewportId.isEmpty() || center == nullptr) return {};
    // An MPR viewport has a series only in MPR mode with a selection; otherwise an empty id is
    // returned.
    if (mprViewportIds().contains(viewportId)) {
        return mprMode && selectedDisplaySet ? selectedDisplaySet->seriesInstanceUid : QString();
    }
    const CenterViewPanel::ViewportPosition cell = center->findDefaultViewportByViewportId(viewportId);
    return cell ? center->getDefaultModeViewportSeriesId(cell->first, cell->second) : QString();
}

QString StandaloneAppController::brushRefusalMessageKey(const seg::SegmentationToolActionRejectedEvent& event) const
{
    // Checked in order: a released reference volume first, then a series that has listed
    // segmentations not applied in this view, then no active segmentation. For example, a view of
    // series S with segmentation A listed for S gives notApplied.
    if (event.reason == seg::ReferenceVolumeNotLoaded) return QStringLiteral("dialog.segmentation.referenceVolumeReleased");
    if (!listedSegmentationsOfSeries(seriesShownInViewport(event.viewportId)).isEmpty()) {
        return QStringLiteral("dialog.segmentation.notApplied");
    }
    return QStringLiteral("dialog.segmentation.missingActive");
}

void StandaloneAppController::reloadReferenceVolumeOfViewport(const QString& viewportId) const
{
    const QString seriesId = seriesShownInViewport(viewportId);
    const std::optional<DisplaySet> displaySet = findDisplaySetBySeriesId(seriesId);
    if (!displaySet || !isUsable(*displaySet)) return;
    // Only the volume the viewport's segmentation is laid on.
    const std::optional<seg::SegmentationRepresentation> active =
        seriesSegmentationState().getActiveSegmentation(viewportId);
    const seg::VolumeLabelmapData* labelmap =
        active ? seriesSegmentationState().volumeLabelmapData(active->segmentationId) : nullptr;
    const QString volumeId = volumeIdForSeries(seriesId);
    // Reloads only when the active segmentation's labelmap refers to this series' volume, so a
    // labelmap laid on another volume never triggers a load.
    if (labelmap == nullptr || labelmap->referencedVolumeId != volumeId) return;
    // A volume already in the cache is left as it is.
    if (render::cache::IImageVolumeCache::instance()->getVolume(volumeId)) return;
    qInfo().noquote() << "单机控制器重新加载分割参考体数据" << "viewportId=" << viewportId << "volumeId=" << volumeId;
    // Failures are logged by the volume assembly; the next refused stroke tells the user again.
    render::cache::createAndCacheVolume(volumeId, displaySet->imageIds);
}

} // namespace app::standalone::controllers
