#include "data/dicom/wadors/WadorsImageLoader.h"
#include "data/network/core/WadorsClient.h"
#include "data/network/core/WadorsFrameExtraction.h"
#include "tests/support/FutureWait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QMap>
#include <QPointer>
#include <QPromise>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtConcurrent>

#include <sys/mman.h>

#include <cstring>
#include <functional>
#include <limits>
#include <optional>

using data::dicom::cache::ImageFrame;
using data::dicom::cache::ImageLoadObject;
using data::dicom::loaders::intentFromInt;
using data::network::core::WadorsClient;
using data::network::core::WadorsResponse;
using testsupport::failureOf;
using testsupport::waitForFuture;
namespace wadors = data::dicom::wadors;

namespace {

// Runs the event loop until the condition holds or the time is up.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

QByteArray httpResponse(int status, const QByteArray& contentType, const QByteArray& body)
{
    const QByteArray reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Error";
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    if (!contentType.isEmpty()) head += "Content-Type: " + contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    return head + body;
}

// A plain HTTP/1.1 server on 127.0.0.1 that records each GET and answers it at
// once through the responder, or holds it until the test answers it.
class LoopbackServer {
public:
    struct Request {
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QPointer<QTcpSocket> socket;
        bool answered = false;
    };
    // Returns the raw response, or nothing to hold the request.
    std::function<std::optional<QByteArray>(const Request&)> responder;
    QList<Request> requests;

    LoopbackServer()
    {
        QObject::connect(&server, &QTcpServer::newConnection, [this]() {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket]() { read(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        server.listen(QHostAddress::LocalHost, 0);
    }

    bool listening() const { return server.isListening(); }
    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path);
    }
    QList<QByteArray> paths() const
    {
        QList<QByteArray> result;
        for (const Request& request : requests) result.append(request.path);
        return result;
    }
    int unanswered() const
    {
        int count = 0;
        for (const Request& request : requests) count += request.answered ? 0 : 1;
        return count;
    }
    void answer(int index, const QByteArray& raw)
    {
        Request& request = requests[index];
        request.answered = true;
        if (!request.socket) return;
        request.socket->write(raw);
        request.socket->disconnectFromHost();
    }
    int indexOf(const QByteArray& path) const
    {
        for (int i = 0; i < requests.size(); ++i) {
            if (requests[i].path == path) return i;
        }
        return -1;
    }

private:
    void read(QTcpSocket* socket)
    {
        QByteArray& buffer = buffers[socket];
        buffer += socket->readAll();
        qsizetype end;
        while ((end = buffer.indexOf("\r\n\r\n")) >= 0) {
            const QList<QByteArray> lines = buffer.left(end).split('\n');
            buffer.remove(0, end + 4);
            Request request;
            request.socket = socket;
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            request.path = requestLine.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0) request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            requests.append(request);
            if (responder) {
                if (auto raw = responder(request)) answer(int(requests.size()) - 1, *raw);
            }
        }
    }

    QTcpServer server;
    QMap<QTcpSocket*, QByteArray> buffers;
};

QByteArray allByteValues()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i) bytes.append(char(i));
    return bytes;
}

struct MultipartCase {
    const char* name;
    QByteArray contentType;
    QByteArray body;
    QByteArray expectedPixels;
    QString expectedSyntax;
};

std::vector<MultipartCase> multipartCases()
{
    const QByteArray frame = allByteValues();
    const QByteArray ct = "multipart/related; type=application/octet-stream; transfer-syntax=1.2.840.10008.1.2.1; boundary=XYZ";
    const QByteArray part = "--XYZ\r\nContent-Type: application/octet-stream\r\n\r\n";
    return {
        {"one part", ct, part + frame + "\r\n--XYZ--", frame, "1.2.840.10008.1.2.1"},
        {"part syntax wins", ct,
         "--XYZ\r\nContent-Type: application/octet-stream; transfer-syntax=1.2.840.10008.1.2.4.80\r\n\r\n" + frame +
             "\r\n--XYZ--",
         frame, "1.2.840.10008.1.2.4.80"},
        {"quoted upper-case parameter", "multipart/related; TRANSFER-SYNTAX = \"1.2.840.10008.1.2.4.90\"; boundary=XYZ",
         part + frame + "\r\n--XYZ--", frame, "1.2.840.10008.1.2.4.90"},
        {"bare octet stream", "application/octet-stream", frame, frame, QString()},
        {"no boundary line end", ct, "--XYZ" + frame, "--XYZ" + frame, "1.2.840.10008.1.2.1"},
        {"no closing delimiter", ct, part + frame + "\r\n", frame, "1.2.840.10008.1.2.1"},
        {"frame ending in CR LF loses it", ct, part + "ab\r\n" + "\r\n--XYZ--", "ab", "1.2.840.10008.1.2.1"},
        {"no part headers", ct, "--XYZ\r\n\r\nDATA\r\n--XYZ--", "--XYZ\r\n\r\nDATA\r\n--XYZ--", "1.2.840.10008.1.2.1"},
        {"empty reply", QByteArray(), QByteArray(), QByteArray(), QString()},
    };
}

