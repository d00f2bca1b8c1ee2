// Construction, loading, commands, callbacks, drag and drop and the input events of the MPR
// cell. Overlay records, placement, readout and spinner: VolumeViewportWidgetOverlays.cpp.
#include "ui/center/mpr/VolumeViewportWidget.h"

#include "render/core/utilities/GuiThread.h"
#include "ui/common/DisplaySetDrag.h"

#include "render/core/RenderingEngine.h"
#include "render/core/utilities/JumpToSlice.h"
#include "render/core/volume/VolumeViewport.h"
#include "render/events/RenderEvents.h"
#include "render/tools/ToolViewportUtilities.h"
#include "render/tools/TriggerAnnotationRender.h"
#include "services/language/LanguageService.h"
#include "ui/center/frame/StackViewportFrameWidget.h"
#include "ui/center/frame/ViewportCellEvents.h"
#include "ui/center/frame/ViewportCellSupport.h"
#include "ui/center/overlay/StackViewportLeftBottomOverlay.h"
#include "ui/center/overlay/StackViewportLeftTopOverlay.h"
#include "ui/center/overlay/StackViewportOrientationOverlays.h"
#include "ui/center/overlay/StackViewportOverlaySet.h"
#include "ui/center/overlay/StackViewportRightTopOverlay.h"
#include "ui/center/overlay/StackViewportSegmentationOverlay.h"
#include "ui/common/FitLabel.h"
#include "ui/common/SliceGeometryText.h"

#include <QDebug>
#include <QDropEvent>
#include <QLabel>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>

#include <utility>

MprLoadingIndicator::MprLoadingIndicator(QWidget* parent) : Volume3DLoadingIndicator(parent)
{
    // The spinner is a fixed kSide x kSide square (44 x 44 px).
    setFixedSize(kSide, kSide);
}

VolumeViewportWidget::VolumeViewportWidget(int row, int col, render::cache::VolumeOrientation orientation,
                                           QWidget* parent)
    : QWidget(parent), rowValue(row), colValue(col), viewportIdValue(QStringLiteral("mpr-%1-%2").arg(row).arg(col)),
      orientationValue(orientation)
{
    // Needed for handleDropEvent to receive display-set drops.
    setAcceptDrops(true);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("background-color: #090B10;"));
    const ui::center::cell::CellFrame cellFrame = ui::center::cell::buildCellFrame(this);
    viewportHost = cellFrame.viewportHost;
    frameWidget = cellFrame.frameWidget;

    // Only a viewport this cell registered is its own: an id already taken belongs to
    // another cell, whose viewport must not be taken over or removed from here.
    render::core::RenderingEngine* engine = render::core::RenderingEngine::instance();
    // When the id is taken, volumeViewport stays null; every method guards on it, so the cell
    // remains an empty frame with overlays and never removes the viewport in its destructor.
    if (engine->addViewport(viewportIdValue, render::core::RenderViewportType::Volume)) {
        volumeViewport = engine->getVolumeViewport(viewportIdValue);
    }

    if (volumeViewport) {
        ui::center::cell::watchCellViewport(this, volumeViewport);
        // runLoadStep sets the orientation again before each volume is set.
        volumeViewport->setOrientation(orientationValue);
        subscribeViewportEvents();
        volumeViewport->updateSliceStateChangedCallback(
            [this](int index, int count) { handleSliceStateChanged(index, count); });
        cellFrame.frameLayout->addWidget(volumeViewport, 1);
        // The viewport was added after the border, so the border is raised to stay on top of it.
        frameWidget->raiseBorderOverlay();
        hideViewportLabels();
        loadingIndicator = new MprLoadingIndicator(this);
        loadingIndicator->hide();
        // The flag marks the spinner as due while its widget is still hidden; runLoadStep and
        // updateLoadFailed clear it.
        loadingVisible = true;
    }

    // Overlays are built even when no viewport was obtained.
    buildOverlays();

    statusLabel = new QLabel(this);
    statusLabel->setObjectName(QStringLiteral("mprCellStatus"));
    statusLabel->setAlignment(Qt::AlignCenter);
    statusLabel->setStyleSheet(QStringLiteral("color: #8D98A8; font-size: 13px; background: transparent;"));
    // Clicks pass through the status text to the frame below.
    statusLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    statusLabel->hide();

    updateOverlayDataForCurrentSlice();
    scheduleOverlayPositionsUpdate();
}

VolumeViewportWidget::~VolumeViewportWidget()
{
    if (volumeViewport) {
        // The callback captures this; it is cleared before the viewport is removed so it cannot
        // reach a cell being destroyed.
        volumeViewport->updateSliceStateChangedCallback(nullptr);
        render::core::RenderingEngine::instance()->removeViewport(viewportIdValue);
        volumeViewport = nullptr;
    }
}

