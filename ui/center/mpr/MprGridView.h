/*
 * Declares the MPR grid widget, the three callback types its owner can set, and its interface:
 * cell setup, selection, commands on the selected cell, broadcasts to all cells and selection
 * getters. The owner receives dropped series ids, clicked positions and the selected cell's slice
 * index, slice count and playing flag through the callbacks. Selection is kept as a row, a column
 * and a flag rather than as a pointer to a cell.
 */
#pragma once

#include "render/core/utilities/SliceGeometry.h"
#include "ui/center/CenterViewData.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class VolumeViewportWidget;

// The three MPR cells: axial (1, 1) at the top left, coronal (2, 1) at the bottom left and
// sagittal (1, 2) filling the right half. Keeps the selected cell, runs the commands on it
// and reports its slice state.
class MprGridView : public QWidget {
    Q_OBJECT

public:
    using DisplaySetDroppedCallback = std::function<void(const QString& seriesId)>;
    using ViewportClickedCallback = std::function<void(int row, int col)>;
    using PlaybackSliceStateChangedCallback = std::function<void(int sliceIndex, int sliceCount, bool playing)>;

    explicit MprGridView(QWidget* parent = nullptr);
    ~MprGridView() override;

    // Already called by the constructor; calling it again does nothing while cells exist.
    void addMprCells();
    // Returns a copy of the list in creation order: axial, coronal, sagittal.
    QList<VolumeViewportWidget*> orderedVolumeViewportWidgets() const { return volumeViewportWidgets; }

    void updateDisplaySetDroppedCallback(DisplaySetDroppedCallback callback);
    void updateViewportClickedCallback(ViewportClickedCallback callback);
    void updatePlaybackSliceStateChangedCallback(PlaybackSliceStateChangedCallback callback);
    void notifySelectedPlaybackSliceState() const;

    void selectViewport(int row, int col);
    VolumeViewportWidget* findViewportWidgetByRowCol(int row, int col) const;
    VolumeViewportWidget* selectedViewportWidget() const;
    void applySelectedViewportStyle() const;
    void pauseAllViewports() const;

    void jumpSelectedViewportSliceByOffset(int offset) const;
    void jumpSelectedViewportToSliceIndex(int sliceIndex) const;
    void jumpSelectedViewportToFirstSlice() const;
    void jumpSelectedViewportToLastSlice() const;
    void zoomSelectedViewportByFactor(double factor) const;
    void rotateSelectedViewportClockwise90() const;
    void resetSelectedViewportView() const;
    void playSelectedViewport(int fps) const;
    void updateSelectedViewportPlaybackFps(int fps) const;
    bool isSelectedViewportPlaying() const;
    int selectedViewportSliceIndex() const;
    int selectedViewportSliceCount() const;

    void updateInvertForAllViewports(bool invert) const;
    void updateSegmentationOverlayForAllViewports(const QString& text) const;
    void updateViewportOverlayVisibilityForAllViewports(const StackViewportOverlayVisibilityConfig& config) const;
    void updateLoadFailedForAllViewports() const;
    void updateLoadRefusedForAllViewports(const render::core::utilities::SliceGeometryProblem& problem) const;
    void refreshTexts() const;

    // The row and column getters return the stored values even when hasSelectedViewport is false,
    // in which case they hold the defaults.
    bool hasSelectedViewport() const { return hasSelection; }
    int selectedRowValue() const { return selectedRow; }
    int selectedColValue() const { return selectedCol; }

private:
    void forwardSliceState(const VolumeViewportWidget* cell, int sliceIndex, int sliceCount, bool playing) const;

    QList<VolumeViewportWidget*> volumeViewportWidgets;
    DisplaySetDroppedCallback displaySetDroppedCallback;
    ViewportClickedCallback viewportClickedCallback;
    PlaybackSliceStateChangedCallback playbackSliceStateChangedCallback;
    // The defaults are the axial cell's position, the same one addMprCells selects first.
    int selectedRow = 1;
    int selectedCol = 1;
    bool hasSelection = false;
};
