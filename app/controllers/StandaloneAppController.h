#pragma once

#include "render/events/RenderEventTarget.h"
#include "services/models/DisplaySet.h"
#include "services/models/StudyDisplaySetGroup.h"
#include "services/settings/SettingShortcutItems.h"
#include "ui/center/CenterViewData.h"
#include "ui/mainwindow/StandaloneBrowserWindow.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

class QApplication;
class QShortcut;
struct SettingsShortcutPreviewRowData;
class StandaloneTopPanelController;
class Volume3DWindow;
class Segmentation3DWindow;

namespace render::core {
class LoadImageToQImageFeature;
}
namespace render::core::utilities {
struct SliceGeometryProblem;
}
namespace render::events {
struct StackViewportActiveFrameChangedEvent;
struct MprViewportActiveSliceChangedEvent;
}
namespace render::tools::stateManagement::segmentation {
struct SegmentationEditCompletedEvent;
struct SegmentationToolActionRejectedEvent;
}
namespace render::polymorphicSegmentation::surface {
struct SurfaceData;
}
namespace standalone::services::models {
struct MeasurementInstanceData;
}
namespace services::models {
struct SegmentationListData;
}
namespace app::standalone::ai {
struct AiSegmentationProgress;
struct AiSegmentationRunResult;
}
namespace services {
class SettingService;
struct StandaloneUiState;
}

namespace app::standalone::controllers {

// The one object that joins the interface to the services: it owns the main window, starts the
// services at launch, wires every panel's callbacks to its handlers and keeps what the window
// shows in step with the local library. GUI thread only.
//
// Implementation: StandaloneAppController.cpp (state, lookups, shared operations),
// StandaloneAppControllerLaunch.cpp (start-up and wiring), StandaloneAppControllerSelection.cpp
// (series selection), StandaloneAppControllerLibrary.cpp (library refresh, thumbnails,
// prefetch) and one file per group of handlers (StandaloneAppController<Group>.cpp).
class StandaloneAppController : public QObject {
public:
    // An optional set of series instance UIDs: none means every series, an empty set none.
    using SeriesFilter = std::optional<QSet<QString>>;

    explicit StandaloneAppController(QApplication* application);
    ~StandaloneAppController() override;

    // Start-up: services, wiring, saved state, window shown, then the first series on the next
    // turn of the event loop, and thumbnails and prefetch on the turn after.
    void launch();

    StandaloneBrowserWindow& mainWindow() { return window; }
    const QList<services::models::StudyDisplaySetGroup>& library() const { return studyDisplaySetGroups; }
    const std::optional<services::models::DisplaySet>& selectedSeries() const { return selectedDisplaySet; }
    int selectedRow() const { return selectedDefaultViewportRow; }
    int selectedColumn() const { return selectedDefaultViewportCol; }
    bool isRestoringUiState() const { return restoringUiState; }
    StandaloneTopPanelController* topBarController() const { return topPanelController.get(); }
    // Thumbnails asked for so far, and the series still waiting in the running chain.
    int thumbnailRequestCount() const { return thumbnailRequests; }
    int pendingThumbnailCount() const;

    // --- lookups of the loaded library ---
    static std::optional<services::models::DisplaySet>
    findDisplaySetBySeriesId(const QList<services::models::StudyDisplaySetGroup>& groups, const QString& seriesId);
    std::optional<services::models::DisplaySet> findDisplaySetBySeriesId(const QString& seriesId) const;
    std::optional<services::models::DisplaySet> findDisplaySetByImageId(const QString& imageId) const;
    std::optional<services::models::DisplaySet> firstDisplaySet() const;
    static bool isUsable(const services::models::DisplaySet& displaySet);
    static QString previewImageIdForDisplaySet(const services::models::DisplaySet& displaySet);
    static QString displaySetListKey(const services::models::DisplaySet& displaySet);
    static QList<QString> mprViewportIds();
    static QString volumeIdForSeries(const QString& seriesInstanceUid);
    QList<CenterStackData> buildStackDataList() const;

