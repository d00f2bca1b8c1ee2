/*
 * Calls back once when one grid cell's first image reaches the screen, fails to load, or runs past
 * the time limit. The constructor subscribes to render events and arms the timer. start then
 * checks whether the cell already shows the image, and joins the image load to catch a failure.
 * onImageRendered either reports at once or waits for the viewport's next frame swap. report
 * passes the outcome on, and a paint or a failure also tears the watch down.
 */
#include "app/controllers/LaunchFirstImageWatch.h"

#include "render/cache/IImageRequestQueue.h"
#include "render/core/RenderingEngine.h"
#include "render/core/Viewport.h"
#include "render/core/stack/StackViewport.h"
#include "render/events/RenderEvents.h"

#include <QPointer>
#include <QTimer>

#include <chrono>

Q_LOGGING_CATEGORY(serevinLaunchLog, "serevin.launch", QtInfoMsg)

namespace app::standalone::controllers {

void LaunchFirstImageWatch::start(const QString& viewportId, const QString& imageId, QObject* context,
                                  Callback callback)
{
    auto* watch = new LaunchFirstImageWatch(viewportId, std::move(callback), context);
    // A cached image was put into the cell before the watch began.
    const auto* viewport = render::core::RenderingEngine::instance()->getStackViewport(viewportId);
    if (viewport && viewport->renderedImageIdValue() == imageId) {
        watch->onImageRendered(viewportId);
        // A paint reported here has ended the watch and scheduled its deletion, so no load is
        // joined; if the watch only began waiting for a frame swap, the load is still joined to
        // catch a failure.
        if (watch->ended) return;
    }
    // A failed load paints nothing. Asking for the same image joins the cell's own request.
    QPointer<LaunchFirstImageWatch> guard(watch);
    // The guard is checked because the watch may already have deleted itself after a paint before
    // the load fails; the empty image returned only satisfies the continuation's result type.
    render::cache::loadAndCacheIImage(imageId, data::dicom::loaders::intentFromInt(3))
        .onFailed(watch, [guard] {
            if (guard) guard->report(Outcome::Failed);
            return render::cache::IImage{};
        });
}

LaunchFirstImageWatch::LaunchFirstImageWatch(const QString& viewportId, Callback callback, QObject* context)
    : QObject(context), watchedViewportId(viewportId), done(std::move(callback))
{
    renderedSubscription =
        render::core::RenderingEngine::instance()->eventTarget().addEventListener<render::events::ImageRenderedEvent>(
            [this](const render::events::ImageRenderedEvent& event) { onImageRendered(event.viewportId); });
    QTimer::singleShot(kTimeLimitMs, this, [this] { report(Outcome::TimedOut); });
}

void LaunchFirstImageWatch::onImageRendered(const QString& viewportId)
{
    // An existing frame connection means a swap is already awaited, so further renders of the cell
    // add no second connection.
    if (viewportId != watchedViewportId || frameConnection) return;
    render::core::Viewport* viewport = render::core::RenderingEngine::instance()->getViewport(viewportId);
    if (viewport == nullptr) return;
    if (viewport->framesReachScreenNow()) {
        report(Outcome::Painted);
        return;
    }
    // Drawn on the next paint of the window: the frame is on screen once it was composed.
    frameConnection = connect(viewport, &QOpenGLWidget::frameSwapped, this, [this] { report(Outcome::Painted); });
}

void LaunchFirstImageWatch::report(Outcome outcome)
{
    if (ended) return;
    if (outcome == Outcome::Painted) {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        qCDebug(serevinLaunchLog).noquote()
            << QStringLiteral("first image painted: %1, steady clock %2 ns")
                   .arg(watchedViewportId)
                   .arg(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    }
    // A time-out calls back but keeps the watch alive; because done is emptied below, a later
    // paint only logs and ends the watch.
    if (outcome != Outcome::TimedOut) {
        ended = true;
        renderedSubscription.unsubscribe();
        disconnect(frameConnection);
        // Deferred, since report runs inside the watch's own listener or slot.
        deleteLater();
    }
    Callback callback = std::move(done);
    done = nullptr;
    if (callback) callback(outcome);
}

} // namespace app::standalone::controllers
