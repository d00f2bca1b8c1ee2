/*
 * Tests the WADO-RS frame client and image loader against a loopback HTTP server that records each
 * request and either answers it at once or holds it for the test to answer. The fixture requires
 * the process-wide request queue to be idle before each test. After each test it answers held
 * requests until the queue drains, then restores the client's timeouts, body bound and frame
 * fetcher. One table of multipart replies is checked twice: once through getFrame plus
 * buildImageFrameFromWadorsResponse, and once through full loads. Other tests cover the six-slot
 * limit, priority and arrival order, merging of duplicates, timeouts, size bounds, cancellation
 * and offsets above 2 GiB.
 */
#include "data/dicom/MetaDataManager.h"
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
#include <QTimer>
#include <QtConcurrent>

#include <gdcmDataElement.h>
#include <gdcmDataSet.h>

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
    // The deadline starts counting here, and it is only consulted after the condition fails, so a
    // condition that holds at the last moment still returns true.
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        // Socket, timer and future signals are delivered by this loop; without it no reply would
        // ever arrive. WaitForMoreEvents blocks for at most 20 ms per pass.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Content-Length and Connection: close let the client find the end of the body. An empty content
// type drops the header, which the "no content type" case relies on.
QByteArray httpResponse(int status, const QByteArray& contentType, const QByteArray& body)
{
    // Only 200 and 404 get their usual reason phrase; the 404 test looks for "Not Found" in the
    // failure.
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
    // One parsed request head; the socket pointer turns null once the socket is deleted after it
    // disconnects.
    struct Request {
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QPointer<QTcpSocket> socket;
        bool answered = false;
    };
    // Returns the raw response, or nothing to hold the request.
    std::function<std::optional<QByteArray>(const Request&)> responder;
    // Kept in arrival order and never shrunk, so indices given to answer() and returned by
    // indexOf() stay valid.
    QList<Request> requests;

    LoopbackServer()
    {
        // One newConnection signal may cover several pending sockets, so the loop drains them all.
        // Using the socket as context ends its connections when it is deleted.
        QObject::connect(&server, &QTcpServer::newConnection, [this]() {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket]() { read(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // Port 0 lets the system pick a free port; url() reads it back, and SetUp fails the test
        // if listening did not start.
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
    // The request is marked answered even when its socket is gone, so unanswered() and the
    // TearDown loop do not keep waiting on it.
    void answer(int index, const QByteArray& raw)
    {
        Request& request = requests[index];
        request.answered = true;
        if (!request.socket) return;
        request.socket->write(raw);
        // The write is flushed before the close, matching the Connection: close header.
        request.socket->disconnectFromHost();
    }
    // Returns the first request with that path, or -1 if there is none.
    int indexOf(const QByteArray& path) const
    {
        for (int i = 0; i < requests.size(); ++i) {
            if (requests[i].path == path) return i;
        }
        return -1;
    }

private:
    // Heads can arrive in pieces, so bytes collect per socket until "\r\n\r\n" ends one. Bodies
    // are not read. Example: "GET /a HTTP/1.1\r\nAccept: x\r\n\r\n" splits on '\n', trimming drops
    // each '\r', and this gives path "/a" and header accept = "x".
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
                // A colon at position 0 or a missing colon skips the line. Names are lower-cased
                // so tests can look up "accept".
                if (colon > 0) request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            requests.append(request);
            if (responder) {
                // The request is appended first, so its index is size() - 1 when the responder
                // answers it.
                if (auto raw = responder(request)) answer(int(requests.size()) - 1, *raw);
            }
        }
    }

    QTcpServer server;
    // Entries are keyed by raw pointer and never removed.
    QMap<QTcpSocket*, QByteArray> buffers;
};

// A complete one-part multipart/related reply carrying the frame.
QByteArray frameReply(const QByteArray& frame, const QByteArray& transferSyntax = {})
{
    // Boundary F with an optional top-level transfer-syntax parameter; the one part carries no
    // header lines.
    QByteArray contentType = "multipart/related; type=application/octet-stream; boundary=F";
    if (!transferSyntax.isEmpty()) contentType += "; transfer-syntax=" + transferSyntax;
    return httpResponse(200, contentType, "--F\r\n\r\n" + frame + "\r\n--F--\r\n");
}

// Every byte value once, so the frame holds CR, LF and '-' bytes and the extraction must be
// binary-safe.
QByteArray allByteValues()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i) bytes.append(char(i));
    return bytes;
}

