// Showing a listed segmentation in the target grid cell or in the three MPR viewports, and
// taking it off again when the series under it changes.
#include "app/controllers/StandaloneAppController.h"
#include "app/controllers/StandaloneDialogMessages.h"

#include "render/core/RenderingEngine.h"
#include "render/core/Viewport.h"
#include "render/tools/TriggerAnnotationRender.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"
#include "services/segmentation/SegmentationService.h"
#include "ui/center/CenterViewPanel.h"
#include "ui/leftpanel/StandaloneLeftPanel.h"

#include <QFutureWatcher>
#include <QSet>
#include <QtDebug>

#include <algorithm>
#include <exception>

namespace app::standalone::controllers {

using services::models::DisplaySet;
namespace segmentation = render::tools::stateManagement::segmentation;

namespace {

// Title shared by every dialog in this file; it is turned into a QString with fromUtf8 at each use
// so the non-ASCII text survives.
const char* const kApplyTitle = "应用分割";

// Every representation and visibility change in this file goes through this one state manager
// instance, so the grid and MPR paths see each other's changes.
segmentation::SegmentationStateManager& segmentationState()
{
    return segmentation::SegmentationStateManager::instance();
}

// Scans the service's current list on every call. Both apply paths check it just before building a
// request, so an id that has left the list gets a dialog instead of reaching the service.
bool isListedSegmentation(const QString& segmentationId)
{
    const QList<services::models::SegmentationListItem> listed =
        services::SegmentationService::instance().segmentations();
    return std::any_of(listed.cbegin(), listed.cend(), [&](const services::models::SegmentationListItem& item) {
        return item.segmentationId == segmentationId;
    });
}

// Removes every representation of the segmentation from the viewport; true when one was removed.
bool removeSegmentationRepresentations(const QString& viewportId, const QString& segmentationId)
{
    return segmentationState().removeSegmentationRepresentations(viewportId, segmentationId, std::nullopt, false);
}

// Drops the segmentation's overlay actor from the viewport, when the viewport exists.
void removeOverlayActor(const QString& viewportId, const QString& segmentationId)
{
    // The engine and the viewport are both checked for null, and nothing happens when either is
    // missing. The render request makes the removed overlay disappear without waiting for another
    // redraw.
    if (render::core::RenderingEngine* engine = render::core::RenderingEngine::instance()) {
        if (render::core::Viewport* viewport = engine->getViewport(viewportId)) {
            viewport->removeLabelmapOverlayActor(segmentationId);
            viewport->requestRenderWindow();
        }
    }
}

// Reads a finished bool future: its value, or the stored exception thrown again. A future
// that was cancelled without a value counts as false.
bool finishedBoolResult(const QFuture<bool>& future)
{
    // QFuture copies share one result state, so waiting on the copy waits on the caller's future.
    QFuture<bool> copy = future;
    copy.waitForFinished();
    if (copy.resultCount() == 0) return false;
    return copy.result();
}

} // namespace

// --- grid and MPR apply ---

void StandaloneAppController::handleApplySegmentationClicked(const QString& segmentationId)
{
    // An empty id or a missing centre panel returns without any dialog.
    CenterViewPanel* center = window.centerViewPanel();
    if (segmentationId.isEmpty() || center == nullptr) return;
    const QString title = QString::fromUtf8(kApplyTitle);

    // In MPR mode only the selected series is checked here. Confirmation and the request are left
    // to applySegmentationToMprViewports, called with interactive set to true.
    if (mprMode) {
        if (!selectedDisplaySet || !isUsable(*selectedDisplaySet)) {
            showLocalizedMessageDialog(&window, 0, title, QStringLiteral("请先在 MPR 中加载一个序列。"));
            return;
        }
        if (!isListedSegmentation(segmentationId)) {
            showLocalizedMessageDialog(&window, 2, title, QStringLiteral("未找到需要应用的分割。"));
            return;
        }
        // The call gets a local copy, so its argument does not depend on selectedDisplaySet, which
        // replaceMprDisplaySet reassigns.
        const DisplaySet displaySet = *selectedDisplaySet;
        applySegmentationToMprViewports(segmentationId, displaySet, true);
        return;
    }

    // Row and column are 1-based. A selection of 0 or below is clamped to 1, so an unset selection
    // targets cell (1,1).
    const int row = std::max(selectedDefaultViewportRow, 1);
    const int column = std::max(selectedDefaultViewportCol, 1);
    const QString viewportId = center->getDefaultModeViewportId(row, column);
    if (viewportId.isEmpty()) {
        showLocalizedMessageDialog(&window, 0, title, QStringLiteral("请先选择一个有效视图。"));
        return;
    }
    // The display set is looked up through the series id the cell shows now, not through the
    // selection, so an empty cell gives no usable set and a dialog.
    const std::optional<DisplaySet> displaySet =
        findDisplaySetBySeriesId(studyDisplaySetGroups, center->getDefaultModeViewportSeriesId(row, column));
    if (!displaySet || !isUsable(*displaySet)) {
        showLocalizedMessageDialog(&window, 0, title, QStringLiteral("请先在当前视图加载一个序列。"));
        return;
    }
    // The list check comes after the view checks, so when both fail the user is told about the
    // view first.
    if (!isListedSegmentation(segmentationId)) {
        showLocalizedMessageDialog(&window, 2, title, QStringLiteral("未找到需要应用的分割。"));
        return;
    }

    const std::optional<segmentation::SegmentationRepresentation> previous =
        segmentationState().getActiveSegmentation(viewportId);
    // Confirmation is asked only when a different segmentation is active and visible. For example,
    // with A visible, applying B asks, applying A again does not, and a hidden A is replaced
    // silently.
    const bool replacesShown = previous && previous->visible && previous->segmentationId != segmentationId;
    if (replacesShown &&
        !showLocalizedConfirmDialog(
            &window, title,
            QStringLiteral("当前视图已经应用了一个分割。继续后会切换为选中的分割，原分割数据仍会保留。是否继续？"))) {
        return;
    }

    // The request names the series, its volume id and its image ids, so the service can place the
    // labels on this series. Only this one cell's viewport is listed.
    services::SegmentationService::ApplySegmentationInput input;
    input.segmentationId = segmentationId;
    input.seriesId = displaySet->seriesInstanceUid;
    input.volumeId = volumeIdForSeries(displaySet->seriesInstanceUid);
    input.imageIds = displaySet->imageIds;
    input.viewportIds = {viewportId};
    qInfo().noquote() << "单机控制器应用分割到视图" << "segmentationId=" << segmentationId
                      << "viewportId=" << viewportId << "row=" << row << "column=" << column;

    // Parented to the controller so it cannot outlive it. On the normal path the slot deletes it
    // with deleteLater once it has run.
    auto* watcher = new QFutureWatcher<bool>(this);
    // Empty when nothing visible is being replaced; the slot uses that emptiness to skip hiding a
    // previous segmentation.
    const QString previousId = replacesShown ? previous->segmentationId : QString();
    const QString seriesId = displaySet->seriesInstanceUid;
    // Everything is captured by value because the slot runs after this method has returned and its
    // locals are gone.
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher, viewportId, segmentationId, previousId,
                                                               seriesId, row, column, title] {
        try {
            // On success the previous segmentation is hidden before the new one is made visible.
            // The choice is remembered for the series so segmentationToShowWithSeries offers it
            // again, and the cell's overlay label is refreshed from the new state.
            if (finishedBoolResult(watcher->future())) {
                if (!previousId.isEmpty()) {
                    segmentationState().setSegmentationRepresentationVisibility(viewportId, previousId, false,
                                                                                std::nullopt, false);
                }
                segmentationState().setSegmentationRepresentationVisibility(viewportId, segmentationId, true,
                                                                            std::nullopt, false);
                rememberSeriesSegmentation(seriesId, segmentationId);
                refreshDefaultViewportSegmentationOverlay(row, column);
            } else {
                qWarning().noquote() << "单机控制器应用分割失败" << "segmentationId=" << segmentationId
                                     << "viewportId=" << viewportId << "reason= volumeMismatch";
                showLocalizedMessageDialog(&window, 2, title,
                                           QStringLiteral("应用分割失败：分割与当前序列无法对齐。"));
            }
        } catch (const std::exception& error) {
            // The exception object and its text both go to the failure dialog.
            showTaskFailureDialog(&window, title, error, QString::fromUtf8(error.what()));
        } catch (...) {
            showLocalizedMessageDialog(&window, 2, title, QStringLiteral("应用分割失败。"));
        }
        // The list is refreshed on every outcome, failures included, and the watcher is then
        // released.
        refreshSegmentationList();
        watcher->deleteLater();
    });
    // The future is set only after the connection exists, so a finished signal cannot be missed.
    watcher->setFuture(services::SegmentationService::instance().applySegmentationToViewports(input, true));
}

