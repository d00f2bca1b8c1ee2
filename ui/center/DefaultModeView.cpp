// Interim stand-in: see DefaultModeView.h.
#include "ui/center/DefaultModeView.h"

#include "ui/center/playback/CenterPlaybackPanel.h"

// Members keep their defaults: no bound playback panel and cine playback hidden.
DefaultModeView::DefaultModeView(QWidget* parent) : QWidget(parent) {}
DefaultModeView::~DefaultModeView() = default;
// QPointer::data() yields nullptr once the bound panel has been destroyed, so callers never get a
// dangling pointer from here.
CenterPlaybackPanel* DefaultModeView::boundPlaybackPanel() const { return playbackPanel.data(); }

// The grid, data, palette and command entries in this block ignore every argument and change no
// state; callbacks handed to the setters are dropped, so this class never invokes them.
void DefaultModeView::updateGridLayout(int, int) {}
void DefaultModeView::updateStackData(const QList<CenterStackData>&) {}
void DefaultModeView::updateViewportStackData(int, int, const QString&, const QList<QString>&, int) {}
void DefaultModeView::updateViewportFrameManifestBySeriesId(const QString&, const QList<QString>&) {}
void DefaultModeView::clearViewportsBySeriesId(const QString&) {}
void DefaultModeView::updateViewportSegmentationOverlay(int, int, const QString&) {}
void DefaultModeView::updateViewportOverlayVisibility(const StackViewportOverlayVisibilityConfig&) {}
void DefaultModeView::applyDefaultInvertForPtNmSetting() const {}
void DefaultModeView::updateSegmentationToolPaletteVisible(bool) {}
void DefaultModeView::updateActiveToolSelection(const QString&) {}
void DefaultModeView::refreshTexts() const {}
void DefaultModeView::updateViewportClickedCallback(ViewportClickedCallback) {}
void DefaultModeView::updateViewportDisplaySetDroppedCallback(DisplaySetDroppedCallback) {}
void DefaultModeView::updateSegmentationOverlayClearClickedCallback(SegmentationOverlayClearClickedCallback) {}
void DefaultModeView::updateSegmentationToolSelectedCallback(ToolSelectedCallback) {}
void DefaultModeView::updateSegmentationBrushSizeChangedCallback(BrushSizeChangedCallback) {}
void DefaultModeView::selectViewport(int, int) {}
// Lookups return an empty QString, an empty list or std::nullopt, and jumpViewportToImageId
// returns false, so to callers every lookup reports nothing found.
QString DefaultModeView::getDefaultModeViewportSeriesId(int, int) const { return {}; }
QString DefaultModeView::getDefaultModeViewportCurrentImageId(int, int) const { return {}; }
QString DefaultModeView::getSelectedViewportCurrentImageId() const { return {}; }
QString DefaultModeView::getDefaultModeViewportId(int, int) const { return {}; }
QList<QString> DefaultModeView::getDefaultModeViewportIdsBySeriesId(const QString&) const { return {}; }
std::optional<std::pair<int, int>> DefaultModeView::findViewportByViewportId(const QString&) const { return {}; }
std::optional<std::pair<int, int>> DefaultModeView::findViewportByCurrentImageId(const QString&) const { return {}; }
std::optional<std::pair<int, int>> DefaultModeView::findViewportBySeriesId(const QString&) const { return {}; }
bool DefaultModeView::jumpViewportToImageId(int, int, const QString&) const { return false; }
std::optional<std::pair<int, int>> DefaultModeView::jumpToImageId(const QString&) { return {}; }
void DefaultModeView::jumpSelectedViewportFrameByOffset(int, bool) const {}
void DefaultModeView::jumpSelectedViewportToFirstFrame() const {}
void DefaultModeView::jumpSelectedViewportToLastFrame() const {}
void DefaultModeView::zoomSelectedViewportByFactor(double) const {}
void DefaultModeView::rotateSelectedViewportClockwise90() const {}
void DefaultModeView::toggleSelectedViewportInvert() const {}
void DefaultModeView::resetSelectedViewportView() const {}
// A default-constructed QPixmap is null, which callers can test with isNull().
QPixmap DefaultModeView::grabSelectedViewportSnapshot() const { return {}; }

void DefaultModeView::updatePlaybackPanel(CenterPlaybackPanel* bar)
{
    // Stored before the null check so that passing nullptr unbinds the current panel.
    playbackPanel = bar;
    if (!bar) return;
    // The three panel callbacks are set to nullptr, replacing any handlers installed earlier.
    bar->updatePlaybackToggledCallback(nullptr);
    bar->updateFrameIndexChangedCallback(nullptr);
    bar->updateFpsChangedCallback(nullptr);
    // The panel is then given frame state (-1, 0) and marked as not playing.
    bar->updateFrameState(-1, 0);
    bar->updatePlaying(false);
}

void DefaultModeView::updateCinePlaybackVisible(bool visible)
{
    // Hiding also stops the bound panel, while showing only records the flag and starts nothing;
    // the QPointer check skips a panel that has been destroyed.
    cinePlaybackVisible = visible;
    if (!visible && playbackPanel) playbackPanel->updatePlaying(false);
}
