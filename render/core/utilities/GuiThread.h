#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <functional>
#include <utility>

namespace render::core::utilities {

// Queues `call` on the application object's thread when running on another; true when queued.
template <class Call>
bool repostToGuiThread(Call&& call)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) return false;
    QMetaObject::invokeMethod(app, std::forward<Call>(call), Qt::QueuedConnection);
    return true;
}

// Runs `run` on the next turn of the event loop, once for all the requests made until then
// (`pending` marks a queued run). The run is queued on `context`, and dropped with it; without a
// context on the application, and at once when there is no application. `pending` must live as
// long as the queued run can.
void runOnceOnNextTurn(bool& pending, std::function<void()> run, QObject* context = nullptr);

} // namespace render::core::utilities
