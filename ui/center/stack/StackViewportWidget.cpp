// Construction, data, commands, callbacks, drag and drop and the input events of the stack
// cell. Overlay records: StackViewportWidgetOverlays.cpp; view memory:
// StackViewportWidgetViewState.cpp.
#include "ui/center/stack/StackViewportWidget.h"

#include "render/core/utilities/GuiThread.h"
#include "ui/common/DisplaySetDrag.h"

#include "render/core/RenderingEngine.h"
#include "render/core/stack/StackViewport.h"
#include "render/core/utilities/JumpToSlice.h"
#include "render/events/RenderEvents.h"
#include "render/tools/ToolViewportUtilities.h"
#include "render/tools/TriggerAnnotationRender.h"
#include "ui/center/frame/StackSliderWidget.h"
#include "ui/center/frame/StackViewportFrameWidget.h"
#include "ui/center/frame/ViewportCellEvents.h"
#include "ui/center/frame/ViewportCellSupport.h"
#include "ui/center/overlay/StackViewportLeftBottomOverlay.h"
#include "ui/center/overlay/StackViewportLeftTopOverlay.h"
#include "ui/center/overlay/StackViewportOrientationOverlays.h"
#include "ui/center/overlay/StackViewportOverlaySet.h"
#include "ui/center/overlay/StackViewportRightTopOverlay.h"
#include "ui/center/overlay/StackViewportSegmentationOverlay.h"
#include "ui/center/overlay/ViewportDrawnOverlay.h"
#include "ui/center/playback/CinePlaybackWidget.h"

#include <QDropEvent>
#include <QMetaObject>
#include <QMimeData>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Compares component by component within the camera tolerance. A pan or zoom keeps view up and
// normal equal; a rotation or flip changes at least one of them.
bool sameDirection(const std::array<double, 3>& a, const std::array<double, 3>& b)
{
    for (int i = 0; i < 3; ++i) {
        if (std::abs(a[i] - b[i]) > render::core::kCameraTolerance) return false;
    }
    return true;
}

} // namespace

StackViewportWidget::StackViewportWidget(int row, int col, QWidget* parent)
    : QWidget(parent), rowValue(row), colValue(col), viewportIdValue(QStringLiteral("stack-%1-%2").arg(row).arg(col))
{
    setAcceptDrops(true);
    const ui::center::cell::CellFrame cellFrame = ui::center::cell::buildCellFrame(this);
    viewportHost = cellFrame.viewportHost;
    frameWidget = cellFrame.frameWidget;

    // Only a viewport this cell registered is its own: an id already taken belongs to
    // another cell, whose viewport must not be taken over or removed from here.
    render::core::RenderingEngine* engine = render::core::RenderingEngine::instance();
    // When the id is already registered, stackViewport stays null and the cell runs without a
    // view. Every method below checks it before use.
    if (engine->addViewport(viewportIdValue, render::core::RenderViewportType::Stack)) {
        stackViewport = engine->getStackViewport(viewportIdValue);
    }

    if (stackViewport) {
        ui::center::cell::watchCellViewport(this, stackViewport);
        subscribeViewportEvents();
        // Stretch 1 gives the viewport all spare height in the frame, and the border overlay is
        // raised again because the newly added viewport would otherwise sit above it.
        cellFrame.frameLayout->addWidget(stackViewport, 1);
        frameWidget->raiseBorderOverlay();
    }

    stackSlider = new StackSliderWidget(this);
    stackSlider->setAcceptDrops(true);
    cellFrame.cellLayout->addWidget(stackSlider, 0);
    // The cell keeps its slider hidden: shown for a moment by a new frame count, it would make
    // Qt lay the cell out, and so resize and redraw its view, twice.
    stackSlider->setFollowsFrameCount(false);
    stackSlider->hide();
    stackSlider->updateIndexChangedCallback([this](int index) { handleSliderIndexChanged(index); });
    // Slider events pass through eventFilter to the shared cell handler, like the viewport's.
    stackSlider->installEventFilter(this);

    if (stackViewport) {
        // The viewport reports each index or count change here, which keeps the slider, the
        // playback state and the overlays in step.
        stackViewport->updateFrameStateChangedCallback(
            [this](int index, int count) { handleViewportFrameStateChanged(index, count); });
    }

    buildOverlays();
    buildCinePlaybackWidget();

    // Positions the overlays now and schedules another pass, because the cell's final size may not
    // be known yet.
    updateOverlayPositions();
    scheduleOverlayPositionsUpdate();
    frameWidget->updateSelected(selected);
    // The cell starts with invert off until a series supplies its own setting.
    updateInvertPresentation(false);
}

