/*
 * Builds the MPR page: each series request creates its volume through the cache asynchronously and
 * swaps in a fresh MprGridView, then loads the finished volume into every cell. currentVolumeId
 * marks the live request, and continuations for any other id are dropped. Page state (overlay
 * text, visibility config, invert flag, the two callbacks) lives here and is pushed into each new
 * grid, so a rebuilt grid starts with the same settings. The playback panel is held weakly and is
 * refreshed from the selected cell after each step that can change the selection, slice or play
 * state.
 */
#include "ui/center/mpr/MprModeView.h"

#include "render/cache/VolumeAssembly.h"
#include "ui/center/mpr/MprGridView.h"
#include "ui/center/mpr/VolumeViewportWidget.h"
#include "ui/center/playback/CenterPlaybackPanel.h"
#include "ui/common/SliceGeometryText.h"

#include <QDebug>
#include <QFuture>
#include <QVBoxLayout>

#include <exception>
#include <utility>

MprModeView::MprModeView(QWidget* parent) : QWidget(parent)
{
    // addMprGridView requires this layout to be a QVBoxLayout and adds no grid otherwise; zero
    // margins and spacing let the grid fill the page.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

MprModeView::~MprModeView() = default;

CenterPlaybackPanel* MprModeView::boundPlaybackPanel() const
{
    return playbackPanel.data();
}

// --- loading ---

void MprModeView::updateMprData(const QString& seriesId, const QList<QString>& imageIds)
{
    // An empty series or image list changes nothing: the current grid and request stay.
    if (seriesId.isEmpty() || imageIds.isEmpty()) return;
    // For example, series "1.2.3" gives "streamingImageVolume:1.2.3"; asking for the same series
    // again yields the same id, so a result of the earlier request also passes the id check.
    const QString volumeId = QStringLiteral("streamingImageVolume:%1").arg(seriesId);
    currentVolumeId = volumeId;
    // A new grid starts uninverted; toggleInvertForAllViewports flips from here.
    invertEnabled = false;
    // The old grid goes first: its cells unregister the "mpr-<row>-<col>" viewport ids, which the
    // new cells must register, or the new cells would get no viewport.
    removeMprGridView();
    addMprGridView();
    // addMprGridView adds nothing when the page layout is not a QVBoxLayout.
    if (!gridView) return;

    // The continuations run on the GUI thread only while this page lives; a request that a
    // later one replaced is recognised by its volume id.
    render::cache::createAndCacheVolume(volumeId, imageIds)
        .then(this, [this, volumeId](const render::cache::IImageVolume&) { handleVolumeReady(volumeId); })
        .onFailed(this, [this, volumeId](const std::exception& error) {
            // A problem found in the error marks a refused load (slices that make no volume)
            // rather than a plain failure.
            handleVolumeFailed(volumeId, QString::fromUtf8(error.what()), ui::sliceGeometryProblemOf(error));
        })
        .onFailed(this, [this, volumeId] { handleVolumeFailed(volumeId, QStringLiteral("unknown")); });
}

void MprModeView::handleVolumeReady(const QString& volumeId)
{
    // Covers both a replaced request and a grid removed meanwhile.
    if (volumeId != currentVolumeId || !gridView) return;
    // Each cell defers its own load step to the next event-loop turn.
    for (VolumeViewportWidget* cell : gridView->orderedVolumeViewportWidgets()) cell->loadView(volumeId);
    // Must follow loadView, which resets each cell's invert request to false.
    gridView->updateInvertForAllViewports(invertEnabled);
    refreshPlaybackBarFromSelectedViewport();
}

void MprModeView::handleVolumeFailed(const QString& volumeId, const QString& reason,
                                     const std::optional<render::core::utilities::SliceGeometryProblem>& problem)
{
    // Logged for every failure, stale ones included, before the id check.
    qWarning().noquote() << QStringLiteral("MPR 体数据加载失败") << QStringLiteral("volumeId=%1").arg(volumeId)
                         << QStringLiteral("reason=%1").arg(reason);
    // A failure of a replaced request must not cover the current one.
    if (volumeId != currentVolumeId || !gridView) return;
    if (problem) {
        gridView->updateLoadRefusedForAllViewports(*problem);
    } else {
        gridView->updateLoadFailedForAllViewports();
    }
    refreshPlaybackBarFromSelectedViewport();
}

void MprModeView::addMprGridView()
{
    auto* pageLayout = qobject_cast<QVBoxLayout*>(layout());
    // A no-op while a grid exists, so callers may call it repeatedly.
    if (gridView || !pageLayout) return;
    gridView = new MprGridView(this);
    // The new grid gets the page's current settings before it is shown.
    gridView->updateDisplaySetDroppedCallback(displaySetDroppedCallback);
    gridView->updateViewportClickedCallback(viewportClickedCallback);
    gridView->updateSegmentationOverlayForAllViewports(segmentationOverlayText);
    gridView->updateViewportOverlayVisibilityForAllViewports(overlayVisibilityConfig);
    // Slice reports reach the bar only while the cine bar is visible and still alive.
    gridView->updatePlaybackSliceStateChangedCallback([this](int sliceIndex, int sliceCount, bool playing) {
        if (!playbackPanel || !cinePlaybackVisible) return;
        playbackPanel->updateFrameState(sliceIndex, sliceCount);
        playbackPanel->updatePlaying(playing);
    });
    // Stretch 1 lets the grid take all the page's height.
    pageLayout->addWidget(gridView, 1);
}

void MprModeView::removeMprGridView()
{
    if (!gridView) return;
    if (auto* pageLayout = qobject_cast<QVBoxLayout*>(layout())) pageLayout->removeWidget(gridView);
    // Destroyed at once: the three viewports leave the rendering engine now, not later.
    delete std::exchange(gridView, nullptr);
    refreshPlaybackBarFromSelectedViewport();
}

void MprModeView::unloadMprViewportsForModeExit()
{
    removeMprGridView();
    invertEnabled = false;
}

// --- cell state ---

void MprModeView::updateSegmentationOverlay(const QString& text)
{
    // Stored trimmed, so a new grid gets the same text.
    segmentationOverlayText = text.trimmed();
    if (gridView) gridView->updateSegmentationOverlayForAllViewports(segmentationOverlayText);
}

void MprModeView::updateViewportOverlayVisibility(const StackViewportOverlayVisibilityConfig& config)
{
    overlayVisibilityConfig = config;
    if (gridView) gridView->updateViewportOverlayVisibilityForAllViewports(overlayVisibilityConfig);
}

void MprModeView::refreshTexts() const
{
    if (gridView) gridView->refreshTexts();
}

void MprModeView::updateDisplaySetDroppedCallback(DisplaySetDroppedCallback callback)
{
    displaySetDroppedCallback = std::move(callback);
    if (gridView) gridView->updateDisplaySetDroppedCallback(displaySetDroppedCallback);
}

void MprModeView::updateViewportClickedCallback(ViewportClickedCallback callback)
{
    viewportClickedCallback = std::move(callback);
    if (gridView) gridView->updateViewportClickedCallback(viewportClickedCallback);
}

// --- commands ---

void MprModeView::selectViewport(int row, int col) const
{
    if (!gridView) return;
    gridView->selectViewport(row, col);
    // The selected cell drives the bar, so a new selection must refresh it.
    refreshPlaybackBarFromSelectedViewport();
}

void MprModeView::jumpSelectedViewportSliceByOffset(int offset) const
{
    if (gridView) gridView->jumpSelectedViewportSliceByOffset(offset);
}

void MprModeView::jumpSelectedViewportToSliceIndex(int sliceIndex) const
{
    if (gridView) gridView->jumpSelectedViewportToSliceIndex(sliceIndex);
}

void MprModeView::jumpSelectedViewportToFirstSlice() const
{
    if (gridView) gridView->jumpSelectedViewportToFirstSlice();
}

void MprModeView::jumpSelectedViewportToLastSlice() const
{
    if (gridView) gridView->jumpSelectedViewportToLastSlice();
}

void MprModeView::zoomSelectedViewportByFactor(double factor) const
{
    if (gridView) gridView->zoomSelectedViewportByFactor(factor);
}

void MprModeView::rotateSelectedViewportClockwise90() const
{
    if (gridView) gridView->rotateSelectedViewportClockwise90();
}

void MprModeView::resetSelectedViewportView() const
{
    if (gridView) gridView->resetSelectedViewportView();
}

void MprModeView::toggleInvertForAllViewports()
{
    // The flag flips even with no grid; handleVolumeReady pushes it to cells loaded later.
    invertEnabled = !invertEnabled;
    if (gridView) gridView->updateInvertForAllViewports(invertEnabled);
}

// --- the shared cine bar ---

void MprModeView::updatePlaybackPanel(CenterPlaybackPanel* bar)
{
    // The bar's callbacks point back at this page; QPointer nulls the member if the bar is
    // destroyed.
    playbackPanel = bar;
    if (bar) {
        bar->updatePlaybackToggledCallback([this](bool playing, int fps) { handlePlaybackBarToggled(playing, fps); });
        bar->updateFrameIndexChangedCallback([this](int sliceIndex) { handlePlaybackBarSliceIndexChanged(sliceIndex); });
        bar->updateFpsChangedCallback([this](int fps) { handlePlaybackBarFpsChanged(fps); });
    }
    refreshPlaybackBarFromSelectedViewport();
}

void MprModeView::updateCinePlaybackVisible(bool visible)
{
    cinePlaybackVisible = visible;
    if (visible) {
        refreshPlaybackBarFromSelectedViewport();
        return;
    }
    // Hiding the bar stops every cell's playback, not only the selected one.
    if (playbackPanel) playbackPanel->updatePlaying(false);
    if (gridView) gridView->pauseAllViewports();
}

void MprModeView::refreshPlaybackBarFromSelectedViewport() const
{
    if (!playbackPanel) return;
    if (gridView) {
        playbackPanel->updateFrameState(gridView->selectedViewportSliceIndex(), gridView->selectedViewportSliceCount());
        playbackPanel->updatePlaying(gridView->isSelectedViewportPlaying());
    } else {
        // Without a grid the bar shows no slice (-1 of 0) and not playing.
        playbackPanel->updateFrameState(-1, 0);
        playbackPanel->updatePlaying(false);
    }
}

void MprModeView::pauseAllPlayback() const
{
    if (gridView) gridView->pauseAllViewports();
}

void MprModeView::handlePlaybackBarToggled(bool playing, int fps) const
{
    if (gridView) {
        // Play starts only the selected cell, while pause stops all of them.
        if (playing) {
            gridView->playSelectedViewport(fps);
        } else {
            gridView->pauseAllViewports();
        }
    }
    refreshPlaybackBarFromSelectedViewport();
}

void MprModeView::handlePlaybackBarSliceIndexChanged(int sliceIndex) const
{
    if (gridView) gridView->jumpSelectedViewportToSliceIndex(sliceIndex);
    refreshPlaybackBarFromSelectedViewport();
}

void MprModeView::handlePlaybackBarFpsChanged(int fps) const
{
    // Only the selected cell's rate changes; the bar is not refreshed.
    if (gridView) gridView->updateSelectedViewportPlaybackFps(fps);
}