void VolumeViewportWidget::subscribeViewportEvents()
{
    using namespace render::events;
    RenderEventTarget& target = volumeViewport->eventTarget();
    volumeNewImageSubscription = target.addEventListener<VolumeNewImageEvent>([this](const VolumeNewImageEvent& event) {
        // Each listener ignores events tagged with another viewport's id.
        if (event.viewportId == viewportIdValue) handleSliceStateChanged(event.sliceIndex, event.numberOfSlices);
    });
    cameraModifiedSubscription = target.addEventListener<CameraModifiedEvent>([this](const CameraModifiedEvent& event) {
        if (event.viewportId != viewportIdValue) return;
        updateLeftTopOverlayZoom();
        // A turned plane shows other patient directions.
        updateOrientationOverlayData();
    });
    voiModifiedSubscription = target.addEventListener<VoiModifiedEvent>([this](const VoiModifiedEvent& event) {
        if (event.viewportId == viewportIdValue) handleVoiModified(event.range, event.invert);
    });
}

void VolumeViewportWidget::buildOverlays()
{
    leftTopOverlay = new StackViewportLeftTopOverlay(viewportHost);
    leftBottomOverlay = new StackViewportLeftBottomOverlay(viewportHost);
    rightTopOverlay = new StackViewportRightTopOverlay(viewportHost);
    topOrientationOverlay = new StackViewportTopOrientationOverlay(viewportHost);
    leftOrientationOverlay = new StackViewportLeftOrientationOverlay(viewportHost);
    segmentationOverlay = new StackViewportSegmentationOverlay(viewportHost);
    // No clear callback in the MPR layout: the button shows with the label and does nothing.
    segmentationOverlay->updateClearButtonHoverChangedCallback(
        [this](bool hovered) { handleClearButtonHovered(hovered); });
    // Keeps the six overlays above the viewport added earlier.
    raiseStackViewportOverlays(overlaySet());
}

StackViewportOverlaySet VolumeViewportWidget::overlaySet() const
{
    return {leftTopOverlay,        rightTopOverlay,        leftBottomOverlay,
            topOrientationOverlay, leftOrientationOverlay, segmentationOverlay};
}

void VolumeViewportWidget::hideViewportLabels() const
{
    // The viewport's own status label would cover the cell's overlays and status text.
    if (!volumeViewport) return;
    for (QLabel* label : volumeViewport->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) label->hide();
}

// --- queries ---

render::core::VolumeViewport* VolumeViewportWidget::renderViewport() const
{
    if (!volumeViewport) return nullptr;
    // Asks the engine by id rather than returning the cached pointer.
    return render::core::RenderingEngine::instance()->getVolumeViewport(viewportIdValue);
}

QString VolumeViewportWidget::currentImageId() const
{
    return volumeViewport ? volumeViewport->getCurrentImageId() : QString();
}

bool VolumeViewportWidget::isPlaying() const
{
    return volumeViewport && volumeViewport->isPlaying();
}

int VolumeViewportWidget::currentSliceIndex() const
{
    // With no viewport the cell reports index -1 and count 0, matching the initial
    // shownSliceState.
    return volumeViewport ? volumeViewport->getSliceIndex() : -1;
}

int VolumeViewportWidget::totalSliceCount() const
{
    return volumeViewport ? volumeViewport->getNumberOfSlices() : 0;
}

// --- data ---

void VolumeViewportWidget::loadView(const QString& volumeId)
{
    if (volumeId.isEmpty() || !volumeViewport) return;
    volumeIdValue = volumeId;
    // Each load starts uninverted; an updateInvert before the deferred step runs is kept in
    // invertRequested.
    invertRequested = false;
    updateInvertPresentation(false);
    const QString requested = volumeId;
    // Deferred: only the newest request acts when several arrive in one turn.
    QTimer::singleShot(0, this, [this, requested] { runLoadStep(requested); });
}

void VolumeViewportWidget::runLoadStep(const QString& requestedVolumeId)
{
    if (!volumeViewport || requestedVolumeId != volumeIdValue) return;
    // Metadata cached for the previous volume's images would not match the new one.
    overlayMetadataCache.clear();
    volumeViewport->setOrientation(orientationValue);
    volumeViewport->setVolumes({render::cache::VolumeInput{requestedVolumeId}});
    hideViewportLabels();
    if (volumeViewport->volumeId() != requestedVolumeId) {
        // The volume left the cache before it could be shown.
        qWarning().noquote() << QStringLiteral("MPR 视图未能取得体数据") << QStringLiteral("viewportId=%1").arg(viewportIdValue)
                             << QStringLiteral("volumeId=%1").arg(requestedVolumeId);
        updateLoadFailed();
        return;
    }
    // Setting the volume clears the viewport's inversion; an invert asked for while the step
    // was pending is applied again here.
    if (invertRequested) volumeViewport->setInvert(true, false);
    // The camera is refitted because the new volume may differ in size from the last one.
    volumeViewport->refitCameraToViewportSize();
    volumeViewport->render();
    if (loadingIndicator && frameWidget) {
        loadingVisible = false;
        loadingIndicator->hide();
    }
    // Clears a failure text left by an earlier load.
    updateStatusText(QString());
    updateOverlayDataForCurrentSlice();
    notifyPlaybackSliceStateChanged();
    scheduleOverlayPositionsUpdate();
}