StackViewportWidget::~StackViewportWidget()
{
    // The painter and callback are cleared before removal so the viewport cannot call lambdas that
    // capture this cell after it is gone. Only a viewport this cell registered is removed.
    if (stackViewport) {
        stackViewport->setForegroundPainter(nullptr);
        stackViewport->updateFrameStateChangedCallback(nullptr);
        render::core::RenderingEngine::instance()->removeViewport(viewportIdValue);
    }
}

void StackViewportWidget::subscribeViewportEvents()
{
    using namespace render::events;
    RenderEventTarget& target = stackViewport->eventTarget();
    voiModifiedSubscription = target.addEventListener<VoiModifiedEvent>(
        [this](const VoiModifiedEvent& event) { handleVoiModified(event.range, event.invert); });
    // The flag passed on is true only when view up or the view plane normal moved beyond
    // tolerance, meaning a rotation or flip rather than a pan or zoom.
    cameraModifiedSubscription = target.addEventListener<CameraModifiedEvent>([this](const CameraModifiedEvent& event) {
        handleCameraModified(!sameDirection(event.previousCamera.viewUp, event.camera.viewUp) ||
                             !sameDirection(event.previousCamera.viewPlaneNormal, event.camera.viewPlaneNormal));
    });
    imageRenderedSubscription = target.addEventListener<ImageRenderedEvent>([this](const ImageRenderedEvent& event) {
        // Events from other viewports are ignored; a pending series state is restored only once
        // its own viewport has rendered an image.
        if (event.viewportId == viewportIdValue) restorePendingStackStateIfReady(event.imageId);
    });
}

void StackViewportWidget::buildOverlays()
{
    // All overlays are children of the viewport host, so they sit over the rendered view and are
    // positioned in its coordinates.
    leftTopOverlay = new StackViewportLeftTopOverlay(viewportHost);
    leftBottomOverlay = new StackViewportLeftBottomOverlay(viewportHost);
    rightTopOverlay = new StackViewportRightTopOverlay(viewportHost);
    topOrientationOverlay = new StackViewportTopOrientationOverlay(viewportHost);
    leftOrientationOverlay = new StackViewportLeftOrientationOverlay(viewportHost);
    segmentationOverlay = new StackViewportSegmentationOverlay(viewportHost);
    segmentationOverlay->updateClearClickedCallback([this] {
        // Queued: the owner may rebuild the grid in answer, which must not delete this
        // cell while the button is still inside its own click.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (segmentationOverlayClearClickedCallback)
                    segmentationOverlayClearClickedCallback(rowValue, colValue);
            },
            Qt::QueuedConnection);
    });
    segmentationOverlay->updateClearButtonHoverChangedCallback(
        [this](bool hovered) { handleClearButtonHovered(hovered); });
    // Raising is done once, after every overlay exists, so their stacking order is fixed together.
    raiseStackViewportOverlays(overlaySet());
}

StackViewportOverlaySet StackViewportWidget::overlaySet() const
{
    // Any code that walks this set sees the overlays in this order.
    return {leftTopOverlay,        rightTopOverlay,        leftBottomOverlay,
            topOrientationOverlay, leftOrientationOverlay, segmentationOverlay};
}

