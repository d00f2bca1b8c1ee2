// Stand-ins for handlers that are not wired yet. Each does nothing (the two that answer a
// request refuse it) so that the wiring is complete; each group is replaced by its real
// handlers, and deleted from this file, when that work lands.
#include "app/controllers/StandaloneAppController.h"

namespace app::standalone::controllers {

using services::models::DisplaySet;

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

} // namespace app::standalone::controllers
