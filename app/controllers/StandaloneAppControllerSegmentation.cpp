// Whole segmentations: the segmentation tab's list, the segmentation label of each grid cell,
// and creating, importing and exporting segmentations.
#include "app/controllers/StandaloneAppController.h"

#include "app/controllers/SegmentationNiftiTexts.h"
#include "app/controllers/StandaloneDialogMessages.h"
#include "render/core/RenderingEngine.h"
#include "render/core/Viewport.h"
#include "render/tools/TriggerAnnotationRender.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"
#include "services/models/SegmentationListData.h"
#include "services/language/LanguageService.h"
#include "services/segmentation/LabelmapAutosave.h"
#include "services/segmentation/SegmentationService.h"
#include "ui/center/CenterViewPanel.h"
#include "ui/common/SliceGeometryText.h"
#include "ui/dialogs/StandaloneMessageDialog.h"
#include "ui/rightPanel/StandaloneRightPanel.h"

#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QScopeGuard>

#include <algorithm>
#include <exception>
#include <utility>

namespace app::standalone::controllers {

namespace {

namespace seg = render::tools::stateManagement::segmentation;
using services::SegmentationService;

// Shorthand for the state manager's shared instance. The helpers and handlers below read and
// change segmentation representations per viewport through it.
seg::SegmentationStateManager& segmentationState()
{
    return seg::SegmentationStateManager::instance();
}

// The id of the segmentation the viewport shows (its active representation, when visible).
QString shownSegmentationId(const QString& viewportId)
{
    // A blank viewport id stands for no cell, so the state manager is not asked about it.
    if (viewportId.isEmpty()) return {};
    const std::optional<seg::SegmentationRepresentation> active = segmentationState().getActiveSegmentation(viewportId);
    // An active representation that is hidden counts as nothing shown. For example, after
    // handleCreateSegmentationClicked hides the previous segmentation, this returns an empty id
    // for that cell.
    return active && active->visible ? active->segmentationId : QString();
}

// The grid cell that new segmentations and list entries refer to: the selected one, (1, 1)
// before any selection.
struct TargetCell {
    // Rows and columns count from 1. Both default to 1, the cell used when nothing is selected.
    int row = 1;
    int column = 1;
    QString viewportId;
    QString seriesId;
};

TargetCell targetCell(const CenterViewPanel& center, int selectedRow, int selectedColumn)
{
    TargetCell cell;
    // Selection values below 1 are raised to 1, so the target never leaves the grid's first row or
    // column. For example, a selection of (0, 3) gives the cell (1, 3).
    cell.row = std::max(selectedRow, 1);
    cell.column = std::max(selectedColumn, 1);
    cell.viewportId = center.getDefaultModeViewportId(cell.row, cell.column);
    cell.seriesId = center.getDefaultModeViewportSeriesId(cell.row, cell.column);
    return cell;
}

// Reads what() as UTF-8, so exception messages carrying Chinese text reach dialogs unchanged.
QString exceptionText(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

// --- list and cell labels ---

void StandaloneAppController::refreshSegmentationList()
{
    // Rebuilds the whole list data on each call. It does nothing when the window has no right
    // panel.
    if (StandaloneRightPanel* right = window.rightPanel()) right->updateSegmentations(buildSegmentationListData());
}

services::models::SegmentationListData StandaloneAppController::buildSegmentationListData() const
{
    services::models::SegmentationListData data;
    // Every segmentation the service holds is listed, whichever cell shows it. Only the active id
    // and segment index depend on the current view.
    data.segmentations = SegmentationService::instance().segmentations();
    // Sets the active id and that segmentation's active segment index together, so the two always
    // refer to the same segmentation.
    const auto takeActive = [&data](const QString& segmentationId) {
        data.activeSegmentationId = segmentationId;
        data.activeSegmentIndex = segmentationState().getActiveSegmentIndex(segmentationId);
    };
    // In MPR mode, the first viewport in mprViewportIds order that shows a visible segmentation
    // decides the active entry, and later viewports are not consulted. If none shows one, the
    // active fields keep their default values.
    if (mprMode) {
        for (const QString& viewportId : mprViewportIds()) {
            const QString shown = shownSegmentationId(viewportId);
            if (shown.isEmpty()) continue;
            takeActive(shown);
            break;
        }
        return data;
    }
    // Outside MPR mode, only the selected grid cell (or (1, 1)) decides the active entry. Without
    // a center panel, the list has no active entry.
    const CenterViewPanel* center = window.centerViewPanel();
    if (!center) return data;
    const QString shown =
        shownSegmentationId(targetCell(*center, selectedDefaultViewportRow, selectedDefaultViewportCol).viewportId);
    if (!shown.isEmpty()) takeActive(shown);
    return data;
}

// Linear search over the service's list. It returns an empty label for an empty id, or for an id
// the service no longer holds.
QString StandaloneAppController::segmentationLabelById(const QString& segmentationId) const
{
    if (segmentationId.isEmpty()) return {};
    for (const services::models::SegmentationListItem& item : SegmentationService::instance().segmentations()) {
        if (item.segmentationId == segmentationId) return item.label;
    }
    return {};
}

void StandaloneAppController::refreshDefaultViewportSegmentationOverlay(int row, int column) const
{
    const CenterViewPanel* center = window.centerViewPanel();
    // Positions are 1-based, so a row or column below 1 names no cell and is ignored.
    if (row < 1 || column < 1 || !center) return;
    const QString shown = shownSegmentationId(center->getDefaultModeViewportId(row, column));
    // When the cell shows no visible segmentation, the label passed is empty.
    center->updateDefaultViewportSegmentationOverlay(row, column, segmentationLabelById(shown));
}

void StandaloneAppController::refreshDefaultViewportSegmentationOverlays(const QString& segmentationId) const
{
    const CenterViewPanel* center = window.centerViewPanel();
    if (segmentationId.isEmpty() || !center) return;
    // Refreshes only the viewports the state manager reports for this segmentation. A viewport
    // that is not in the default grid gives an empty position and is skipped.
    for (const QString& viewportId : segmentationState().getViewportIdsWithSegmentation(segmentationId)) {
        if (const CenterViewPanel::ViewportPosition cell = center->findDefaultViewportByViewportId(viewportId)) {
            refreshDefaultViewportSegmentationOverlay(cell->first, cell->second);
        }
    }
}

void StandaloneAppController::refreshMprSegmentationOverlay() const
{
    const CenterViewPanel* center = window.centerViewPanel();
    if (!center) return;
    QString label;
    // Uses the same first-match rule as buildSegmentationListData, so the MPR overlay label and
    // the list's active entry name the same segmentation.
    for (const QString& viewportId : mprViewportIds()) {
        const QString shown = shownSegmentationId(viewportId);
        if (shown.isEmpty()) continue;
        label = segmentationLabelById(shown);
        break;
    }
    // One label is shared by all MPR viewports. It is empty when none of them shows a visible
    // segmentation.
    center->updateMprViewportSegmentationOverlay(label);
}

std::optional<QString> StandaloneAppController::activeDefaultSegmentationIdForSeries(const QString& seriesId) const
{
    const CenterViewPanel* center = window.centerViewPanel();
    if (seriesId.isEmpty() || !center) return std::nullopt;
    const TargetCell cell = targetCell(*center, selectedDefaultViewportRow, selectedDefaultViewportCol);
    // The selected cell takes precedence when it holds this series and shows a segmentation.
    // Otherwise, the cell that findDefaultViewportBySeriesId returns is asked.
    if (cell.seriesId == seriesId) {
        const QString shown = shownSegmentationId(cell.viewportId);
        if (!shown.isEmpty()) return shown;
    }
    const CenterViewPanel::ViewportPosition other = center->findDefaultViewportBySeriesId(seriesId);
    if (!other) return std::nullopt;
    const QString shown = shownSegmentationId(center->getDefaultModeViewportId(other->first, other->second));
    // Gives nullopt rather than an empty string, so a caller only has to test the optional.
    if (shown.isEmpty()) return std::nullopt;
    return shown;
}

// --- create ---

void StandaloneAppController::handleCreateSegmentationClicked()
{
    CenterViewPanel* center = window.centerViewPanel();
    if (!center) return;
    const TargetCell cell = targetCell(*center, selectedDefaultViewportRow, selectedDefaultViewportCol);
    // A cell without a viewport skips the lookup. Together with the check below, this refuses a
    // cell that has no series, no series UID or no images.
    const std::optional<services::models::DisplaySet> displaySet =
        cell.viewportId.isEmpty() ? std::nullopt : findDisplaySetBySeriesId(studyDisplaySetGroups, cell.seriesId);
    if (!displaySet || displaySet->seriesInstanceUid.isEmpty() || displaySet->imageIds.isEmpty()) {
        showLocalizedMessageDialog(&window, 0, QStringLiteral("新建分割"), QStringLiteral("请先在当前视图加载一个序列。"));
        return;
    }

    // A visible segmentation already on the cell needs the user's consent. Declining returns
    // before anything is changed.
    const QString previousId = shownSegmentationId(cell.viewportId);
    if (!previousId.isEmpty()
        && !showLocalizedConfirmDialog(
            &window, QStringLiteral("新建分割"),
            QStringLiteral("当前视图已经应用了一个分割。新建后会切换当前视图的活动分割，原分割数据仍会保留。是否继续？"))) {
        return;
    }

    SegmentationService::AddSegmentationInput input;
    input.seriesId = displaySet->seriesInstanceUid;
    input.volumeId = volumeIdForSeries(displaySet->seriesInstanceUid);
    input.imageIds = displaySet->imageIds;
    // Only the target cell's viewport receives the new segmentation.
    input.viewportIds = {cell.viewportId};
    // The id is taken here, in the service's own form, so that a creation that fails halfway
    // can be taken out of the list again.
    input.segmentationId = SegmentationService::generateSegmentationId();
    // The id is captured by value in the completion handler, which runs after this function has
    // returned.
    const QString createdId = input.segmentationId;

    // The previous segmentation is hidden before the asynchronous creation starts. The failure
    // branch below makes it active and visible again.
    if (!previousId.isEmpty()) {
        segmentationState().setSegmentationRepresentationVisibility(cell.viewportId, previousId, false, std::nullopt);
    }

    // The watcher is parented to the controller so it outlives this call. The completion handler
    // frees it with deleteLater.
    auto* watcher = new QFutureWatcher<bool>(this);
    // Runs in the controller's thread when the future finishes. Because the connection uses this
    // as context, it is dropped if the controller is destroyed first.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, cell, previousId, createdId] {
        QString failure;
        std::optional<render::core::utilities::SliceGeometryProblem> refused;
        try {
            // result() rethrows an exception stored in the future, which is why the read sits
            // inside try. A plain false result also counts as a failure.
            if (!watcher->result()) failure = QStringLiteral("新建分割失败。");
        } catch (const std::exception& error) {
            // A slice geometry refusal is recognised from the exception, and later gets its own
            // dialog instead of the plain failure text.
            refused = ::ui::sliceGeometryProblemOf(error);
            failure = exceptionText(error);
            // An exception whose what() is empty still produces a message.
            if (failure.isEmpty()) failure = QStringLiteral("新建分割失败。");
        } catch (...) {
            failure = QStringLiteral("新建分割失败。");
        }
        if (failure.isEmpty()) {
            // Only on success is the new id passed to rememberSeriesSegmentation under the cell's
            // series.
            rememberSeriesSegmentation(cell.seriesId, createdId);
            refreshDefaultViewportSegmentationOverlay(cell.row, cell.column);
        } else {
            // Put the cell back as it was: no half-made segmentation, and the one it showed is
            // active and shown again.
            if (SegmentationService::instance().hasSegmentation(createdId)) {
                SegmentationService::instance().deleteSegmentation(createdId);
                const render::core::RenderingEngine* engine = render::core::RenderingEngine::instance();
                if (render::core::Viewport* viewport = engine ? engine->getViewport(cell.viewportId) : nullptr) {
                    viewport->removeLabelmapOverlayActor(createdId);
                    viewport->requestRenderWindow();
                }
            }
            // The previous segmentation is restored only if the state manager still holds it. It
            // is made active first and then visible, which returns the cell to its state before
            // the click.
            if (!previousId.isEmpty() && segmentationState().hasSegmentation(previousId)) {
                segmentationState().setActiveSegmentation(cell.viewportId, previousId);
                segmentationState().setSegmentationRepresentationVisibility(cell.viewportId, previousId, true,
                                                                            std::nullopt);
                render::tools::triggerAnnotationRenderForViewportIds({cell.viewportId});
            }
            refreshDefaultViewportSegmentationOverlay(cell.row, cell.column);
            qWarning().noquote() << "新建分割失败" << "viewportId=" << cell.viewportId
                                 << "restoredSegmentationId=" << previousId;
            if (refused) {
                showSliceGeometryDialog(&window, QStringLiteral("新建分割"), *refused);
            } else {
                showLocalizedMessageDialog(&window, 2, QStringLiteral("新建分割"), failure);
            }
        }
        // Runs on both paths, so the list shows the new entry or drops the removed one.
        refreshSegmentationList();
        watcher->deleteLater();
    });
    // The watcher is connected before setFuture, so finished also reaches the handler for a future
    // that is already done.
    watcher->setFuture(SegmentationService::instance().addLocalSegmentation(input));
}

// --- import ---

void StandaloneAppController::handleImportSegmentationClicked()
{
    // niftiImportRunning turns away a second import while one is pending. Only the completion
    // handler clears it.
    if (niftiImportRunning) {
        qInfo() << "导入 NII 分割已在执行中，忽略重复触发";
        return;
    }
    const QString path =
        QFileDialog::getOpenFileName(&window, QString(), QString(), QStringLiteral("NIfTI (*.nii *.nii.gz)"));
    // A cancelled file dialog gives an empty path and changes nothing.
    if (path.isEmpty()) return;

    // The series in view (the MPR series, else the target cell's), so that a file carrying an
    // affine is placed on that series' grid and one of another size is refused at once.
    SegmentationService::ImportTotalSegmentatorLabelmapInput input;
    input.path = path;
    std::optional<services::models::DisplaySet> displaySet;
    if (mprMode) {
        displaySet = selectedDisplaySet;
    } else if (const CenterViewPanel* center = window.centerViewPanel()) {
        const TargetCell cell = targetCell(*center, selectedDefaultViewportRow, selectedDefaultViewportCol);
        if (!cell.viewportId.isEmpty()) displaySet = findDisplaySetBySeriesId(studyDisplaySetGroups, cell.seriesId);
    }
    // When no usable series is in view, the series fields keep their default values and the
    // service receives only the path.
    if (displaySet && !displaySet->seriesInstanceUid.isEmpty() && !displaySet->imageIds.isEmpty()) {
        input.seriesId = displaySet->seriesInstanceUid;
        input.volumeId = volumeIdForSeries(displaySet->seriesInstanceUid);
        input.imageIds = displaySet->imageIds;
    }

    // The flag is set only after a path is chosen, so a cancelled dialog never leaves it set.
    niftiImportRunning = true;
    if (StandaloneRightPanel* right = window.rightPanel()) {
        right->updateSegmentationImporting(true, QFileInfo(path).fileName());
    }
    qInfo().noquote() << "导入 NII 分割开始" << "path=" << path << "seriesId=" << input.seriesId;

    using Result = SegmentationService::ImportTotalSegmentatorLabelmapResult;
    auto* watcher = new QFutureWatcher<Result>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        // The flag and the panel's importing mark are cleared before the result is read, so an
        // exception from result() cannot leave them set.
        niftiImportRunning = false;
        if (StandaloneRightPanel* right = window.rightPanel()) right->updateSegmentationImporting(false, QString());
        try {
            // result() rethrows a stored exception. A result with success false gets its own
            // message.
            if (!watcher->result().success) {
                showLocalizedMessageDialog(&window, 2, QStringLiteral("导入 NII 分割"),
                                           QStringLiteral("导入失败：未读取到有效 NIfTI 分割数据。"));
            }
        } catch (const std::exception& error) {
            // The raw exception text is passed through localizedNiftiImportError before it is
            // shown.
            showTaskFailureDialog(&window, QStringLiteral("导入 NII 分割"), error,
                                  localizedNiftiImportError(exceptionText(error)));
        } catch (...) {
            showLocalizedMessageDialog(&window, 2, QStringLiteral("导入 NII 分割"), QStringLiteral("导入失败。"));
        }
        refreshSegmentationList();
        watcher->deleteLater();
    });
    watcher->setFuture(SegmentationService::instance().addVolumeSegmentationFromTotalSegmentatorPath(input));
}

