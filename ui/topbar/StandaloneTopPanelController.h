/*
 * Declares the controller between the top bar widget and the rest of the window. Bar clicks arrive
 * through the on... methods, and shortcuts arrive through their activate/trigger counterparts. The
 * controller's own state is one mode id, one primary tool id and six flags, all read back through
 * the getters. It reaches the outside only through the callbacks fixed at construction.
 */
#pragma once

#include <QPoint>
#include <QString>

#include <functional>

class TopPanel;

// The logic behind the top bar: which buttons exist (in the active language), which are
// selected or enabled, which clicks exclude each other, and which of eleven callbacks a click
// becomes. Keyboard shortcuts drive the same state through activatePrimaryButton,
// triggerToggleButton and triggerGridLayout. It writes no setting itself.
class StandaloneTopPanelController {
public:
    using ImportClickedCallback = std::function<void()>;
    using PrimaryToolClickedCallback = std::function<bool(const QString& buttonId)>;
    using GridLayoutSelectedCallback = std::function<void(int rows, int columns)>;
    using VisibleChangedCallback = std::function<void(bool visible)>;
    using MprModeChangedCallback = std::function<void(bool mpr)>;
    using CrosshairsEnabledChangedCallback = std::function<bool(bool enabled)>;
    using ActionClickedCallback = std::function<void(const QString& buttonId)>;
    using SettingButtonClickedCallback = std::function<void(const QPoint& globalAnchor)>;

    // Four of the callbacks share VisibleChangedCallback (cine, tool panel, left panel, right
    // panel), so swapping them compiles silently; pass them strictly in this order.
    StandaloneTopPanelController(TopPanel* topPanel, ImportClickedCallback importClicked,
                                 PrimaryToolClickedCallback primaryToolClicked,
                                 GridLayoutSelectedCallback gridLayoutSelected,
                                 VisibleChangedCallback cinePlaybackVisibleChanged,
                                 MprModeChangedCallback mprModeChanged, VisibleChangedCallback toolPanelVisibleChanged,
                                 VisibleChangedCallback leftPanelVisibleChanged,
                                 VisibleChangedCallback rightPanelVisibleChanged,
                                 CrosshairsEnabledChangedCallback crosshairsEnabledChanged,
                                 ActionClickedCallback actionClicked, SettingButtonClickedCallback settingButtonClicked);

    // Takes the primary tool and the three panel flags from outside; cine, MPR and crosshair flags
    // are not among them.
    void updatePersistedUiState(const QString& primaryToolButtonId, bool toolPanelVisible, bool leftPanelVisible,
                                bool rightPanelVisible);
    void refresh();
    void refreshTexts();
    void updateModeScopedButtonStates();
    // Const, so it can change only what the bar shows, never the controller's own state.
    void refreshShortcutToolTips() const;

    void onPrimaryButtonClicked(const QString& id);
    void activatePrimaryButton(const QString& id);
    void clearViewportToolSelection();
    // A Toggle button flips its own state before reporting, so the click path receives the new
    // state; the shortcut path, triggerToggleButton, has only the id.
    void onToggleButtonClicked(const QString& id, bool selected);
    void triggerToggleButton(const QString& id);
    void onGridLayoutSelected(int rows, int columns);
    void triggerGridLayout(int rows, int columns);
    // Both methods are const, so an action or setting click never changes controller state.
    void onActionButtonClicked(const QString& id) const;
    void onSettingButtonClicked(const QPoint& globalAnchor) const;

    // Current state, as the bar shows it.
    QString activeModeButtonIdValue() const { return activeModeButtonId; }
    QString activePrimaryToolButtonIdValue() const { return activePrimaryToolButtonId; }
    bool isMprMode() const { return mprMode; }
    bool isCrosshairsEnabled() const { return crosshairsEnabled; }
    bool isCinePlaybackVisible() const { return cinePlaybackVisible; }
    bool isToolPanelVisible() const { return toolPanelVisible; }
    bool isLeftPanelVisible() const { return leftPanelVisible; }
    bool isRightPanelVisible() const { return rightPanelVisible; }

private:
    void activateModeButton(const QString& id);
    void activatePointerToolButton(const QString& id);
    void setToggleFlag(const QString& id, bool selected);

    // Not owned; the controller only holds this pointer.
    TopPanel* topPanel = nullptr;
    ImportClickedCallback importClickedCallback;
    // This callback and the crosshairs one return bool to the controller, unlike the other nine.
    PrimaryToolClickedCallback primaryToolClickedCallback;
    GridLayoutSelectedCallback gridLayoutSelectedCallback;
    VisibleChangedCallback cinePlaybackVisibleChangedCallback;
    MprModeChangedCallback mprModeChangedCallback;
    VisibleChangedCallback toolPanelVisibleChangedCallback;
    VisibleChangedCallback leftPanelVisibleChangedCallback;
    VisibleChangedCallback rightPanelVisibleChangedCallback;
    CrosshairsEnabledChangedCallback crosshairsEnabledChangedCallback;
    ActionClickedCallback actionClickedCallback;
    SettingButtonClickedCallback settingButtonClickedCallback;
    // Both ids start empty until a mode or tool is activated or updatePersistedUiState supplies
    // one.
    QString activeModeButtonId;
    QString activePrimaryToolButtonId;
    // All three panels start visible, while cine, MPR and crosshairs start off.
    bool toolPanelVisible = true;
    bool leftPanelVisible = true;
    bool rightPanelVisible = true;
    bool cinePlaybackVisible = false;
    bool mprMode = false;
    bool crosshairsEnabled = false;
};
