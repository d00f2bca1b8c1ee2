/*
 * Loads image frames for "wadors:" ids over HTTP while limiting how many fetches run at once. A
 * request that finds every slot busy waits in a process-wide queue, ordered by priority and then
 * arrival, and a later load of an id that is already waiting joins that entry instead of fetching
 * again. Each request's RequestState owns its promise, those of the loads merged into it, and its
 * slot. Whatever ends the fetch releases the slot through finishWadorsRequestAndStartNext, which
 * starts the best waiting entry. setWadorsFrameFetcher can replace the network client for fetches
 * started afterwards.
 */
#include "data/dicom/wadors/WadorsImageLoader.h"

#include "data/dicom/MetaDataManager.h"
#include "data/dicom/TagRead.h"
#include "data/network/core/WadorsFrameExtraction.h"

#include <QMutex>
#include <QMutexLocker>
#include <QPromise>

#include <algorithm>
#include <cmath>
#include <limits>
#include <exception>
#include <stdexcept>
#include <utility>

namespace data::dicom::wadors {

using cache::ImageFrame;
using cache::ImageLoadObject;
using network::core::WadorsResponse;

namespace {

// Only the length of this prefix is used: the URL is the id with that many leading characters cut
// off.
const QString kWadorsPrefix = QStringLiteral("wadors:");

// One request's promise, and the promises of requests merged into it while it
// waited. The merged list changes only under the queue's mutex while the request
// waits, and is read only after the request has started.
struct RequestState {
    // Started by createWadorsImageLoadObject before the load object is returned, so its future is
    // running from the start.
    QPromise<ImageFrame> promise;
    QList<std::shared_ptr<QPromise<ImageFrame>>> merged;
    // True from the moment the fetch starts until the slot is given back. It marks that this
    // request counts in the queue's activeCount and must release that count exactly once.
    bool holdsSlot = false;

    RequestState() = default;
    RequestState(const RequestState&) = delete;
    RequestState& operator=(const RequestState&) = delete;
    // A reply dropped unfinished may release its continuations without running
    // them: the request then ends canceled and still gives its slot back.
    ~RequestState()
    {
        if (!holdsSlot) return;
        cancel();
        releaseSlot();
    }

