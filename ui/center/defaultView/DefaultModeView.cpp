/*
 * Builds the default viewing page: a zero-margin vertical layout holding a CenterGridView of
 * StackViewportWidget cells, with a segmentation tool palette floating over its top edge. The
 * first updateGridLayout creates the grid. Each later layout change rebuilds
 * orderedStackViewportWidgets, the grid-order cell list that every broadcast walks, and while
 * doing so it re-pushes cached callbacks and overlay settings, repairs the selection and refreshes
 * the cine bar. Controller data reaches the cells through updateStackData and the per-series
 * methods, while palette callbacks go straight to the palette.
 */
#include "ui/center/defaultView/DefaultModeView.h"

#include "ui/center/CenterGridView.h"
#include "ui/center/segmentationPalette/SegmentationToolPalette.h"
#include "ui/center/stack/StackViewportWidget.h"

#include <QResizeEvent>
#include <QSet>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

// No grid is built here, so until updateGridLayout runs the cell list is empty and broadcasts
// reach no cell.
DefaultModeView::DefaultModeView(QWidget* parent) : QWidget(parent)
{
    setStyleSheet(QStringLiteral("background-color: #111418;"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // The palette is a child outside the layout, so it floats over the grid at the spot
    // repositionSegmentationToolPalette sets; it starts hidden.
    segmentationToolPalette = new SegmentationToolPalette(SegmentationToolPaletteMode::Floating, this);
    segmentationToolPalette->hide();
}

DefaultModeView::~DefaultModeView() = default;

void DefaultModeView::updateGridLayout(int rows, int cols)
{
    if (!gridView) {
        addDefaultGridView(rows, cols);
        return;
    }
    gridView->updateGridLayout(rows, cols);
    // Cells may have been created or destroyed, so the list is rebuilt before anything iterates it
    // again.
    rebuildOrderedStackViewportWidgets();
}

void DefaultModeView::addDefaultGridView(int rows, int cols)
{
    gridView = new CenterGridView(
        rows, cols, [](int row, int col, QWidget* parent) -> QWidget* { return createDefaultCellView(row, col, parent); },
        this);
    if (auto* box = qobject_cast<QVBoxLayout*>(layout())) box->addWidget(gridView, 1);
    repositionSegmentationToolPalette();
    rebuildOrderedStackViewportWidgets();
}

StackViewportWidget* DefaultModeView::createDefaultCellView(int row, int col, QWidget* parent)
{
    return new StackViewportWidget(row, col, parent);
}

void DefaultModeView::rebuildOrderedStackViewportWidgets()
{
    orderedStackViewportWidgets.clear();
    if (!gridView) return;
    for (QWidget* widget : gridView->orderedCellViews()) {
        auto* cell = qobject_cast<StackViewportWidget*>(widget);
        if (!cell) continue;
        // Cached callbacks and settings are pushed here because setters called before this cell
        // existed only reached the older cells.
        cell->updateViewportClickedCallback(viewportClickedCallback);
        cell->updateDisplaySetDroppedCallback(displaySetDroppedCallback);
        cell->updateSegmentationOverlayClearClickedCallback(segmentationOverlayClearClickedCallback);
        cell->updateViewportOverlayVisibility(overlayVisibilityConfig);
        // The cell is captured so that forwardFrameState knows which cell reported the state.
        cell->updatePlaybackFrameStateChangedCallback([this, cell](int frameIndex, int frameCount, bool playing) {
            forwardFrameState(cell, frameIndex, frameCount, playing);
        });
        cell->updateCinePlaybackVisible(false);
        orderedStackViewportWidgets.append(cell);
    }
    // The first cell is selected when nothing was, and also when the grid shrank below the
    // selected position, so that some cell always shows the selection the commands act on.
    if (!orderedStackViewportWidgets.isEmpty() && (!hasSelection || !findViewportWidgetByRowCol(selectedRow, selectedCol))) {
        StackViewportWidget* first = orderedStackViewportWidgets.first();
        selectedRow = first->row();
        selectedCol = first->col();
        hasSelection = true;
    }
    styleCellsForSelection();
    refreshPlaybackBarFromSelectedViewport();
}

void DefaultModeView::repositionSegmentationToolPalette() const
{
    if (!segmentationToolPalette) return;
    // adjustSize comes first so that width() is current. A 300-pixel palette in an 800-pixel view
    // gets x = 250; in a 200-pixel view, (200 - 300) / 2 = -50 is clamped to 0.
    segmentationToolPalette->adjustSize();
    const int x = std::max(0, (width() - segmentationToolPalette->width()) / 2);
    segmentationToolPalette->updateAnchorPosition(QPoint(x, 8));
}

void DefaultModeView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The palette is centred on the view's width, so it has to move whenever that width changes or
    // the view is shown.
    repositionSegmentationToolPalette();
}

void DefaultModeView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    repositionSegmentationToolPalette();
}

