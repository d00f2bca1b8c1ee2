// Start-up: services, the wiring of every panel's callbacks, the saved interface state (with the
// OpenGL driver loading beside it), the first series put in its cell, the window shown and laid
// out whole for its first paint, then thumbnails and prefetch.
#include "app/controllers/StandaloneAppController.h"

#include "app/controllers/LaunchFirstImageWatch.h"

#include "render/cache/IImageCache.h"
#include "render/cache/IImageRequestQueue.h"
#include "render/core/OpenGLDriverLoad.h"
#include "render/core/RenderingEngine.h"
#include "render/core/stack/StackViewport.h"
#include "render/events/RenderEvents.h"
#include "render/tools/stateManagement/segmentation/SegmentationEvents.h"
#include "services/language/LanguageService.h"
#include "services/metadata/MetaDataService.h"
#include "services/settings/SettingService.h"
#include "services/settings/StandaloneUiState.h"
#include "ui/center/CenterViewPanel.h"
#include "ui/leftpanel/StandaloneLeftPanel.h"
#include "ui/rightPanel/StandaloneRightPanel.h"
#include "ui/settings/SettingsPage.h"
#include "ui/topbar/StandaloneTopPanelController.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QGuiApplication>
#include <QLayout>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace app::standalone::controllers {

namespace {

// How long the start waits for the first image before it shows the window without it.
constexpr int kFirstImageWaitMs = 300;

// Showing the window lays out each widget top down, and a container whose content changed
// while it was hidden (the top bar's middle buttons) asks its parent for room only as it is
// shown, in a layout request for a later turn: after the first paint. Here every layout of the
// shown window that is out of date is brought up to date, children before their parents, until
// none is left. Directly, not by sending the posted requests: this runs inside a dispatch of
// posted events, and a nested dispatch would let the calls queued during the start (the notice
// about a damaged library, say) run in this same turn, before the window is painted.
void activatePendingLayouts(QWidget& window)
{
    constexpr int kMaxSweeps = 16;
    for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
        QList<QWidget*> widgets = window.findChildren<QWidget*>();
        widgets.prepend(&window);
        bool changed = false;
        // Found parents first: from the end, each widget comes before its parent.
        for (auto it = widgets.crbegin(); it != widgets.crend(); ++it) {
            QLayout* layout = (*it)->layout();
            if (layout != nullptr && (*it)->isVisible() && layout->activate()) changed = true;
        }
        if (!changed) return;
    }
}

} // namespace

using services::models::DisplaySet;
namespace segmentation = render::tools::stateManagement::segmentation;

void StandaloneAppController::launch()
{
    initializeStandaloneFlow();
    // The OpenGL driver is loaded on a thread of its own while the window is finished, so that
    // showing it does not load the driver on this thread; the library's SQLite plugin, the last
    // one this thread loads before the window, is in by now. Platforms without OpenGL skip it.
    // The program's launcher started the load earlier, before the window was built.
    if (!QGuiApplication::platformName().startsWith(QLatin1String("offscreen"))) {
        render::core::loadOpenGLDriverInBackground();
    }
    // The first image of the first series is decoded on the pool while the window is finished;
    // the cell that shows it finds it cached or joins the running load.
    QString firstImageId;
    QFuture<render::cache::IImage> firstImage;
    if (const std::optional<DisplaySet> first = firstDisplaySet()) {
        firstImageId = first->imageIds.first();
        firstImage = render::cache::loadAndCacheIImage(firstImageId, data::dicom::loaders::intentFromInt(3));
    }
    services::LanguageService::instance().applyConfiguredLanguage(services::SettingService::instance().language());
    const services::StandaloneUiState savedState = services::SettingService::instance().savedStandaloneUiState();
    applyStandaloneUiStateImmediately(savedState);
    createTopPanelController();
    // The settings page is built in the active language when it is first opened (or asked for),
    // not before the window.
    window.setSettingsPageBuiltCallback([this](SettingsPage* page) {
        wireSettingsPage(page);
        refreshSettingsPageShortcutPreview();
        refreshSettingsPageStorageSummary();
        refreshSettingsPageGeneralSettings();
    });
    window.setCloseRequestHandler([this] { return mayCloseWindow(); });
    registerShortcutListeners();
    applySavedImagingPointerShortcuts();
    registerRenderEventListeners();

    restoringUiState = true;
    topPanelController->updatePersistedUiState(savedState.primaryToolButtonId, savedState.toolPanelVisible,
                                               savedState.leftPanelVisible, savedState.rightPanelVisible);
    topPanelController->refresh();
    refreshHomeTexts();
    handlePrimaryToolClicked(savedState.primaryToolButtonId);
    restoringUiState = false;

    // A short wait for the first image lets the cell take it from the cache before the window is
    // shown, so the first paint draws it, instead of a paint of the empty cell and a second one.
    const QDeadlineTimer firstImageDeadline(kFirstImageWaitMs);
    // The load's future completes on this thread; the cache holds the image as soon as it is decoded.
    while (!firstImageId.isEmpty() && !firstImage.isFinished() && !firstImageDeadline.hasExpired() &&
           !render::cache::IImageCache::instance()->getImage(firstImageId)) {
        QThread::msleep(1);
    }
    loadFirstDisplaySetToDefaultViewport();
    if (!window.isVisible()) centerWindowOnCurrentScreen(window);
    window.show();
    // The window is painted when the X server exposes it, in a later turn: by then every widget
    // has its final place.
    activatePendingLayouts(window);
    window.raise();
    window.activateWindow();

    QTimer::singleShot(0, Qt::PreciseTimer, &window, [this] {
        startBackgroundTasksAfterFirstImage();
        qInfo().noquote() << "单机版启动完成"
                          << QStringLiteral("selected=%1").arg(selectedDisplaySet ? selectedDisplaySet->seriesInstanceUid
                                                                                  : QString());
    });
}

