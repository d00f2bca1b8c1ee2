#include "data/network/core/WadorsClient.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPromise>
#include <QThread>
#include <QTimer>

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

// What a reply may hold before it stops reading from its connection.
constexpr qint64 kReplyBufferBytes = qint64(1) << 20;

// Limits of one request, fixed when it is issued.
struct RequestLimits {
    int transferTimeoutMs = 0;
    int deadlineMs = 0;
    qint64 maxBodyBytes = 0;
};

// Why the client itself aborted a reply; none when it did not.
enum class AbortReason { None, Deadline, TooLarge };

QString abortMessage(AbortReason reason, const RequestLimits& limits, qint64 declaredSize)
{
    switch (reason) {
    case AbortReason::Deadline:
        return QStringLiteral("请求超时：%1 毫秒内未完成").arg(limits.deadlineMs);
    case AbortReason::TooLarge:
        return declaredSize > limits.maxBodyBytes
            ? QStringLiteral("应答过大：声明 %1 字节，上限 %2 字节").arg(declaredSize).arg(limits.maxBodyBytes)
            : QStringLiteral("应答过大：超过上限 %1 字节").arg(limits.maxBodyBytes);
    case AbortReason::None:
        break;
    }
    return QString();
}

// Runs in the manager's thread.
void issueRequest(QNetworkAccessManager* manager, const QUrl& url, const RequestLimits& limits,
                  const ResponsePromise& promise)
{
    QNetworkRequest request(url);
    request.setRawHeader("Accept", WadorsClient::kAcceptHeader);
    if (limits.transferTimeoutMs > 0) request.setTransferTimeout(limits.transferTimeoutMs);
    QNetworkReply* reply = manager->get(request);
    auto reason = std::make_shared<AbortReason>(AbortReason::None);
    auto declaredSize = std::make_shared<qint64>(-1);
    const auto abortFor = [reply, reason](AbortReason why) {
        if (*reason != AbortReason::None || reply->isFinished()) return;
        *reason = why;
        reply->abort();
    };

    if (limits.deadlineMs > 0) {
        QTimer::singleShot(limits.deadlineMs, reply, [abortFor]() { abortFor(AbortReason::Deadline); });
    }
    // Stop a body as soon as it is known to be too large: by its declared length, or by what
    // has arrived, before the reply buffers any more of it.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, limits, declaredSize, abortFor]() {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid()) *declaredSize = length.toLongLong();
        if (*declaredSize > limits.maxBodyBytes) abortFor(AbortReason::TooLarge);
    });
    // The body is taken out of the reply as it arrives; the reply's own buffer is bounded, so
    // a server sending faster than this thread reads is slowed down rather than buffered.
    auto body = std::make_shared<QByteArray>();
    reply->setReadBufferSize(kReplyBufferBytes);
    const auto takeArrived = [reply, body, limits, abortFor]() {
        body->append(reply->read(limits.maxBodyBytes + 1 - body->size()));
        if (body->size() > limits.maxBodyBytes) abortFor(AbortReason::TooLarge);
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, takeArrived);

    // If the reply is destroyed unfinished the handler is released with it, and the
    // promise, released unfinished, ends canceled.
    QObject::connect(reply, &QNetworkReply::finished, reply,
                     [reply, promise, reason, declaredSize, limits, body, takeArrived]() {
        if (*reason != AbortReason::None) {
            failPromise(*promise, abortMessage(*reason, limits, *declaredSize));
        } else if (reply->error() == QNetworkReply::OperationCanceledError) {
            // Nothing else aborts the reply: the transfer time-out ran out.
            failPromise(*promise, QStringLiteral("传输超时：%1 毫秒内没有收到数据").arg(limits.transferTimeoutMs));
        } else if (reply->error() != QNetworkReply::NoError) {
            failPromise(*promise, reply->errorString());
        } else {
            if (reply->isOpen() && reply->isReadable()) takeArrived();
            WadorsResponse response;
            response.body = std::move(*body);
            response.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
            if (*reason != AbortReason::None || response.body.size() > limits.maxBodyBytes) {
                failPromise(*promise, abortMessage(AbortReason::TooLarge, limits, *declaredSize));
            } else {
                promise->addResult(std::move(response));
                promise->finish();
            }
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

QFuture<WadorsResponse> WadorsClient::getFrame(const QUrl& url, qint64 maxBodyBytes)
{
    auto promise = std::make_shared<QPromise<WadorsResponse>>();
    promise->start();
    QFuture<WadorsResponse> future = promise->future();

    QNetworkAccessManager* target = manager.data();
    if (!target) {
        failPromise(*promise, QStringLiteral("网络管理器已释放"));
        return future;
    }
    RequestLimits limits;
    limits.transferTimeoutMs = transferTimeout.load();
    limits.deadlineMs = requestDeadline.load();
    limits.maxBodyBytes = maxBodyBytes > 0 ? maxBodyBytes : defaultMaxBody.load();
    if (QThread::currentThread() == target->thread()) {
        issueRequest(target, url, limits, promise);
    } else {
        QMetaObject::invokeMethod(
            target, [target, url, limits, promise]() { issueRequest(target, url, limits, promise); },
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

void WadorsClient::setRequestDeadlineMs(int milliseconds)
{
    requestDeadline.store(milliseconds);
}

int WadorsClient::requestDeadlineMs() const
{
    return requestDeadline.load();
}

void WadorsClient::setDefaultMaxBodyBytes(qint64 bytes)
{
    defaultMaxBody.store(bytes > 0 ? bytes : kDefaultMaxBodyBytes);
}

qint64 WadorsClient::defaultMaxBodyBytes() const
{
    return defaultMaxBody.load();
}

} // namespace data::network::core
