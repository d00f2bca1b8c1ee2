/*
 * Connects a TopPanel's buttons to application callbacks and keeps the top bar's selection state.
 * That state covers the active mode button (browse or MPR), the active primary tool button, the
 * cine, tool, left and right panel visibility flags, and crosshairs. The constructor routes the
 * panel's handlers into this controller. A click updates state and notifies a callback; the
 * primary-tool and crosshairs callbacks return bool and can reject the change. MPR mode gates
 * other buttons: grid layout works only outside MPR, crosshairs only inside, and leaving MPR
 * forces crosshairs off. updatePersistedUiState only stores values; refresh then applies them to
 * the panel and reports the visibility flags to the callbacks.
 */
#include "ui/topbar/StandaloneTopPanelController.h"

#include "services/language/LanguageService.h"
#include "ui/topbar/TopBarButtonIds.h"
#include "ui/topbar/TopBarButtonTable.h"
#include "ui/topbar/TopPanel.h"

using namespace ui::topbar;

namespace {

// Mode buttons are mutually exclusive and tracked in activeModeButtonId.
bool isModeButton(const QString& id)
{
    return id == kBrowseModeButtonId || id == kMprButtonId;
}

// Only these three tools have top-bar buttons; any other primary id goes to the callback alone.
bool isPointerToolButton(const QString& id)
{
    return id == kWindowLevelButtonId || id == kPanButtonId || id == kZoomButtonId;
}

} // namespace

StandaloneTopPanelController::StandaloneTopPanelController(
    TopPanel* topPanel, ImportClickedCallback importClicked, PrimaryToolClickedCallback primaryToolClicked,
    GridLayoutSelectedCallback gridLayoutSelected, VisibleChangedCallback cinePlaybackVisibleChanged,
    MprModeChangedCallback mprModeChanged, VisibleChangedCallback toolPanelVisibleChanged,
    VisibleChangedCallback leftPanelVisibleChanged, VisibleChangedCallback rightPanelVisibleChanged,
    CrosshairsEnabledChangedCallback crosshairsEnabledChanged, ActionClickedCallback actionClicked,
    SettingButtonClickedCallback settingButtonClicked)
    : topPanel(topPanel), importClickedCallback(std::move(importClicked)),
      primaryToolClickedCallback(std::move(primaryToolClicked)),
      gridLayoutSelectedCallback(std::move(gridLayoutSelected)),
      cinePlaybackVisibleChangedCallback(std::move(cinePlaybackVisibleChanged)),
      mprModeChangedCallback(std::move(mprModeChanged)),
      toolPanelVisibleChangedCallback(std::move(toolPanelVisibleChanged)),
      leftPanelVisibleChangedCallback(std::move(leftPanelVisibleChanged)),
      rightPanelVisibleChangedCallback(std::move(rightPanelVisibleChanged)),
      crosshairsEnabledChangedCallback(std::move(crosshairsEnabledChanged)),
      actionClickedCallback(std::move(actionClicked)), settingButtonClickedCallback(std::move(settingButtonClicked))
{
    // Without a panel, no handlers are installed. Methods that touch the panel either check it or
    // are reached only through methods that do.
    if (!topPanel) return;
    // The handlers capture this, so the controller must outlive any call the panel makes through
    // them.
    topPanel->setPrimaryButtonClickedHandler([this](const QString& id) { activatePrimaryButton(id); });
    topPanel->setToggleButtonClickedHandler(
        [this](const QString& id, bool selected) { onToggleButtonClicked(id, selected); });
    topPanel->setActionButtonClickedHandler([this](const QString& id) { onActionButtonClicked(id); });
    topPanel->setGridLayoutSelectedHandler([this](int rows, int columns) { onGridLayoutSelected(rows, columns); });
    topPanel->setSettingButtonClickedHandler([this](const QPoint& anchor) { onSettingButtonClicked(anchor); });
}

void StandaloneTopPanelController::updatePersistedUiState(const QString& primaryToolButtonId, bool toolPanelVisible,
                                                          bool leftPanelVisible, bool rightPanelVisible)
{
    // A blank or whitespace-only id falls back to the window level tool. The visibility flags are
    // only stored here and reach the panel and callbacks on refresh.
    activePrimaryToolButtonId =
        primaryToolButtonId.trimmed().isEmpty() ? kWindowLevelButtonId : primaryToolButtonId;
    this->toolPanelVisible = toolPanelVisible;
    this->leftPanelVisible = leftPanelVisible;
    this->rightPanelVisible = rightPanelVisible;
}

