#pragma once

#include "render/events/RenderEventTarget.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <functional>

Q_DECLARE_LOGGING_CATEGORY(serevinLaunchLog)

namespace app::standalone::controllers {

// Waits for the first image of one grid cell to be painted on screen and calls back once:
// start-up leaves everything that can wait (thumbnails, the prefetch) until then. It also
// calls back when the image failed to load, and after a time limit, so a cell that is never
// painted (a minimised window, a changed grid) holds nothing back for long; after the limit
// it goes on waiting for the paint only to log it. Logs the painted moment with a
// steady-clock stamp at debug level ("serevin.launch"). GUI thread only; it deletes itself
// once the image was painted or failed, or with its context object.
class LaunchFirstImageWatch : public QObject {
public:
    enum class Outcome { Painted, Failed, TimedOut };
    using Callback = std::function<void(Outcome)>;

    static constexpr int kTimeLimitMs = 10000;

    // Watches viewportId until imageId (what the cell was given first) or any later image
    // of the cell is painted.
    static void start(const QString& viewportId, const QString& imageId, QObject* context, Callback callback);

private:
    LaunchFirstImageWatch(const QString& viewportId, Callback callback, QObject* context);
    void onImageRendered(const QString& viewportId);
    // Calls back with the first outcome only; a paint or a failure also ends the watch.
    void report(Outcome outcome);

    QString watchedViewportId;
    Callback done;
    render::events::RenderEventTarget::Subscription renderedSubscription;
    QMetaObject::Connection frameConnection;
    bool ended = false;
};

} // namespace app::standalone::controllers