// Thumbnails and the prefetch wait until the first image of the first series is on screen (or
// has failed to load), so they do not compete with it for the processor and memory.
void StandaloneAppController::startBackgroundTasksAfterFirstImage()
{
    const auto startAll = [this] {
        startDisplaySetThumbnailRender(std::nullopt);
        startDisplaySetFullPrefetch(std::nullopt);
    };
    CenterViewPanel* center = window.centerViewPanel();
    const QString viewportId = center && !mprMode && selectedDisplaySet
                                   ? center->getDefaultModeViewportId(selectedDefaultViewportRow, selectedDefaultViewportCol)
                                   : QString();
    const auto* viewport = render::core::RenderingEngine::instance()->getStackViewport(viewportId);
    const QString imageId = viewport ? viewport->currentImageId() : QString();
    if (imageId.isEmpty()) {
        QTimer::singleShot(0, Qt::PreciseTimer, &window, startAll);
        return;
    }
    LaunchFirstImageWatch::start(viewportId, imageId, &window, [startAll](LaunchFirstImageWatch::Outcome) { startAll(); });
}

void StandaloneAppController::initializeStandaloneFlow()
{
    services::MetaDataService::instance().init();
    startToolService();
    applySavedRulerVisible();
    startMeasurementService();

    if (CenterViewPanel* center = window.centerViewPanel()) {
        const services::StandaloneUiState state = services::SettingService::instance().savedStandaloneUiState();
        // The saved values are clamped here too: a hand-edited settings file must not ask the
        // grid for zero or a hundred cells.
        center->updateDefaultGridLayout(std::clamp(state.defaultGridRows, 1, 3), std::clamp(state.defaultGridCols, 1, 3));
        applySavedViewportOverlayVisible();
        wireCenterPanel();
    }
    wireLeftPanel();
    wireRightPanel();

    refreshStudyDisplaySetGroups();
    restorePersistentSegmentations();
    refreshSegmentationList();
    loadSeriesNotes();
    restoreAllMeasurements();
}

void StandaloneAppController::applyStandaloneUiStateImmediately(const services::StandaloneUiState& state)
{
    toolPanelVisible = state.toolPanelVisible;
    if (CenterViewPanel* center = window.centerViewPanel()) {
        center->updateDefaultGridLayout(std::clamp(state.defaultGridRows, 1, 3), std::clamp(state.defaultGridCols, 1, 3));
        center->setToolPanelModeImmediately(state.toolPanelVisible ? 1 : 0);
    }
    window.setLeftPanelVisibleImmediately(state.leftPanelVisible);
    window.setRightPanelVisibleImmediately(state.rightPanelVisible);
}