void StandaloneTopPanelController::refresh()
{
    if (!topPanel) return;
    // refresh resets the mode to browse and clears MPR and crosshairs, but keeps the stored tool
    // and visibility flags, which are then reported to the callbacks.
    activeModeButtonId = kBrowseModeButtonId;
    if (activePrimaryToolButtonId.isEmpty()) activePrimaryToolButtonId = kWindowLevelButtonId;
    mprMode = false;
    crosshairsEnabled = false;
    refreshTexts();
    if (toolPanelVisibleChangedCallback) toolPanelVisibleChangedCallback(toolPanelVisible);
    if (leftPanelVisibleChangedCallback) leftPanelVisibleChangedCallback(leftPanelVisible);
    if (rightPanelVisibleChangedCallback) rightPanelVisibleChangedCallback(rightPanelVisible);
}

void StandaloneTopPanelController::refreshTexts()
{
    if (!topPanel) return;
    // Button groups are rebuilt first, because the selection and enabled updates below target the
    // rebuilt buttons.
    topPanel->updateCenterButtonGroups(buildCenterButtonGroups());
    topPanel->updateLeftButtonGroups(buildLeftButtonGroups());
    topPanel->updateRightButtonGroups(buildRightButtonGroups());

    topPanel->updatePrimaryButtonSelected(activeModeButtonId, true);
    topPanel->updatePrimaryButtonSelected(activePrimaryToolButtonId, true);
    topPanel->updateToggleButtonSelected(kLeftPanelButtonId, leftPanelVisible);
    topPanel->updateToggleButtonSelected(kRightPanelButtonId, rightPanelVisible);
    topPanel->updateToggleButtonSelected(kCineButtonId, cinePlaybackVisible);
    topPanel->updateToggleButtonSelected(kToolPanelButtonId, toolPanelVisible);
    topPanel->updateToggleButtonSelected(kCrosshairsButtonId, crosshairsEnabled);
    // Runs last so the MPR-dependent enabled states apply to the rebuilt buttons.
    updateModeScopedButtonStates();
}

void StandaloneTopPanelController::updateModeScopedButtonStates()
{
    if (!topPanel) return;
    topPanel->updateButtonEnabled(kGridLayoutButtonId, !mprMode);
    topPanel->updateButtonEnabled(kCrosshairsButtonId, mprMode);
    // Crosshairs still on outside MPR are switched off: the callback is told false, its result is
    // ignored, and the toggle is deselected.
    if (!mprMode && crosshairsEnabled) {
        if (crosshairsEnabledChangedCallback) crosshairsEnabledChangedCallback(false);
        crosshairsEnabled = false;
        topPanel->updateToggleButtonSelected(kCrosshairsButtonId, false);
    }
}

void StandaloneTopPanelController::refreshShortcutToolTips() const
{
    if (!topPanel) return;
    const auto& language = services::LanguageService::instance();
    // Each pointer tool's tooltip is rebuilt from its translated title key via pointerToolToolTip.
    const QPair<QString, const char*> tools[] = {{kWindowLevelButtonId, "top.windowLevel"},
                                                 {kPanButtonId, "top.pan"},
                                                 {kZoomButtonId, "top.zoom"}};
    for (const auto& [id, titleKey] : tools) {
        topPanel->updateButtonToolTip(id, pointerToolToolTip(id, language.text(QString::fromLatin1(titleKey))));
    }
}

void StandaloneTopPanelController::onPrimaryButtonClicked(const QString& id)
{
    activatePrimaryButton(id);
}

void StandaloneTopPanelController::activatePrimaryButton(const QString& id)
{
    // Dispatch runs in a fixed order: mode buttons, then pointer tools, then other tool ids
    // through the callback. A true result means a tool without a top-bar button is now primary, so
    // the highlighted pointer tool is cleared.
    if (!topPanel || id.isEmpty()) return;
    if (isModeButton(id)) {
        activateModeButton(id);
    } else if (isPointerToolButton(id)) {
        activatePointerToolButton(id);
    } else if (primaryToolClickedCallback && primaryToolClickedCallback(id)) {
        // A tool without a top-bar button became the primary tool.
        clearViewportToolSelection();
    }
}

void StandaloneTopPanelController::activateModeButton(const QString& id)
{
    // Clicking the active mode again does nothing. The old mode is deselected first, and state
    // changes only once the panel accepts selecting the new id.
    if (id == activeModeButtonId) return;
    if (!activeModeButtonId.isEmpty()) topPanel->updatePrimaryButtonSelected(activeModeButtonId, false);
    if (!topPanel->updatePrimaryButtonSelected(id, true)) return;
    activeModeButtonId = id;
    // Choosing MPR sets mprMode true, which disables grid layout and enables crosshairs through
    // updateModeScopedButtonStates.
    mprMode = id == kMprButtonId;
    if (mprModeChangedCallback) mprModeChangedCallback(mprMode);
    updateModeScopedButtonStates();
}