void StandaloneAppController::applySegmentationToMprViewports(const QString& segmentationId,
                                                             const DisplaySet& displaySet, bool interactive)
{
    // Returns without any dialog, even when interactive; the interactive caller has already
    // checked the series.
    if (segmentationId.isEmpty() || !isUsable(displaySet) || window.centerViewPanel() == nullptr) return;
    // The ids of other segmentations visible in any MPR view are collected. The set removes
    // repeats, so A visible in all three views gives one entry.
    const QList<QString> viewportIds = mprViewportIds();
    QSet<QString> otherVisible;
    for (const QString& viewportId : viewportIds) {
        const std::optional<segmentation::SegmentationRepresentation> active =
            segmentationState().getActiveSegmentation(viewportId);
        if (active && active->visible && active->segmentationId != segmentationId) {
            otherVisible.insert(active->segmentationId);
        }
    }
    const QString title = QString::fromUtf8(kApplyTitle);
    // Non-interactive calls, the automatic reapply after a series change, never ask and replace
    // what is shown.
    if (interactive && !otherVisible.isEmpty() &&
        !showLocalizedConfirmDialog(
            &window, title,
            QStringLiteral("MPR 三视图已经应用了一个分割。继续后会切换为选中的分割，原分割数据仍会保留。是否继续？"))) {
        return;
    }

    services::SegmentationService::ApplySegmentationInput input;
    input.segmentationId = segmentationId;
    input.seriesId = displaySet.seriesInstanceUid;
    input.volumeId = volumeIdForSeries(displaySet.seriesInstanceUid);
    input.imageIds = displaySet.imageIds;
    // All MPR viewports go into one request, so the three views change together or not at all.
    input.viewportIds = viewportIds;
    qInfo().noquote() << "单机控制器应用分割到 MPR" << "segmentationId=" << segmentationId
                      << "seriesId=" << displaySet.seriesInstanceUid << "interactive=" << interactive
                      << "hiddenCount=" << otherVisible.size();

    auto* watcher = new QFutureWatcher<bool>(this);
    const QString seriesId = displaySet.seriesInstanceUid;
    connect(watcher, &QFutureWatcher<bool>::finished, this,
            [this, watcher, viewportIds, segmentationId, otherVisible, interactive, seriesId, title] {
                try {
                    if (finishedBoolResult(watcher->future())) {
                        // Each viewport gets a hide call for every collected id, even one that
                        // view did not show, and then a show call for the new segmentation.
                        for (const QString& viewportId : viewportIds) {
                            for (const QString& otherId : otherVisible) {
                                segmentationState().setSegmentationRepresentationVisibility(viewportId, otherId, false,
                                                                                            std::nullopt, false);
                            }
                            segmentationState().setSegmentationRepresentationVisibility(viewportId, segmentationId,
                                                                                        true, std::nullopt, false);
                        }
                        rememberSeriesSegmentation(seriesId, segmentationId);
                        // The overlay label comes from the list. It is empty if the segmentation
                        // was removed from the list while the request ran.
                        if (CenterViewPanel* center = window.centerViewPanel()) {
                            center->updateMprViewportSegmentationOverlay(segmentationLabelById(segmentationId));
                        }
                        render::tools::triggerAnnotationRenderForViewportIds(viewportIds);
                    } else {
                        qWarning().noquote() << "单机控制器应用分割到 MPR 失败" << "segmentationId=" << segmentationId
                                             << "reason= volumeMismatch" << "interactive=" << interactive;
                        // Automatic reapplies fail silently apart from the log.
                        if (interactive) {
                            showLocalizedMessageDialog(&window, 2, title,
                                                       QStringLiteral("应用分割失败：分割与当前 MPR 序列无法对齐。"));
                        }
                    }
                } catch (const std::exception& error) {
                    qWarning().noquote() << "单机控制器应用分割到 MPR 异常" << "segmentationId=" << segmentationId
                                         << "error=" << QString::fromUtf8(error.what());
                    // Exceptions are always logged but shown to the user only on interactive
                    // calls.
                    if (interactive) showTaskFailureDialog(&window, title, error, QString::fromUtf8(error.what()));
                } catch (...) {
                    if (interactive) showLocalizedMessageDialog(&window, 2, title, QStringLiteral("应用分割失败。"));
                }
                refreshSegmentationList();
                watcher->deleteLater();
            });
    watcher->setFuture(services::SegmentationService::instance().applySegmentationToViewports(input, true));
}