void StandaloneAppController::registerRenderEventListeners()
{
    render::events::RenderEventTarget& target = render::core::RenderingEngine::instance()->eventTarget();
    activeFrameChangedSubscription = target.addEventListener<render::events::StackViewportActiveFrameChangedEvent>(
        [this](const render::events::StackViewportActiveFrameChangedEvent& event) {
            handleStackViewportActiveFrameChanged(event);
        });
    mprActiveSliceChangedSubscription = target.addEventListener<render::events::MprViewportActiveSliceChangedEvent>(
        [this](const render::events::MprViewportActiveSliceChangedEvent& event) {
            handleMprViewportActiveSliceChanged(event);
        });
    segmentationEditCompletedSubscription = target.addEventListener<segmentation::SegmentationEditCompletedEvent>(
        [this](const segmentation::SegmentationEditCompletedEvent& event) { handleSegmentationEditCompleted(event); });
    segmentationToolActionRejectedSubscription =
        target.addEventListener<segmentation::SegmentationToolActionRejectedEvent>(
            [this](const segmentation::SegmentationToolActionRejectedEvent& event) {
                handleSegmentationToolActionRejected(event);
            });
}

void StandaloneAppController::wireCenterPanel()
{
    CenterViewPanel* center = window.centerViewPanel();
    center->updateDefaultViewportClickedCallback([this](int row, int column) { handleDefaultViewportClicked(row, column); });
    center->updateDefaultViewportDisplaySetDroppedCallback([this](int row, int column, const QString& seriesId) {
        handleDefaultViewportDisplaySetDropped(row, column, seriesId);
    });
    center->updateMprDisplaySetDroppedCallback([this](const QString& seriesId) { handleMprDisplaySetDropped(seriesId); });
    center->updateMprViewportClickedCallback([this](int row, int column) { handleMprViewportClicked(row, column); });
    center->updateDefaultSegmentationOverlayClearClickedCallback(
        [this](int row, int column) { handleViewportSegmentationClearClicked(row, column); });
    center->updateToolPanelMeasurementToolSelectedCallback(
        [this](const QString& buttonId) { handleMeasurementToolSelected(buttonId); });
    center->updateToolPanelSegmentationToolSelectedCallback(
        [this](const QString& buttonId) { handleSegmentationToolSelected(buttonId); });
    center->updateToolPanelSegmentationBrushSizeChangedCallback(
        [this](int size) { handleSegmentationBrushSizeChanged(size); });
}

void StandaloneAppController::wireLeftPanel()
{
    StandaloneLeftPanel* left = window.leftPanel();
    if (left == nullptr) return;
    left->updateDisplaySetClickedCallback([this](const DisplaySet& displaySet) { handleDisplaySetClicked(displaySet); });
    left->updateDisplaySetDeleteClickedCallback(
        [this](const DisplaySet& displaySet) { handleDisplaySetDeleteClicked(displaySet); });
    left->updateDisplaySetGroupDeleteClickedCallback(
        [this](const QList<DisplaySet>& displaySets) { handleDisplaySetGroupDeleteClicked(displaySets); });
}

void StandaloneAppController::wireRightPanel()
{
    StandaloneRightPanel* right = window.rightPanel();
    if (right == nullptr) return;
    right->updateViewDicomTagsCallback([this] { handleViewDicomTagsClicked(); });
    right->updateSeriesNoteChangedCallback([this](const QString& note) { handleSeriesNoteChanged(note); });
    right->updateMeasurementNoteChangedCallback(
        [this](const QString& recordId, const QString& note) { handleMeasurementNoteChanged(recordId, note); });
    right->updateMeasurementSelectedCallback([this](const QString& recordId) { handleMeasurementRecordSelected(recordId); });
    right->updateMeasurementDeleteRequestedCallback(
        [this](const QString& recordId) { handleMeasurementDeleteRequested(recordId); });
    wireMeasurementListCallback();
    right->updateCreateSegmentationCallback([this] { handleCreateSegmentationClicked(); });
    right->updateImportSegmentationCallback([this] { handleImportSegmentationClicked(); });
    right->updateApplySegmentationCallback([this](const QString& id) { handleApplySegmentationClicked(id); });
    right->updateExportSegmentationCallback([this](const QString& id) { handleExportSegmentationClicked(id); });
    right->updateShowSegmentation3DCallback([this](const QString& id) { handleShowSegmentation3DClicked(id); });
    right->updateDeleteSegmentationCallback([this](const QString& id) { handleDeleteSegmentationRequested(id); });
    right->updateAddSegmentCallback([this](const QString& id) { handleAddSegmentClicked(id); });
    right->updateSelectSegmentCallback([this](const QString& id, int index) { handleSelectSegmentRequested(id, index); });
    right->updateRenameSegmentationCallback(
        [this](const QString& id, const QString& label) { handleRenameSegmentationRequested(id, label); });
    right->updateRenameSegmentCallback([this](const QString& id, int index, const QString& label) {
        handleRenameSegmentRequested(id, index, label);
    });
    right->updateDeleteSegmentCallback([this](const QString& id, int index) { handleDeleteSegmentRequested(id, index); });
    right->updateSegmentVisibilityCallback(
        [this](const QString& id, int index, bool visible) { handleSegmentVisibilityRequested(id, index, visible); });
    refreshSegmentationList();
}

