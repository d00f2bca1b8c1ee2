// The centre panel's forwarding operations: each reaches one page or the tool strip,
// whichever page is shown.
#include "ui/center/CenterViewPanel.h"

#include "ui/center/defaultView/DefaultModeView.h"
#include "ui/center/mpr/MprModeView.h"

#include <utility>

// --- default page ---

void CenterViewPanel::updateDefaultGridLayout(int rows, int cols) const
{
    // Every operation here checks its target first, so a call made before the page exists is
    // dropped, and it acts whether or not that page is shown.
    if (defaultModeView) defaultModeView->updateGridLayout(rows, cols);
}

void CenterViewPanel::updateStackData(const QList<CenterStackData>& stacks) const
{
    // The stacks go to the default page as given; which cell gets which stack is the page's rule.
    if (defaultModeView) defaultModeView->updateStackData(stacks);
}

void CenterViewPanel::updateDefaultViewportStackData(int row, int col, const QString& seriesId, const QList<QString>& imageIds,
                                                     int initialImageIndex) const
{
    // Row and column go to the page unchanged.
    if (defaultModeView) defaultModeView->updateViewportStackData(row, col, seriesId, imageIds, initialImageIndex);
}

void CenterViewPanel::updateDefaultViewportFrameManifestBySeriesId(const QString& seriesId, const QList<QString>& imageIds) const
{
    // Reaches every default cell the page holds for this series, not one position.
    if (defaultModeView) defaultModeView->updateViewportFrameManifestBySeriesId(seriesId, imageIds);
}

void CenterViewPanel::clearDefaultViewportsBySeriesId(const QString& seriesId) const
{
    // Clearing by series covers all cells showing it.
    if (defaultModeView) defaultModeView->clearViewportsBySeriesId(seriesId);
}

void CenterViewPanel::updateDefaultViewportSegmentationOverlay(int row, int col, const QString& text) const
{
    if (defaultModeView) defaultModeView->updateViewportSegmentationOverlay(row, col, text);
}

void CenterViewPanel::applyDefaultInvertForPtNmSettingToDefaultViewports() const
{
    // Acts on the page's viewports as they stand when called.
    if (defaultModeView) defaultModeView->applyDefaultInvertForPtNmSetting();
}

void CenterViewPanel::updateDefaultSegmentationToolPaletteVisible(bool visible) const
{
    // Only the default page has this palette; the strip's tools are set through the strip
    // callbacks below.
    if (defaultModeView) defaultModeView->updateSegmentationToolPaletteVisible(visible);
}

void CenterViewPanel::updateDefaultActiveToolSelection(const QString& toolId) const
{
    // Only the page; updateActiveToolSelection below also marks the tool on the strip.
    if (defaultModeView) defaultModeView->updateActiveToolSelection(toolId);
}

void CenterViewPanel::selectDefaultViewport(int row, int col) const
{
    // Changes the selection on the default page only, even while the MPR page is shown.
    if (defaultModeView) defaultModeView->selectViewport(row, col);
}

QString CenterViewPanel::getDefaultModeViewportSeriesId(int row, int col) const
{
    // Without a page the getters return an empty QString, so a caller cannot tell a missing page
    // from an empty cell.
    return defaultModeView ? defaultModeView->getDefaultModeViewportSeriesId(row, col) : QString{};
}

QString CenterViewPanel::getDefaultModeViewportCurrentImageId(int row, int col) const
{
    return defaultModeView ? defaultModeView->getDefaultModeViewportCurrentImageId(row, col) : QString{};
}

QString CenterViewPanel::getSelectedDefaultModeViewportCurrentImageId() const
{
    // Reads the image id of whichever default cell is selected.
    return defaultModeView ? defaultModeView->getSelectedViewportCurrentImageId() : QString{};
}

QString CenterViewPanel::getDefaultModeViewportId(int row, int col) const
{
    return defaultModeView ? defaultModeView->getDefaultModeViewportId(row, col) : QString{};
}

QList<QString> CenterViewPanel::getDefaultModeViewportIdsBySeriesId(const QString& seriesId) const
{
    // An empty list without a page.
    return defaultModeView ? defaultModeView->getDefaultModeViewportIdsBySeriesId(seriesId) : QList<QString>{};
}

CenterViewPanel::ViewportPosition CenterViewPanel::findDefaultViewportByViewportId(const QString& viewportId) const
{
    // An empty optional without a page, as with the two finders below.
    return defaultModeView ? defaultModeView->findViewportByViewportId(viewportId) : CenterViewPanel::ViewportPosition{};
}

