/*
 * Queues a callback for the next event-loop turn, using a pending flag so that repeated requests
 * before then collapse into one run.
 */
#include "render/core/utilities/GuiThread.h"

namespace render::core::utilities {

void runOnceOnNextTurn(bool& pending, std::function<void()> run, QObject* context)
{
    if (pending) return;
    // The flag is set before the run is queued and cleared just before it runs, so the run itself
    // can ask for a new turn.
    pending = true;
    if (!context) context = QCoreApplication::instance();
    // With no application object there is no event loop, so the run happens at once and the flag
    // is cleared first.
    if (!context) {
        pending = false;
        run();
        return;
    }
    QMetaObject::invokeMethod(
        context,
        [&pending, run = std::move(run)] {
            pending = false;
            run();
        },
        Qt::QueuedConnection);
}

} // namespace render::core::utilities
