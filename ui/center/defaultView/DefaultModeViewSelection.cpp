// DefaultModeView: the selected cell, the queries, the commands on the selected cell, the
// shared cine bar and the palette.

#include "ui/center/defaultView/DefaultModeView.h"

#include "ui/center/playback/CenterPlaybackPanel.h"
#include "ui/center/segmentationPalette/SegmentationToolPalette.h"
#include "ui/center/stack/StackViewportWidget.h"

namespace {

ViewportPosition positionOf(const StackViewportWidget* cell)
{
    return {cell->row(), cell->col()};
}

} // namespace

// Takes the requested cell, or the first cell when no cell sits at that position; with no cells
// the selection is left untouched.
void DefaultModeView::selectViewport(int row, int col)
{
    StackViewportWidget* cell = resolveViewportForSelection(row, col);
    if (!cell) return;
    // Moving to a different cell pauses every cell first, so no cine keeps running where the
    // shared bar no longer reaches it. Clicking the selected cell again keeps it playing.
    if (hasSelection && (cell->row() != selectedRow || cell->col() != selectedCol)) pauseAllStackPlayback();
    selectedRow = cell->row();
    selectedCol = cell->col();
    hasSelection = true;
    styleCellsForSelection();
    // Refreshed after the selection fields are updated, so the bar reads the newly selected cell.
    refreshPlaybackBarFromSelectedViewport();
}

void DefaultModeView::styleCellsForSelection() const
{
    // Marks at most the cell at the stored position; with no selection every border is drawn
    // unselected.
    for (StackViewportWidget* cell : orderedStackViewportWidgets) {
        cell->updateSelected(hasSelection && cell->row() == selectedRow && cell->col() == selectedCol);
    }
}

void DefaultModeView::applySelectedViewportStyle() const
{
    styleCellsForSelection();
}

// When the stored position matches no cell, this returns the first cell and leaves the stored row
// and column as they are, so commands still land somewhere.
StackViewportWidget* DefaultModeView::selectedViewportWidget() const
{
    if (hasSelection) {
        if (StackViewportWidget* cell = findViewportWidgetByRowCol(selectedRow, selectedCol)) return cell;
    }
    return orderedStackViewportWidgets.isEmpty() ? nullptr : orderedStackViewportWidgets.first();
}

StackViewportWidget* DefaultModeView::resolveViewportForSelection(int row, int col) const
{
    if (StackViewportWidget* cell = findViewportWidgetByRowCol(row, col)) return cell;
    return orderedStackViewportWidgets.isEmpty() ? nullptr : orderedStackViewportWidgets.first();
}

// A linear scan that returns the first match in orderedStackViewportWidgets order; returns null
// when no cell is at (row, col).
StackViewportWidget* DefaultModeView::findViewportWidgetByRowCol(int row, int col) const
{
    for (StackViewportWidget* cell : orderedStackViewportWidgets) {
        if (cell->row() == row && cell->col() == col) return cell;
    }
    return nullptr;
}

// Returns an empty string when no cell is at (row, col), the same as for a cell with no series.
QString DefaultModeView::getDefaultModeViewportSeriesId(int row, int col) const
{
    const StackViewportWidget* cell = findViewportWidgetByRowCol(row, col);
    return cell ? cell->seriesId() : QString();
}

QString DefaultModeView::getDefaultModeViewportCurrentImageId(int row, int col) const
{
    const StackViewportWidget* cell = findViewportWidgetByRowCol(row, col);
    return cell ? cell->currentFrameImageId() : QString();
}

QString DefaultModeView::getSelectedViewportCurrentImageId() const
{
    const StackViewportWidget* cell = selectedViewportWidget();
    return cell ? cell->currentFrameImageId() : QString();
}

QString DefaultModeView::getDefaultModeViewportId(int row, int col) const
{
    const StackViewportWidget* cell = findViewportWidgetByRowCol(row, col);
    return cell ? cell->viewportId() : QString();
}

// Collects every cell showing the series, in grid order. An empty id returns an empty list, so
// cells without a series are never matched.
QList<QString> DefaultModeView::getDefaultModeViewportIdsBySeriesId(const QString& seriesId) const
{
    QList<QString> ids;
    if (seriesId.isEmpty()) return ids;
    for (const StackViewportWidget* cell : orderedStackViewportWidgets) {
        if (cell->seriesId() == seriesId) ids.append(cell->viewportId());
    }
    return ids;
}