// --- export ---

QString StandaloneAppController::chooseSegmentationExportPath(const QString& segmentationId)
{
    // The entry is copied out of the service's list because its label is needed for the proposed
    // file name.
    std::optional<services::models::SegmentationListItem> entry;
    for (const services::models::SegmentationListItem& item : SegmentationService::instance().segmentations()) {
        if (item.segmentationId != segmentationId) continue;
        entry = item;
        break;
    }
    // An id the service no longer lists is reported here. The empty return makes callers stop, as
    // they do when the user cancels.
    if (!entry) {
        showLocalizedMessageDialog(&window, 2, QStringLiteral("导出 NII 分割"), QStringLiteral("未找到需要导出的分割。"));
        return {};
    }
    // The proposed file lies in the user's home directory and is named from the segmentation's
    // label.
    const QString proposed = QDir(QDir::homePath()).filePath(proposedNiftiExportFileName(entry->label));
    const QString chosen = QFileDialog::getSaveFileName(&window, QString(), proposed,
                                                        QStringLiteral("NIfTI (*.nii *.nii.gz)"));
    // Cancelling the save dialog returns empty, and callers then stop.
    if (chosen.isEmpty()) return {};
    // ".nii.gz" is written compressed, ".nii" plain; any other name is written as ".nii".
    return niftiExportPathWithSuffix(chosen);
}

