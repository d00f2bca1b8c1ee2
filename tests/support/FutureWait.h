#pragma once

// Waiting for futures in tests: spins this thread's event loop (the watchers that
// complete forwarded futures run on it) until the future has finished.
#include <QCoreApplication>
#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QString>
#include <QTimer>

#include <exception>
#include <ostream>

// Readable QString values in test failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace testsupport {

template <typename T>
bool waitForFuture(const QFuture<T>& future, int timeoutMs = 60000)
{
    if (!future.isFinished()) {
        QFutureWatcher<T> watcher;
        QEventLoop loop;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        if (!future.isFinished()) loop.exec();
    }
    // Let handlers queued by the completion (cache stores, watcher clean-up) run.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return future.isFinished();
}

// The message of the future's exception; empty when it has none.
template <typename T>
QString failureOf(const QFuture<T>& future)
{
    try {
        QFuture<T> copy = future;
        copy.waitForFinished();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("<non-standard exception>");
    }
    return QString();
}

// Runs the event loop until no posted events are left for a few turns.
inline void drainEvents()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

} // namespace testsupport