// An empty expectedError means the reply must yield a frame; otherwise the message must contain
// that text.
struct MultipartCase {
    const char* name;
    QByteArray contentType;
    QByteArray body;
    QByteArray expectedPixels; // for a reply that holds a frame
    QString expectedSyntax;
    QString expectedError; // part of the reason for a reply that does not
};

std::vector<MultipartCase> multipartCases()
{
    const QByteArray frame = allByteValues();
    // The transfer syntax is on the top-level type only, so cases whose part gives none expect
    // explicitLe. Cases with other boundaries or content types expect none.
    const QByteArray ct = "multipart/related; type=application/octet-stream; transfer-syntax=1.2.840.10008.1.2.1; boundary=XYZ";
    const QByteArray part = "--XYZ\r\nContent-Type: application/octet-stream\r\n\r\n";
    const QString explicitLe = "1.2.840.10008.1.2.1";
    // Only the CR LF directly before a delimiter belongs to it, so "ab\r\n\r\n--XYZ--" keeps
    // "ab\r\n". A part-level transfer-syntax beats the top-level one, parameter names and values
    // are matched without case and may be quoted, and only the first of two parts is taken.
    return {
        {"one part", ct, part + frame + "\r\n--XYZ--", frame, explicitLe, {}},
        {"part syntax wins", ct,
         "--XYZ\r\nContent-Type: application/octet-stream; transfer-syntax=1.2.840.10008.1.2.4.80\r\n\r\n" + frame +
             "\r\n--XYZ--\r\n",
         frame, "1.2.840.10008.1.2.4.80", {}},
        {"quoted upper-case parameter", "Multipart/Related; TRANSFER-SYNTAX = \"1.2.840.10008.1.2.4.90\"; boundary=XYZ",
         part + frame + "\r\n--XYZ--", frame, "1.2.840.10008.1.2.4.90", {}},
        {"quoted boundary", "multipart/related; boundary=\"a b:c\"",
         "--a b:c\r\n\r\n" + frame + "\r\n--a b:c--", frame, QString(), {}},
        {"preamble is skipped", ct, "This is a preamble.\r\n" + part + frame + "\r\n--XYZ--", frame, explicitLe, {}},
        {"frame ending in CR LF keeps it", ct, part + "ab\r\n" + "\r\n--XYZ--", "ab\r\n", explicitLe, {}},
        {"part without header lines", ct, "--XYZ\r\n\r\nDATA\r\n--XYZ--", "DATA", explicitLe, {}},
        {"only the first of two parts", ct, part + "one\r\n" + part + "two\r\n--XYZ--", "one", explicitLe, {}},

        {"HTML page", "text/html; charset=utf-8", "<html><body>Login</body></html>", {}, {}, "不是 multipart/related"},
        {"bare octet stream", "application/octet-stream", frame, {}, {}, "不是 multipart/related"},
        {"no content type", QByteArray(), part + frame + "\r\n--XYZ--", {}, {}, "不是 multipart/related"},
        {"no boundary parameter", "multipart/related; type=application/octet-stream", part + frame + "\r\n--XYZ--",
         {}, {}, "没有 boundary 参数"},
        {"body without its boundary", ct, "--ABC\r\n\r\n" + frame + "\r\n--ABC--", {}, {}, "找不到边界"},
        {"empty body", ct, QByteArray(), {}, {}, "找不到边界"},
        {"no header end", ct, "--XYZ\r\nContent-Type: application/octet-stream\r\n" + frame, {}, {}, "没有以空行结束"},
        {"part cut off", ct, part + frame, {}, {}, "没有结束分隔符"},
        {"no closing delimiter", ct, part + frame + "\r\n--XYZ\r\n", {}, {}, "缺少结束分隔符"},
        {"no parts", ct, "--XYZ--\r\n", {}, {}, "没有任何部分"},
    };
}