CenterViewPanel::ViewportPosition CenterViewPanel::findDefaultViewportByCurrentImageId(const QString& imageId) const
{
    return defaultModeView ? defaultModeView->findViewportByCurrentImageId(imageId) : CenterViewPanel::ViewportPosition{};
}

CenterViewPanel::ViewportPosition CenterViewPanel::findDefaultViewportBySeriesId(const QString& seriesId) const
{
    return defaultModeView ? defaultModeView->findViewportBySeriesId(seriesId) : CenterViewPanel::ViewportPosition{};
}

bool CenterViewPanel::jumpDefaultViewportToImageId(int row, int col, const QString& imageId) const
{
    // The && returns false without a page and the page's own result otherwise.
    return defaultModeView && defaultModeView->jumpViewportToImageId(row, col, imageId);
}

CenterViewPanel::ViewportPosition CenterViewPanel::jumpDefaultViewportToImageId(const QString& imageId) const
{
    // This overload lets the page pick the cell and returns its position, or empty.
    return defaultModeView ? defaultModeView->jumpToImageId(imageId) : CenterViewPanel::ViewportPosition{};
}

void CenterViewPanel::jumpSelectedDefaultViewportFrameByOffset(int offset, bool loop) const
{
    // Offset and loop go to the page unchanged.
    if (defaultModeView) defaultModeView->jumpSelectedViewportFrameByOffset(offset, loop);
}

void CenterViewPanel::jumpSelectedDefaultViewportToFirstFrame() const
{
    if (defaultModeView) defaultModeView->jumpSelectedViewportToFirstFrame();
}

void CenterViewPanel::jumpSelectedDefaultViewportToLastFrame() const
{
    if (defaultModeView) defaultModeView->jumpSelectedViewportToLastFrame();
}

void CenterViewPanel::zoomSelectedDefaultViewportByFactor(double factor) const
{
    // The factor goes to the page unchanged; its meaning and limits are the page's.
    if (defaultModeView) defaultModeView->zoomSelectedViewportByFactor(factor);
}

void CenterViewPanel::rotateSelectedDefaultViewportClockwise90() const
{
    if (defaultModeView) defaultModeView->rotateSelectedViewportClockwise90();
}

void CenterViewPanel::toggleSelectedDefaultViewportInvert() const
{
    if (defaultModeView) defaultModeView->toggleSelectedViewportInvert();
}

void CenterViewPanel::resetSelectedDefaultViewportView() const
{
    if (defaultModeView) defaultModeView->resetSelectedViewportView();
}

QPixmap CenterViewPanel::grabSelectedDefaultViewportSnapshot() const
{
    // A null QPixmap without a page.
    return defaultModeView ? defaultModeView->grabSelectedViewportSnapshot() : QPixmap{};
}

void CenterViewPanel::updateDefaultViewportOverlayVisibility(const StackViewportOverlayVisibilityConfig& config) const
{
    // Both pages get the config so the hidden page agrees once shown; the MPR page gets it even if
    // the default page is missing.
    if (defaultModeView) defaultModeView->updateViewportOverlayVisibility(config);
    if (mprModeView) mprModeView->updateViewportOverlayVisibility(config);
}

void CenterViewPanel::updateActiveToolSelection(const QString& toolId) const
{
    // The strip is updated before the page.
    if (toolPanel) toolPanel->updateActiveToolSelection(toolId);
    if (defaultModeView) defaultModeView->updateActiveToolSelection(toolId);
}

void CenterViewPanel::refreshTexts() const
{
    // All three parts are told, so every text is refreshed in one call.
    if (toolPanel) toolPanel->refreshTexts();
    if (defaultModeView) defaultModeView->refreshTexts();
    if (mprModeView) mprModeView->refreshTexts();
}

// --- MPR page ---

void CenterViewPanel::updateMprData(const QString& seriesId, const QList<QString>& imageIds) const
{
    // The MPR page loads the data even while the default page is shown.
    if (mprModeView) mprModeView->updateMprData(seriesId, imageIds);
}

void CenterViewPanel::updateMprViewportSegmentationOverlay(const QString& text) const
{
    // One text for the MPR page, with no position, unlike the default page's per-cell overlay.
    if (mprModeView) mprModeView->updateSegmentationOverlay(text);
}