void StandaloneTopPanelController::activatePointerToolButton(const QString& id)
{
    // A false result from the callback rejects the tool and leaves the selection untouched; with
    // no callback, the switch goes ahead. If the panel has no button for the id, the active tool
    // becomes empty.
    if (primaryToolClickedCallback && !primaryToolClickedCallback(id)) return;
    if (!activePrimaryToolButtonId.isEmpty()) topPanel->updatePrimaryButtonSelected(activePrimaryToolButtonId, false);
    activePrimaryToolButtonId = topPanel->updatePrimaryButtonSelected(id, true) ? id : QString();
}

void StandaloneTopPanelController::clearViewportToolSelection()
{
    if (!topPanel || activePrimaryToolButtonId.isEmpty()) return;
    topPanel->updatePrimaryButtonSelected(activePrimaryToolButtonId, false);
    activePrimaryToolButtonId.clear();
}

void StandaloneTopPanelController::setToggleFlag(const QString& id, bool selected)
{
    // The flag is stored before its callback runs. Unknown ids, including crosshairs, change
    // nothing here.
    if (id == kCineButtonId) {
        cinePlaybackVisible = selected;
        if (cinePlaybackVisibleChangedCallback) cinePlaybackVisibleChangedCallback(selected);
    } else if (id == kToolPanelButtonId) {
        toolPanelVisible = selected;
        if (toolPanelVisibleChangedCallback) toolPanelVisibleChangedCallback(selected);
    } else if (id == kLeftPanelButtonId) {
        leftPanelVisible = selected;
        if (leftPanelVisibleChangedCallback) leftPanelVisibleChangedCallback(selected);
    } else if (id == kRightPanelButtonId) {
        rightPanelVisible = selected;
        if (rightPanelVisibleChangedCallback) rightPanelVisibleChangedCallback(selected);
    }
}

void StandaloneTopPanelController::onToggleButtonClicked(const QString& id, bool selected)
{
    // Every toggle except crosshairs is a plain visibility flag.
    if (id != kCrosshairsButtonId) {
        setToggleFlag(id, selected);
        return;
    }
    // Outside MPR, crosshairs are forced off and deselected without calling the callback.
    if (!mprMode) {
        crosshairsEnabled = false;
        if (topPanel) topPanel->updateToggleButtonSelected(kCrosshairsButtonId, false);
        return;
    }
    // A rejected change puts the toggle back to the stored state. For example, enabling fails, so
    // the button shows off again while crosshairsEnabled stays false.
    if (crosshairsEnabledChangedCallback && !crosshairsEnabledChangedCallback(selected)) {
        if (topPanel) topPanel->updateToggleButtonSelected(kCrosshairsButtonId, crosshairsEnabled);
        return;
    }
    crosshairsEnabled = selected;
}

void StandaloneTopPanelController::triggerToggleButton(const QString& id)
{
    // Flips a toggle programmatically through the same path as a click. MPR is routed as a mode
    // activation, so triggering it while already active does nothing. Crosshairs are ignored
    // outside MPR, and unknown ids are ignored.
    bool current = false;
    if (id == kCineButtonId) current = cinePlaybackVisible;
    else if (id == kToolPanelButtonId) current = toolPanelVisible;
    else if (id == kLeftPanelButtonId) current = leftPanelVisible;
    else if (id == kRightPanelButtonId) current = rightPanelVisible;
    else if (id == kMprButtonId) {
        activatePrimaryButton(kMprButtonId);
        return;
    } else if (id == kCrosshairsButtonId) {
        if (!mprMode) return;
        current = crosshairsEnabled;
    } else {
        return;
    }
    // The button is set before the click path runs, so a rejection in onToggleButtonClicked can
    // restore it.
    if (topPanel) topPanel->updateToggleButtonSelected(id, !current);
    onToggleButtonClicked(id, !current);
}

void StandaloneTopPanelController::onGridLayoutSelected(int rows, int columns)
{
    // Grid layouts are ignored in MPR, matching the grid button disabled by
    // updateModeScopedButtonStates.
    if (mprMode) return;
    if (gridLayoutSelectedCallback) gridLayoutSelectedCallback(rows, columns);
}

void StandaloneTopPanelController::triggerGridLayout(int rows, int columns)
{
    // Programmatic triggers pass through the same MPR gate as clicks.
    onGridLayoutSelected(rows, columns);
}

void StandaloneTopPanelController::onActionButtonClicked(const QString& id) const
{
    // Import has its own callback; every other action id goes to actionClickedCallback.
    if (id == kImportButtonId) {
        if (importClickedCallback) importClickedCallback();
    } else if (actionClickedCallback) {
        actionClickedCallback(id);
    }
}

void StandaloneTopPanelController::onSettingButtonClicked(const QPoint& globalAnchor) const
{
    // The global anchor point is passed on unchanged.
    if (settingButtonClickedCallback) settingButtonClickedCallback(globalAnchor);
}
