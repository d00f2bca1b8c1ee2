/*
 * Builds a fixed grid of three volume cells in two columns, keeps one of them selected, and runs
 * commands on the selected cell while sending display updates to every cell. The drop, click and
 * slice-state callbacks are stored on the grid and copied into the cells, so setting one before or
 * after the cells exist gives the same result. Each cell's slice-state callback is wrapped, so
 * only the selected cell's changes reach the outer callback. Selecting a different cell pauses
 * playback in every cell and pushes the new cell's slice state straight away.
 */
#include "ui/center/mpr/MprGridView.h"

#include "ui/center/mpr/VolumeViewportWidget.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <utility>

namespace {

// The same gap is used between the two columns and between the two cells stacked in the left
// column.
constexpr int kSpacing = 6;

QWidget* makeColumn(QWidget* parent)
{
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSpacing);
    return column;
}

} // namespace

MprGridView::MprGridView(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSpacing);
    addMprCells();
}

MprGridView::~MprGridView()
{
    // The cells go first, while the slice-state forwarders they hold can still reach this grid.
    const QList<VolumeViewportWidget*> cells = std::exchange(volumeViewportWidgets, {});
    for (VolumeViewportWidget* cell : cells) cell->updatePlaybackSliceStateChangedCallback(nullptr);
    qDeleteAll(cells);
}

void MprGridView::addMprCells()
{
    auto* gridLayout = qobject_cast<QHBoxLayout*>(layout());
    // A second call does nothing while cells exist. It also needs the QHBoxLayout that the
    // constructor installs on the grid.
    if (!volumeViewportWidgets.isEmpty() || !gridLayout) return;

    QWidget* left = makeColumn(this);
    QWidget* right = makeColumn(this);
    auto* axial = new VolumeViewportWidget(1, 1, render::cache::Axial, left);
    auto* coronal = new VolumeViewportWidget(2, 1, render::cache::Coronal, left);
    auto* sagittal = new VolumeViewportWidget(1, 2, render::cache::Sagittal, right);
    // A stretch of 1 on each cell splits the left column evenly between axial and coronal.
    static_cast<QVBoxLayout*>(left->layout())->addWidget(axial, 1);
    static_cast<QVBoxLayout*>(left->layout())->addWidget(coronal, 1);
    static_cast<QVBoxLayout*>(right->layout())->addWidget(sagittal, 1);
    gridLayout->addWidget(left, 1);
    gridLayout->addWidget(right, 1);

    volumeViewportWidgets = {axial, coronal, sagittal};
    // Re-applies whatever callbacks were stored before the cells existed. The slice-state call
    // also installs each cell's forwarding wrapper.
    updateDisplaySetDroppedCallback(displaySetDroppedCallback);
    updateViewportClickedCallback(viewportClickedCallback);
    updatePlaybackSliceStateChangedCallback(playbackSliceStateChangedCallback);
    // Starts on the axial cell. hasSelection is still false here, so this first selection pauses
    // nothing.
    selectViewport(1, 1);
}

void MprGridView::updateDisplaySetDroppedCallback(DisplaySetDroppedCallback callback)
{
    displaySetDroppedCallback = std::move(callback);
    for (VolumeViewportWidget* cell : volumeViewportWidgets) cell->updateDisplaySetDroppedCallback(displaySetDroppedCallback);
}

void MprGridView::updateViewportClickedCallback(ViewportClickedCallback callback)
{
    viewportClickedCallback = std::move(callback);
    for (VolumeViewportWidget* cell : volumeViewportWidgets) cell->updateViewportClickedCallback(viewportClickedCallback);
}

void MprGridView::updatePlaybackSliceStateChangedCallback(PlaybackSliceStateChangedCallback callback)
{
    playbackSliceStateChangedCallback = std::move(callback);
    for (VolumeViewportWidget* cell : volumeViewportWidgets) {
        // Capturing the cell lets forwardSliceState tell which cell reported. The lambda also
        // holds this, which is why the destructor clears these callbacks before deleting the
        // cells.
        cell->updatePlaybackSliceStateChangedCallback([this, cell](int sliceIndex, int sliceCount, bool playing) {
            forwardSliceState(cell, sliceIndex, sliceCount, playing);
        });
    }
    // The new callback gets the selected cell's current state at once instead of waiting for the
    // next change.
    notifySelectedPlaybackSliceState();
}

void MprGridView::forwardSliceState(const VolumeViewportWidget* cell, int sliceIndex, int sliceCount,
                                    bool playing) const
{
    // Reports from cells other than the selected one are dropped, so playback in another cell
    // cannot move the outer slice display.
    if (!hasSelection || !playbackSliceStateChangedCallback) return;
    if (cell->row() != selectedRow || cell->col() != selectedCol) return;
    playbackSliceStateChangedCallback(sliceIndex, sliceCount, playing);
}

void MprGridView::notifySelectedPlaybackSliceState() const
{
    if (!playbackSliceStateChangedCallback) return;
    if (const VolumeViewportWidget* cell = selectedViewportWidget()) {
        playbackSliceStateChangedCallback(cell->currentSliceIndex(), cell->totalSliceCount(), cell->isPlaying());
    } else {
        // -1, 0 and not playing form the empty state, sent when there is no cell to report on.
        playbackSliceStateChangedCallback(-1, 0, false);
    }
}