// Expects a finished future, since result() waits until a result is available. It returns true
// only when the future yields true. A success dialog appears only when tellSuccess is set, while
// every failure is always shown.
bool StandaloneAppController::tellSegmentationExportOutcome(const QFuture<bool>& written, const QString& path,
                                                            bool tellSuccess)
{
    try {
        if (written.result()) {
            if (tellSuccess) {
                showLocalizedMessageDialog(&window, 0, QStringLiteral("导出 NII 分割"), QStringLiteral("已导出：%1").arg(path));
            }
            return true;
        }
        // A false result means no labelmap data was available to write.
        showLocalizedMessageDialog(&window, 2, QStringLiteral("导出 NII 分割"),
                                   QStringLiteral("导出失败：当前分割没有可导出的 labelmap 数据。"));
    } catch (const std::exception& error) {
        showLocalizedMessageDialog(&window, 2, QStringLiteral("导出 NII 分割"),
                                   localizedNiftiExportError(exceptionText(error)));
    } catch (...) {
        showLocalizedMessageDialog(&window, 2, QStringLiteral("导出 NII 分割"), QStringLiteral("导出失败。"));
    }
    return false;
}

void StandaloneAppController::handleExportSegmentationClicked(const QString& segmentationId)
{
    if (segmentationId.isEmpty()) return;
    const QString path = chooseSegmentationExportPath(segmentationId);
    if (path.isEmpty()) return;
    // The same watcher pattern as creation: parented to the controller, freed by the handler, and
    // connected before setFuture.
    auto* watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, path] {
        // Success is reported here, because this export runs on its own and not during a close.
        tellSegmentationExportOutcome(watcher->future(), path, true);
        watcher->deleteLater();
    });
    watcher->setFuture(SegmentationService::instance().exportSegmentationToNifti({segmentationId, path}));
}

