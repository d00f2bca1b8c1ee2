// Stand-ins for handlers that are not wired yet. Each does nothing (the two that answer a
// request refuse it) so that the wiring is complete; each group is replaced by its real
// handlers, and deleted from this file, when that work lands.
#include "app/controllers/StandaloneAppController.h"

namespace app::standalone::controllers {

using services::models::DisplaySet;


// --- series notes, measurement actions and DICOM tags: not wired yet ---
void StandaloneAppController::handleViewDicomTagsClicked() {}
void StandaloneAppController::handleSeriesNoteChanged(const QString&) {}
void StandaloneAppController::handleMeasurementRecordSelected(const QString&) {}
void StandaloneAppController::loadSeriesNotes() {}
void StandaloneAppController::handleMeasurementNoteChanged(const QString&, const QString&) {}
void StandaloneAppController::handleMeasurementDeleteRequested(const QString&) {}



} // namespace app::standalone::controllers
