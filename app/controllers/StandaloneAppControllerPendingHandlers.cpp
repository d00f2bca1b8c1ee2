// Stand-ins for handlers that are not wired yet. Each does nothing (the two that answer a
// request refuse it) so that the wiring is complete; each group is replaced by its real
// handlers, and deleted from this file, when that work lands.
#include "app/controllers/StandaloneAppController.h"

#include "render/tools/stateManagement/segmentation/SegmentationEvents.h"

namespace app::standalone::controllers {

using services::models::DisplaySet;
namespace segmentation = render::tools::stateManagement::segmentation;


// --- settings page handling and keyboard shortcuts: not wired yet ---
void StandaloneAppController::handleSettingButtonClicked() {}
void StandaloneAppController::handleShortcutChangeClicked(const QString&) {}
void StandaloneAppController::handleShortcutKeyPressed(const QString&, int, Qt::KeyboardModifiers) {}
void StandaloneAppController::handlePointerModifierChanged(const QString&, int) {}
void StandaloneAppController::handlePointerActionChanged(const QString&, int) {}
void StandaloneAppController::handleRestoreDefaultShortcutsClicked() {}
void StandaloneAppController::handleLanguageChanged(const QString&) {}
void StandaloneAppController::handleDefaultInvertForPtNmChanged(bool) {}
void StandaloneAppController::handleRulerVisibleChanged(bool) {}
void StandaloneAppController::handleViewportOverlayVisibleChanged(bool) {}
void StandaloneAppController::handleOverlayPatientInfoVisibleChanged(bool) {}
void StandaloneAppController::handleOverlayStudyInfoVisibleChanged(bool) {}
void StandaloneAppController::handleOverlayViewportStatusVisibleChanged(bool) {}
void StandaloneAppController::handleOverlayOrientationMarkerVisibleChanged(bool) {}
void StandaloneAppController::handleOverlayMousePositionVisibleChanged(bool) {}
void StandaloneAppController::handleOverlayMouseValueVisibleChanged(bool) {}
void StandaloneAppController::refreshSettingsPageShortcutPreview() {}
void StandaloneAppController::refreshSettingsPageStorageSummary() {}
void StandaloneAppController::refreshSettingsPageGeneralSettings() {}
void StandaloneAppController::registerShortcutListeners() {}
void StandaloneAppController::applySavedImagingPointerShortcuts() {}


// --- segmentation actions, applying segmentations and segment editing: not wired yet ---
void StandaloneAppController::handleCreateSegmentationClicked() {}
void StandaloneAppController::handleImportSegmentationClicked() {}
void StandaloneAppController::handleApplySegmentationClicked(const QString&) {}
void StandaloneAppController::handleExportSegmentationClicked(const QString&) {}
void StandaloneAppController::handleShowSegmentation3DClicked(const QString&) {}
void StandaloneAppController::handleDeleteSegmentationRequested(const QString&) {}
void StandaloneAppController::handleAddSegmentClicked(const QString&) {}
void StandaloneAppController::handleSelectSegmentRequested(const QString&, int) {}
void StandaloneAppController::handleRenameSegmentationRequested(const QString&, const QString&) {}
void StandaloneAppController::handleRenameSegmentRequested(const QString&, int, const QString&) {}
void StandaloneAppController::handleDeleteSegmentRequested(const QString&, int) {}
void StandaloneAppController::handleSegmentVisibilityRequested(const QString&, int, bool) {}
void StandaloneAppController::handleViewportSegmentationClearClicked(int, int) {}
void StandaloneAppController::handleSegmentationEditCompleted(const segmentation::SegmentationEditCompletedEvent&) {}
void StandaloneAppController::handleSegmentationToolActionRejected(
    const segmentation::SegmentationToolActionRejectedEvent&)
{
}
void StandaloneAppController::refreshSegmentationList() {}
void StandaloneAppController::clearDefaultViewportSegmentationForSeriesChange(int, int, const QString&) {}
void StandaloneAppController::clearMprSegmentationRepresentations() {}
void StandaloneAppController::applyActiveDefaultSegmentationToMprIfAvailable(const DisplaySet&) {}

} // namespace app::standalone::controllers