void VolumeViewportWidget::updateLoadFailed()
{
    if (loadingIndicator) {
        loadingVisible = false;
        loadingIndicator->hide();
    }
    updateStatusText(QStringLiteral("volume3d.status.loadFailed"));
}

void VolumeViewportWidget::updateLoadRefused(render::core::utilities::SliceGeometryProblem problem)
{
    updateLoadFailed();
    // Set after updateLoadFailed, whose updateStatusText resets statusProblem.
    statusProblem = problem;
    if (!statusLabel) return;
    statusLabel->setText(ui::sliceGeometryProblemText(problem));
    statusLabel->show();
    placeStatusLabel();
}

void VolumeViewportWidget::updateStatusText(const QString& key)
{
    statusKey = key;
    statusProblem.reset();
    if (!statusLabel) return;
    if (key.isEmpty()) {
        statusLabel->clear();
        statusLabel->hide();
        return;
    }
    statusLabel->setText(services::LanguageService::instance().text(key));
    statusLabel->show();
    placeStatusLabel();
}

void VolumeViewportWidget::placeStatusLabel()
{
    if (!statusLabel || statusLabel->isHidden() || !frameWidget) return;
    // A long reason wraps inside the frame.
    ui::fitLabelToWidth(statusLabel, std::min(frameWidget->width() - 32, 560));
    const QPoint centre = frameWidget->mapTo(this, frameWidget->rect().center());
    // Centres the label on the frame, mapped into this widget's coordinates.
    statusLabel->move(centre.x() - statusLabel->width() / 2, centre.y() - statusLabel->height() / 2);
    statusLabel->raise();
}

void VolumeViewportWidget::updateSelected(bool value)
{
    if (value == selected) return;
    selected = value;
    if (frameWidget) frameWidget->updateSelected(selected);
}

void VolumeViewportWidget::updateInvert(bool invert)
{
    invertRequested = invert;
    // The false argument is passed through unchanged; the request is stored before, so a pending
    // load step can apply it again.
    if (volumeViewport) volumeViewport->setInvert(invert, false);
    updateInvertPresentation(invert);
}

void VolumeViewportWidget::updateSegmentationOverlay(const QString& label)
{
    if (segmentationOverlay) segmentationOverlay->update(label);
    updateOverlayPositions();
}

void VolumeViewportWidget::updateViewportOverlayVisibility(const StackViewportOverlayVisibilityConfig& config)
{
    // An equal config skips the overlay rebuild and re-placing.
    if (config == overlayVisibility) return;
    overlayVisibility = config;
    updateOverlayDataForCurrentSlice();
    applyViewportOverlayVisibility();
    updateOverlayPositions();
}

void VolumeViewportWidget::refreshTexts()
{
    if (segmentationOverlay) segmentationOverlay->refreshTexts();
    // Re-sets the text in the current language; a stored problem takes precedence over the key.
    if (statusProblem) {
        updateLoadRefused(*statusProblem);
    } else if (!statusKey.isEmpty()) {
        updateStatusText(statusKey);
    }
}

// --- commands ---

void VolumeViewportWidget::jumpSliceByOffset(int offset)
{
    // An offset of 0 makes no scroll call.
    if (offset != 0 && volumeViewport) volumeViewport->scroll(offset);
}

void VolumeViewportWidget::jumpToSliceIndex(int index)
{
    if (volumeViewport) volumeViewport->jumpToSliceIndex(index);
}

void VolumeViewportWidget::jumpToFirstSlice()
{
    // Skipped while the viewport has no slices, so no jump to index 0 of nothing.
    if (totalSliceCount() >= 1) render::core::utilities::jumpToSlice(viewportIdValue, 0);
}

void VolumeViewportWidget::jumpToLastSlice()
{
    const int count = totalSliceCount();
    // For example, 120 slices give index 119.
    if (count >= 1) render::core::utilities::jumpToSlice(viewportIdValue, count - 1);
}

void VolumeViewportWidget::zoomByFactor(double factor)
{
    ui::center::cell::zoomViewportByFactor(volumeViewport, factor);
}