void StandaloneAppController::createTopPanelController()
{
    topPanelController = std::make_unique<StandaloneTopPanelController>(
        window.topPanel(), [this] { handleImportClicked(); },
        [this](const QString& buttonId) { return handlePrimaryToolClicked(buttonId); },
        [this](int rows, int columns) { handleGridLayoutSelected(rows, columns); },
        [this](bool visible) { handleCinePlaybackVisibleChanged(visible); },
        [this](bool enabled) { handleMprModeChanged(enabled); },
        [this](bool visible) { handleToolPanelVisibleChanged(visible); },
        [this](bool visible) { handleLeftPanelVisibleChanged(visible); },
        [this](bool visible) { handleRightPanelVisibleChanged(visible); },
        [this](bool enabled) { return handleCrosshairsEnabledChanged(enabled); },
        [this](const QString& buttonId) { handleStandaloneActionClicked(buttonId); },
        [this](const QPoint&) { handleSettingButtonClicked(); });
}

void StandaloneAppController::wireSettingsPage(SettingsPage* page)
{
    page->updateBackClickedCallback([this] { window.showBrowserPage(); });
    page->updateShortcutChangeClickedCallback([this](const QString& id) { handleShortcutChangeClicked(id); });
    page->updateShortcutKeyPressedCallback([this](const QString& id, int key, Qt::KeyboardModifiers modifiers) {
        handleShortcutKeyPressed(id, key, modifiers);
    });
    page->updatePointerModifierChangedCallback(
        [this](const QString& id, int modifier) { handlePointerModifierChanged(id, modifier); });
    page->updatePointerActionChangedCallback(
        [this](const QString& id, int action) { handlePointerActionChanged(id, action); });
    page->updateRestoreDefaultShortcutsClickedCallback([this] { handleRestoreDefaultShortcutsClicked(); });
    page->updateStorageClearClickedCallback([this] { handleStorageClearClicked(); });
    page->updateLanguageChangedCallback([this](const QString& code) { handleLanguageChanged(code); });
    page->updateDefaultInvertForPtNmChangedCallback([this](bool on) { handleDefaultInvertForPtNmChanged(on); });
    page->updateRulerVisibleChangedCallback([this](bool on) { handleRulerVisibleChanged(on); });
    using services::SettingService;
    const auto overlaySwitch = [this](void (SettingService::*setter)(bool)) {
        return [this, setter](bool on) { handleOverlaySwitchChanged(setter, on); };
    };
    page->updateViewportOverlayVisibleChangedCallback(overlaySwitch(&SettingService::setViewportOverlayVisible));
    page->updateOverlayPatientInfoVisibleChangedCallback(overlaySwitch(&SettingService::setOverlayPatientInfoVisible));
    page->updateOverlayStudyInfoVisibleChangedCallback(overlaySwitch(&SettingService::setOverlayStudyInfoVisible));
    page->updateOverlayViewportStatusVisibleChangedCallback(
        overlaySwitch(&SettingService::setOverlayViewportStatusVisible));
    page->updateOverlayOrientationMarkerVisibleChangedCallback(
        overlaySwitch(&SettingService::setOverlayOrientationMarkerVisible));
    page->updateOverlayMousePositionVisibleChangedCallback(
        overlaySwitch(&SettingService::setOverlayMousePositionVisible));
    page->updateOverlayMouseValueVisibleChangedCallback(overlaySwitch(&SettingService::setOverlayMouseValueVisible));
}

} // namespace app::standalone::controllers