// Every test leaves the process-wide WADO-RS queue idle.
class Wadors : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listening());
        const auto state = wadors::wadorsRequestQueueState();
        ASSERT_EQ(state.activeCount, 0);
        ASSERT_TRUE(state.pendingImageIds.isEmpty());
    }
    void TearDown() override
    {
        // Answer whatever is still held so the queue drains.
        server.responder = [](const LoopbackServer::Request&) { return httpResponse(200, "application/octet-stream", "x"); };
        waitUntil([this]() {
            for (int i = 0; i < server.requests.size(); ++i) {
                if (!server.requests[i].answered) server.answer(i, httpResponse(200, "application/octet-stream", "x"));
            }
            return wadors::wadorsRequestQueueState().activeCount == 0;
        });
        WadorsClient::instance()->setTransferTimeoutMs(WadorsClient::kDefaultTransferTimeoutMs);
        wadors::setWadorsFrameFetcher({});
    }

    std::shared_ptr<ImageLoadObject> load(const QByteArray& path, int intent)
    {
        return wadors::createWadorsImageLoadObject("wadors:" + server.url(QString::fromLatin1(path)),
                                                   intentFromInt(intent));
    }

    LoopbackServer server;
};

TEST_F(Wadors, SendsTheMultipartAcceptHeaderAndCutsTheFirstPart)
{
    for (const MultipartCase& c : multipartCases()) {
        SCOPED_TRACE(c.name);
        server.responder = [&c](const LoopbackServer::Request&) { return httpResponse(200, c.contentType, c.body); };
        auto reply = WadorsClient::instance()->getFrame(QUrl(server.url("/frames/1")));
        ASSERT_TRUE(waitForFuture(reply));
        ASSERT_EQ(failureOf(reply), QString());
        EXPECT_EQ(reply.result().body, c.body);
        const ImageFrame frame = data::network::core::buildImageFrameFromWadorsResponse("wadors:x", reply.result());
        EXPECT_EQ(frame.imageId, "wadors:x");
        EXPECT_EQ(frame.pixelData, c.expectedPixels);
        EXPECT_EQ(frame.transferSyntaxUid, c.expectedSyntax);
    }
    ASSERT_FALSE(server.requests.isEmpty());
    for (const auto& request : server.requests) {
        EXPECT_EQ(request.headers.value("accept"),
                  "multipart/related; type=application/octet-stream; transfer-syntax=*");
    }
}

TEST_F(Wadors, ErrorStatusAndRefusedConnectionFailWithTheReplyError)
{
    server.responder = [](const LoopbackServer::Request&) { return httpResponse(404, "text/plain", "gone"); };
    auto notFound = WadorsClient::instance()->getFrame(QUrl(server.url("/frames/9")));
    ASSERT_TRUE(waitForFuture(notFound));
    EXPECT_TRUE(failureOf(notFound).startsWith("请求影像失败: ")) << failureOf(notFound).toStdString();
    EXPECT_TRUE(failureOf(notFound).contains("Not Found")) << failureOf(notFound).toStdString();

    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    auto refused = WadorsClient::instance()->getFrame(QUrl(QStringLiteral("http://127.0.0.1:%1/f").arg(port)));
    ASSERT_TRUE(waitForFuture(refused));
    EXPECT_TRUE(failureOf(refused).startsWith("请求影像失败: ")) << failureOf(refused).toStdString();
}