void VolumeViewportWidget::rotateClockwise90()
{
    if (!volumeViewport) return;
    volumeViewport->rotateCameraViewUp(-90.0);
    // Turning the camera changes what the overlays show, and annotations are redrawn for this
    // viewport.
    updateOverlayDataForCurrentSlice();
    render::tools::triggerAnnotationRenderForViewportIds({viewportIdValue});
}

void VolumeViewportWidget::resetView()
{
    if (!volumeViewport) return;
    volumeViewport->resetCamera();
    updateOverlayDataForCurrentSlice();
    render::tools::triggerAnnotationRenderForViewportIds({viewportIdValue});
}

void VolumeViewportWidget::play(int fps)
{
    // With no slices nothing plays, but the current state is still reported so the bar does not
    // show playing.
    if (volumeViewport && volumeViewport->getNumberOfSlices() >= 1) {
        volumeViewport->play(fps, true);
    } else {
        notifyPlaybackSliceStateChanged();
    }
}

void VolumeViewportWidget::pause()
{
    if (volumeViewport) {
        volumeViewport->pause();
    } else {
        notifyPlaybackSliceStateChanged();
    }
}

void VolumeViewportWidget::updatePlaybackFps(int fps)
{
    if (volumeViewport) volumeViewport->setPlaybackFps(fps);
}

// --- callbacks ---

void VolumeViewportWidget::updateDisplaySetDroppedCallback(DisplaySetDroppedCallback callback)
{
    displaySetDroppedCallback = std::move(callback);
}

void VolumeViewportWidget::updateViewportClickedCallback(ViewportClickedCallback callback)
{
    viewportClickedCallback = std::move(callback);
}

void VolumeViewportWidget::updatePlaybackSliceStateChangedCallback(PlaybackSliceStateChangedCallback callback)
{
    playbackSliceStateChangedCallback = std::move(callback);
    // Setting a callback reports the current state at once, so the receiver starts in step with
    // the cell.
    if (playbackSliceStateChangedCallback) notifyPlaybackSliceStateChanged();
}

void VolumeViewportWidget::notifyPlaybackSliceStateChanged()
{
    if (playbackSliceStateChangedCallback) {
        playbackSliceStateChangedCallback(currentSliceIndex(), totalSliceCount(), isPlaying());
    }
}

void VolumeViewportWidget::handleSliceStateChanged(int sliceIndex, int sliceCount)
{
    // Overlay data is rebuilt only when index or count differs from what the overlays show; the
    // playback report goes out on every call.
    if (std::make_pair(sliceIndex, sliceCount) != shownSliceState) updateOverlayDataForCurrentSlice();
    notifyPlaybackSliceStateChanged();
}

void VolumeViewportWidget::notifyViewportClicked()
{
    // One report per press: a press the viewport leaves unaccepted travels on through the
    // frame and the host, which are watched too.
    // Queued on the cell, so the owner may delete the cell in answer.
    render::core::utilities::runOnceOnNextTurn(
        clickReportQueued,
        [this] {
            // Reports the grid position this cell was built with.
            if (viewportClickedCallback) viewportClickedCallback(rowValue, colValue);
        },
        this);
}

// --- drag and drop ---

void VolumeViewportWidget::handleDropEvent(QDropEvent* event)
{
    const QString droppedSeriesId = ui::acceptDisplaySetDrop(event);
    // An empty id means the drop was not a display set; nothing is queued.
    if (droppedSeriesId.isEmpty()) return;
    // Queued: the owner answers a drop by loading the series into a fresh grid, which
    // destroys this cell; that must not happen while the drop is still delivered to it.
    QMetaObject::invokeMethod(
        this,
        [this, droppedSeriesId] {
            if (displaySetDroppedCallback) displaySetDroppedCallback(droppedSeriesId);
        },
        Qt::QueuedConnection);
}

// --- events ---

bool VolumeViewportWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Watched events the shared cell handler consumes stop here; the rest go to QWidget.
    if (ui::center::cell::handleWatchedEvent(*this, watched, event, volumeViewport, viewportHost)) return true;
    return QWidget::eventFilter(watched, event);
}

void VolumeViewportWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // On each resize the viewport's labels are hidden again and the overlays re-placed for the new
    // size.
    hideViewportLabels();
    updateOverlayPositions();
}

// --- listeners ---

void VolumeViewportWidget::handleVoiModified(const render::core::VoiRange& range, bool invert)
{
    updateLeftTopOverlayVoi(range);
    // The shown invert state follows what the viewport reports, not invertRequested.
    updateInvertPresentation(invert);
}

void VolumeViewportWidget::handleClearButtonHovered(bool hovered)
{
    // No brush outline stays drawn while the pointer is on the button.
    if (hovered && volumeViewport) render::tools::removeBrushCursorActors(volumeViewport);
}
