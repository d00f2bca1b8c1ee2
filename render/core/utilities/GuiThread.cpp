#include "render/core/utilities/GuiThread.h"

namespace render::core::utilities {

void runOnceOnNextTurn(bool& pending, std::function<void()> run)
{
    if (pending) return;
    pending = true;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        pending = false;
        run();
        return;
    }
    QMetaObject::invokeMethod(
        app,
        [&pending, run = std::move(run)] {
            pending = false;
            run();
        },
        Qt::QueuedConnection);
}

} // namespace render::core::utilities