// --- closing with edits that are not stored ---

bool StandaloneAppController::mayCloseWindow()
{
    // A close asked again while the question is open waits for its answer.
    if (closeQuestionOpen) return false;
    // Edits still waiting for their autosave are written now, so that a write failing now is
    // asked about too.
    services::LabelmapAutosave::instance().flush();
    const QStringList unstored = SegmentationService::instance().segmentationsWithUnstoredEdits();
    // With no unstored edits, the window closes at once without any dialog.
    if (unstored.isEmpty()) return true;
    closeQuestionOpen = true;
    // The guard clears closeQuestionOpen on every return path below, including returns from the
    // export loop.
    const auto done = qScopeGuard([this] { closeQuestionOpen = false; });
    const services::LanguageService& language = services::LanguageService::instance();
    const int answer = showLocalizedChoiceDialog(
        &window, QStringLiteral("未保存的分割"),
        QStringLiteral("%1 个分割的更改未保存到本地影像库，关闭后将丢失。可以先将它们导出为 NIfTI 文件。").arg(unstored.size()),
        language.text(QStringLiteral("dialog.unsavedSegmentations.export")),
        language.text(QStringLiteral("dialog.unsavedSegmentations.discard")));
    // The alternative button discards the edits. The close goes ahead and the number of discarded
    // segmentations is logged.
    if (answer == ui::StandaloneMessageDialog::Alternative) {
        qWarning().noquote() << "关闭时放弃未保存的分割" << QStringLiteral("count=%1").arg(unstored.size());
        return true;
    }
    // Any answer other than the confirm button, such as closing the dialog, keeps the window open.
    if (answer != ui::StandaloneMessageDialog::Confirmed) return false;
    // Each through its own save dialog; a cancelled dialog or a failed write keeps the window.
    for (const QString& segmentationId : unstored) {
        // Stops at the first segmentation that is not exported. Those earlier in the list stay
        // exported, and later ones are not asked about.
        if (!exportSegmentationBeforeClose(segmentationId)) return false;
    }
    return true;
}

