#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QPointer>
#include <QUrl>

#include <atomic>

class QNetworkAccessManager;

namespace data::network::core {

// The raw reply to one frame request.
struct WadorsResponse {
    QByteArray body;
    QString contentType; // the reply's Content-Type header; empty when it has none
};

// Issues WADO-RS frame requests. One process-wide instance whose network manager
// lives in the application's thread (or, without an application, in the thread
// that first asked for the instance); requests made from other threads are
// handed to that thread. Reply handlers and continuations attached to the
// returned futures without an executor run in that thread.
class WadorsClient {
public:
    // A reply that exchanges no data for this long is aborted and fails.
    static constexpr int kDefaultTransferTimeoutMs = 30000;
    // A request that has not finished this long after it was issued is aborted and fails,
    // however steadily its data trickles in.
    static constexpr int kDefaultRequestDeadlineMs = 120000;
    // Replies whose body would grow beyond this are aborted when the caller gives no bound.
    static constexpr qint64 kDefaultMaxBodyBytes = qint64(256) << 20;
    static constexpr const char* kAcceptHeader =
        "multipart/related; type=application/octet-stream; transfer-syntax=*";

    static WadorsClient* instance();

    // GET of the URL with the multipart Accept header. The future completes once,
    // with the reply or with std::runtime_error("请求影像失败: <reason>"): the reply's
    // error, a time-out, or a body larger than maxBodyBytes (the default bound when 0 or
    // less). A body is never held beyond its bound.
    QFuture<WadorsResponse> getFrame(const QUrl& url, qint64 maxBodyBytes = 0);

    void setTransferTimeoutMs(int milliseconds);
    int transferTimeoutMs() const;
    void setRequestDeadlineMs(int milliseconds);
    int requestDeadlineMs() const;
    void setDefaultMaxBodyBytes(qint64 bytes);
    qint64 defaultMaxBodyBytes() const;

    WadorsClient(const WadorsClient&) = delete;
    WadorsClient& operator=(const WadorsClient&) = delete;

private:
    WadorsClient();
    ~WadorsClient();

    QPointer<QNetworkAccessManager> manager;
    std::atomic<int> transferTimeout{kDefaultTransferTimeoutMs};
    std::atomic<int> requestDeadline{kDefaultRequestDeadlineMs};
    std::atomic<qint64> defaultMaxBody{kDefaultMaxBodyBytes};
};

} // namespace data::network::core