void StackViewportWidget::buildCinePlaybackWidget()
{
    cinePlaybackWidget = new CinePlaybackWidget(viewportHost);
    cinePlaybackWidget->updatePlaybackToggledCallback(
        [this](bool playing, int fps) { handleCinePlaybackToggled(playing, fps); });
    // An fps change is forwarded only while playing; otherwise the new rate reaches the viewport
    // through the toggle callback when playback starts.
    cinePlaybackWidget->updateFpsChangedCallback([this](int fps) {
        if (stackViewport && stackViewport->isPlaying()) stackViewport->setPlaybackFps(fps);
    });
    // Closing the playback bar pauses playback, so a cine loop never keeps running with no control
    // on screen.
    cinePlaybackWidget->updateCloseClickedCallback([this] {
        if (stackViewport) stackViewport->pause();
        syncPlaybackOverlayDrawing();
    });
    cinePlaybackWidget->hide();
    cinePlaybackWidget->raise();
}

// --- queries ---

render::core::StackViewport* StackViewportWidget::renderViewport() const
{
    // A cell whose id was taken has none: the viewport under that id is another cell's.
    if (!stackViewport) return nullptr;
    // The lookup goes through the engine by id instead of returning the stored pointer, but only
    // for a cell that registered its own viewport.
    return render::core::RenderingEngine::instance()->getStackViewport(viewportIdValue);
}

int StackViewportWidget::currentImageIndex() const
{
    // -1 stands for having no viewport, which differs from index 0 of a loaded stack.
    return stackViewport ? stackViewport->currentImageIndex() : -1;
}

int StackViewportWidget::totalFrameCount() const
{
    return stackViewport ? int(stackViewport->imageIds().size()) : 0;
}

bool StackViewportWidget::isPlaying() const
{
    return stackViewport && stackViewport->isPlaying();
}

QString StackViewportWidget::currentFrameImageId() const
{
    if (!stackViewport) return {};
    const int index = stackViewport->currentImageIndex();
    const QList<QString>& ids = stackViewport->imageIds();
    // An index outside the list, including any index into an empty stack, gives an empty id.
    if (index < 0 || index >= ids.size()) return {};
    return ids.at(index);
}

QString StackViewportWidget::currentImageId() const
{
    return currentFrameImageId();
}

bool StackViewportWidget::containsImageId(const QString& id) const
{
    if (id.isEmpty() || !stackViewport) return false;
    return stackViewport->imageIds().contains(id);
}

bool StackViewportWidget::isCurrentImageId(const QString& id) const
{
    // An empty id never matches, even when there is no current frame and currentFrameImageId is
    // empty as well.
    return !id.isEmpty() && id == currentFrameImageId();
}

// --- data ---

void StackViewportWidget::updateStackData(const QString& seriesId, const QList<QString>& imageIds, int initialIndex)
{
    if (!stackViewport) return;
    // The outgoing series' view is cached before seriesIdValue changes, so it is filed under the
    // series being left.
    cacheCurrentStackState();

    if (!seriesId.isEmpty() && !imageIds.isEmpty()) {
        // Reloading the same series keeps the segmentation label and the metadata cache; only a
        // different series resets them.
        if (seriesId != seriesIdValue) {
            resetSegmentationOverlayAndReadout();
            overlayMetadataCache.clear();
        }
        seriesIdValue = seriesId;
        ensureStackPropertiesCache(seriesIdValue, imageIds, initialIndex);

        // QHash::value gives a default state (index 0, no camera, no properties) when the series
        // has no entry.
        pendingStackState = stackStateCache.value(seriesIdValue);
        bool invert = false;
        // Invert is turned on only when the stored properties carry an explicit true; otherwise
        // the new series shows uninverted.
        if (pendingStackState->properties && pendingStackState->properties->invert) {
            invert = *pendingStackState->properties->invert;
        }
        // Invert is applied before setStack, so the stack is loaded with the series' setting
        // already in place.
        stackViewport->setInvert(invert, true);
        updateInvertPresentation(invert);

        // The stack opens at the remembered index, so a series comes back at the slice where it
        // was left.
        stackViewport->setStack(imageIds, pendingStackState->imageIndex);
    } else {
        // An empty series id or image list clears the cell: no series, no pending state and an
        // empty stack at index 0.
        seriesIdValue.clear();
        pendingStackState.reset();
        overlayMetadataCache.clear();
        stackViewport->setStack({}, 0);
        resetSegmentationOverlayAndReadout();
    }
    finishStackChange();
}

