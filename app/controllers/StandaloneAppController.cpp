/*
 * Holds the controller's construction and teardown, its lookups over the loaded library and the
 * operations shared by the handler files. Each lookup walks studyDisplaySetGroups group by group
 * in list order and returns a copy of the first match, or nullopt. isUsable (a series UID plus at
 * least one image) decides which display sets firstDisplaySet and buildStackDataList take. The
 * destructor detaches everything the singleton services and the window still hold that would call
 * back into the controller.
 */
#include "app/controllers/StandaloneAppController.h"

#include "render/core/stack/LoadImageToQImageFeature.h"
#include "services/measurement/MeasurementService.h"
#include "services/segmentation/SegmentationService.h"
#include "services/settings/SettingService.h"
#include "ui/center/CenterViewPanel.h"
#include "ui/leftpanel/StandaloneLeftPanel.h"
#include "ui/rightPanel/StandaloneDicomTagDialog.h"
#include "ui/rightPanel/StandaloneRightPanel.h"
#include "ui/topbar/StandaloneTopPanelController.h"
#include "ui/volume3d/Segmentation3DWindow.h"
#include "ui/volume3d/Volume3DWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>

namespace app::standalone::controllers {

using services::models::DisplaySet;
using services::models::StudyDisplaySetGroup;

StandaloneAppController::StandaloneAppController(QApplication* application)
    : QObject(nullptr)
    , application(application)
    , window(nullptr)
{
}

StandaloneAppController::~StandaloneAppController()
{
    // The shortcut listeners are deleted here, before the members they may call into are
    // destroyed.
    clearShortcutListeners();
    // The services outlive the controller: take back every callback that points into it.
    services::MeasurementService& measurements = services::MeasurementService::instance();
    measurements.updateMeasurementsChangedCallback({});
    measurements.updateImageContextResolver({});
    measurements.updateImageStudySeriesResolver({});
    measurements.updateUnstorableMeasurementDrawnCallback({});
    services::SegmentationService::instance().setAutosaveFailureListener({});
    // The window is destroyed only after this body runs, so its close handler is cleared too.
    window.setCloseRequestHandler({});
}

void StandaloneAppController::clearShortcutListeners()
{
    qDeleteAll(shortcutListeners);
    // Clearing drops the deleted pointers, so a second call or a new registration starts from an
    // empty list.
    shortcutListeners.clear();
}

// --- lookups ---

std::optional<DisplaySet> StandaloneAppController::findDisplaySetBySeriesId(const QList<StudyDisplaySetGroup>& groups,
                                                                            const QString& seriesId)
{
    // An empty id never matches, not even a display set whose UID or first image id is empty.
    if (seriesId.isEmpty()) return std::nullopt;
    for (const StudyDisplaySetGroup& group : groups) {
        for (const DisplaySet& displaySet : group.displaySets) {
            if (displaySet.seriesInstanceUid == seriesId) return displaySet;
            // The first image id is accepted too, matching displaySetListKey, so an id taken from
            // the series list resolves in whichever form it has.
            if (!displaySet.imageIds.isEmpty() && displaySet.imageIds.first() == seriesId) return displaySet;
        }
    }
    return std::nullopt;
}

std::optional<DisplaySet> StandaloneAppController::findDisplaySetBySeriesId(const QString& seriesId) const
{
    return findDisplaySetBySeriesId(studyDisplaySetGroups, seriesId);
}

std::optional<DisplaySet> StandaloneAppController::findDisplaySetByImageId(const QString& imageId) const
{
    if (imageId.isEmpty()) return std::nullopt;
    for (const StudyDisplaySetGroup& group : studyDisplaySetGroups) {
        for (const DisplaySet& displaySet : group.displaySets) {
            // Each set's ids are scanned in turn; the first set that lists the image wins.
            if (displaySet.imageIds.contains(imageId)) return displaySet;
        }
    }
    return std::nullopt;
}

bool StandaloneAppController::isUsable(const DisplaySet& displaySet)
{
    return !displaySet.seriesInstanceUid.isEmpty() && !displaySet.imageIds.isEmpty();
}

std::optional<DisplaySet> StandaloneAppController::firstDisplaySet() const
{
    for (const StudyDisplaySetGroup& group : studyDisplaySetGroups) {
        for (const DisplaySet& displaySet : group.displaySets) {
            if (isUsable(displaySet)) return displaySet;
        }
    }
    return std::nullopt;
}

QString StandaloneAppController::previewImageIdForDisplaySet(const DisplaySet& displaySet)
{
    if (displaySet.imageIds.isEmpty()) return {};
    // Picks the middle image: 5 images give index 2, and 4 images also give index 2, the later of
    // the two middle ones.
    return displaySet.imageIds.at(displaySet.imageIds.size() / 2);
}

QString StandaloneAppController::displaySetListKey(const DisplaySet& displaySet)
{
    // Falls back to the UID only when the set has no images.
    return displaySet.imageIds.isEmpty() ? displaySet.seriesInstanceUid : displaySet.imageIds.first();
}

QList<QString> StandaloneAppController::mprViewportIds()
{
    return {QStringLiteral("mpr-1-1"), QStringLiteral("mpr-2-1"), QStringLiteral("mpr-1-2")};
}

QString StandaloneAppController::volumeIdForSeries(const QString& seriesInstanceUid)
{
    // The same UID always yields the same volume id, so repeated calls name one volume.
    return QStringLiteral("streamingImageVolume:%1").arg(seriesInstanceUid);
}

QList<CenterStackData> StandaloneAppController::buildStackDataList() const
{
    QList<CenterStackData> stacks;
    for (const StudyDisplaySetGroup& group : studyDisplaySetGroups) {
        for (const DisplaySet& displaySet : group.displaySets) {
            if (isUsable(displaySet)) stacks.append({displaySet.seriesInstanceUid, displaySet.imageIds, 0});
        }
    }
    return stacks;
}

bool StandaloneAppController::filterIncludes(const SeriesFilter& seriesFilter, const QString& seriesInstanceUid)
{
    // No filter includes everything; with a set, an empty UID is never included and an empty set
    // includes nothing.
    if (!seriesFilter) return true;
    return !seriesInstanceUid.isEmpty() && seriesFilter->contains(seriesInstanceUid);
}

// --- shared operations ---

void StandaloneAppController::refreshHomeTexts() const
{
    if (topPanelController) topPanelController->refreshTexts();
    // A panel may be absent, so each one is checked before it is refreshed.
    if (CenterViewPanel* center = window.centerViewPanel()) center->refreshTexts();
    if (StandaloneLeftPanel* left = window.leftPanel()) left->refreshTexts();
    if (StandaloneRightPanel* right = window.rightPanel()) right->refreshTexts();
    // Every window that is open, or hidden and reused later, speaks the new language at once.
    if (volume3DWindow != nullptr) volume3DWindow->refreshTexts();
    if (segmentation3DWindow != nullptr) segmentation3DWindow->refreshTexts();
    // Only tag dialogs that are children of the window are found.
    for (StandaloneDicomTagDialog* dialog : window.findChildren<StandaloneDicomTagDialog*>()) dialog->refreshTexts();
}

void StandaloneAppController::centerWindowOnCurrentScreen(QWidget& widget) const
{
    QScreen* screen = widget.screen();
    // A widget that is not yet on a screen uses the primary one; with no screen at all, the
    // position is left as it is.
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect available = screen->availableGeometry();
    const QRect frame = widget.geometry();
    // For example, an available area at 0,0 of 1920x1040 and a 1200x800 widget move it to 360,120.
    widget.move(available.left() + (available.width() - frame.width()) / 2,
                available.top() + (available.height() - frame.height()) / 2);
}

void StandaloneAppController::applySavedViewportOverlayVisible() const
{
    CenterViewPanel* center = window.centerViewPanel();
    // Without a center panel, nothing is read or applied.
    if (center == nullptr) return;
    const services::SettingService& settings = services::SettingService::instance();
    StackViewportOverlayVisibilityConfig config;
    config.overlayVisible = settings.viewportOverlayVisible();
    config.patientInfoVisible = settings.overlayPatientInfoVisible();
    config.studyInfoVisible = settings.overlayStudyInfoVisible();
    config.viewportStatusVisible = settings.overlayViewportStatusVisible();
    config.orientationMarkerVisible = settings.overlayOrientationMarkerVisible();
    config.mousePositionVisible = settings.overlayMousePositionVisible();
    config.mouseValueVisible = settings.overlayMouseValueVisible();
    // All switches are read from settings on each call, so the panel gets the saved state as a
    // whole.
    center->updateDefaultViewportOverlayVisibility(config);
}

} // namespace app::standalone::controllers