// Every test leaves the process-wide WADO-RS queue idle.
class Wadors : public ::testing::Test {
protected:
    // The queue is shared by the whole process, so a request left over from another test would
    // skew the slot counts checked here.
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
        // The pass repeats because held loads reach the server only as slots free. New arrivals
        // get the replaced responder's reply at once, and the rest are answered on the next pass.
        // The result is not checked; the wait gives up after 10 s.
        waitUntil([this]() {
            for (int i = 0; i < server.requests.size(); ++i) {
                if (!server.requests[i].answered) server.answer(i, httpResponse(200, "application/octet-stream", "x"));
            }
            return wadors::wadorsRequestQueueState().activeCount == 0;
        });
        // WadorsClient is a singleton, so settings changed by a test would otherwise carry into
        // later tests.
        WadorsClient::instance()->setTransferTimeoutMs(WadorsClient::kDefaultTransferTimeoutMs);
        WadorsClient::instance()->setRequestDeadlineMs(WadorsClient::kDefaultRequestDeadlineMs);
        WadorsClient::instance()->setDefaultMaxBodyBytes(WadorsClient::kDefaultMaxBodyBytes);
        // Undoes the fetcher that the cancellation test installs.
        wadors::setWadorsFrameFetcher({});
    }

    // The image id is "wadors:" plus the full URL. Judging by the queue test, intent 0 gives
    // priority 1, 1 gives 3, 2 gives 2, 3 gives 4, and values outside the table give 1.
    std::shared_ptr<ImageLoadObject> load(const QByteArray& path, int intent)
    {
        return wadors::createWadorsImageLoadObject("wadors:" + server.url(QString::fromLatin1(path)),
                                                   intentFromInt(intent));
    }

    LoopbackServer server;
};

// getFrame must succeed for every 200 reply and pass the body through unchanged. Only
// buildImageFrameFromWadorsResponse rejects malformed bodies, by throwing std::runtime_error with
// the prefixed reason.
TEST_F(Wadors, SendsTheMultipartAcceptHeaderAndTakesOnlyCompleteMultipartReplies)
{
    for (const MultipartCase& c : multipartCases()) {
        SCOPED_TRACE(c.name);
        // The responder is replaced on each pass, and each reply is awaited before the next case.
        server.responder = [&c](const LoopbackServer::Request&) { return httpResponse(200, c.contentType, c.body); };
        auto reply = WadorsClient::instance()->getFrame(QUrl(server.url("/frames/1")));
        ASSERT_TRUE(waitForFuture(reply));
        ASSERT_EQ(failureOf(reply), QString());
        EXPECT_EQ(reply.result().body, c.body);
        try {
            const ImageFrame frame = data::network::core::buildImageFrameFromWadorsResponse("wadors:x", reply.result());
            // Reaching here for a case that expects an error fails the test.
            EXPECT_TRUE(c.expectedError.isEmpty()) << "taken as a frame";
            EXPECT_EQ(frame.imageId, "wadors:x");
            EXPECT_EQ(frame.pixelData, c.expectedPixels);
            EXPECT_EQ(frame.transferSyntaxUid, c.expectedSyntax);
        } catch (const std::runtime_error& error) {
            const QString message = QString::fromUtf8(error.what());
            EXPECT_FALSE(c.expectedError.isEmpty()) << message.toStdString();
            EXPECT_TRUE(message.startsWith("WADO-RS 应答无效: ")) << message.toStdString();
            EXPECT_TRUE(message.contains(c.expectedError)) << message.toStdString();
        }
    }
    // Guards the header check below against an empty request list.
    ASSERT_FALSE(server.requests.isEmpty());
    for (const auto& request : server.requests) {
        EXPECT_EQ(request.headers.value("accept"),
                  "multipart/related; type=application/octet-stream; transfer-syntax=*");
    }
}

