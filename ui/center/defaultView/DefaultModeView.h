/*
 * Declares the default viewing page's class, together with a 1-based (row, col) position type that
 * its lookups return. Its public methods fall into groups for grid building, data pushed by the
 * controller, callback setters, selection and lookups, commands on the selected cell, and the cine
 * bar and palette. Accessors at the end expose the grid, palette, cell list and selection for
 * reading. Collaborators are only forward-declared, so users of this header do not pull in the
 * grid, palette and cell headers.
 */
#pragma once

#include "ui/center/CenterViewData.h"

#include <QList>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class CenterGridView;
class CenterPlaybackPanel;
class QResizeEvent;
class SegmentationToolPalette;
class StackViewportWidget;

// 1-based (row, col) of a grid cell.
using ViewportPosition = std::pair<int, int>;

// The default viewing page: a grid of 2D stack cells with a floating segmentation palette over
// its top edge. It distributes the controller's stacks over the cells (a series already on
// screen stays where it is), keeps the selected cell, runs commands on it and drives the
// shared cine bar from it.
class DefaultModeView : public QWidget {
    Q_OBJECT

public:
    using ViewportClickedCallback = std::function<void(int row, int col)>;
    using DisplaySetDroppedCallback = std::function<void(int row, int col, const QString& seriesId)>;
    using SegmentationOverlayClearClickedCallback = std::function<void(int row, int col)>;
    using SegmentationToolSelectedCallback = std::function<void(const QString& toolId)>;
    using SegmentationBrushSizeChangedCallback = std::function<void(int size)>;

    explicit DefaultModeView(QWidget* parent = nullptr);
    ~DefaultModeView() override;

    // --- grid ---
    void updateGridLayout(int rows, int cols);
    // Called by updateGridLayout only on its first call, when no grid exists yet.
    void addDefaultGridView(int rows, int cols);
    // Static so that it can be handed to the grid as a cell factory without capturing this.
    static StackViewportWidget* createDefaultCellView(int row, int col, QWidget* parent);
    // Must run after any change to the grid's cells; it refreshes the cell list, the cell
    // callbacks, the selection and the cine bar.
    void rebuildOrderedStackViewportWidgets();
    // Const because it only moves the palette child, centring it on the current width.
    void repositionSegmentationToolPalette() const;

    // --- data from the controller ---
    void updateStackData(const QList<CenterStackData>& stacks) const;
    // Ignores an empty series id or an empty image list.
    void updateViewportStackData(int row, int col, const QString& seriesId, const QList<QString>& imageIds,
                                 int initialImageIndex);
    // Both act on every cell showing the series and ignore an empty id.
    void updateViewportFrameManifestBySeriesId(const QString& seriesId, const QList<QString>& imageIds) const;
    void clearViewportsBySeriesId(const QString& seriesId) const;
    void updateViewportSegmentationOverlay(int row, int col, const QString& text) const;
    // The config is cached and reapplied to cells created by later rebuilds.
    void updateViewportOverlayVisibility(const StackViewportOverlayVisibilityConfig& config);
    void applyDefaultInvertForPtNmSetting() const;
    void refreshTexts() const;

    // --- callbacks ---
    void updateViewportClickedCallback(ViewportClickedCallback callback);
    void updateViewportDisplaySetDroppedCallback(DisplaySetDroppedCallback callback);
    void updateSegmentationOverlayClearClickedCallback(SegmentationOverlayClearClickedCallback callback);
    void updateSegmentationToolSelectedCallback(SegmentationToolSelectedCallback callback);
    void updateSegmentationBrushSizeChangedCallback(SegmentationBrushSizeChangedCallback callback);