    // --- shared operations ---
    void clearShortcutListeners();
    void refreshHomeTexts() const;
    void centerWindowOnCurrentScreen(QWidget& widget) const;
    void applySavedRulerVisible() const;
    void applySavedViewportOverlayVisible() const;

    // --- start-up ---
    void initializeStandaloneFlow();
    void applyStandaloneUiStateImmediately(const services::StandaloneUiState& state);
    void registerRenderEventListeners();
    void startBackgroundTasksAfterFirstImage();

    // --- series selection ---
    void handleDisplaySetClicked(const services::models::DisplaySet& displaySet);
    void handleDefaultViewportDisplaySetDropped(int row, int column, const QString& seriesId);
    void handleMprDisplaySetDropped(const QString& seriesId);
    void handleDefaultViewportClicked(int row, int column);
    void handleDefaultViewportActivated(int row, int column);
    void handleMprViewportClicked(int row, int column) const;
    void handleStackViewportActiveFrameChanged(const render::events::StackViewportActiveFrameChangedEvent& event);
    void handleMprViewportActiveSliceChanged(const render::events::MprViewportActiveSliceChangedEvent& event) const;
    void syncDefaultViewportSelection(int row, int column, bool refreshSegmentations);
    void refreshSelectedDisplaySetAfterLibraryUpdate();
    void loadFirstDisplaySetToDefaultViewport();

    // --- library refresh, thumbnails and prefetch ---
    void refreshStudyDisplaySetGroups();
    void rebuildStandaloneScalingAndInvalidate(const SeriesFilter& seriesFilter) const;
    void updateDisplayedViewportFrameManifests(const QSet<QString>& seriesInstanceUids) const;
    void refreshRightPanelInformation() const;
    void startDisplaySetListBackgroundTasks(const SeriesFilter& seriesFilter);
    void startDisplaySetThumbnailRender(const SeriesFilter& seriesFilter);
    void startDisplaySetFullPrefetch(const SeriesFilter& seriesFilter);
    void renderDisplaySetThumbnail(const services::models::DisplaySet& displaySet);

    // --- import, export, deletion and clearing (StandaloneAppControllerImportExport.cpp,
    // StandaloneAppControllerDeletion.cpp) ---
    void importSelectedPaths(const QList<QString>& paths);
    void handleExportSeriesClicked();
    void resetStandaloneRuntimeAfterStorageCleared();
    void updateViewportStateAfterSeriesDeleted(const QString& seriesInstanceUid);
    // Imports started and not yet finished.
    int runningImportCount() const { return runningImports; }

private:
    struct ThumbnailChain;
    struct PrefetchBatch;
    void issuePrefetchChunk(const std::shared_ptr<PrefetchBatch>& batch);

    void wireCenterPanel();
    void wireLeftPanel();
    void wireRightPanel();
    void wireSettingsPage(SettingsPage* page);
    void createTopPanelController();
    void runThumbnailStep();
    static bool filterIncludes(const SeriesFilter& seriesFilter, const QString& seriesInstanceUid);

