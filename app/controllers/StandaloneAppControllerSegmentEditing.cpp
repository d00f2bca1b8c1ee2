// Immediate segmentation edits from the segmentation tab and the grid cells' labels, and the
// controller's two reactions to the brush tools: the autosave after a stroke and the notice
// about a refused stroke.
#include "app/controllers/StandaloneAppController.h"

#include "app/controllers/StandaloneDialogMessages.h"
#include "render/cache/IImageVolumeCache.h"
#include "render/cache/VolumeAssembly.h"
#include "render/core/RenderingEngine.h"
#include "render/core/Viewport.h"
#include "render/tools/ToolGroup.h"
#include "render/tools/ToolGroupManager.h"
#include "render/tools/TriggerAnnotationRender.h"
#include "render/tools/stateManagement/segmentation/SegmentationEvents.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"
#include "services/language/LanguageService.h"
#include "services/segmentation/SegmentationService.h"
#include "ui/center/CenterViewPanel.h"
#include "ui/common/SliceGeometryText.h"
#include "ui/dialogs/StandaloneMessageDialog.h"
#include "ui/dialogs/ToastWidget.h"

#include <QCursor>
#include <QDateTime>
#include <QDebug>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QPointingDevice>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace app::standalone::controllers {

namespace {

namespace seg = render::tools::stateManagement::segmentation;
using services::SegmentationService;
using services::models::DisplaySet;

// Minimum gap between two brush-refusal notices: a refusal within 1500 ms of the last notice shown
// produces none.
constexpr qint64 kMissingSegmentationNoticeIntervalMs = 1500;
// The maximum number of times the notice waits for held mouse buttons to be released. At 16 ms a
// step, that is about 60 × 16 = 960 ms, after which the notice shows anyway.
constexpr int kMissingSegmentationNoticeRetries = 60;
// Poll step used while a mouse button is still held.
constexpr int kInputSettleStepMs = 16;

seg::SegmentationStateManager& segmentationState()
{
    return seg::SegmentationStateManager::instance();
}

render::core::Viewport* findViewport(const QString& viewportId)
{
    // Returns null when there is no rendering engine or it has no viewport with that ID; every
    // caller checks the result.
    const render::core::RenderingEngine* engine = render::core::RenderingEngine::instance();
    return engine ? engine->getViewport(viewportId) : nullptr;
}

// Makes the segmentation the viewport's active one and shows it.
void activateAndShow(const QString& viewportId, const QString& segmentationId)
{
    segmentationState().setActiveSegmentation(viewportId, segmentationId);
    segmentationState().setSegmentationRepresentationVisibility(viewportId, segmentationId, true, std::nullopt);
}

// True only when the viewport holds a labelmap representation of this segmentation. The handlers
// below use it so they never activate a segmentation in a viewport that cannot show it.
bool hasLabelmapRepresentation(const QString& viewportId, const QString& segmentationId)
{
    return segmentationState()
        .getSegmentationRepresentation(viewportId, segmentationId, seg::SegmentationRepresentationType::Labelmap)
        .has_value();
}

} // namespace

// --- segment and segmentation editing ---

void StandaloneAppController::handleRenameSegmentationRequested(const QString& segmentationId, const QString& label)
{
    // Empty IDs return silently. A service failure shows a dialog and skips every refresh, so the
    // UI keeps showing the old name.
    if (segmentationId.isEmpty()) return;
    if (!SegmentationService::instance().renameSegmentation(segmentationId, label)) {
        showLocalizedMessageDialog(&window, 2, QStringLiteral("编辑分割"), QStringLiteral("保存分割名称失败。"));
        return;
    }
    // A segmentation's name appears on the cell labels, the MPR label and the list, so all three
    // are refreshed; a segment rename below touches only the list.
    refreshDefaultViewportSegmentationOverlays(segmentationId);
    refreshMprSegmentationOverlay();
    refreshSegmentationList();
}

void StandaloneAppController::handleRenameSegmentRequested(const QString& segmentationId, int segmentIndex,
                                                           const QString& label)
{
    // Segment indices below 1 are ignored without a dialog.
    if (segmentIndex < 1 || segmentationId.isEmpty()) return;
    if (!SegmentationService::instance().renameSegment(segmentationId, segmentIndex, label)) {
        showLocalizedMessageDialog(&window, 2, QStringLiteral("编辑标签"), QStringLiteral("保存标签名称失败。"));
        return;
    }
    refreshSegmentationList();
}

