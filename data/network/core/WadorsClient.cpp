#include "data/network/core/WadorsClient.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPromise>
#include <QThread>

#include <exception>
#include <memory>
#include <stdexcept>

namespace data::network::core {

namespace {

using ResponsePromise = std::shared_ptr<QPromise<WadorsResponse>>;

void failPromise(QPromise<WadorsResponse>& promise, const QString& reason)
{
    const QString message = QStringLiteral("请求影像失败: %1").arg(reason);
    promise.setException(std::make_exception_ptr(std::runtime_error(message.toUtf8().toStdString())));
    promise.finish();
}

// Runs in the manager's thread.
void issueRequest(QNetworkAccessManager* manager, const QUrl& url, int timeoutMs, const ResponsePromise& promise)
{
    QNetworkRequest request(url);
    request.setRawHeader("Accept", WadorsClient::kAcceptHeader);
    if (timeoutMs > 0) request.setTransferTimeout(timeoutMs);
    QNetworkReply* reply = manager->get(request);
    // If the reply is destroyed unfinished the handler is released with it, and the
    // promise, released unfinished, ends canceled.
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, promise]() {
        if (reply->error() != QNetworkReply::NoError) {
            failPromise(*promise, reply->errorString());
        } else {
            WadorsResponse response;
            if (reply->isOpen() && reply->isReadable()) response.body = reply->readAll();
            response.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
            promise->addResult(std::move(response));
            promise->finish();
        }
        reply->deleteLater();
    });
}

} // namespace

WadorsClient* WadorsClient::instance()
{
    static WadorsClient client;
    return &client;
}

WadorsClient::WadorsClient()
{
    manager = new QNetworkAccessManager();
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // A pool thread has no event loop to drive replies: keep the manager on the
        // application's thread, and drop it with the application.
        if (manager->thread() != app->thread()) manager->moveToThread(app->thread());
        // Forget the manager before deleting it: replies torn down with it may start
        // further requests, which must not reach a manager being destroyed.
        QNetworkAccessManager* owned = manager.data();
        QObject::connect(app, &QObject::destroyed, owned, [this, owned]() {
            manager = nullptr;
            delete owned;
        });
    }
}

WadorsClient::~WadorsClient()
{
    // At process exit the application (if any) has already taken the manager down.
    if (!QCoreApplication::instance()) return;
    delete manager.data();
}

QFuture<WadorsResponse> WadorsClient::getFrame(const QUrl& url)
{
    auto promise = std::make_shared<QPromise<WadorsResponse>>();
    promise->start();
    QFuture<WadorsResponse> future = promise->future();

    QNetworkAccessManager* target = manager.data();
    if (!target) {
        failPromise(*promise, QStringLiteral("网络管理器已释放"));
        return future;
    }
    const int timeoutMs = transferTimeout.load();
    if (QThread::currentThread() == target->thread()) {
        issueRequest(target, url, timeoutMs, promise);
    } else {
        QMetaObject::invokeMethod(
            target, [target, url, timeoutMs, promise]() { issueRequest(target, url, timeoutMs, promise); },
            Qt::QueuedConnection);
    }
    return future;
}

void WadorsClient::setTransferTimeoutMs(int milliseconds)
{
    transferTimeout.store(milliseconds);
}

int WadorsClient::transferTimeoutMs() const
{
    return transferTimeout.load();
}

} // namespace data::network::core