// The early return keeps an empty id from matching cells whose viewport id is empty.
std::optional<ViewportPosition> DefaultModeView::findViewportByViewportId(const QString& viewportId) const
{
    if (viewportId.isEmpty()) return std::nullopt;
    for (const StackViewportWidget* cell : orderedStackViewportWidgets) {
        if (cell->viewportId() == viewportId) return positionOf(cell);
    }
    return std::nullopt;
}

// Matches only a cell's current frame; jumpToImageId instead searches every image a cell holds.
std::optional<ViewportPosition> DefaultModeView::findViewportByCurrentImageId(const QString& imageId) const
{
    if (imageId.isEmpty()) return std::nullopt;
    for (const StackViewportWidget* cell : orderedStackViewportWidgets) {
        if (cell->isCurrentImageId(imageId)) return positionOf(cell);
    }
    return std::nullopt;
}

std::optional<ViewportPosition> DefaultModeView::findViewportBySeriesId(const QString& seriesId) const
{
    if (seriesId.isEmpty()) return std::nullopt;
    for (const StackViewportWidget* cell : orderedStackViewportWidgets) {
        if (cell->seriesId() == seriesId) return positionOf(cell);
    }
    return std::nullopt;
}

// Leaves the selection alone. Returns false when no cell is at the position or the cell cannot
// reach the image.
bool DefaultModeView::jumpViewportToImageId(int row, int col, const QString& imageId) const
{
    if (imageId.isEmpty()) return false;
    StackViewportWidget* cell = findViewportWidgetByRowCol(row, col);
    return cell && cell->jumpToImageId(imageId);
}

// Chooses the first cell whose stack contains the image and selects it, which may pause the other
// cells, before jumping. If the jump then fails, the selection has still moved but nullopt is
// returned.
std::optional<ViewportPosition> DefaultModeView::jumpToImageId(const QString& imageId)
{
    if (imageId.isEmpty()) return std::nullopt;
    StackViewportWidget* target = nullptr;
    for (StackViewportWidget* cell : orderedStackViewportWidgets) {
        if (cell->containsImageId(imageId)) {
            target = cell;
            break;
        }
    }
    if (!target) return std::nullopt;
    selectViewport(target->row(), target->col());
    if (!target->jumpToImageId(imageId)) return std::nullopt;
    return positionOf(target);
}

void DefaultModeView::jumpSelectedViewportFrameByOffset(int offset, bool loop) const
{
    if (StackViewportWidget* cell = selectedViewportWidget()) cell->jumpFrameByOffset(offset, loop);
}

void DefaultModeView::jumpSelectedViewportToFirstFrame() const
{
    if (StackViewportWidget* cell = selectedViewportWidget()) cell->jumpToFirstFrame();
}

void DefaultModeView::jumpSelectedViewportToLastFrame() const
{
    if (StackViewportWidget* cell = selectedViewportWidget()) cell->jumpToLastFrame();
}

void DefaultModeView::zoomSelectedViewportByFactor(double factor) const
{
    if (StackViewportWidget* cell = selectedViewportWidget()) cell->zoomByFactor(factor);
}

void DefaultModeView::rotateSelectedViewportClockwise90() const
{
    if (StackViewportWidget* cell = selectedViewportWidget()) cell->rotateClockwise90();
}

void DefaultModeView::toggleSelectedViewportInvert() const
{
    if (StackViewportWidget* cell = selectedViewportWidget()) cell->toggleInvertAndCache();
}

void DefaultModeView::resetSelectedViewportView() const
{
    if (StackViewportWidget* cell = selectedViewportWidget()) cell->resetView();
}

// Returns a null QPixmap when there are no cells.
QPixmap DefaultModeView::grabSelectedViewportSnapshot() const
{
    StackViewportWidget* cell = selectedViewportWidget();
    return cell ? cell->grabViewportSnapshot() : QPixmap();
}