void StandaloneAppController::handleSegmentVisibilityRequested(const QString& segmentationId, int segmentIndex,
                                                               bool visible)
{
    // The service changes the visibility, and only the list is refreshed here.
    if (segmentIndex < 1 || segmentationId.isEmpty()) return;
    if (!SegmentationService::instance().setSegmentVisibility(segmentationId, segmentIndex, visible)) {
        showLocalizedMessageDialog(&window, 2, QStringLiteral("标签显隐"), QStringLiteral("更新标签显隐失败。"));
        return;
    }
    refreshSegmentationList();
}

void StandaloneAppController::handleAddSegmentClicked(const QString& segmentationId)
{
    if (segmentationId.isEmpty()) return;
    if (!SegmentationService::instance().addSegment(segmentationId)) {
        showLocalizedMessageDialog(&window, 2, QStringLiteral("新增标签"), QStringLiteral("新增标签失败。"));
        return;
    }
    // The selected cell is used, falling back to row 1 and column 1 when nothing is selected. The
    // active segmentation is read before any change.
    const CenterViewPanel* center = window.centerViewPanel();
    const QString viewportId = center ? center->getDefaultModeViewportId(std::max(selectedDefaultViewportRow, 1),
                                                                         std::max(selectedDefaultViewportCol, 1))
                                      : QString();
    if (!viewportId.isEmpty()) {
        const std::optional<seg::SegmentationRepresentation> previous =
            segmentationState().getActiveSegmentation(viewportId);
        const bool hasLabelmap = hasLabelmapRepresentation(viewportId, segmentationId);
        if (hasLabelmap) activateAndShow(viewportId, segmentationId);
        // The cell's label is refreshed when the segmentation is now shown there, or when it was
        // already the cell's active one. Otherwise the cell keeps whatever it showed.
        if (hasLabelmap || (previous && previous->segmentationId == segmentationId)) {
            refreshDefaultViewportSegmentationOverlay(selectedDefaultViewportRow, selectedDefaultViewportCol);
        }
    }
    refreshSegmentationList();
}

void StandaloneAppController::handleSelectSegmentRequested(const QString& segmentationId, int segmentIndex)
{
    if (segmentIndex < 1 || segmentationId.isEmpty()) return;
    if (!SegmentationService::instance().setActiveSegment(segmentationId, segmentIndex)) {
        showLocalizedMessageDialog(&window, 2, QStringLiteral("选择标签"), QStringLiteral("选择标签失败。"));
        return;
    }
    // In MPR mode, every MPR viewport that holds a labelmap of this segmentation gets it activated
    // and shown, with no label refresh. In the grid, only the selected cell is considered.
    if (mprMode) {
        for (const QString& viewportId : mprViewportIds()) {
            if (hasLabelmapRepresentation(viewportId, segmentationId)) activateAndShow(viewportId, segmentationId);
        }
    } else if (const CenterViewPanel* center = window.centerViewPanel()) {
        const QString viewportId = center->getDefaultModeViewportId(std::max(selectedDefaultViewportRow, 1),
                                                                    std::max(selectedDefaultViewportCol, 1));
        if (!viewportId.isEmpty() && hasLabelmapRepresentation(viewportId, segmentationId)) {
            activateAndShow(viewportId, segmentationId);
            refreshDefaultViewportSegmentationOverlay(selectedDefaultViewportRow, selectedDefaultViewportCol);
        }
    }
    refreshSegmentationList();
}