bool StandaloneAppController::exportSegmentationBeforeClose(const QString& segmentationId)
{
    // A cancelled save dialog returns false, which keeps the window open.
    const QString path = chooseSegmentationExportPath(segmentationId);
    if (path.isEmpty()) return false;
    const QFuture<bool> written = SegmentationService::instance().exportSegmentationToNifti({segmentationId, path});
    // The window keeps painting, but takes no input, until the file is written.
    QFutureWatcher<bool> watcher;
    QEventLoop loop;
    connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(written);
    // The loop only runs while the write is still pending. ExcludeUserInputEvents keeps clicks and
    // keys from reaching the window in the meantime.
    if (!written.isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The future has finished here, so result() does not wait. tellSuccess is false, so successful
    // exports show no dialog.
    const bool exported = tellSegmentationExportOutcome(written, path, false);
    qInfo().noquote() << "关闭前导出分割" << QStringLiteral("segmentationId=%1 path=%2 exported=%3")
                                                  .arg(segmentationId, path, exported ? "true" : "false");
    return exported;
}

// --- AI entry points: the outside segmentation tool is not part of this build ---

void StandaloneAppController::handleAiSegmentationClicked()
{
    // Only logs the click and ignores it.
    qInfo() << "AI 分割未启用，忽略触发";
}

void StandaloneAppController::handleAiSegmentationProgress(const ai::AiSegmentationProgress&) const {}

void StandaloneAppController::handleAiSegmentationFinished(const ai::AiSegmentationRunResult&) {}

} // namespace app::standalone::controllers