// A null bar detaches the panel, which leaves forwardFrameState and the refresh silent. The
// callbacks capture this, so the bar's events go straight to the handlers below. The final refresh
// shows the current selection in the bar.
void DefaultModeView::updatePlaybackPanel(CenterPlaybackPanel* bar)
{
    playbackPanel = bar;
    if (!bar) return;
    bar->updatePlaybackToggledCallback([this](bool playing, int fps) { handlePlaybackBarToggled(playing, fps); });
    bar->updateFrameIndexChangedCallback([this](int frameIndex) { handlePlaybackBarFrameIndexChanged(frameIndex); });
    bar->updateFpsChangedCallback([this](int fps) { handlePlaybackBarFpsChanged(fps); });
    refreshPlaybackBarFromSelectedViewport();
}

void DefaultModeView::updateCinePlaybackVisible(bool visible)
{
    cinePlaybackVisible = visible;
    if (!visible && playbackPanel) playbackPanel->updatePlaying(false);
    // Each cell's own cine control is switched off whatever the value of visible; only the shared
    // bar remains.
    for (StackViewportWidget* cell : orderedStackViewportWidgets) cell->updateCinePlaybackVisible(false);
    if (visible) {
        refreshPlaybackBarFromSelectedViewport();
    } else {
        // Hiding the bar stops it and pauses every cell, so no cine keeps running without
        // controls.
        pauseAllStackPlayback();
    }
}

void DefaultModeView::refreshPlaybackBarFromSelectedViewport() const
{
    // Unlike forwardFrameState, this does not check cinePlaybackVisible, so an explicit refresh
    // reaches even a hidden bar.
    if (!playbackPanel) return;
    if (const StackViewportWidget* cell = selectedViewportWidget()) {
        playbackPanel->updateFrameState(cell->currentImageIndex(), cell->totalFrameCount());
        playbackPanel->updatePlaying(cell->isPlaying());
    } else {
        // Frame -1 of 0 and not playing form the empty state shown when there are no cells.
        playbackPanel->updateFrameState(-1, 0);
        playbackPanel->updatePlaying(false);
    }
}

void DefaultModeView::forwardFrameState(const StackViewportWidget* cell, int frameIndex, int frameCount,
                                        bool playing) const
{
    // Reports from cells push into the bar only while it is attached and visible and a cell is
    // selected.
    if (!playbackPanel || !cinePlaybackVisible || !hasSelection) return;
    // A frame change in any cell other than the selected one is ignored.
    if (cell->row() != selectedRow || cell->col() != selectedCol) return;
    playbackPanel->updateFrameState(frameIndex, frameCount);
    playbackPanel->updatePlaying(playing);
}

void DefaultModeView::pauseAllStackPlayback() const
{
    for (StackViewportWidget* cell : orderedStackViewportWidgets) cell->pause();
}

// After play or pause, the bar is refreshed from the cell, so it shows the cell's own playing
// state rather than the button's.
void DefaultModeView::handlePlaybackBarToggled(bool playing, int fps) const
{
    if (StackViewportWidget* cell = selectedViewportWidget()) {
        if (playing) {
            cell->play(fps);
        } else {
            cell->pause();
        }
    }
    refreshPlaybackBarFromSelectedViewport();
}

void DefaultModeView::handlePlaybackBarFrameIndexChanged(int frameIndex) const
{
    if (StackViewportWidget* cell = selectedViewportWidget()) cell->jumpToFrameIndex(frameIndex);
    refreshPlaybackBarFromSelectedViewport();
}

// Changes only the cell's rate; the frame state is unchanged, so the bar is not refreshed.
void DefaultModeView::handlePlaybackBarFpsChanged(int fps) const
{
    if (StackViewportWidget* cell = selectedViewportWidget()) cell->updatePlaybackFps(fps);
}

void DefaultModeView::updateSegmentationToolPaletteVisible(bool visible)
{
    if (!segmentationToolPalette) return;
    segmentationToolPalette->setVisible(visible);
    // Hiding stops here; showing places the palette before raising it and starting the animation,
    // so the animation runs at the right spot.
    if (!visible) return;
    repositionSegmentationToolPalette();
    segmentationToolPalette->raise();
    segmentationToolPalette->playShowAnimation();
}

void DefaultModeView::updateActiveToolSelection(const QString& toolId) const
{
    if (segmentationToolPalette) segmentationToolPalette->updateActiveToolSelection(toolId);
}