void StandaloneAppController::handleDeleteSegmentRequested(const QString& segmentationId, int segmentIndex)
{
    if (segmentIndex < 1 || segmentationId.isEmpty()) return;
    // Deleting the last segment deletes the segmentation, which a read-only library keeps.
    const std::optional<seg::Segmentation> segmentation = segmentationState().getSegmentation(segmentationId);
    // last is true when at most one segment index above 0 remains, namely the one being deleted.
    // If the segmentation cannot be found, last is false and the service decides the outcome.
    const bool last = segmentation
        && std::count_if(segmentation->segments.keyBegin(), segmentation->segments.keyEnd(),
                         [](int index) { return index > 0; })
            <= 1;
    // Only the last-segment case can be refused, because only then does the segmentation itself
    // go.
    if (last && refuseDeletingStoredSegmentation(segmentationId, QStringLiteral("删除标签"))) return;
    // Taken first: deleting the last segment deletes the segmentation with its representations.
    const QList<QString> viewportIds = segmentationState().getViewportIdsWithSegmentation(segmentationId);
    const SegmentationService::DeleteSegmentResult result =
        SegmentationService::instance().deleteSegment(segmentationId, segmentIndex);
    if (!result.deleted) {
        showLocalizedMessageDialog(&window, 2, QStringLiteral("删除标签"), QStringLiteral("删除标签失败。"));
        return;
    }
    // When the whole segmentation was deleted, its overlay actor is removed from each viewport
    // that showed it. After an ordinary segment deletion the actors stay and only the labels
    // refresh.
    if (result.segmentationDeleted) {
        for (const QString& viewportId : viewportIds) {
            if (render::core::Viewport* viewport = findViewport(viewportId)) {
                viewport->removeLabelmapOverlayActor(segmentationId);
                viewport->requestRenderWindow();
            }
        }
    }
    if (const CenterViewPanel* center = window.centerViewPanel()) {
        for (const QString& viewportId : viewportIds) {
            // Only viewports that are grid cells get a label refresh here; the MPR label is
            // refreshed once, below, and only when the segmentation is gone.
            if (const CenterViewPanel::ViewportPosition cell = center->findDefaultViewportByViewportId(viewportId)) {
                refreshDefaultViewportSegmentationOverlay(cell->first, cell->second);
            }
        }
    }
    if (result.segmentationDeleted) refreshMprSegmentationOverlay();
    // Annotations are redrawn in every viewport that showed the segmentation.
    render::tools::triggerAnnotationRenderForViewportIds(viewportIds);
    refreshSegmentationList();
}

// --- deleting a segmentation ---

void StandaloneAppController::handleDeleteSegmentationRequested(const QString& segmentationId)
{
    if (segmentationId.isEmpty()) return;
    if (refuseDeletingStoredSegmentation(segmentationId, QStringLiteral("删除分割"))) return;
    // The viewports are collected before deleting, while the state still links them to the
    // segmentation. Each matching cell's label is blanked and its actor removed before the service
    // call, and clearedCells records the blanked cells for the refresh after it.
    const QList<QString> viewportIds = segmentationState().getViewportIdsWithSegmentation(segmentationId);
    CenterViewPanel* center = window.centerViewPanel();
    QList<std::pair<int, int>> clearedCells;
    for (const QString& viewportId : viewportIds) {
        if (center) {
            if (const CenterViewPanel::ViewportPosition cell = center->findDefaultViewportByViewportId(viewportId)) {
                center->updateDefaultViewportSegmentationOverlay(cell->first, cell->second, QString());
                clearedCells.append(*cell);
            }
        }
        if (render::core::Viewport* viewport = findViewport(viewportId)) {
            viewport->removeLabelmapOverlayActor(segmentationId);
            viewport->requestRenderWindow();
        }
    }
    // The MPR label is blanked as well, whichever segmentation it named; the refresh below
    // restores it.
    if (center) center->updateMprViewportSegmentationOverlay(QString());

    // The result is acted on only after the labels are rebuilt, so both success and failure leave
    // the labels matching the viewports.
    const bool deleted = SegmentationService::instance().deleteSegmentation(segmentationId);
    // The labels follow what each viewport shows now: after a deletion, another segmentation a
    // cell or the MPR views still show keeps its label; after a failure, everything is put back.
    for (const auto& [row, column] : std::as_const(clearedCells)) refreshDefaultViewportSegmentationOverlay(row, column);
    refreshMprSegmentationOverlay();
    render::tools::triggerAnnotationRenderForViewportIds(viewportIds);
    if (!deleted) {
        qWarning().noquote() << "删除分割失败" << "segmentationId=" << segmentationId;
        showLocalizedMessageDialog(&window, 2, QStringLiteral("删除分割"), QStringLiteral("删除分割失败。"));
        return;
    }
    refreshSegmentationList();
}

// A segmentation the library stores is not deleted while the library is read-only: its row
// and file would stay and bring it back at the next start. One made meanwhile lives in memory
// only and goes.
bool StandaloneAppController::refuseDeletingStoredSegmentation(const QString& segmentationId, const QString& title)
{
    // Returns false, letting the deletion proceed, unless the library is read-only and the
    // segmentation has a stored row.
    if (!SegmentationService::libraryIsReadOnly() || !SegmentationService::instance().hasStoredRow(segmentationId)) {
        return false;
    }
    refuseWhileLibraryReadOnly(title);
    // The list is refreshed after the refusal so the card still shows the segmentation that was
    // kept.
    refreshSegmentationList();
    return true;
}

// --- the clear button of a cell's segmentation label ---

