#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>

namespace bench {

// Runs the event loop until the condition holds; false when timeoutMs passed first.
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace bench