    // Handlers of the wiring table.
    void handleImportClicked();
    bool handlePrimaryToolClicked(const QString& buttonId);
    void handleGridLayoutSelected(int rows, int columns);
    void handleCinePlaybackVisibleChanged(bool visible);
    void handleMprModeChanged(bool enabled);
    void handleToolPanelVisibleChanged(bool visible);
    void handleLeftPanelVisibleChanged(bool visible);
    void handleRightPanelVisibleChanged(bool visible);
    bool handleCrosshairsEnabledChanged(bool enabled);
    void handleStandaloneActionClicked(const QString& buttonId);
    void handleSettingButtonClicked();
    void handleMeasurementToolSelected(const QString& buttonId);
    void handleSegmentationToolSelected(const QString& buttonId);
    void handleSegmentationBrushSizeChanged(int size);
    void handleViewportSegmentationClearClicked(int row, int column);
    void handleDisplaySetDeleteClicked(const services::models::DisplaySet& displaySet);
    void handleDisplaySetGroupDeleteClicked(const QList<services::models::DisplaySet>& displaySets);
    void handleViewDicomTagsClicked();
    void handleSeriesNoteChanged(const QString& note);
    void handleMeasurementRecordSelected(const QString& recordId);
    void handleMeasurementNoteChanged(const QString& recordId, const QString& note);
    void handleMeasurementDeleteRequested(const QString& recordId);
    void handleCreateSegmentationClicked();
    void handleImportSegmentationClicked();
    void handleApplySegmentationClicked(const QString& segmentationId);
    void handleExportSegmentationClicked(const QString& segmentationId);
    // Asked before the window closes: while segmentations hold edits that are not stored, asks
    // whether to export them as NIfTI first (each through the card's export), to discard them or
    // to stay. True when the window may close.
    bool mayCloseWindow();
    void handleShowSegmentation3DClicked(const QString& segmentationId);
    void handleDeleteSegmentationRequested(const QString& segmentationId);
    void handleAddSegmentClicked(const QString& segmentationId);
    void handleSelectSegmentRequested(const QString& segmentationId, int segmentIndex);
    void handleRenameSegmentationRequested(const QString& segmentationId, const QString& label);
    void handleRenameSegmentRequested(const QString& segmentationId, int segmentIndex, const QString& label);
    void handleDeleteSegmentRequested(const QString& segmentationId, int segmentIndex);
    void handleSegmentVisibilityRequested(const QString& segmentationId, int segmentIndex, bool visible);
    void handleShortcutChangeClicked(const QString& actionId);
    void handleShortcutKeyPressed(const QString& actionId, int key, Qt::KeyboardModifiers modifiers);
    void handlePointerModifierChanged(const QString& actionId, int modifier);
    void handlePointerActionChanged(const QString& actionId, int action);
    void handleRestoreDefaultShortcutsClicked();
    void handleStorageClearClicked();
    void handleLanguageChanged(const QString& code);
    void handleDefaultInvertForPtNmChanged(bool on);
    void handleRulerVisibleChanged(bool on);
    // One of the viewport overlay switches changed: `setter` saves it.
    void handleOverlaySwitchChanged(void (services::SettingService::*setter)(bool), bool on);
    void handleSegmentationEditCompleted(
        const render::tools::stateManagement::segmentation::SegmentationEditCompletedEvent& event);
    void handleSegmentationToolActionRejected(
        const render::tools::stateManagement::segmentation::SegmentationToolActionRejectedEvent& event);
    void startToolService();
    void startMeasurementService();
    void wireMeasurementListCallback();
    void restoreAllMeasurements();
    ::standalone::services::models::MeasurementInstanceData buildMeasurementInstanceData(const QString& imageId) const;
    std::pair<QString, QString> resolveStudySeriesForImageId(const QString& imageId) const;
    void refreshSegmentationList();
    void restorePersistentSegmentations();
    void loadSeriesNotes();
    void refreshSettingsPageShortcutPreview();
    void refreshSettingsPageStorageSummary();
    void refreshSettingsPageGeneralSettings();
    void registerShortcutListeners();
    void applySavedImagingPointerShortcuts();
    void clearDefaultViewportSegmentationForSeriesChange(int row, int column, const QString& seriesInstanceUid);
    void clearMprSegmentationRepresentations();
    void applyActiveDefaultSegmentationToMprIfAvailable(const services::models::DisplaySet& displaySet);