void CenterViewPanel::selectMprViewport(int row, int col) const
{
    // Changes the MPR selection even while the default page is shown.
    if (mprModeView) mprModeView->selectViewport(row, col);
}

void CenterViewPanel::jumpSelectedMprViewportSliceByOffset(int offset) const
{
    // The offset goes to the MPR page unchanged.
    if (mprModeView) mprModeView->jumpSelectedViewportSliceByOffset(offset);
}

void CenterViewPanel::jumpSelectedMprViewportToSliceIndex(int sliceIndex) const
{
    // The index goes to the page unchanged; its range is the page's rule.
    if (mprModeView) mprModeView->jumpSelectedViewportToSliceIndex(sliceIndex);
}

void CenterViewPanel::jumpSelectedMprViewportToFirstSlice() const
{
    if (mprModeView) mprModeView->jumpSelectedViewportToFirstSlice();
}

void CenterViewPanel::jumpSelectedMprViewportToLastSlice() const
{
    if (mprModeView) mprModeView->jumpSelectedViewportToLastSlice();
}

void CenterViewPanel::zoomSelectedMprViewportByFactor(double factor) const
{
    if (mprModeView) mprModeView->zoomSelectedViewportByFactor(factor);
}

void CenterViewPanel::rotateSelectedMprViewportClockwise90() const
{
    if (mprModeView) mprModeView->rotateSelectedViewportClockwise90();
}

void CenterViewPanel::resetSelectedMprViewportView() const
{
    if (mprModeView) mprModeView->resetSelectedViewportView();
}

void CenterViewPanel::toggleMprInvertForAllViewports() const
{
    // Reaches all MPR viewports, not only the selected one.
    if (mprModeView) mprModeView->toggleInvertForAllViewports();
}

// --- callbacks ---

void CenterViewPanel::updateDefaultViewportClickedCallback(std::function<void(int row, int col)> callback) const
{
    // Each callback is passed on by move; with no target it is dropped, and a later call is needed
    // once the target exists.
    if (defaultModeView) defaultModeView->updateViewportClickedCallback(std::move(callback));
}

void CenterViewPanel::updateDefaultViewportDisplaySetDroppedCallback(std::function<void(int row, int col, const QString& seriesId)> callback) const
{
    if (defaultModeView) defaultModeView->updateViewportDisplaySetDroppedCallback(std::move(callback));
}

void CenterViewPanel::updateMprDisplaySetDroppedCallback(std::function<void(const QString& seriesId)> callback) const
{
    // The MPR drop callback takes only a series id, since that page shows one series.
    if (mprModeView) mprModeView->updateDisplaySetDroppedCallback(std::move(callback));
}

void CenterViewPanel::updateMprViewportClickedCallback(std::function<void(int row, int col)> callback) const
{
    if (mprModeView) mprModeView->updateViewportClickedCallback(std::move(callback));
}

void CenterViewPanel::updateDefaultSegmentationOverlayClearClickedCallback(std::function<void(int row, int col)> callback) const
{
    if (defaultModeView) defaultModeView->updateSegmentationOverlayClearClickedCallback(std::move(callback));
}

void CenterViewPanel::updateToolPanelMeasurementToolSelectedCallback(std::function<void(const QString& toolId)> callback) const
{
    // The strip's callbacks, kept apart from the default page's own palette callbacks below.
    if (toolPanel) toolPanel->updateMeasurementToolSelectedCallback(std::move(callback));
}

void CenterViewPanel::updateToolPanelSegmentationToolSelectedCallback(std::function<void(const QString& toolId)> callback) const
{
    if (toolPanel) toolPanel->updateSegmentationToolSelectedCallback(std::move(callback));
}

void CenterViewPanel::updateToolPanelSegmentationBrushSizeChangedCallback(std::function<void(int size)> callback) const
{
    if (toolPanel) toolPanel->updateSegmentationBrushSizeChangedCallback(std::move(callback));
}

void CenterViewPanel::updateDefaultSegmentationToolSelectedCallback(std::function<void(const QString& toolId)> callback) const
{
    // The default page's palette, separate from the strip's segmentation callbacks above.
    if (defaultModeView) defaultModeView->updateSegmentationToolSelectedCallback(std::move(callback));
}

void CenterViewPanel::updateDefaultSegmentationBrushSizeChangedCallback(std::function<void(int size)> callback) const
{
    if (defaultModeView) defaultModeView->updateSegmentationBrushSizeChangedCallback(std::move(callback));
}