// All cases are loaded at once, more than six, so some wait in the queue. This checks that a bad
// reply fails only its own load.
TEST_F(Wadors, MalformedRepliesFailTheirLoadsWithTheReasonAndGoodOnesBesideThemSucceed)
{
    const std::vector<MultipartCase> cases = multipartCases();
    server.responder = [&cases](const LoopbackServer::Request& request) -> std::optional<QByteArray> {
        // The case index is the number after "/case/": "/case/12" gives mid(6) = "12" and so
        // cases[12].
        const MultipartCase& c = cases.at(size_t(request.path.mid(int(qstrlen("/case/"))).toInt()));
        return httpResponse(200, c.contentType, c.body);
    };
    QList<std::shared_ptr<ImageLoadObject>> loads;
    for (size_t i = 0; i < cases.size(); ++i) loads.append(load("/case/" + QByteArray::number(qulonglong(i)), 3));
    for (size_t i = 0; i < cases.size(); ++i) {
        const MultipartCase& c = cases[i];
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(waitForFuture(loads[qsizetype(i)]->future));
        const QString failure = failureOf(loads[qsizetype(i)]->future);
        if (c.expectedError.isEmpty()) {
            ASSERT_EQ(failure, QString());
            EXPECT_EQ(loads[qsizetype(i)]->future.result().pixelData, c.expectedPixels);
        } else {
            EXPECT_TRUE(failure.startsWith("WADO-RS 应答无效: ")) << failure.toStdString();
            EXPECT_TRUE(failure.contains(c.expectedError)) << failure.toStdString();
        }
    }
    // Failed loads must release their slots just as good ones do.
    EXPECT_TRUE(waitUntil([]() { return wadors::wadorsRequestQueueState().activeCount == 0; }));
}

// A 404 reply and a refused connection both end with the request-failure prefix; the 404 also
// carries the status line's reason phrase.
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
    // Closing right after listening leaves a port with no listener, so the connection is refused.
    closed.close();
    auto refused = WadorsClient::instance()->getFrame(QUrl(QStringLiteral("http://127.0.0.1:%1/f").arg(port)));
    ASSERT_TRUE(waitForFuture(refused));
    EXPECT_TRUE(failureOf(refused).startsWith("请求影像失败: ")) << failureOf(refused).toStdString();
}

// size is 2^31 + 2^24 = 2,164,260,864 bytes. The delimiter sits at size - 64 = 2,164,260,800,
// which is above qint32's maximum of 2,147,483,647, so any 32-bit offset would be wrong. The test
// is skipped if the mapping fails.
TEST(WadorsFrameExtraction, OffsetsBeyondTwoGibibytesStayExact)
{
    // A sparse mapping: untouched pages cost no memory.
    const size_t size = (size_t(1) << 31) + (size_t(1) << 24);
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) GTEST_SKIP() << "no address space for a 2 GiB body";
    char* body = static_cast<char*>(memory);
    const QByteArray head = "--B\r\nContent-Type: application/octet-stream; transfer-syntax=1.2.840.10008.1.2.1\r\n\r\n";
    std::memcpy(body, head.constData(), size_t(head.size()));
    // The bytes between the head and the delimiter stay zero in the anonymous mapping.
    const size_t delimiterAt = size - 64; // beyond 2^31
    std::memcpy(body + delimiterAt, "\r\n--B--", 7);

    // The boundary is passed without its leading dashes.
    const auto part = data::network::core::locateWadorsFramePart(QByteArrayView(body, qsizetype(size)), "B");
    EXPECT_EQ(part.dataStart, head.size());
    // The data ends right before "\r\n--B--", so its length is the delimiter offset minus the head
    // length.
    EXPECT_EQ(part.dataLength, qsizetype(delimiterAt) - head.size());
    EXPECT_GT(part.dataLength, qsizetype(std::numeric_limits<qint32>::max()));
    EXPECT_TRUE(part.partHeaders.contains("1.2.840.10008.1.2.1"));
    munmap(memory, size);
}

// Each id without an http or https URL must fail before it takes a slot, and no request may reach
// the server.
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

