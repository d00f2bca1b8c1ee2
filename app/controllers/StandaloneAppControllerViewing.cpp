// Viewing actions: the primary tool, the grid layout, the switch between the grid and MPR, the
// cine and panel toggles, the MPR crosshairs, and the one-shot actions of the top bar (rotate,
// reset, invert; the snapshot and the 3D window are in StandaloneAppControllerSnapshot.cpp).
#include "app/controllers/StandaloneAppController.h"

#include "app/controllers/StandaloneDialogMessages.h"
#include "render/core/RenderingEngine.h"
#include "render/core/stack/StackViewport.h"
#include "services/settings/SettingService.h"
#include "services/tools/ToolService.h"
#include "ui/center/CenterViewPanel.h"
#include "ui/rightPanel/StandaloneRightPanel.h"
#include "ui/topbar/StandaloneTopPanelController.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>
#include <array>
#include <utility>

namespace app::standalone::controllers {

using services::models::DisplaySet;

namespace {

// The group decides which last-used id a selection updates and whether the top bar's tool
// highlight is cleared; Navigation and Other change neither.
enum class ToolButtonGroup { Navigation, Measurement, Segmentation, Other };

// Pairs a top-bar button id with the tool name that ToolService::setPrimaryTool receives.
struct PrimaryToolButton {
    const char* buttonId;
    const char* toolName;
    ToolButtonGroup group;
};

// The button ids the primary tool can be chosen by (exact and case-sensitive).
constexpr std::array<PrimaryToolButton, 16> kPrimaryToolButtons{{
    {"pan", "Pan", ToolButtonGroup::Navigation},
    {"zoom", "Zoom", ToolButtonGroup::Navigation},
    {"window-level", "WindowLevel", ToolButtonGroup::Navigation},
    {"length", "Length", ToolButtonGroup::Measurement},
    {"angle", "Angle", ToolButtonGroup::Measurement},
    {"arrow", "ArrowAnnotate", ToolButtonGroup::Measurement},
    {"bidirectional", "Bidirectional", ToolButtonGroup::Measurement},
    {"circle", "CircleROI", ToolButtonGroup::Measurement},
    {"rectangle", "RectangleROI", ToolButtonGroup::Measurement},
    {"elliptical", "EllipticalROI", ToolButtonGroup::Measurement},
    {"spline-roi", "SplineROI", ToolButtonGroup::Measurement},
    {"brush", "Brush", ToolButtonGroup::Segmentation},
    {"eraser", "Eraser", ToolButtonGroup::Segmentation},
    {"sphere-brush", "SphereBrush", ToolButtonGroup::Segmentation},
    {"sphere-eraser", "SphereEraser", ToolButtonGroup::Segmentation},
    {"spline-contour-segmentation", "SplineContourSegmentationTool", ToolButtonGroup::Other},
}};

// Linear search over the table; the returned pointer refers to the static entry, so it stays valid
// for the whole run, and nullptr means the id is unknown.
const PrimaryToolButton* findPrimaryToolButton(const QString& buttonId)
{
    for (const PrimaryToolButton& button : kPrimaryToolButtons) {
        if (buttonId == QLatin1String(button.buttonId)) return &button;
    }
    return nullptr;
}

int clampedGridSize(int value)
{
    // Grid rows and columns stay within 1..3, e.g. 5 becomes 3 and 0 becomes 1.
    return std::clamp(value, 1, 3);
}

} // namespace

bool StandaloneAppController::isMeasurementToolButtonId(const QString& buttonId)
{
    // True for the eight Measurement entries only; unknown ids give false.
    const PrimaryToolButton* button = findPrimaryToolButton(buttonId);
    return button != nullptr && button->group == ToolButtonGroup::Measurement;
}

bool StandaloneAppController::isSegmentationToolButtonId(const QString& buttonId)
{
    // True for the four brush and eraser ids; "spline-contour-segmentation" is in the Other group
    // and gives false.
    const PrimaryToolButton* button = findPrimaryToolButton(buttonId);
    return button != nullptr && button->group == ToolButtonGroup::Segmentation;
}

// --- tools ---

bool StandaloneAppController::handlePrimaryToolClicked(const QString& buttonId)
{
    // An unknown id or one the tool service refuses returns false before any state changes, so the
    // previous tool stays active and highlighted.
    const PrimaryToolButton* button = findPrimaryToolButton(buttonId);
    if (button == nullptr) {
        qInfo().noquote() << "单机版主工具按钮未知" << QStringLiteral("buttonId=%1").arg(buttonId);
        return false;
    }
    const QString toolName = QString::fromLatin1(button->toolName);
    if (!services::ToolService::instance().setPrimaryTool(toolName)) {
        qWarning().noquote() << "单机版主工具切换被拒绝"
                             << QStringLiteral("buttonId=%1 toolName=%2").arg(buttonId, toolName);
        return false;
    }

    // The active id is stored first because the center panel is updated from this member further
    // down.
    activePrimaryToolButtonId = buttonId;
    // While a saved UI state is being reapplied, nothing is written back to the settings.
    if (!restoringUiState) services::SettingService::instance().saveStandalonePrimaryToolButtonId(buttonId);
    const bool measurement = button->group == ToolButtonGroup::Measurement;
    const bool segmentation = button->group == ToolButtonGroup::Segmentation;
    // Remembers the last tool of each group, e.g. choosing "angle" and then "pan" leaves
    // lastMeasurementToolButtonId at "angle".
    if (measurement) {
        lastMeasurementToolButtonId = buttonId;
    } else if (segmentation) {
        lastSegmentationToolButtonId = buttonId;
    }
    if (CenterViewPanel* center = window.centerViewPanel()) center->updateActiveToolSelection(activePrimaryToolButtonId);
    // These tools have no top-bar button: the bar's own tool highlight goes.
    if ((measurement || segmentation) && topPanelController) topPanelController->clearViewportToolSelection();
    return true;
}

void StandaloneAppController::handleMeasurementToolSelected(const QString& buttonId)
{
    // The result is ignored: the measurement tab opens even when the tool change was refused.
    handlePrimaryToolClicked(buttonId);
    if (StandaloneRightPanel* right = window.rightPanel()) right->selectMeasurementTab();
}

void StandaloneAppController::handleSegmentationToolSelected(const QString& buttonId)
{
    // As on the measurement path the result is ignored; the default view's segmentation palette is
    // also hidden before the tab switch.
    handlePrimaryToolClicked(buttonId);
    if (CenterViewPanel* center = window.centerViewPanel()) center->updateDefaultSegmentationToolPaletteVisible(false);
    if (StandaloneRightPanel* right = window.rightPanel()) right->selectSegmentationTab();
}

void StandaloneAppController::handleSegmentationBrushSizeChanged(int size)
{
    // The size is passed on unchanged; no range is applied here.
    services::ToolService::instance().updateDefaultBrushSize(size);
}

bool StandaloneAppController::handleCrosshairsEnabledChanged(bool enabled)
{
    // Returns whether the tool service accepted the change.
    return services::ToolService::instance().setMprCrosshairsEnabled(enabled);
}

// --- layout, cine and panels ---

void StandaloneAppController::handleGridLayoutSelected(int rows, int columns)
{
    CenterViewPanel* center = window.centerViewPanel();
    if (center == nullptr) return;
    // Choosing a layout leaves MPR first; clearing mprMode routes later cine, rotate and reset
    // actions to the grid.
    if (mprMode) {
        mprMode = false;
        center->updateMode(CenterViewMode::Default);
    }
    center->updateDefaultGridLayout(clampedGridSize(rows), clampedGridSize(columns));
    // The settings service clamps the saved values itself.
    if (!restoringUiState) services::SettingService::instance().saveStandaloneDefaultGridLayout(rows, columns);
    // The stack data is rebuilt for the new cell count before segmentations are applied, so they
    // reach the viewports as they now are.
    center->updateStackData(buildStackDataList());
    applySeriesSegmentationsToDefaultViewports();
    // Every viewport adopts its new size once the layout has settled.
    QTimer::singleShot(0, Qt::PreciseTimer, [] {
        // The zero-delay timer runs this once control returns to the event loop; with no rendering
        // engine nothing is resized.
        if (render::core::RenderingEngine* engine = render::core::RenderingEngine::instance())
            engine->resizeAll(false);
    });
    // The log shows the clamped sizes, which can differ from the raw values passed to the settings
    // service.
    qInfo().noquote() << "单机版切换网格布局"
                      << QStringLiteral("rows=%1 cols=%2").arg(clampedGridSize(rows)).arg(clampedGridSize(columns));
}

void StandaloneAppController::handleCinePlaybackVisibleChanged(bool visible)
{
    CenterViewPanel* center = window.centerViewPanel();
    if (center == nullptr) return;
    // The flag is stored even though only the current mode's bar changes, so handleMprModeChanged
    // can apply it to the other mode on a switch; with no center panel nothing is stored.
    cinePlaybackVisible = visible;
    if (mprMode) {
        center->updateMprCinePlaybackVisible(visible);
    } else {
        center->updateDefaultCinePlaybackVisible(visible);
    }
}

void StandaloneAppController::handleToolPanelVisibleChanged(bool visible)
{
    toolPanelVisible = visible;
    if (!restoringUiState) services::SettingService::instance().saveStandaloneToolPanelVisible(visible);
    // The panel mode is 1 when visible and 0 when hidden.
    if (CenterViewPanel* center = window.centerViewPanel()) center->updateToolPanelMode(visible ? 1 : 0);
}

void StandaloneAppController::handleLeftPanelVisibleChanged(bool visible)
{
    // Unlike the tool panel, no copy of this flag is kept in the controller; the window holds it.
    if (!restoringUiState) services::SettingService::instance().saveStandaloneLeftPanelVisible(visible);
    window.updateLeftPanelVisible(visible);
}

void StandaloneAppController::handleRightPanelVisibleChanged(bool visible)
{
    if (!restoringUiState) services::SettingService::instance().saveStandaloneRightPanelVisible(visible);
    window.updateRightPanelVisible(visible);
}

// --- MPR ---

std::optional<DisplaySet> StandaloneAppController::displaySetForVolumeViews() const
{
    // Priority: the series already selected, then the series shown in the selected grid cell, then
    // the first display set. Row and column below 1 are read as 1, so an unset selection looks at
    // cell 1,1.
    if (selectedDisplaySet) return selectedDisplaySet;
    if (const CenterViewPanel* center = window.centerViewPanel()) {
        const QString seriesId = center->getDefaultModeViewportSeriesId(std::max(selectedDefaultViewportRow, 1),
                                                                         std::max(selectedDefaultViewportCol, 1));
        if (std::optional<DisplaySet> shown = findDisplaySetBySeriesId(seriesId)) return shown;
    }
    return firstDisplaySet();
}

void StandaloneAppController::handleMprModeChanged(bool enabled)
{
    CenterViewPanel* center = window.centerViewPanel();
    if (center == nullptr) return;
    // mprMode is set before the series check, so MPR is entered even when no usable series exists.
    mprMode = enabled;
    center->updateMode(enabled ? CenterViewMode::Mpr : CenterViewMode::Default);
    // The cine bar follows its toggle in the layout shown only.
    center->updateDefaultCinePlaybackVisible(enabled ? false : cinePlaybackVisible);

    if (!enabled) {
        // Leaving MPR hides its cine bar and removes segmentation representations from its views.
        center->updateMprCinePlaybackVisible(false);
        clearMprSegmentationRepresentations();
        qInfo().noquote() << "单机版退出 MPR";
        return;
    }

    // Entering MPR: its cine bar follows the stored toggle, the default palette is hidden and
    // viewport 1,1 becomes the selected one.
    center->updateMprCinePlaybackVisible(cinePlaybackVisible);
    center->updateDefaultSegmentationToolPaletteVisible(false);
    center->selectMprViewport(1, 1);
    const std::optional<DisplaySet> displaySet = displaySetForVolumeViews();
    // With no usable series MPR stays shown but empty, and selectedDisplaySet keeps its old value.
    if (!displaySet || !isUsable(*displaySet)) {
        qInfo().noquote() << "单机版进入 MPR 无可用序列";
        return;
    }
    // Storing the series makes later calls of displaySetForVolumeViews, including the 3D window's,
    // return it first.
    selectedDisplaySet = displaySet;
    refreshRightPanelInformation();
    center->updateMprData(displaySet->seriesInstanceUid, displaySet->imageIds);
    applyActiveDefaultSegmentationToMprIfAvailable(*displaySet);
    qInfo().noquote() << "单机版进入 MPR"
                      << QStringLiteral("seriesInstanceUid=%1 images=%2")
                             .arg(displaySet->seriesInstanceUid)
                             .arg(displaySet->imageIds.size());
}

// --- one-shot actions ---

void StandaloneAppController::handleStandaloneActionClicked(const QString& buttonId)
{
    // Ids are compared exactly; an id not listed here does nothing.
    if (buttonId == QLatin1String("export")) {
        handleExportSeriesClicked();
    } else if (buttonId == QLatin1String("invert")) {
        toggleCurrentDefaultViewportInvert();
    } else if (buttonId == QLatin1String("snapshot")) {
        handleSnapshotClicked();
    } else if (buttonId == QLatin1String("volume-3d")) {
        handleVolume3DClicked();
    } else if (buttonId == QLatin1String("reset-view")) {
        resetCurrentViewportView();
    } else if (buttonId == QLatin1String("rotate-clockwise")) {
        rotateCurrentViewportClockwise90();
    }
}

QString StandaloneAppController::currentDefaultViewportId() const
{
    const CenterViewPanel* center = window.centerViewPanel();
    if (center == nullptr) return {};
    // Rows and columns below 1 are read as 1; without a center panel the id is empty.
    return center->getDefaultModeViewportId(std::max(selectedDefaultViewportRow, 1),
                                            std::max(selectedDefaultViewportCol, 1));
}

void StandaloneAppController::rotateCurrentViewportClockwise90() const
{
    const CenterViewPanel* center = window.centerViewPanel();
    if (center == nullptr) return;
    // Rotation here and reset below act on the selected viewport of whichever mode is shown.
    if (mprMode) {
        center->rotateSelectedMprViewportClockwise90();
    } else {
        center->rotateSelectedDefaultViewportClockwise90();
    }
}

void StandaloneAppController::resetCurrentViewportView() const
{
    const CenterViewPanel* center = window.centerViewPanel();
    if (center == nullptr) return;
    if (mprMode) {
        center->resetSelectedMprViewportView();
    } else {
        center->resetSelectedDefaultViewportView();
    }
}

void StandaloneAppController::toggleCurrentDefaultViewportInvert() const
{
    const CenterViewPanel* center = window.centerViewPanel();
    // In MPR every MPR viewport is inverted together. With no center panel this falls through to
    // the grid path, where the empty id leads to the notice.
    if (center != nullptr && mprMode) {
        center->toggleMprInvertForAllViewports();
        return;
    }
    const QString viewportId = currentDefaultViewportId();
    render::core::RenderingEngine* engine = render::core::RenderingEngine::instance();
    // An empty cell has a viewport too, but nothing to invert: it gets the notice.
    const render::core::StackViewport* viewport =
        viewportId.isEmpty() || engine == nullptr ? nullptr : engine->getStackViewport(viewportId);
    // In the grid only the selected cell is inverted, and only when its stack viewport holds
    // images.
    if (center != nullptr && viewport != nullptr && !viewport->imageIds().isEmpty()) {
        center->toggleSelectedDefaultViewportInvert();
        return;
    }
    // The method is const, so the window is cast to non-const to serve as the dialog's parent.
    showLocalizedMessageDialog(const_cast<StandaloneBrowserWindow*>(&window), 0, QStringLiteral("灰度翻转"),
                               QStringLiteral("请先选择一个有效视图。"));
}

} // namespace app::standalone::controllers