void StackViewportWidget::resetSegmentationOverlayAndReadout()
{
    if (segmentationOverlay) segmentationOverlay->update(QString());
    updateOverlayPositions();
    clearMouseReadout();
}

void StackViewportWidget::finishStackChange()
{
    // A stack change always shows the playback button as stopped, and the frame state and overlays
    // are then refreshed for the new first frame.
    if (cinePlaybackWidget) cinePlaybackWidget->updatePlaying(false);
    notifyPlaybackFrameStateChanged();
    updateOverlayDataForCurrentFrame();
    scheduleOverlayPositionsUpdate();
}

void StackViewportWidget::updateFrameManifest(const QList<QString>& imageIds)
{
    // A manifest update is ignored while no series is loaded.
    if (!stackViewport || seriesIdValue.isEmpty()) return;
    stackViewport->updateFrameManifest(imageIds);
    notifyPlaybackFrameStateChanged();
    updateOverlayDataForCurrentFrame();
    scheduleOverlayPositionsUpdate();
}

bool StackViewportWidget::jumpToImageId(const QString& id)
{
    if (!stackViewport || id.isEmpty()) return false;
    // An id that is not in the stack returns false and leaves the frame unchanged.
    const qsizetype index = stackViewport->imageIds().indexOf(id);
    if (index < 0) return false;
    render::core::utilities::jumpToSlice(viewportIdValue, int(index));
    notifyPlaybackFrameStateChanged();
    updateOverlayDataForCurrentFrame();
    return true;
}

void StackViewportWidget::updateSegmentationOverlay(const QString& label)
{
    if (segmentationOverlay) segmentationOverlay->update(label);
    updateOverlayPositions();
}

void StackViewportWidget::updateViewportOverlayVisibility(const StackViewportOverlayVisibilityConfig& config)
{
    // An unchanged config returns early, avoiding a full rehand of every overlay record.
    if (config == overlayVisibility) return;
    overlayVisibility = config;
    // Handed again in full: an overlay that a switch had hidden shows itself at its update.
    forgetHandedOverlayData();
    updateOverlayDataForCurrentFrame();
    applyViewportOverlayVisibility();
    updateOverlayPositions();
}

void StackViewportWidget::refreshTexts()
{
    if (segmentationOverlay) segmentationOverlay->refreshTexts();
    if (stackViewport) stackViewport->refreshStatusText();
}

void StackViewportWidget::updateSelected(bool value)
{
    // Only a real change is passed to the frame; applySelectedStyle below reapplies the style
    // without that check.
    if (value == selected) return;
    selected = value;
    if (frameWidget) frameWidget->updateSelected(selected);
}

void StackViewportWidget::applySelectedStyle()
{
    if (frameWidget) frameWidget->updateSelected(selected);
}

void StackViewportWidget::updateCinePlaybackVisible(bool visible)
{
    if (!cinePlaybackWidget) return;
    cinePlaybackWidget->setVisible(visible);
    // Showing the bar only repositions it. Hiding it pauses playback and reports the stopped
    // state, so no loop runs without its control.
    if (visible) {
        updateOverlayPositions();
        scheduleOverlayPositionsUpdate();
    } else if (stackViewport) {
        stackViewport->pause();
        syncPlaybackOverlayDrawing();
        cinePlaybackWidget->updatePlaying(false);
        notifyPlaybackFrameStateChanged();
    }
}

// --- commands ---