    void releaseSlot()
    {
        if (!holdsSlot) return;
        // Clearing the flag first makes a later call, or the destructor, a no-op, so the active
        // count is decremented only once.
        holdsSlot = false;
        finishWadorsRequestAndStartNext();
    }
    template <typename Complete>
    void forEachPromise(Complete complete)
    {
        complete(promise);
        for (const auto& other : merged) complete(*other);
    }
    // The waiting request and every load merged into it receive the same frame.
    void deliver(const ImageFrame& frame)
    {
        forEachPromise([&](QPromise<ImageFrame>& p) {
            p.addResult(frame);
            p.finish();
        });
    }
    void fail(const QString& message)
    {
        const auto error = std::make_exception_ptr(std::runtime_error(message.toUtf8().toStdString()));
        forEachPromise([&](QPromise<ImageFrame>& p) {
            p.setException(error);
            p.finish();
        });
    }
    void cancel()
    {
        forEachPromise([](QPromise<ImageFrame>& p) {
            // A promise that already finished keeps its result or error; only unfinished ones end
            // canceled.
            if (p.future().isFinished()) return;
            p.future().cancel();
            p.finish();
        });
    }
};
using RequestPtr = std::shared_ptr<RequestState>;

struct PendingWadorsRequest {
    QString imageId;
    int priority = 1;
    // Arrival order, used to break ties between equal priorities.
    quint64 sequence = 0;
    std::function<void()> start;
    RequestPtr request;
};

struct WadorsRequestQueue {
    QMutex mutex;
    // The number of requests currently holding a slot; a waiting request never counts.
    int activeCount = 0;
    QList<PendingWadorsRequest> pending;
    quint64 nextSequence = 0;
    // When set, it replaces the network client for every fetch.
    WadorsFrameFetcher fetcher;
};

WadorsRequestQueue& queue()
{
    // A function-local static, created on first use and shared by all threads; every field is read
    // and written under the mutex.
    static WadorsRequestQueue instance;
    return instance;
}

// The largest reply a frame can need: its uncompressed size by the header registered for
// the id, with room for an encoding that grows it a little and for the multipart framing.
// 0 (the client's default bound) when no header is registered.
qint64 maxReplyBytesOf(const QString& imageId)
{
    const std::shared_ptr<const gdcm::DataSet> dataSet = MetaDataManager::instance().get(imageId);
    if (!dataSet) return 0;
    const auto number = [&dataSet](const char* tag) {
        return tagRead::readTagNumberValue(*dataSet, QString::fromLatin1(tag), 0).value_or(0.0);
    };
    const double rows = number("00280010");
    const double columns = number("00280011");
    const double samples = std::max(1.0, number("00280002"));
    const double bitsAllocated = number("00280100");
    if (rows < 1 || columns < 1 || bitsAllocated < 1) return 0;
    // Example: 512 × 512, one sample, 16 bits allocated gives 524288 bytes; × 1.25 + 65536 gives a
    // bound of 720896.
    const double frameBytes = rows * columns * samples * std::ceil(bitsAllocated / 8.0);
    constexpr double kFramingBytes = 64 * 1024;
    const double bound = frameBytes * 1.25 + kFramingBytes;
    // Absurd header values fall back to the client's default bound instead of overflowing the
    // conversion to qint64.
    if (bound >= double(std::numeric_limits<qint64>::max() / 2)) return 0;
    return qint64(bound);
}

QFuture<WadorsResponse> fetchFrame(const QUrl& url, const QString& imageId)
{
    WadorsFrameFetcher fetcher;
    {
        QMutexLocker locker(&queue().mutex);
        // Copied under the lock and called after it is released, so a slow or re-entrant fetcher
        // never holds the queue mutex.
        fetcher = queue().fetcher;
    }
    if (fetcher) return fetcher(url);
    return network::core::WadorsClient::instance()->getFrame(url, maxReplyBytesOf(imageId));
}

bool isFetchableUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    // Relative, hostless and non-HTTP URLs are refused before they take a slot.
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// Fetches the frame; every outcome, a canceled reply included, completes the
// request and frees its slot exactly once.
void startRequest(const RequestPtr& request, const QString& imageId, const QString& urlText)
{
    // Set before fetching so that the exception path below also gives the slot back.
    request->holdsSlot = true;
    QFuture<WadorsResponse> reply;
    try {
        reply = fetchFrame(QUrl(urlText, QUrl::TolerantMode), imageId);
    } catch (const std::exception& error) {
        request->fail(QStringLiteral("请求影像失败: %1").arg(QString::fromUtf8(error.what())));
        request->releaseSlot();
        return;
    }
    // An exception thrown while building the frame in the first continuation also reaches the
    // onFailed handlers, so a malformed response ends as a failure that still releases the slot.
    reply
        .then([request, imageId](const WadorsResponse& response) {
            request->deliver(network::core::buildImageFrameFromWadorsResponse(imageId, response));
            request->releaseSlot();
        })
        .onFailed([request](const std::exception& error) {
            request->fail(QString::fromUtf8(error.what()));
            request->releaseSlot();
        })
        .onFailed([request]() {
            request->fail(QStringLiteral("请求影像失败: 未知错误"));
            request->releaseSlot();
        })
        .onCanceled([request]() {
            request->cancel();
            request->releaseSlot();
        });
}

} // namespace

std::shared_ptr<ImageLoadObject> createWadorsImageLoadObject(const QString& imageId,
                                                             loaders::ImageRequestIntent intent)
{
    auto request = std::make_shared<RequestState>();
    request->promise.start();
    auto loadObject = std::make_shared<ImageLoadObject>();
    loadObject->future = request->promise.future();

    // An id of any length is cut the same way; a shorter id leaves an empty URL that the check
    // below refuses.
    const QString urlText = imageId.mid(kWadorsPrefix.size());
    // A refused URL fails at once and never enters the queue.
    if (!isFetchableUrl(QUrl(urlText, QUrl::TolerantMode))) {
        request->fail(QStringLiteral("请求影像失败: 仅支持 http/https 地址: %1").arg(urlText));
        return loadObject;
    }
    const int priority = loaders::imageRequestPriority(intent);
    auto start = [request, imageId, urlText]() { startRequest(request, imageId, urlText); };

    WadorsRequestQueue& q = queue();
    QMutexLocker locker(&q.mutex);
    // Merging looks only at waiting entries, so a second load of an id that is already running
    // starts its own fetch.
    if (q.activeCount >= kMaxRunningWadorsRequests) {
        for (PendingWadorsRequest& row : q.pending) {
            if (row.imageId != imageId) continue;
            // The waiting entry keeps the higher of the two priorities; priority is never lowered.
            row.priority = std::max(row.priority, priority);
            // No second HTTP request: this load receives the waiting request's result.
            auto follower = std::make_shared<QPromise<ImageFrame>>();
            follower->start();
            loadObject->future = follower->future();
            row.request->merged.append(std::move(follower));
            return loadObject;
        }
        q.pending.append(PendingWadorsRequest{imageId, priority, q.nextSequence++, std::move(start), request});
        return loadObject;
    }
    // The slot is taken under the lock, but start runs after unlocking because a failing fetch
    // calls releaseSlot, which locks this mutex again.
    ++q.activeCount;
    locker.unlock();
    start();
    return loadObject;
}

cache::ImageLoader createWadorsImageLoader()
{
    return [](const QString& imageId, loaders::ImageRequestIntent intent) {
        return createWadorsImageLoadObject(imageId, intent);
    };
}

void finishWadorsRequestAndStartNext()
{
    WadorsRequestQueue& q = queue();
    QMutexLocker locker(&q.mutex);
    // The guard keeps the count from going below zero.
    if (q.activeCount > 0) --q.activeCount;
    if (q.pending.isEmpty()) return;
    // The highest priority wins, and ties go to the lowest sequence. For example, entries with
    // priority and sequence of (1, 5), (3, 7) and (3, 6) pick (3, 6).
    qsizetype best = 0;
    for (qsizetype i = 1; i < q.pending.size(); ++i) {
        const PendingWadorsRequest& row = q.pending.at(i);
        const PendingWadorsRequest& chosen = q.pending.at(best);
        if (row.priority > chosen.priority || (row.priority == chosen.priority && row.sequence < chosen.sequence)) {
            best = i;
        }
    }
    // The callable is moved out before its row is removed, and the slot is counted before
    // unlocking so no other caller can overfill the running set.
    std::function<void()> start = std::move(q.pending[best].start);
    q.pending.removeAt(best);
    ++q.activeCount;
    locker.unlock();
    start();
}

// Raises only the first waiting entry with this id; running or unknown ids are ignored.
void raisePendingWadorsRequestPriority(const QString& imageId, int priority)
{
    if (imageId.isEmpty()) return;
    WadorsRequestQueue& q = queue();
    QMutexLocker locker(&q.mutex);
    for (PendingWadorsRequest& row : q.pending) {
        if (row.imageId == imageId) {
            row.priority = std::max(row.priority, priority);
            return;
        }
    }
}

WadorsRequestQueueState wadorsRequestQueueState()
{
    WadorsRequestQueue& q = queue();
    QMutexLocker locker(&q.mutex);
    WadorsRequestQueueState state;
    state.activeCount = q.activeCount;
    // A snapshot in queue order, not in the order the entries will start.
    for (const PendingWadorsRequest& row : q.pending) {
        state.pendingImageIds.append(row.imageId);
        state.pendingPriorities.append(row.priority);
    }
    return state;
}

void setWadorsFrameFetcher(WadorsFrameFetcher fetcher)
{
    QMutexLocker locker(&queue().mutex);
    // An empty fetcher restores the network client; fetches already started keep the one they
    // copied.
    queue().fetcher = std::move(fetcher);
}

} // namespace data::dicom::wadors