// Six held loads fill every slot, so the next five wait. The waiting list reports priorities in
// arrival order (a 2, b 4, c 3, d 4, e 1), and they dispatch highest priority first, with ties in
// arrival order: b, d, c, a, e.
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
    // Merging raises a from priority 1 to 2 rather than queuing a second request.
    auto aAgain = load("/a", 2);  // merged into the waiting a, which becomes priority 2
    wadors::raisePendingWadorsRequestPriority(server.url("/c").prepend("wadors:"), 1); // never lowers
    wadors::raisePendingWadorsRequestPriority("wadors:http://127.0.0.1/nothing", 4);   // not waiting: ignored

    auto state = wadors::wadorsRequestQueueState();
    EXPECT_EQ(state.activeCount, 6);
    ASSERT_EQ(state.pendingImageIds.size(), 5);
    EXPECT_EQ(state.pendingPriorities, (QList<int>{2, 4, 3, 4, 1}));

    // One slot frees at a time; a failed request frees its slot like a good one.
    const QList<QByteArray> expectedOrder = {"/b", "/d", "/c", "/a", "/e"};
    // Answering run<step> frees exactly one slot, so exactly one new request must arrive and the
    // total becomes 7 + step. Step 1 answers with a 404 to show that a failure frees its slot too.
    for (int step = 0; step < expectedOrder.size(); ++step) {
        const QByteArray reply = step == 1 ? httpResponse(404, "text/plain", "no") : frameReply("F" + QByteArray::number(step));
        server.answer(server.indexOf("/run" + QByteArray::number(step)), reply);
        ASSERT_TRUE(waitUntil([&]() { return server.requests.size() == 7 + step; })) << "step " << step;
        EXPECT_EQ(server.requests.last().path, expectedOrder[step]);
        EXPECT_LE(server.unanswered(), 6);
        EXPECT_LE(wadors::wadorsRequestQueueState().activeCount, 6);
    }
    // run1 received the 404, so its load must fail.
    ASSERT_TRUE(waitForFuture(running[1]->future));
    EXPECT_TRUE(failureOf(running[1]->future).startsWith("请求影像失败: "));

    const int aIndex = server.indexOf("/a");
    server.answer(aIndex, frameReply("frame-a", "1.2.840.10008.1.2.1"));
    ASSERT_TRUE(waitForFuture(a->future));
    ASSERT_TRUE(waitForFuture(aAgain->future));
    ASSERT_EQ(failureOf(aAgain->future), QString());
    EXPECT_EQ(a->future.result().pixelData, "frame-a");
    EXPECT_EQ(aAgain->future.result().pixelData, "frame-a");
    EXPECT_EQ(aAgain->future.result().transferSyntaxUid, "1.2.840.10008.1.2.1");
    // Both loads of /a resolved from a single request.
    EXPECT_EQ(server.paths().count("/a"), 1);
}

// load() runs on a pool thread. The server on this thread must still receive the request and
// deliver its reply.
TEST_F(Wadors, RequestsFromAPoolThreadAreIssuedOnTheClientsThread)
{
    server.responder = [](const LoopbackServer::Request&) {
        return frameReply("from-pool", "1.2.840.10008.1.2.1");
    };
    auto object = QtConcurrent::run([this]() { return load("/pool", 3); }).result();
    ASSERT_TRUE(object);
    ASSERT_TRUE(waitForFuture(object->future));
    ASSERT_EQ(failureOf(object->future), QString());
    EXPECT_EQ(object->future.result().pixelData, "from-pool");
    EXPECT_EQ(object->future.result().transferSyntaxUid, "1.2.840.10008.1.2.1");
}

// With a 300 ms transfer timeout, the six never-answered requests take every slot and /late waits.
// /late can only run after a hung request times out and frees its slot.
TEST_F(Wadors, HungRequestsTimeOutAndFreeTheirSlots)
{
    WadorsClient::instance()->setTransferTimeoutMs(300);
    server.responder = [](const LoopbackServer::Request& request) -> std::optional<QByteArray> {
        if (request.path == "/late") return frameReply("late");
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
        EXPECT_TRUE(failureOf(object->future).startsWith("请求影像失败: 传输超时"))
            << failureOf(object->future).toStdString();
    }
    EXPECT_TRUE(waitUntil([]() { return wadors::wadorsRequestQueueState().activeCount == 0; }));
}

