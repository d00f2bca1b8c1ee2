#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QString>

#include <exception>
#include <memory>
#include <stdexcept>

namespace data::dicom::loaders {

// A future that has already failed with std::runtime_error(message as UTF-8).
template <typename T>
QFuture<T> makeFailedFuture(const QString& message)
{
    QPromise<T> promise;
    promise.start();
    promise.setException(std::make_exception_ptr(std::runtime_error(message.toStdString())));
    promise.finish();
    return promise.future();
}

// A future that has already finished with exactly the given value.
template <typename T>
QFuture<T> makeFinishedFuture(T value)
{
    QPromise<T> promise;
    promise.start();
    promise.addResult(std::move(value));
    promise.finish();
    return promise.future();
}

// Completes the promise from a finished source: its result, its exception, or
// canceled when it has neither.
template <typename T>
void completeFromFinished(QPromise<T>& promise, const QFuture<T>& source)
{
    try {
        QFuture<T> copy = source;
        copy.waitForFinished(); // rethrows the source's exception
        if (copy.resultCount() > 0) {
            promise.addResult(copy.result());
        } else {
            promise.future().cancel();
        }
    } catch (...) {
        promise.setException(std::current_exception());
    }
    promise.finish();
}

// Watches source with a parentless watcher in the calling thread and calls
// handler(source) on that thread's event loop once it has finished.
template <typename T, typename Handler>
void onFinished(const QFuture<T>& source, Handler handler)
{
    auto* watcher = new QFutureWatcher<T>();
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                     [watcher, handler = std::move(handler)]() mutable {
                         handler(watcher->future());
                         watcher->deleteLater();
                     });
    watcher->setFuture(source);
}

// Every caller gets its own future, completed from the shared source (same result,
// same exception, canceled with it) by a watcher on the calling thread.
template <typename T>
QFuture<T> forwardFuture(const QFuture<T>& source)
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> forwarded = promise->future();
    onFinished(source, [promise](const QFuture<T>& finished) { completeFromFinished(*promise, finished); });
    return forwarded;
}

} // namespace data::dicom::loaders