void StandaloneAppController::handleViewportSegmentationClearClicked(int row, int column)
{
    const CenterViewPanel* center = window.centerViewPanel();
    // Cell coordinates start at 1; anything below that, or a missing centre panel, does nothing.
    if (row < 1 || column < 1 || !center) return;
    const QString viewportId = center->getDefaultModeViewportId(row, column);
    if (viewportId.isEmpty()) return;
    const std::optional<seg::SegmentationRepresentation> active = segmentationState().getActiveSegmentation(viewportId);
    if (active && !active->segmentationId.isEmpty()) {
        // Hidden, not removed: it stays the cell's active segmentation, and the series does not
        // bring it back when it is shown again.
        segmentationState().setSegmentationRepresentationVisibility(viewportId, active->segmentationId, false,
                                                                    std::nullopt);
        // The empty ID is recorded against the series shown in this cell.
        rememberSeriesSegmentation(center->getDefaultModeViewportSeriesId(row, column), QString());
        center->updateDefaultViewportSegmentationOverlay(row, column, QString());
        refreshSegmentationList();
        return;
    }
    // With no active segmentation only the label is blanked, and the list is left as it is.
    center->updateDefaultViewportSegmentationOverlay(row, column, QString());
}

// --- brush events ---

void StandaloneAppController::handleSegmentationEditCompleted(const seg::SegmentationEditCompletedEvent& event)
{
    // The autosave is what stores painted voxels, so its failures are told to the user. The
    // listener is set here, where autosaves are asked for; it holds the controller weakly.
    QPointer<StandaloneAppController> self(this);
    // The listener is set again on every completed stroke. self becomes null once the controller
    // is destroyed, and a failure reported after that is dropped.
    SegmentationService::instance().setAutosaveFailureListener(
        [self](const QString& segmentationId, const QString& path) {
            if (self) self->showSegmentationAutosaveFailure(segmentationId, path);
        });

    SegmentationService::SegmentationAutosavePlaceholderInput input;
    input.segmentationId = event.segmentationId;
    input.viewportId = event.viewportId;
    input.toolName = event.toolName;
    // A stroke with no segment index is reported as index 0.
    input.segmentIndex = event.segmentIndex.value_or(0);
    // The not-stored state is read before and after the request, so the list refreshes only on the
    // stroke that switched it. Later strokes on the same segmentation do not refresh it again.
    const bool toldNotStored = SegmentationService::instance().isNotStored(event.segmentationId);
    SegmentationService::instance().requestAutosavePlaceholder(input);
    // A read-only library stores no stroke: the card says so from the first one on.
    if (!toldNotStored && SegmentationService::instance().isNotStored(event.segmentationId)) refreshSegmentationList();
}

void StandaloneAppController::showSegmentationAutosaveFailure(const QString& segmentationId, const QString& path)
{
    qWarning().noquote() << "分割自动保存失败已提示用户" << "segmentationId=" << segmentationId << "path=" << path;
    app::standalone::ui::ToastOptions options;
    options.kind = 2;
    options.durationMs = 0; // stays until closed: the painted voxels are not stored
    options.channel = QStringLiteral("segmentationAutosave"); // no other notice replaces or hides it
    options.wrap = true;
    // The toast is placed at the window's notice offset so it does not cover the window's top
    // area.
    options.topOffset = window.noticeTopOffset();
    app::standalone::ui::ToastWidget::showToast(
        &window, services::LanguageService::instance().text(QStringLiteral("dialog.segmentation.autosaveFailed")),
        options);
}