// Writes the head of a reply without a length, then feeds the body from a timer: one byte
// per tick, or a large chunk whenever the socket has taken the last one.
class StreamingReply {
public:
    // The head has no Content-Length and says Connection: close, so the body ends only when the
    // connection closes. The multipart part it opens is never closed.
    StreamingReply(QTcpSocket* socket, int intervalMs, QByteArray chunk) : socket_(socket), chunk_(std::move(chunk))
    {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: multipart/related; boundary=XYZ\r\nConnection: close\r\n\r\n"
                      "--XYZ\r\nContent-Type: application/octet-stream\r\n\r\n");
        QObject::connect(&timer_, &QTimer::timeout, [this]() {
            // The timer stops once the socket is deleted or no longer connected.
            if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState) return timer_.stop();
            // While more than one chunk is still unsent, the tick skips, so a slow reader does not
            // make the buffer grow. With interval 0 the timer fires on every event-loop pass.
            if (socket_->bytesToWrite() > chunk_.size()) return;
            socket_->write(chunk_);
            written_ += chunk_.size();
        });
        timer_.start(intervalMs);
    }
    qint64 written() const { return written_; }
    bool connected() const { return socket_ && socket_->state() == QAbstractSocket::ConnectedState; }

private:
    QPointer<QTcpSocket> socket_;
    QByteArray chunk_;
    QTimer timer_;
    qint64 written_ = 0;
};

// One byte every 100 ms keeps the transfer active, so only the 1000 ms deadline for the whole
// request can end it. The failure must name the timeout rather than the generic cancel text, and
// it must come no sooner than 900 ms.
TEST_F(Wadors, ATricklingReplyFailsAtItsDeadlineWithATimeOut)
{
    WadorsClient::instance()->setRequestDeadlineMs(1000);
    std::unique_ptr<StreamingReply> trickle;
    // The reply is stored outside the responder so its timer keeps running after the responder
    // returns.
    server.responder = [&trickle](const LoopbackServer::Request& request) -> std::optional<QByteArray> {
        trickle = std::make_unique<StreamingReply>(request.socket, 100, QByteArray("x"));
        return std::nullopt;
    };
    QElapsedTimer elapsed;
    elapsed.start();
    auto object = load("/trickle", 3);
    ASSERT_TRUE(waitForFuture(object->future, 20000));
    WadorsClient::instance()->setRequestDeadlineMs(WadorsClient::kDefaultRequestDeadlineMs);
    const QString failure = failureOf(object->future);
    EXPECT_TRUE(failure.startsWith("请求影像失败: 请求超时")) << failure.toStdString();
    EXPECT_FALSE(failure.contains("Operation canceled")) << failure.toStdString();
    EXPECT_GE(elapsed.elapsed(), 900);
    EXPECT_LT(elapsed.elapsed(), 10000);
    ASSERT_TRUE(trickle);
    EXPECT_GT(trickle->written(), 0); // it was still sending when it was cut off
    EXPECT_TRUE(waitUntil([]() { return wadors::wadorsRequestQueueState().activeCount == 0; }));
}