void StackViewportWidget::jumpFrameByOffset(int offset, bool loop)
{
    if (!stackViewport) return;
    // An offset of 0 skips the scroll but still reports the current frame state.
    if (offset != 0) stackViewport->scroll(offset, loop);
    notifyPlaybackFrameStateChanged();
}

void StackViewportWidget::jumpToFrameIndex(int index)
{
    // An empty stack is left alone; any other index is handed to jumpToSlice as given.
    if (!stackViewport || stackViewport->imageIds().isEmpty()) return;
    render::core::utilities::jumpToSlice(viewportIdValue, index);
    notifyPlaybackFrameStateChanged();
}

void StackViewportWidget::jumpToFirstFrame()
{
    jumpToFrameIndex(0);
}

void StackViewportWidget::jumpToLastFrame()
{
    if (!stackViewport) return;
    // The last index is size minus 1. For an empty stack that is -1, but jumpToFrameIndex returns
    // before using it.
    jumpToFrameIndex(int(stackViewport->imageIds().size()) - 1);
}

void StackViewportWidget::zoomByFactor(double factor)
{
    ui::center::cell::zoomViewportByFactor(stackViewport, factor);
}

void StackViewportWidget::rotateClockwise90()
{
    if (!stackViewport) return;
    // A view-up rotation of -90 degrees turns the image clockwise on screen. The orientation
    // letters and annotations follow the camera, so both are refreshed.
    stackViewport->rotateCameraViewUp(-90.0);
    updateOrientationOverlayData();
    render::tools::triggerAnnotationRenderForViewportIds({viewportIdValue});
}

void StackViewportWidget::play(int fps)
{
    if (!stackViewport) return;
    // Playback starts only when there are images, but the overlay drawing and frame state are
    // synced either way.
    if (!stackViewport->imageIds().isEmpty()) stackViewport->play(fps, true);
    syncPlaybackOverlayDrawing();
    notifyPlaybackFrameStateChanged();
}

void StackViewportWidget::pause()
{
    if (!stackViewport) return;
    stackViewport->pause();
    syncPlaybackOverlayDrawing();
    notifyPlaybackFrameStateChanged();
}

void StackViewportWidget::updatePlaybackFps(int fps)
{
    if (stackViewport) stackViewport->setPlaybackFps(fps);
}

QPixmap StackViewportWidget::grabViewportSnapshot()
{
    if (!viewportHost) return {};
    // The cell is shown unselected for the grab so the picture is taken without the selected
    // styling, and the selection is restored right after.
    if (selected && frameWidget) {
        frameWidget->updateSelected(false);
        const QPixmap picture = viewportHost->grab(QRect(QPoint(0, 0), viewportHost->size()));
        frameWidget->updateSelected(true);
        return picture;
    }
    return viewportHost->grab(QRect(QPoint(0, 0), viewportHost->size()));
}

// --- callbacks ---

void StackViewportWidget::updateViewportClickedCallback(ViewportClickedCallback callback)
{
    viewportClickedCallback = std::move(callback);
}

void StackViewportWidget::updateDisplaySetDroppedCallback(DisplaySetDroppedCallback callback)
{
    displaySetDroppedCallback = std::move(callback);
}

void StackViewportWidget::updateSegmentationOverlayClearClickedCallback(
    SegmentationOverlayClearClickedCallback callback)
{
    segmentationOverlayClearClickedCallback = std::move(callback);
}

void StackViewportWidget::updatePlaybackFrameStateChangedCallback(PlaybackFrameStateChangedCallback callback)
{
    playbackFrameStateChangedCallback = std::move(callback);
    // The new callback receives the current state at once, so its owner need not wait for the next
    // change.
    notifyPlaybackFrameStateChanged();
}

void StackViewportWidget::notifyPlaybackFrameStateChanged()
{
    if (!playbackFrameStateChangedCallback) return;
    if (!stackViewport) {
        // Without a viewport the report is index -1, count 0 and not playing.
        playbackFrameStateChangedCallback(-1, 0, false);
        return;
    }
    playbackFrameStateChangedCallback(stackViewport->currentImageIndex(), int(stackViewport->imageIds().size()),
                                      stackViewport->isPlaying());
}