// --- MPR series changes ---

void StandaloneAppController::clearMprSegmentationRepresentations()
{
    const QList<QString> viewportIds = mprViewportIds();
    for (const QString& viewportId : viewportIds) {
        // Ids are collected first without repeats, because one segmentation can have several
        // representations in a viewport and one removal call takes them all.
        QList<QString> segmentationIds;
        for (const segmentation::SegmentationRepresentation& representation :
             segmentationState().getSegmentationRepresentations(viewportId)) {
            if (!segmentationIds.contains(representation.segmentationId)) {
                segmentationIds << representation.segmentationId;
            }
        }
        // State is removed before the overlay actor, so the render that follows no longer finds
        // the representation.
        for (const QString& segmentationId : segmentationIds) {
            removeSegmentationRepresentations(viewportId, segmentationId);
            removeOverlayActor(viewportId, segmentationId);
        }
    }
    // An empty label clears the MPR overlay text; the annotation render and list refresh then show
    // the now-empty views.
    if (CenterViewPanel* center = window.centerViewPanel()) center->updateMprViewportSegmentationOverlay(QString());
    render::tools::triggerAnnotationRenderForViewportIds(viewportIds);
    refreshSegmentationList();
}

void StandaloneAppController::applyActiveDefaultSegmentationToMprIfAvailable(const DisplaySet& displaySet)
{
    // The segmentation comes from a grid cell showing the same series, so MPR follows what the
    // grid shows.
    const std::optional<QString> activeId = activeDefaultSegmentationIdForSeries(displaySet.seriesInstanceUid);
    if (activeId && !activeId->isEmpty()) {
        // Returns early because the apply slot refreshes the overlay and list itself when it
        // finishes.
        applySegmentationToMprViewports(*activeId, displaySet, false);
        return;
    }
    // No grid cell shows a segmentation for this series, so the MPR label is cleared and the list
    // refreshed here.
    if (CenterViewPanel* center = window.centerViewPanel()) center->updateMprViewportSegmentationOverlay(QString());
    refreshSegmentationList();
}