    QApplication* application = nullptr;
    StandaloneBrowserWindow window;
    std::unique_ptr<StandaloneTopPanelController> topPanelController;
    bool cinePlaybackVisible = false;
    QList<QShortcut*> shortcutListeners;
    std::optional<services::SettingShortcutEvent> capturingShortcutEvent;
    render::events::RenderEventTarget::Subscription activeFrameChangedSubscription;
    render::events::RenderEventTarget::Subscription mprActiveSliceChangedSubscription;
    render::events::RenderEventTarget::Subscription segmentationEditCompletedSubscription;
    render::events::RenderEventTarget::Subscription segmentationToolActionRejectedSubscription;
    std::unique_ptr<render::core::LoadImageToQImageFeature> thumbnailFeature;
    Segmentation3DWindow* segmentation3DWindow = nullptr;
    Volume3DWindow* volume3DWindow = nullptr;
    QList<services::models::StudyDisplaySetGroup> studyDisplaySetGroups;
    QHash<QString, QString> seriesNotes;
    std::optional<services::models::DisplaySet> selectedDisplaySet;
    int selectedDefaultViewportRow = 0;
    int selectedDefaultViewportCol = 0;
    bool mprMode = false;
    bool toolPanelVisible = false;
    bool restoringUiState = false;
    QString activePrimaryToolButtonId;
    QString lastMeasurementToolButtonId;
    QString lastSegmentationToolButtonId;
    bool niftiImportRunning = false;
    qint64 lastMissingSegmentationDialogMs = 0;
    // The one running thumbnail chain, if any: a second start adds to it instead of running a
    // second chain beside it.
    std::shared_ptr<ThumbnailChain> thumbnailChain;
    int thumbnailRequests = 0;

    // --- import, export, deletion and clearing ---
    void showImportProgress();
    void finishImportProgress();
    // While the library is read-only (its file damaged or not openable, or its folder not
    // writable) says so over the window under the operation's title, naming the file (or the
    // folder), and returns true: nothing is to be started.
    bool refuseWhileLibraryReadOnly(const QString& title);
    // The same for deleting a segmentation that the library stores.
    bool refuseDeletingStoredSegmentation(const QString& segmentationId, const QString& title);
    void tellLibraryReadOnly(const QString& title, const QString& databasePath);
    // Names, over the window, the clean-up journals set aside since the last call.
    void tellJournalsSetAside();
    // Deletes the segmentations of the series (in memory, their rows and labelmap files) and
    // the stored labelmap files listed; the number of files that could not be removed.
    int removeSegmentationsOfSeries(const QSet<QString>& seriesInstanceUids, const QList<QString>& storedLabelmapPaths);
    int removeAllSegmentationFiles();
    int runningImports = 0;
    // The card's export: the save dialog for the segmentation's NIfTI file, and the outcome of
    // a write told over the window (its success only when asked). The chosen path is empty
    // when the dialog was cancelled or the segmentation is gone.
    QString chooseSegmentationExportPath(const QString& segmentationId);
    bool tellSegmentationExportOutcome(const QFuture<bool>& written, const QString& path, bool tellSuccess);
    bool exportSegmentationBeforeClose(const QString& segmentationId);
    bool closeQuestionOpen = false;

    // --- viewing actions for tools, layout, MPR, 3D and snapshots ---
    static bool isMeasurementToolButtonId(const QString& buttonId);
    static bool isSegmentationToolButtonId(const QString& buttonId);
    void rotateCurrentViewportClockwise90() const;
    void resetCurrentViewportView() const;
    void toggleCurrentDefaultViewportInvert() const;
    void handleSnapshotClicked();
    void handleVolume3DClicked();
    QString currentDefaultViewportId() const;
    // The series for MPR and 3D: the selected one, else the selected cell's, else the first.
    std::optional<services::models::DisplaySet> displaySetForVolumeViews() const;

    // --- applying segmentations, MPR and 3D ---
    friend struct StandaloneAppControllerTestAccess;
    void applySegmentationToMprViewports(const QString& segmentationId,
                                         const services::models::DisplaySet& displaySet, bool interactive);
    // Puts another series into the MPR views: the previous series' segmentation goes first.
    void replaceMprDisplaySet(const services::models::DisplaySet& displaySet);
    void startSegmentation3DContours(const QString& segmentationId, const services::models::DisplaySet& displaySet);
    void startSegmentation3DSurfaces(const QString& segmentationId, const services::models::DisplaySet& displaySet);
    void showSegmentation3DSurfaces(const QString& segmentationId, const services::models::DisplaySet& displaySet,
                                    const QList<render::polymorphicSegmentation::surface::SurfaceData>& surfaces);
    // Clears the tab's opening mark, then shows the notice unless iconKind is negative.
    void endSegmentation3DRequest(const QString& segmentationId, int iconKind, const QString& message);