void StackViewportWidget::notifyViewportClicked()
{
    // One report per press: a press the viewport leaves unaccepted travels on through the
    // frame and the host, which are watched too.
    // Queued on the cell, so the owner may delete the cell in answer.
    render::core::utilities::runOnceOnNextTurn(
        clickReportQueued,
        [this] {
            if (viewportClickedCallback) viewportClickedCallback(rowValue, colValue);
        },
        this);
}

// --- drag and drop ---

QString StackViewportWidget::parseDroppedSeriesId(const QMimeData* mimeData)
{
    return ui::displaySetSeriesIdFromMime(mimeData);
}

void StackViewportWidget::handleDropEvent(QDropEvent* event)
{
    // An empty id means the drop was not a display set, and nothing is reported.
    const QString droppedSeriesId = ui::acceptDisplaySetDrop(event);
    if (droppedSeriesId.isEmpty()) return;
    // Queued, like the click: the owner typically reloads or rebuilds the grid in answer.
    QMetaObject::invokeMethod(
        this,
        [this, droppedSeriesId] {
            if (displaySetDroppedCallback) displaySetDroppedCallback(rowValue, colValue, droppedSeriesId);
        },
        Qt::QueuedConnection);
}

// --- events ---

bool StackViewportWidget::eventFilter(QObject* watched, QEvent* event)
{
    // The shared handler consumes the event when it returns true; everything else goes to the base
    // filter.
    if (ui::center::cell::handleWatchedEvent(*this, watched, event, stackViewport, viewportHost)) return true;
    return QWidget::eventFilter(watched, event);
}

void StackViewportWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Overlays are placed relative to the cell's size, so every resize repositions them.
    updateOverlayPositions();
}

// --- listeners and child callbacks ---

void StackViewportWidget::handleViewportFrameStateChanged(int index, int count)
{
    syncPlaybackOverlayDrawing();
    // A playback step renders its frame right after this handler.
    inPlaybackStep = stackViewport && stackViewport->isPlaying();
    if (stackSlider) {
        // The slider is told the frame count only when it changes, and an index of -1 from an
        // empty stack is shown as 0.
        if (count != sliderFrameCount) {
            sliderFrameCount = count;
            stackSlider->updateFrameCount(count);
        }
        stackSlider->updateCurrentIndex(std::max(0, index));
    }
    if (cinePlaybackWidget && stackViewport && !stackViewport->isPlaying()) cinePlaybackWidget->updatePlaying(false);
    notifyPlaybackFrameStateChanged();
    updateOverlayDataForCurrentFrame();
    // The flag holds only for the length of this handler, so the overlay update above is the only
    // code that sees it set.
    inPlaybackStep = false;
}

void StackViewportWidget::handleSliderIndexChanged(int index)
{
    // The same index is skipped, so setting the slider to the viewport's own index does not start
    // a second jump.
    if (!stackViewport || index == stackViewport->currentImageIndex()) return;
    render::core::utilities::jumpToSlice(viewportIdValue, index);
}

void StackViewportWidget::handleClearButtonHovered(bool hovered)
{
    // No brush outline stays drawn while the pointer is on the button.
    if (hovered && stackViewport) render::tools::removeBrushCursorActors(stackViewport);
}

void StackViewportWidget::handleCinePlaybackToggled(bool playing, int fps)
{
    if (!stackViewport) return;
    // There are three cases: stop pauses; start with images plays at the given fps; start on an
    // empty stack puts the button back to stopped.
    if (!playing) {
        stackViewport->pause();
    } else if (!stackViewport->imageIds().isEmpty()) {
        stackViewport->play(fps, true);
    } else if (cinePlaybackWidget) {
        cinePlaybackWidget->updatePlaying(false);
    }
    syncPlaybackOverlayDrawing();
}