    // --- selection and queries ---
    void selectViewport(int row, int col);
    void applySelectedViewportStyle() const;
    StackViewportWidget* selectedViewportWidget() const;
    StackViewportWidget* resolveViewportForSelection(int row, int col) const;
    // Returns nullptr when no cell sits at (row, col); the rebuild relies on this to detect a
    // selection lost to a smaller grid.
    StackViewportWidget* findViewportWidgetByRowCol(int row, int col) const;
    QString getDefaultModeViewportSeriesId(int row, int col) const;
    QString getDefaultModeViewportCurrentImageId(int row, int col) const;
    QString getSelectedViewportCurrentImageId() const;
    QString getDefaultModeViewportId(int row, int col) const;
    QList<QString> getDefaultModeViewportIdsBySeriesId(const QString& seriesId) const;
    // std::nullopt means no cell matched.
    std::optional<ViewportPosition> findViewportByViewportId(const QString& viewportId) const;
    std::optional<ViewportPosition> findViewportByCurrentImageId(const QString& imageId) const;
    std::optional<ViewportPosition> findViewportBySeriesId(const QString& seriesId) const;
    bool jumpViewportToImageId(int row, int col, const QString& imageId) const;
    std::optional<ViewportPosition> jumpToImageId(const QString& imageId);

    // --- commands on the selected cell ---
    void jumpSelectedViewportFrameByOffset(int offset, bool loop) const;
    void jumpSelectedViewportToFirstFrame() const;
    void jumpSelectedViewportToLastFrame() const;
    void zoomSelectedViewportByFactor(double factor) const;
    void rotateSelectedViewportClockwise90() const;
    void toggleSelectedViewportInvert() const;
    void resetSelectedViewportView() const;
    QPixmap grabSelectedViewportSnapshot() const;

    // --- cine bar and palette ---
    void updatePlaybackPanel(CenterPlaybackPanel* bar);
    void updateCinePlaybackVisible(bool visible);
    void refreshPlaybackBarFromSelectedViewport() const;
    void pauseAllStackPlayback() const;
    void handlePlaybackBarToggled(bool playing, int fps) const;
    void handlePlaybackBarFrameIndexChanged(int frameIndex) const;
    void handlePlaybackBarFpsChanged(int fps) const;
    void updateSegmentationToolPaletteVisible(bool visible);
    void updateActiveToolSelection(const QString& toolId) const;

    // Read access for the owner and tests.
    CenterGridView* grid() const { return gridView; }
    SegmentationToolPalette* toolPalette() const { return segmentationToolPalette; }
    // Cells in grid order; the list is rebuilt, so its contents change, on every updateGridLayout.
    const QList<StackViewportWidget*>& stackViewportWidgets() const { return orderedStackViewportWidgets; }
    bool hasSelectedViewport() const { return hasSelection; }
    // Meaningful only when hasSelectedViewport() is true; otherwise it returns the (1, 1) default.
    ViewportPosition selectedPosition() const { return {selectedRow, selectedCol}; }
    bool isCinePlaybackVisible() const { return cinePlaybackVisible; }
    CenterPlaybackPanel* boundPlaybackPanel() const { return playbackPanel; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void forwardFrameState(const StackViewportWidget* cell, int frameIndex, int frameCount, bool playing) const;
    void styleCellsForSelection() const;

    // Null until the first updateGridLayout; updateStackData and the rebuild return early while it
    // is null.
    CenterGridView* gridView = nullptr;
    CenterPlaybackPanel* playbackPanel = nullptr;
    SegmentationToolPalette* segmentationToolPalette = nullptr;
    // Non-owning list of the grid's StackViewportWidget cells in grid order, iterated by every
    // broadcast method.
    QList<StackViewportWidget*> orderedStackViewportWidgets;
    // 1-based; stays at (1, 1) until a rebuild selects the first cell's position.
    int selectedRow = 1;
    int selectedCol = 1;
    // Set by the first rebuild that finds a cell; after that, a rebuild moves the selection only
    // when its cell no longer exists.
    bool hasSelection = false;
    bool cinePlaybackVisible = false;
    StackViewportOverlayVisibilityConfig overlayVisibilityConfig;
    // The three cell callbacks are cached so that rebuilt cells receive the current handlers.
    ViewportClickedCallback viewportClickedCallback;
    DisplaySetDroppedCallback displaySetDroppedCallback;
    SegmentationOverlayClearClickedCallback segmentationOverlayClearClickedCallback;
};