    // --- the segmentation a series brings with it (StandaloneAppControllerSegmentationSeries.cpp) ---
    // Of the series' own listed segmentations: the one another view of the series shows, else
    // the one last shown over it (none when the user hid it there), else the stored one edited
    // last. None when the series owns no listed segmentation.
    std::optional<QString> segmentationToShowWithSeries(const QString& seriesId) const;
    void rememberSeriesSegmentation(const QString& seriesId, const QString& segmentationId);
    // Shows, without asking, the cell's series' segmentation in a cell that has none.
    void applySeriesSegmentationToDefaultViewport(int row, int column);
    // Tells, once a session, that the series' stored segmentation is kept but cannot be shown
    // because the series' slices make no volume.
    void showStoredSegmentationRefused(const QString& seriesId, const QString& segmentationId,
                                       const render::core::utilities::SliceGeometryProblem& problem);
    void applySeriesSegmentationsToDefaultViewports();
    QString seriesShownInViewport(const QString& viewportId) const;
    // The text key of the notice for a refused brush press.
    QString brushRefusalMessageKey(
        const render::tools::stateManagement::segmentation::SegmentationToolActionRejectedEvent& event) const;
    // Loads the volume the viewport's segmentation is laid on again when the cache dropped it.
    void reloadReferenceVolumeOfViewport(const QString& viewportId) const;
    // Per series: the segmentation last shown over it, empty when the user hid it.
    QHash<QString, QString> seriesSegmentationChoices;
    // "<viewport id>\n<series id>" of the grid cells whose series' segmentation is being applied.
    QSet<QString> seriesSegmentationApplying;
    // "<series id>\n<segmentation id>" of the stored segmentations already told not to be shown.
    QSet<QString> storedSegmentationRefusalsShown;

    // --- segmentation actions and segment editing ---
    // (StandaloneAppControllerSegmentation.cpp, StandaloneAppControllerSegmentEditing.cpp)
    services::models::SegmentationListData buildSegmentationListData() const;
    QString segmentationLabelById(const QString& segmentationId) const;
    void refreshDefaultViewportSegmentationOverlay(int row, int column) const;
    void refreshDefaultViewportSegmentationOverlays(const QString& segmentationId) const;
    std::optional<QString> activeDefaultSegmentationIdForSeries(const QString& seriesId) const;
    void refreshMprSegmentationOverlay() const;
    void handleAiSegmentationClicked();
    void handleAiSegmentationProgress(const ai::AiSegmentationProgress& progress) const;
    void handleAiSegmentationFinished(const ai::AiSegmentationRunResult& result);
    void showMissingActiveSegmentationDialogAfterInputSettles(const QString& viewportId, int retriesLeft,
                                                              const QString& message);
    void restoreViewportInteractionAfterModal(const QString& viewportId);
    void showSegmentationAutosaveFailure(const QString& segmentationId, const QString& path);

    // --- settings page handling and keyboard shortcuts ---
    QList<SettingsShortcutPreviewRowData> buildSettingsPageShortcutRows() const;
    void persistSettingsPageShortcuts();
    void openSettingsPage();
    void handleShortcutTriggered(services::SettingShortcutEvent event);
    void zoomCurrentViewportByShortcut(double factor) const;
    void jumpCurrentViewportByShortcut(int offset) const;
    void jumpCurrentViewportToFirstByShortcut() const;
    void jumpCurrentViewportToLastByShortcut() const;
    void selectRelativeSeriesByShortcut(int offset);
    void activatePrimaryToolByShortcut(const QString& buttonId) const;
    void updateGridLayoutByShortcut(int rows, int columns) const;

    // --- series notes, measurement actions and DICOM tags ---
    bool hasSeriesNote(const QString& seriesInstanceUid) const;
};

} // namespace app::standalone::controllers
