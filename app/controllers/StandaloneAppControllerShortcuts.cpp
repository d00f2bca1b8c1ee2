// Window-wide keyboard shortcuts: one QShortcut per saved item, and the action each event runs.
#include "app/controllers/StandaloneAppController.h"

#include "services/settings/SettingService.h"
#include "ui/center/CenterViewPanel.h"
#include "ui/topbar/StandaloneTopPanelController.h"

#include <QDebug>
#include <QShortcut>

namespace app::standalone::controllers {

using services::SettingService;
using services::SettingShortcutEvent;
using services::SettingShortcutItem;
using services::models::DisplaySet;
using services::models::StudyDisplaySetGroup;

namespace {

// Turns each saved keyboard shortcut into a QShortcut on the main window and runs the matching
// action when it fires. registerShortcutListeners rebuilds the whole set from SettingService's
// saved items and skips clashing or unbound ones; it runs again after every successful save.
// handleShortcutTriggered first handles events that act on the selected viewport, in grid or MPR
// form depending on mprMode. After that it tries the grid layouts, then the top-panel toggle
// buttons, and finally the primary tools. Series stepping follows the library order and wraps at
// both ends, reusing the series-click path.
constexpr double kShortcutZoomFactor = 1.2;

// Maps tool events to top-panel button ids; every other event gets an empty id, which
// activatePrimaryToolByShortcut ignores.
QString primaryButtonForEvent(SettingShortcutEvent event)
{
    using E = SettingShortcutEvent;
    switch (event) {
    case E::Length: return QStringLiteral("length");
    case E::Bidirectional: return QStringLiteral("bidirectional");
    case E::EllipticalROI: return QStringLiteral("elliptical");
    case E::CircleROI: return QStringLiteral("circle");
    case E::RectangleROI: return QStringLiteral("rectangle");
    case E::ArrowAnnotate: return QStringLiteral("arrow");
    case E::WindowLevel: return QStringLiteral("window-level");
    case E::Pan: return QStringLiteral("pan");
    case E::Zoom: return QStringLiteral("zoom");
    case E::Angle: return QStringLiteral("angle");
    default: return {};
    }
}

// Events listed here press a top-panel toggle button; an empty id means the event is not a toggle.
QString toggleButtonForEvent(SettingShortcutEvent event)
{
    using E = SettingShortcutEvent;
    switch (event) {
    case E::ToggleLeftPanel: return QStringLiteral("left-panel");
    case E::ToggleRightPanel: return QStringLiteral("right-panel");
    case E::ToggleToolPanel: return QStringLiteral("tool-panel");
    case E::Play: return QStringLiteral("cine");
    case E::Mpr: return QStringLiteral("mpr");
    default: return {};
    }
}

} // namespace

void StandaloneAppController::registerShortcutListeners()
{
    // Old listeners are cleared first, so re-registering after a save does not leave duplicate
    // shortcuts.
    clearShortcutListeners();
    const SettingService& settings = SettingService::instance();
    for (const SettingShortcutItem& item : settings.savedShortcutItems()) {
        // Clashing items and items with no key (key 0) get no listener.
        if (item.hasClash || item.key == 0) continue;
        // Each shortcut is parented to the window with WindowShortcut context, so it fires while
        // that window is active.
        auto* shortcut = new QShortcut(settings.keySequenceForItem(item), &window);
        shortcut->setContext(Qt::WindowShortcut);
        const SettingShortcutEvent event = item.event;
        // The event is captured by value, so each shortcut keeps its own event even as the loop
        // goes on.
        connect(shortcut, &QShortcut::activated, this, [this, event] { handleShortcutTriggered(event); });
        shortcutListeners.append(shortcut);
    }
    qInfo().noquote() << "快捷键已注册" << QStringLiteral("count=%1").arg(shortcutListeners.size());
}

void StandaloneAppController::handleShortcutTriggered(SettingShortcutEvent event)
{
    using E = SettingShortcutEvent;
    const int value = static_cast<int>(event);
    switch (event) {
    case E::ZoomIn: zoomCurrentViewportByShortcut(kShortcutZoomFactor); return;
    // Zoom-out uses the reciprocal factor, 1/1.2 ≈ 0.833, so one zoom-in followed by one zoom-out
    // returns to the starting scale.
    case E::ZoomOut: zoomCurrentViewportByShortcut(1.0 / kShortcutZoomFactor); return;
    case E::PreviousImage: jumpCurrentViewportByShortcut(-1); return;
    case E::NextImage: jumpCurrentViewportByShortcut(1); return;
    case E::FirstImage: jumpCurrentViewportToFirstByShortcut(); return;
    case E::LastImage: jumpCurrentViewportToLastByShortcut(); return;
    case E::PreviousSeries: selectRelativeSeriesByShortcut(-1); return;
    case E::NextSeries: selectRelativeSeriesByShortcut(1); return;
    case E::Rotate90:
        if (CenterViewPanel* center = window.centerViewPanel()) {
            if (mprMode) center->rotateSelectedMprViewportClockwise90();
            else center->rotateSelectedDefaultViewportClockwise90();
        }
        return;
    case E::Reset:
        if (CenterViewPanel* center = window.centerViewPanel()) {
            if (mprMode) center->resetSelectedMprViewportView();
            else center->resetSelectedDefaultViewportView();
        }
        return;
    case E::Setting: openSettingsPage(); return;
    default: break;
    }
    // This assumes Layout11 to Layout33 are nine consecutive values in row-major order. Index 5
    // gives 5/3+1 = 2 rows and 5%3+1 = 3 columns.
    if (value >= static_cast<int>(E::Layout11) && value <= static_cast<int>(E::Layout33)) {
        const int index = value - static_cast<int>(E::Layout11);
        updateGridLayoutByShortcut(index / 3 + 1, index % 3 + 1);
        return;
    }
    if (const QString toggle = toggleButtonForEvent(event); !toggle.isEmpty()) {
        if (topPanelController) topPanelController->triggerToggleButton(toggle);
        return;
    }
    // Every remaining event is tried as a primary tool; events with no button id do nothing.
    activatePrimaryToolByShortcut(primaryButtonForEvent(event));
}

void StandaloneAppController::zoomCurrentViewportByShortcut(double factor) const
{
    CenterViewPanel* center = window.centerViewPanel();
    if (center == nullptr) return;
    if (mprMode) center->zoomSelectedMprViewportByFactor(factor);
    else center->zoomSelectedDefaultViewportByFactor(factor);
}

// The grid wraps around the stack; an MPR view stops at its first and last slice.
void StandaloneAppController::jumpCurrentViewportByShortcut(int offset) const
{
    CenterViewPanel* center = window.centerViewPanel();
    if (center == nullptr) return;
    if (mprMode) center->jumpSelectedMprViewportSliceByOffset(offset);
    else center->jumpSelectedDefaultViewportFrameByOffset(offset, true);
}

void StandaloneAppController::jumpCurrentViewportToFirstByShortcut() const
{
    CenterViewPanel* center = window.centerViewPanel();
    if (center == nullptr) return;
    if (mprMode) center->jumpSelectedMprViewportToFirstSlice();
    else center->jumpSelectedDefaultViewportToFirstFrame();
}

void StandaloneAppController::jumpCurrentViewportToLastByShortcut() const
{
    CenterViewPanel* center = window.centerViewPanel();
    if (center == nullptr) return;
    if (mprMode) center->jumpSelectedMprViewportToLastSlice();
    else center->jumpSelectedDefaultViewportToLastFrame();
}

// Steps through the library order (not the left panel's grouping or filter), wrapping at both ends.
void StandaloneAppController::selectRelativeSeriesByShortcut(int offset)
{
    // An offset of 0 would reselect the current series, so it is skipped.
    if (offset == 0) return;
    QList<DisplaySet> displaySets;
    for (const StudyDisplaySetGroup& group : studyDisplaySetGroups) {
        for (const DisplaySet& displaySet : group.displaySets) {
            if (isUsable(displaySet)) displaySets.append(displaySet);
        }
    }
    const qsizetype count = displaySets.size();
    if (count == 0) return;
    // If nothing is selected, or the selected series is no longer usable, stepping starts from
    // index 0, so "next" lands on the second series.
    qsizetype start = 0;
    if (selectedDisplaySet) {
        for (qsizetype i = 0; i < count; ++i) {
            if (displaySets.at(i).seriesInstanceUid == selectedDisplaySet->seriesInstanceUid) {
                start = i;
                break;
            }
        }
    }
    // Adding count before the second modulo keeps the index non-negative: with 5 series, start 0
    // and offset -1, (-1 % 5 + 5) % 5 gives 4.
    const qsizetype target = ((start + offset) % count + count) % count;
    handleDisplaySetClicked(displaySets.at(target));
}

void StandaloneAppController::activatePrimaryToolByShortcut(const QString& buttonId) const
{
    // Without a top-panel controller, or with an empty id, nothing happens.
    if (buttonId.isEmpty() || !topPanelController) return;
    topPanelController->activatePrimaryButton(buttonId);
}

void StandaloneAppController::updateGridLayoutByShortcut(int rows, int columns) const
{
    if (topPanelController) topPanelController->triggerGridLayout(rows, columns);
}

} // namespace app::standalone::controllers