void StandaloneAppController::replaceMprDisplaySet(const DisplaySet& displaySet)
{
    CenterViewPanel* center = window.centerViewPanel();
    // An unusable display set leaves the current MPR views and their segmentations untouched.
    if (center == nullptr || !isUsable(displaySet)) return;
    // The MPR views show one series; a segmentation of the series they showed before must not
    // stay drawn over the next one.
    clearMprSegmentationRepresentations();
    // Set before reapplying, because segmentationToShowWithSeries and seriesShownInViewport read
    // selectedDisplaySet to tie the MPR views to this series.
    selectedDisplaySet = displaySet;
    center->updateMprData(displaySet.seriesInstanceUid, displaySet.imageIds);
    // Runs after the views have been given the new series, so a reapplied segmentation is laid
    // over the new images.
    applyActiveDefaultSegmentationToMprIfAvailable(displaySet);
}

// --- grid cell series changes ---

void StandaloneAppController::clearDefaultViewportSegmentationForSeriesChange(int row, int column,
                                                                               const QString& seriesInstanceUid)
{
    CenterViewPanel* center = window.centerViewPanel();
    // Rows and columns are 1-based; the series id is the one about to replace the current one.
    if (row < 1 || column < 1 || center == nullptr || seriesInstanceUid.isEmpty()) return;
    const QString currentSeriesId = center->getDefaultModeViewportSeriesId(row, column);
    // An empty cell or the same series keeps everything. For example, loading series S again into
    // a cell that shows S leaves its segmentation in place.
    if (currentSeriesId.isEmpty() || currentSeriesId == seriesInstanceUid) return;
    bool removed = false;
    const QString viewportId = center->getDefaultModeViewportId(row, column);
    if (!viewportId.isEmpty()) {
        // Only the active segmentation is removed; other representations the viewport holds stay.
        if (const std::optional<segmentation::SegmentationRepresentation> active =
                segmentationState().getActiveSegmentation(viewportId)) {
            removed = removeSegmentationRepresentations(viewportId, active->segmentationId);
            // The actor is removed and the change logged only when the state manager reported a
            // removal.
            if (removed) {
                removeOverlayActor(viewportId, active->segmentationId);
                qInfo().noquote() << "单机控制器换序列移除视图分割" << "viewportId=" << viewportId
                                  << "segmentationId=" << active->segmentationId << "seriesId=" << seriesInstanceUid;
            }
        }
    }
    // The label is cleared even when nothing was removed, since the cell is changing series either
    // way.
    center->updateDefaultViewportSegmentationOverlay(row, column, QString());
    if (removed) refreshSegmentationList();
}

} // namespace app::standalone::controllers