void DefaultModeView::updateStackData(const QList<CenterStackData>& stacks) const
{
    if (!gridView) return;
    QList<const CenterStackData*> valid;
    QSet<QString> requested;
    for (const CenterStackData& entry : stacks) {
        // Entries with no series id or no images are dropped, and for a repeated series id only
        // the first entry counts.
        if (entry.seriesId.isEmpty() || entry.imageIds.isEmpty() || requested.contains(entry.seriesId)) continue;
        requested.insert(entry.seriesId);
        valid.append(&entry);
    }

    // Keep pass: a cell already showing a requested series stays untouched.
    QSet<QString> assigned;
    QList<StackViewportWidget*> freeCells;
    // Only the first cell showing a requested series keeps it; any other cell becomes free, so
    // each series ends up in at most one cell.
    for (StackViewportWidget* cell : orderedStackViewportWidgets) {
        const QString& shown = cell->seriesId();
        if (!shown.isEmpty() && requested.contains(shown) && !assigned.contains(shown)) {
            assigned.insert(shown);
        } else {
            freeCells.append(cell);
        }
    }

    // Fill pass, then clear what was not served.
    qsizetype cursor = 0;
    QSet<StackViewportWidget*> served;
    // Example: cells A showing S2, B showing S9 and C empty, with stacks [S1, S2, S3], end with A
    // keeping S2, B getting S1 and C getting S3. With stacks [S2] only, the cursor skips S2 and
    // stops, so B is cleared and C is left empty. Stacks beyond the free cells are not shown.
    for (StackViewportWidget* cell : freeCells) {
        while (cursor < valid.size() && assigned.contains(valid[cursor]->seriesId)) ++cursor;
        if (cursor >= valid.size()) break;
        const CenterStackData& entry = *valid[cursor++];
        cell->updateStackData(entry.seriesId, entry.imageIds, entry.initialImageIndex);
        assigned.insert(entry.seriesId);
        served.insert(cell);
    }
    for (StackViewportWidget* cell : freeCells) {
        // Clearing passes an empty series id, no images and index 0; cells that are already empty
        // are skipped.
        if (!served.contains(cell) && !cell->seriesId().isEmpty()) cell->updateStackData(QString(), {}, 0);
    }
}

void DefaultModeView::updateViewportStackData(int row, int col, const QString& seriesId,
                                              const QList<QString>& imageIds, int initialImageIndex)
{
    // Empty input leaves the cell as it is. The target cell comes from
    // resolveViewportForSelection, and nothing happens when that returns null.
    if (seriesId.isEmpty() || imageIds.isEmpty()) return;
    if (StackViewportWidget* cell = resolveViewportForSelection(row, col)) {
        cell->updateStackData(seriesId, imageIds, initialImageIndex);
    }
}

void DefaultModeView::updateViewportFrameManifestBySeriesId(const QString& seriesId,
                                                            const QList<QString>& imageIds) const
{
    // An empty id would match every empty cell, so it is rejected; every cell showing the series
    // gets the new list, not just the first one.
    if (seriesId.isEmpty() || imageIds.isEmpty()) return;
    for (StackViewportWidget* cell : orderedStackViewportWidgets) {
        if (cell->seriesId() == seriesId) cell->updateFrameManifest(imageIds);
    }
}

void DefaultModeView::clearViewportsBySeriesId(const QString& seriesId) const
{
    if (seriesId.isEmpty()) return;
    for (StackViewportWidget* cell : orderedStackViewportWidgets) {
        if (cell->seriesId() == seriesId) cell->updateStackData(QString(), {}, 0);
    }
}

void DefaultModeView::updateViewportSegmentationOverlay(int row, int col, const QString& text) const
{
    if (StackViewportWidget* cell = findViewportWidgetByRowCol(row, col)) cell->updateSegmentationOverlay(text);
}

void DefaultModeView::updateViewportOverlayVisibility(const StackViewportOverlayVisibilityConfig& config)
{
    // Cached so that cells created by later rebuilds receive the same settings.
    overlayVisibilityConfig = config;
    for (StackViewportWidget* cell : orderedStackViewportWidgets) {
        cell->updateViewportOverlayVisibility(overlayVisibilityConfig);
    }
}

void DefaultModeView::applyDefaultInvertForPtNmSetting() const
{
    for (StackViewportWidget* cell : orderedStackViewportWidgets) cell->applyDefaultInvertForPtNmSetting();
}

void DefaultModeView::refreshTexts() const
{
    if (segmentationToolPalette) segmentationToolPalette->refreshTexts();
    for (StackViewportWidget* cell : orderedStackViewportWidgets) cell->refreshTexts();
}

void DefaultModeView::updateViewportClickedCallback(ViewportClickedCallback callback)
{
    // Stored for cells created later, then copied into each current cell; the next two setters
    // work the same way.
    viewportClickedCallback = std::move(callback);
    for (StackViewportWidget* cell : orderedStackViewportWidgets) {
        cell->updateViewportClickedCallback(viewportClickedCallback);
    }
}

void DefaultModeView::updateViewportDisplaySetDroppedCallback(DisplaySetDroppedCallback callback)
{
    displaySetDroppedCallback = std::move(callback);
    for (StackViewportWidget* cell : orderedStackViewportWidgets) {
        cell->updateDisplaySetDroppedCallback(displaySetDroppedCallback);
    }
}

void DefaultModeView::updateSegmentationOverlayClearClickedCallback(SegmentationOverlayClearClickedCallback callback)
{
    segmentationOverlayClearClickedCallback = std::move(callback);
    for (StackViewportWidget* cell : orderedStackViewportWidgets) {
        cell->updateSegmentationOverlayClearClickedCallback(segmentationOverlayClearClickedCallback);
    }
}

void DefaultModeView::updateSegmentationToolSelectedCallback(SegmentationToolSelectedCallback callback)
{
    // Palette callbacks go straight to the palette and are not cached here.
    if (segmentationToolPalette) segmentationToolPalette->updateToolSelectedCallback(std::move(callback));
}

void DefaultModeView::updateSegmentationBrushSizeChangedCallback(SegmentationBrushSizeChangedCallback callback)
{
    if (segmentationToolPalette) segmentationToolPalette->updateBrushSizeChangedCallback(std::move(callback));
}
