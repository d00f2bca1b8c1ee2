// Moving through the stack, cine playback and the status overlays.
#include "render/core/stack/StackViewport.h"

#include "render/core/RenderingEngine.h"
#include "render/core/StackWheelFrameInteractorStyle.h"
#include "render/core/stack/StackViewportLoadingIndicator.h"
#include "render/core/utilities/StatusOverlay.h"
#include "render/core/utilities/StatusTexts.h"
#include "render/events/RenderEvents.h"

#include <QLabel>
#include <QTimer>

#include <vtkRenderWindowInteractor.h>

#include <algorithm>

namespace render::core {

namespace {

// The interval is truncated to whole milliseconds and is at least 1: 20 fps gives 50 ms, 30 fps
// gives 33 ms, and 2000 fps gives 1 ms.
int intervalForFps(int fps)
{
    return std::max(1, static_cast<int>(1000.0 / fps));
}

} // namespace

// Moves by delta images and renders; any manual scroll stops cine playback first, even when the
// index ends up unchanged.
void StackViewport::scroll(int delta, bool loop)
{
    const int count = int(stackImageIds.size());
    if (delta == 0 || count == 0) return;
    if (playing) {
        playbackTimer->stop();
        playing = false;
    }

    int next = currentIndex + delta;
    // The wrap handles negative remainders: with 10 images, index 1 and delta -3 give -2 % 10 =
    // -2, then 8. Without looping, index 8 and delta 5 clamp to 9.
    if (loop) {
        next %= count;
        if (next < 0) next += count;
    } else {
        next = std::clamp(next, 0, count - 1);
    }
    // A clamped move at either end of the stack neither notifies nor renders.
    if (next == currentIndex) return;

    currentIndex = next;
    if (frameStateChangedCallback) frameStateChangedCallback(currentIndex, count);

    // The active-frame event is only dispatched when the id parses as a grid cell of the stack
    // kind; other ids still get the callback and the render.
    if (const auto cell = render::events::parseGridViewportId(id(), QStringLiteral("stack"))) {
        RenderingEngine::instance()->eventTarget().dispatchEvent(
            render::events::StackViewportActiveFrameChangedEvent{0, id(), cell->row, cell->column, currentImageId()});
    }
    render();
}

// Only sets the index and notifies; nothing is rendered and no event is dispatched. An empty stack
// gives -1.
void StackViewport::setCurrentImageIndex(int index)
{
    const int count = int(stackImageIds.size());
    const int clamped = count == 0 ? -1 : std::clamp(index, 0, count - 1);
    if (clamped == currentIndex) return;
    currentIndex = clamped;
    notifyFrameStateChanged();
}

// The new callback is called at once with the current index and count, so a listener starts in
// step.
void StackViewport::updateFrameStateChangedCallback(FrameStateChangedCallback callback)
{
    frameStateChangedCallback = std::move(callback);
    notifyFrameStateChanged();
}

void StackViewport::notifyFrameStateChanged() const
{
    if (frameStateChangedCallback) frameStateChangedCallback(currentIndex, int(stackImageIds.size()));
}

void StackViewport::play(int fps, bool loop)
{
    if (stackImageIds.isEmpty()) return;
    playbackLoop = loop;
    // An fps below 1 falls back to 20, which is a 50 ms interval. Calling play again while playing
    // restarts the timer with the new interval.
    playbackFps = fps >= 1 ? fps : 20;
    playbackTimer->start(intervalForFps(playbackFps));
    playing = true;
}

void StackViewport::setPlaybackFps(int fps)
{
    playbackFps = fps > 0 ? fps : 20;
    // Restarting a running timer applies the new interval at once; while paused, only the stored
    // rate changes.
    if (playing) playbackTimer->start(intervalForFps(playbackFps));
}

void StackViewport::pause()
{
    playbackTimer->stop();
    playing = false;
}

int StackViewport::playbackIntervalMs() const
{
    return playbackTimer->interval();
}

void StackViewport::playbackStep()
{
    const int count = int(stackImageIds.size());
    if (count == 0) {
        playbackTimer->stop();
        playing = false;
        return;
    }
    int next = currentIndex + 1;
    // At the last image playback stops unless looping is on, and then it wraps to 0. An index of
    // -1 steps to 0.
    if (currentIndex >= count - 1) {
        if (!playbackLoop) {
            playbackTimer->stop();
            playing = false;
            return;
        }
        next = 0;
    }
    currentIndex = next;
    // Only the callback is told. Unlike scroll, no active-frame event is dispatched for playback
    // steps.
    if (frameStateChangedCallback) frameStateChangedCallback(currentIndex, count);
    render();
}

void StackViewport::installWheelFrameInteractorStyle()
{
    vtkRenderWindowInteractor* iren = interactor();
    if (!iren) return;
    // The style is created once and reused, so its step handler is bound to this viewport only
    // once.
    if (!wheelFrameStyle) {
        wheelFrameStyle = vtkSmartPointer<StackWheelFrameInteractorStyle>::New();
        wheelFrameStyle->setFrameStepHandler([this](int step) { handleWheelFrameStep(step); });
    }
    iren->SetInteractorStyle(wheelFrameStyle);
}

void StackViewport::showStatusOverlay(const QString& text, bool visible)
{
    // The remembered key is cleared first, so refreshStatusText leaves a plain text as it is.
    // showStatusKey sets the key again afterwards.
    utilities::rememberStatusKey(statusLabel, QString());
    statusLabel->setVisible(visible);
    if (!visible) return;
    // The status label and the loading indicator are shown one at a time: showing either hides the
    // other.
    loadingIndicator->hide();
    statusLabel->setText(text);
    repositionStatusOverlays();
    statusLabel->raise();
}

void StackViewport::showStatusKey(const char* key)
{
    const QString name = QString::fromLatin1(key);
    showStatusOverlay(statustexts::text(name), true);
    utilities::rememberStatusKey(statusLabel, name);
}

void StackViewport::refreshStatusText()
{
    // The label is only laid out again when the refreshed text reports a change.
    if (utilities::refreshStatusText(statusLabel)) repositionStatusOverlays();
}

void StackViewport::showLoadingOverlay(bool visible)
{
    if (!visible) {
        loadingIndicator->hide();
        return;
    }
    statusLabel->hide();
    loadingIndicator->show();
    repositionStatusOverlays();
    loadingIndicator->raise();
}

void StackViewport::repositionStatusOverlays()
{
    const int w = width();
    const int h = height();
    // Hidden overlays are skipped, so each is shown before this runs. The label is centred, and
    // kept at 0 when it is larger than the viewport.
    if (statusLabel && !statusLabel->isHidden()) {
        statusLabel->adjustSize();
        const int x = std::max(0, (w - statusLabel->width()) / 2);
        const int y = std::max(0, (h - statusLabel->height()) / 2);
        statusLabel->move(x, y);
    }
    // The indicator covers the whole viewport, and its paintEvent centres the ring in it.
    if (loadingIndicator && !loadingIndicator->isHidden()) loadingIndicator->setGeometry(0, 0, w, h);
}

QString StackViewport::statusText() const
{
    return statusLabel->text();
}

bool StackViewport::isStatusOverlayShown() const
{
    return !statusLabel->isHidden();
}

bool StackViewport::isLoadingOverlayShown() const
{
    return !loadingIndicator->isHidden();
}

QWidget* StackViewport::loadingOverlay() const
{
    return loadingIndicator;
}

} // namespace render::core