TEST(WadorsFrameExtraction, OffsetsBeyondTwoGibibytesStayExact)
{
    // A sparse mapping: untouched pages cost no memory.
    const size_t size = (size_t(1) << 31) + (size_t(1) << 24);
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) GTEST_SKIP() << "no address space for a 2 GiB body";
    char* body = static_cast<char*>(memory);
    const QByteArray head = "--B\r\nContent-Type: application/octet-stream; transfer-syntax=1.2.840.10008.1.2.1\r\n\r\n";
    std::memcpy(body, head.constData(), size_t(head.size()));
    const size_t delimiterAt = size - 64; // beyond 2^31
    std::memcpy(body + delimiterAt, "\r\n--B--", 7);

    const auto part = data::network::core::locateWadorsFramePart(QByteArrayView(body, qsizetype(size)));
    EXPECT_EQ(part.dataStart, head.size());
    EXPECT_EQ(part.dataLength, qsizetype(delimiterAt) - head.size());
    EXPECT_GT(part.dataLength, qsizetype(std::numeric_limits<qint32>::max()));
    EXPECT_TRUE(part.partHeaders.contains("1.2.840.10008.1.2.1"));
    munmap(memory, size);
}

TEST_F(Wadors, OnlyHttpAndHttpsUrlsAreFetched)
{
    for (const char* id : {"wadors:file:///etc/passwd", "wadors:/etc/passwd", "wadors:ftp://127.0.0.1/f", "wadors:"}) {
        SCOPED_TRACE(id);
        auto object = wadors::createWadorsImageLoadObject(id, intentFromInt(3));
        ASSERT_TRUE(object);
        ASSERT_TRUE(waitForFuture(object->future));
        EXPECT_TRUE(failureOf(object->future).startsWith("请求影像失败: 仅支持 http/https 地址"))
            << failureOf(object->future).toStdString();
        EXPECT_EQ(wadors::wadorsRequestQueueState().activeCount, 0);
    }
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(Wadors, QueueRunsSixThenPriorityThenArrivalAndMergesWaitingDuplicates)
{
    server.responder = [](const LoopbackServer::Request&) { return std::nullopt; }; // hold everything
    QList<std::shared_ptr<ImageLoadObject>> running;
    for (int i = 0; i < 6; ++i) running.append(load("/run" + QByteArray::number(i), 0));
    ASSERT_TRUE(waitUntil([this]() { return server.requests.size() == 6; }));
    EXPECT_EQ(wadors::wadorsRequestQueueState().activeCount, 6);

    auto a = load("/a", 0);       // priority 1
    auto b = load("/b", 3);       // priority 4
    auto c = load("/c", 1);       // priority 3
    auto d = load("/d", 3);       // priority 4, queued after b
    auto e = load("/e", 7);       // outside the table: priority 1, queued after a
    auto aAgain = load("/a", 2);  // merged into the waiting a, which becomes priority 2
    wadors::raisePendingWadorsRequestPriority(server.url("/c").prepend("wadors:"), 1); // never lowers
    wadors::raisePendingWadorsRequestPriority("wadors:http://127.0.0.1/nothing", 4);   // not waiting: ignored

    auto state = wadors::wadorsRequestQueueState();
    EXPECT_EQ(state.activeCount, 6);
    ASSERT_EQ(state.pendingImageIds.size(), 5);
    EXPECT_EQ(state.pendingPriorities, (QList<int>{2, 4, 3, 4, 1}));

    // One slot frees at a time; a failed request frees its slot like a good one.
    const QList<QByteArray> expectedOrder = {"/b", "/d", "/c", "/a", "/e"};
    for (int step = 0; step < expectedOrder.size(); ++step) {
        const QByteArray reply = step == 1 ? httpResponse(404, "text/plain", "no") : httpResponse(200, "application/octet-stream", "F" + QByteArray::number(step));
        server.answer(server.indexOf("/run" + QByteArray::number(step)), reply);
        ASSERT_TRUE(waitUntil([&]() { return server.requests.size() == 7 + step; })) << "step " << step;
        EXPECT_EQ(server.requests.last().path, expectedOrder[step]);
        EXPECT_LE(server.unanswered(), 6);
        EXPECT_LE(wadors::wadorsRequestQueueState().activeCount, 6);
    }
    ASSERT_TRUE(waitForFuture(running[1]->future));
    EXPECT_TRUE(failureOf(running[1]->future).startsWith("请求影像失败: "));

    const int aIndex = server.indexOf("/a");
    server.answer(aIndex, httpResponse(200, "application/octet-stream; transfer-syntax=1.2.840.10008.1.2.1", "frame-a"));
    ASSERT_TRUE(waitForFuture(a->future));
    ASSERT_TRUE(waitForFuture(aAgain->future));
    ASSERT_EQ(failureOf(aAgain->future), QString());
    EXPECT_EQ(a->future.result().pixelData, "frame-a");
    EXPECT_EQ(aAgain->future.result().pixelData, "frame-a");
    EXPECT_EQ(aAgain->future.result().transferSyntaxUid, "1.2.840.10008.1.2.1");
    EXPECT_EQ(server.paths().count("/a"), 1);
}

TEST_F(Wadors, RequestsFromAPoolThreadAreIssuedOnTheClientsThread)
{
    server.responder = [](const LoopbackServer::Request&) {
        return httpResponse(200, "application/octet-stream; transfer-syntax=1.2.840.10008.1.2.1", "from-pool");
    };
    auto object = QtConcurrent::run([this]() { return load("/pool", 3); }).result();
    ASSERT_TRUE(object);
    ASSERT_TRUE(waitForFuture(object->future));
    ASSERT_EQ(failureOf(object->future), QString());
    EXPECT_EQ(object->future.result().pixelData, "from-pool");
    EXPECT_EQ(object->future.result().transferSyntaxUid, "1.2.840.10008.1.2.1");
}

TEST_F(Wadors, HungRequestsTimeOutAndFreeTheirSlots)
{
    WadorsClient::instance()->setTransferTimeoutMs(300);
    server.responder = [](const LoopbackServer::Request& request) -> std::optional<QByteArray> {
        if (request.path == "/late") return httpResponse(200, "application/octet-stream", "late");
        return std::nullopt; // accept and never answer
    };
    QList<std::shared_ptr<ImageLoadObject>> hung;
    for (int i = 0; i < 6; ++i) hung.append(load("/hung" + QByteArray::number(i), 3));
    auto late = load("/late", 3);
    EXPECT_EQ(wadors::wadorsRequestQueueState().pendingImageIds.size(), 1);

    ASSERT_TRUE(waitForFuture(late->future, 20000));
    ASSERT_EQ(failureOf(late->future), QString());
    EXPECT_EQ(late->future.result().pixelData, "late");
    for (const auto& object : hung) {
        ASSERT_TRUE(waitForFuture(object->future, 20000));
        EXPECT_TRUE(failureOf(object->future).startsWith("请求影像失败: ")) << failureOf(object->future).toStdString();
    }
    EXPECT_TRUE(waitUntil([]() { return wadors::wadorsRequestQueueState().activeCount == 0; }));
}

TEST_F(Wadors, CanceledReplyEndsCanceledAndReleasesItsSlot)
{
    QMap<QString, std::shared_ptr<QPromise<WadorsResponse>>> replies;
    QList<QString> fetched;
    wadors::setWadorsFrameFetcher([&](const QUrl& url) {
        auto promise = std::make_shared<QPromise<WadorsResponse>>();
        promise->start();
        fetched.append(url.path());
        replies.insert(url.path(), promise);
        return promise->future();
    });
    QList<std::shared_ptr<ImageLoadObject>> running;
    for (int i = 0; i < 6; ++i) running.append(load("/r" + QByteArray::number(i), 0));
    auto waiting = load("/w", 0);
    EXPECT_EQ(fetched.size(), 6);

    replies.take("/r0").reset(); // the reply is dropped unfinished
    EXPECT_TRUE(running[0]->future.isCanceled());
    EXPECT_EQ(fetched.size(), 7);
    EXPECT_EQ(fetched.last(), "/w");

    for (const QString& key : replies.keys()) {
        auto promise = replies.take(key);
        promise->addResult(WadorsResponse{"ok", QString()});
        promise->finish();
    }
    ASSERT_TRUE(waitForFuture(waiting->future));
    EXPECT_EQ(waiting->future.result().pixelData, "ok");
    EXPECT_EQ(wadors::wadorsRequestQueueState().activeCount, 0);
}

} // namespace