void MprGridView::selectViewport(int row, int col)
{
    // An unknown position falls back to the first cell, axial, so any request selects some cell
    // once the grid is built.
    if (volumeViewportWidgets.isEmpty()) return;
    VolumeViewportWidget* cell = findViewportWidgetByRowCol(row, col);
    if (!cell) cell = volumeViewportWidgets.first();
    // Playback is paused only when the selection really moves; clicking the selected cell again
    // leaves it playing.
    if (hasSelection && (cell->row() != selectedRow || cell->col() != selectedCol)) pauseAllViewports();
    selectedRow = cell->row();
    selectedCol = cell->col();
    hasSelection = true;
    applySelectedViewportStyle();
    notifySelectedPlaybackSliceState();
}

VolumeViewportWidget* MprGridView::findViewportWidgetByRowCol(int row, int col) const
{
    for (VolumeViewportWidget* cell : volumeViewportWidgets) {
        if (cell->row() == row && cell->col() == col) return cell;
    }
    return nullptr;
}

VolumeViewportWidget* MprGridView::selectedViewportWidget() const
{
    if (hasSelection) {
        if (VolumeViewportWidget* cell = findViewportWidgetByRowCol(selectedRow, selectedCol)) return cell;
    }
    // When the stored position matches no cell, commands go to the first cell without changing the
    // stored row and column.
    return volumeViewportWidgets.isEmpty() ? nullptr : volumeViewportWidgets.first();
}

void MprGridView::applySelectedViewportStyle() const
{
    for (VolumeViewportWidget* cell : volumeViewportWidgets) {
        cell->updateSelected(hasSelection && cell->row() == selectedRow && cell->col() == selectedCol);
    }
}

void MprGridView::pauseAllViewports() const
{
    for (VolumeViewportWidget* cell : volumeViewportWidgets) cell->pause();
}

void MprGridView::jumpSelectedViewportSliceByOffset(int offset) const
{
    if (VolumeViewportWidget* cell = selectedViewportWidget()) cell->jumpSliceByOffset(offset);
}

void MprGridView::jumpSelectedViewportToSliceIndex(int sliceIndex) const
{
    if (VolumeViewportWidget* cell = selectedViewportWidget()) cell->jumpToSliceIndex(sliceIndex);
}

void MprGridView::jumpSelectedViewportToFirstSlice() const
{
    if (VolumeViewportWidget* cell = selectedViewportWidget()) cell->jumpToFirstSlice();
}

void MprGridView::jumpSelectedViewportToLastSlice() const
{
    if (VolumeViewportWidget* cell = selectedViewportWidget()) cell->jumpToLastSlice();
}

void MprGridView::zoomSelectedViewportByFactor(double factor) const
{
    if (VolumeViewportWidget* cell = selectedViewportWidget()) cell->zoomByFactor(factor);
}

void MprGridView::rotateSelectedViewportClockwise90() const
{
    if (VolumeViewportWidget* cell = selectedViewportWidget()) cell->rotateClockwise90();
}

void MprGridView::resetSelectedViewportView() const
{
    if (VolumeViewportWidget* cell = selectedViewportWidget()) cell->resetView();
}

void MprGridView::playSelectedViewport(int fps) const
{
    if (VolumeViewportWidget* cell = selectedViewportWidget()) cell->play(fps);
}

void MprGridView::updateSelectedViewportPlaybackFps(int fps) const
{
    if (VolumeViewportWidget* cell = selectedViewportWidget()) cell->updatePlaybackFps(fps);
}

bool MprGridView::isSelectedViewportPlaying() const
{
    const VolumeViewportWidget* cell = selectedViewportWidget();
    return cell && cell->isPlaying();
}

int MprGridView::selectedViewportSliceIndex() const
{
    const VolumeViewportWidget* cell = selectedViewportWidget();
    // -1 and, in selectedViewportSliceCount, 0 are the same empty values that
    // notifySelectedPlaybackSliceState sends.
    return cell ? cell->currentSliceIndex() : -1;
}

int MprGridView::selectedViewportSliceCount() const
{
    const VolumeViewportWidget* cell = selectedViewportWidget();
    return cell ? cell->totalSliceCount() : 0;
}

// Unlike the commands above, invert and the methods after it apply to every cell, not only the
// selected one.
void MprGridView::updateInvertForAllViewports(bool invert) const
{
    for (VolumeViewportWidget* cell : volumeViewportWidgets) cell->updateInvert(invert);
}

void MprGridView::updateSegmentationOverlayForAllViewports(const QString& text) const
{
    for (VolumeViewportWidget* cell : volumeViewportWidgets) cell->updateSegmentationOverlay(text);
}

void MprGridView::updateViewportOverlayVisibilityForAllViewports(const StackViewportOverlayVisibilityConfig& config) const
{
    for (VolumeViewportWidget* cell : volumeViewportWidgets) cell->updateViewportOverlayVisibility(config);
}

void MprGridView::updateLoadFailedForAllViewports() const
{
    for (VolumeViewportWidget* cell : volumeViewportWidgets) cell->updateLoadFailed();
}

void MprGridView::updateLoadRefusedForAllViewports(const render::core::utilities::SliceGeometryProblem& problem) const
{
    for (VolumeViewportWidget* cell : volumeViewportWidgets) cell->updateLoadRefused(problem);
}

void MprGridView::refreshTexts() const
{
    for (VolumeViewportWidget* cell : volumeViewportWidgets) cell->refreshTexts();
}
