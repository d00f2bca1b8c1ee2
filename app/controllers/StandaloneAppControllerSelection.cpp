// Which series is shown where: series clicks and drops, cell selection and the first series.
#include "app/controllers/StandaloneAppController.h"

#include "render/events/RenderEvents.h"
#include "ui/center/CenterViewPanel.h"
#include "ui/leftpanel/StandaloneLeftPanel.h"

namespace app::standalone::controllers {

using services::models::DisplaySet;

// Keeps the chosen series, the selected grid cell and the left and right panels in step as series
// are clicked or dropped and cells are selected. Grid cells are numbered from 1, and the last
// selected cell is kept in selectedDefaultViewportRow and selectedDefaultViewportCol. A series
// click loads into that stored cell, while a drop loads into the cell it lands on. In MPR mode,
// clicks and drops replace the MPR series instead and leave the grid selection untouched. Loading
// a series into a cell first clears that cell's segmentation, then sets the stack, then applies
// the new series' segmentation.
void StandaloneAppController::syncDefaultViewportSelection(int row, int column, bool refreshSegmentations)
{
    CenterViewPanel* center = window.centerViewPanel();
    // Cells are 1-based, so a row or column of 0 or less is ignored and the stored selection stays
    // as it was.
    if (row < 1 || column < 1 || center == nullptr) return;
    // The cell is stored and highlighted before the series lookup, so an empty cell still becomes
    // the selected one.
    selectedDefaultViewportRow = row;
    selectedDefaultViewportCol = column;
    center->selectDefaultViewport(row, column);
    const QString seriesId = center->getDefaultModeViewportSeriesId(row, column);
    // An empty cell moves the selection but leaves selectedDisplaySet and both panels unchanged.
    if (seriesId.isEmpty()) return;
    // If the id is not found in studyDisplaySetGroups, the optional is empty and the selection is
    // cleared.
    selectedDisplaySet = findDisplaySetBySeriesId(studyDisplaySetGroups, seriesId);
    refreshRightPanelInformation();
    if (StandaloneLeftPanel* left = window.leftPanel()) left->selectDisplaySetBySeriesId(seriesId);
    // Frame changes pass false here, so scrolling through a stack does not rebuild the
    // segmentation list.
    if (refreshSegmentations) refreshSegmentationList();
}

void StandaloneAppController::handleDisplaySetClicked(const DisplaySet& displaySet)
{
    CenterViewPanel* center = window.centerViewPanel();
    if (!isUsable(displaySet) || center == nullptr) return;
    // In MPR mode selectedDisplaySet is not assigned here, so the grid selection and stored cell
    // are left alone.
    if (mprMode) {
        replaceMprDisplaySet(displaySet);
        refreshRightPanelInformation();
        return;
    }
    selectedDisplaySet = displaySet;
    refreshRightPanelInformation();
    // If no cell has been selected yet (a stored value below 1), the top-left cell 1,1 is used and
    // kept from then on.
    selectedDefaultViewportRow = std::max(1, selectedDefaultViewportRow);
    selectedDefaultViewportCol = std::max(1, selectedDefaultViewportCol);
    const int row = selectedDefaultViewportRow;
    const int column = selectedDefaultViewportCol;
    center->selectDefaultViewport(row, column);
    // The clear must come before the stack update and the apply after it; otherwise the old
    // series' segmentation stays on the new stack.
    clearDefaultViewportSegmentationForSeriesChange(row, column, displaySet.seriesInstanceUid);
    center->updateDefaultViewportStackData(row, column, displaySet.seriesInstanceUid, displaySet.imageIds, 0);
    applySeriesSegmentationToDefaultViewport(row, column);
}

void StandaloneAppController::handleDefaultViewportDisplaySetDropped(int row, int column, const QString& seriesId)
{
    CenterViewPanel* center = window.centerViewPanel();
    // A drop needs a real 1-based cell and a series id; an id that is not in the library or not
    // usable is ignored at the next check.
    if (row < 1 || column < 1 || center == nullptr || seriesId.isEmpty()) return;
    const std::optional<DisplaySet> displaySet = findDisplaySetBySeriesId(studyDisplaySetGroups, seriesId);
    if (!displaySet || !isUsable(*displaySet)) return;
    selectedDisplaySet = displaySet;
    selectedDefaultViewportRow = row;
    selectedDefaultViewportCol = column;
    center->selectDefaultViewport(row, column);
    clearDefaultViewportSegmentationForSeriesChange(row, column, displaySet->seriesInstanceUid);
    center->updateDefaultViewportStackData(row, column, displaySet->seriesInstanceUid, displaySet->imageIds, 0);
    applySeriesSegmentationToDefaultViewport(row, column);
    if (StandaloneLeftPanel* left = window.leftPanel()) left->selectDisplaySetBySeriesId(displaySet->seriesInstanceUid);
    refreshRightPanelInformation();
}

void StandaloneAppController::handleMprDisplaySetDropped(const QString& seriesId)
{
    CenterViewPanel* center = window.centerViewPanel();
    if (center == nullptr || seriesId.isEmpty()) return;
    const std::optional<DisplaySet> displaySet = findDisplaySetBySeriesId(studyDisplaySetGroups, seriesId);
    if (!displaySet || !isUsable(*displaySet)) return;
    replaceMprDisplaySet(*displaySet);
    if (StandaloneLeftPanel* left = window.leftPanel()) left->selectDisplaySetBySeriesId(displaySet->seriesInstanceUid);
    refreshRightPanelInformation();
}

void StandaloneAppController::handleDefaultViewportClicked(int row, int column)
{
    syncDefaultViewportSelection(row, column, true);
}

void StandaloneAppController::handleDefaultViewportActivated(int row, int column)
{
    syncDefaultViewportSelection(row, column, true);
}

// Unlike an active-slice change, a click selects the MPR cell without checking mprMode.
void StandaloneAppController::handleMprViewportClicked(int row, int column) const
{
    if (CenterViewPanel* center = window.centerViewPanel()) center->selectMprViewport(row, column);
}

void StandaloneAppController::handleStackViewportActiveFrameChanged(
    const render::events::StackViewportActiveFrameChangedEvent& event)
{
    syncDefaultViewportSelection(event.row, event.column, false);
}

void StandaloneAppController::handleMprViewportActiveSliceChanged(
    const render::events::MprViewportActiveSliceChangedEvent& event) const
{
    if (!mprMode) return;
    if (CenterViewPanel* center = window.centerViewPanel()) center->selectMprViewport(event.row, event.column);
}

void StandaloneAppController::refreshSelectedDisplaySetAfterLibraryUpdate()
{
    // The series is looked up again by uid because the library groups were rebuilt; if the series
    // is gone, the selection becomes empty and only the right panel is refreshed.
    if (!selectedDisplaySet) return;
    selectedDisplaySet = findDisplaySetBySeriesId(studyDisplaySetGroups, selectedDisplaySet->seriesInstanceUid);
    if (selectedDisplaySet) {
        if (StandaloneLeftPanel* left = window.leftPanel()) {
            left->selectDisplaySetBySeriesId(selectedDisplaySet->seriesInstanceUid);
        }
    }
    refreshRightPanelInformation();
}

void StandaloneAppController::loadFirstDisplaySetToDefaultViewport()
{
    CenterViewPanel* center = window.centerViewPanel();
    if (center == nullptr) return;
    const std::optional<DisplaySet> first = firstDisplaySet();
    if (!first) return;
    // This goes through the click path, so the first series lands in the stored cell, or in 1,1 if
    // none was selected, or replaces the MPR series.
    handleDisplaySetClicked(*first);
    if (mprMode) return;
    // Only in grid mode is every cell's stack rebuilt and each cell's segmentation applied.
    center->updateStackData(buildStackDataList());
    applySeriesSegmentationsToDefaultViewports();
}

} // namespace app::standalone::controllers