void StandaloneAppController::handleSegmentationToolActionRejected(
    const seg::SegmentationToolActionRejectedEvent& event)
{
    // Only two refusal reasons lead to a notice; any other reason, or a refusal without a viewport
    // ID, is ignored.
    const bool known = event.reason == seg::NoActiveSegmentation || event.reason == seg::ReferenceVolumeNotLoaded;
    if (!known || event.viewportId.isEmpty()) return;
    // The labels' volume comes back for the next stroke, whether or not the notice shows now.
    if (event.reason == seg::ReferenceVolumeNotLoaded) reloadReferenceVolumeOfViewport(event.viewportId);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // For example, with a notice shown at t = 10000 ms, a refusal at 11200 ms is dropped (1200 <
    // 1500) and one at 11600 ms shows. A zero timestamp, meaning no notice yet, always passes.
    if (lastMissingSegmentationDialogMs > 0 && now - lastMissingSegmentationDialogMs < kMissingSegmentationNoticeIntervalMs) {
        return;
    }
    // The time is stored before the viewport check, so a refusal from a viewport that no longer
    // exists still starts the quiet period.
    lastMissingSegmentationDialogMs = now;
    if (!findViewport(event.viewportId)) return;
    const QString viewportId = event.viewportId;
    const QString message = services::LanguageService::instance().text(brushRefusalMessageKey(event));
    // Labels are painted on the series' volume: when its slices make none (files gone since the
    // labels were laid on them, or never), the notice says why instead.
    const std::optional<DisplaySet> displaySet = findDisplaySetBySeriesId(seriesShownInViewport(viewportId));
    // The slice geometry is checked asynchronously only when the series is usable but its volume
    // is not in the cache. The notice then shows the problem's text if one is found, and the
    // refusal message otherwise.
    if (displaySet && isUsable(*displaySet)
        && !render::cache::IImageVolumeCache::instance()->getVolume(volumeIdForSeries(displaySet->seriesInstanceUid))) {
        render::cache::findSliceGeometryProblemAsync(displaySet->imageIds)
            .then(this, [this, viewportId, message](
                            const std::optional<render::core::utilities::SliceGeometryProblem>& problem) {
                showMissingActiveSegmentationDialogAfterInputSettles(
                    viewportId, kMissingSegmentationNoticeRetries,
                    problem ? ::ui::sliceGeometryProblemText(*problem) : message);
            });
        return;
    }
    showMissingActiveSegmentationDialogAfterInputSettles(viewportId, kMissingSegmentationNoticeRetries, message);
}

void StandaloneAppController::showMissingActiveSegmentationDialogAfterInputSettles(const QString& viewportId,
                                                                                   int retriesLeft,
                                                                                   const QString& message)
{
    if (viewportId.isEmpty()) return;
    // The notice is scheduled at once when no mouse button is down, and one 16 ms step later while
    // one is held.
    const int delayMs = QGuiApplication::mouseButtons() != Qt::NoButton ? kInputSettleStepMs : 0;
    QTimer::singleShot(delayMs, this, [this, viewportId, retriesLeft, message] {
        // While a button is still held and retries remain, the notice waits another step. A button
        // held for 500 ms reschedules it about 31 times, and once the 60 retries run out it shows
        // even with the button down.
        if (QGuiApplication::mouseButtons() != Qt::NoButton && retriesLeft > 0) {
            showMissingActiveSegmentationDialogAfterInputSettles(viewportId, retriesLeft - 1, message);
            return;
        }
        // If the viewport has gone by the time the wait ends, no dialog is shown.
        if (!findViewport(viewportId)) return;
        const services::LanguageService& language = services::LanguageService::instance();
        app::standalone::ui::StandaloneMessageDialogOptions options;
        options.iconKind = 3;
        options.title = language.text(QStringLiteral("dialog.common.operationFailed"));
        options.message = message;
        app::standalone::ui::StandaloneMessageDialog::showDialog(&window, options);
        // Focus, cursor and hover are restored after showDialog returns.
        restoreViewportInteractionAfterModal(viewportId);
    });
}

void StandaloneAppController::restoreViewportInteractionAfterModal(const QString& viewportId)
{
    if (viewportId.isEmpty()) return;
    // The work is deferred one event-loop turn, and the viewport is looked up again by ID, so one
    // destroyed in the meantime is skipped.
    QTimer::singleShot(0, this, [viewportId] {
        render::core::Viewport* viewport = findViewport(viewportId);
        if (!viewport) return;
        viewport->setFocus(Qt::MouseFocusReason);
        if (const render::tools::ToolGroup* group =
                render::tools::ToolGroupManager::instance().getToolGroupForViewport(viewportId)) {
            // The cursor is reset to that of the tool active on the primary mouse button.
            group->setViewportCursorByToolName(viewportId, group->getActivePrimaryMouseButtonTool());
        }
        const QPoint global = QCursor::pos();
        const QPoint local = viewport->mapFromGlobal(global);
        // A synthetic move is sent only while the pointer is over the viewport. The viewport then
        // sees the current position without the user moving the mouse.
        if (!viewport->rect().contains(local)) return;
        QMouseEvent move(QEvent::MouseMove, QPointF(local), QPointF(local), QPointF(global), Qt::NoButton,
                         Qt::NoButton, QGuiApplication::keyboardModifiers(), QPointingDevice::primaryPointingDevice());
        QCoreApplication::sendEvent(viewport, &move);
    });
}

} // namespace app::standalone::controllers