TEST_F(Wadors, RepliesBeyondTheirBoundAreCutOffEarly)
{
    // An endless fast body, against the client's default bound.
    WadorsClient::instance()->setDefaultMaxBodyBytes(4 << 20);
    std::unique_ptr<StreamingReply> endless;
    server.responder = [&endless](const LoopbackServer::Request& request) -> std::optional<QByteArray> {
        if (request.path == "/declared") {
            return QByteArray("HTTP/1.1 200 OK\r\nContent-Type: multipart/related; boundary=XYZ\r\n"
                              "Content-Length: 5000000000\r\nConnection: close\r\n\r\n--XYZ\r\n");
        }
        if (request.path == "/endless") {
            // 256 KiB chunks on a zero-interval timer; the cut-off must come before 64 MiB has
            // been written.
            endless = std::make_unique<StreamingReply>(request.socket, 0, QByteArray(256 * 1024, 'p'));
            return std::nullopt;
        }
        // Any other path gets a complete 300,000-byte frame: below the 4 MiB default bound, but
        // above a bound taken from a small frame header.
        return httpResponse(200, "multipart/related; boundary=XYZ", "--XYZ\r\n\r\n" + QByteArray(300000, 'q') +
                                                                        "\r\n--XYZ--");
    };
    auto flood = load("/endless", 3);
    ASSERT_TRUE(waitForFuture(flood->future, 30000));
    QString failure = failureOf(flood->future);
    EXPECT_TRUE(failure.startsWith("请求影像失败: 应答过大")) << failure.toStdString();
    ASSERT_TRUE(endless);
    EXPECT_LT(endless->written(), qint64(64) << 20);

    // The declared length of 5,000,000,000 bytes exceeds the bound, and the failure must quote it.
    auto declared = load("/declared", 3);
    ASSERT_TRUE(waitForFuture(declared->future, 30000));
    failure = failureOf(declared->future);
    EXPECT_TRUE(failure.contains("声明 5000000000 字节")) << failure.toStdString();

    // A frame's own header bounds its reply: 16 x 16 samples of 16 bits leave no room for 300 kB.
    const QString bounded = "wadors:" + server.url("/bounded");
    gdcm::DataSet header;
    // Rows 16, Columns 16, Bits Allocated 16, Samples per Pixel 1: 16 × 16 × 2 bytes = 512 bytes
    // of pixels, far below the 300,000-byte reply.
    for (auto [element, value] : {std::pair{0x0010, 16}, {0x0011, 16}, {0x0100, 16}, {0x0002, 1}}) {
        gdcm::DataElement de(gdcm::Tag(0x0028, uint16_t(element)));
        de.SetVR(gdcm::VR::US);
        const uint16_t number = uint16_t(value);
        // The two bytes are copied in host byte order.
        de.SetByteValue(reinterpret_cast<const char*>(&number), 2);
        header.Insert(de);
    }
    // The header is keyed by the same image id as the load and removed afterwards, so later loads
    // of that id are unbounded again.
    data::dicom::MetaDataManager::instance().add(bounded, header);
    auto tooLarge = wadors::createWadorsImageLoadObject(bounded, intentFromInt(3));
    ASSERT_TRUE(waitForFuture(tooLarge->future, 30000));
    data::dicom::MetaDataManager::instance().remove(bounded);
    failure = failureOf(tooLarge->future);
    EXPECT_TRUE(failure.startsWith("请求影像失败: 应答过大")) << failure.toStdString();

    // Without a header the same reply is within the default bound.
    auto unbounded = load("/unbounded", 3);
    ASSERT_TRUE(waitForFuture(unbounded->future, 30000));
    WadorsClient::instance()->setDefaultMaxBodyBytes(WadorsClient::kDefaultMaxBodyBytes);
    ASSERT_EQ(failureOf(unbounded->future), QString());
    EXPECT_EQ(unbounded->future.result().pixelData.size(), 300000);
    EXPECT_TRUE(waitUntil([]() { return wadors::wadorsRequestQueueState().activeCount == 0; }));
}

// The installed fetcher replaces the network with promises held in replies and records each
// fetched path in order. The six fetches happen during the load calls themselves, before any event
// processing.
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

    // Destroying the only promise while it is started and unfinished cancels its future. The test
    // expects the load to end canceled and its slot to pass to /w at once.
    replies.take("/r0").reset(); // the reply is dropped unfinished
    EXPECT_TRUE(running[0]->future.isCanceled());
    EXPECT_EQ(fetched.size(), 7);
    EXPECT_EQ(fetched.last(), "/w");

    // keys() is copied before the loop, so taking entries while iterating is fine. Each reply is a
    // valid one-part frame with body "ok".
    for (const QString& key : replies.keys()) {
        auto promise = replies.take(key);
        promise->addResult(WadorsResponse{"--F\r\n\r\nok\r\n--F--", "multipart/related; boundary=F"});
        promise->finish();
    }
    ASSERT_TRUE(waitForFuture(waiting->future));
    EXPECT_EQ(waiting->future.result().pixelData, "ok");
    EXPECT_EQ(wadors::wadorsRequestQueueState().activeCount, 0);
}

} // namespace
