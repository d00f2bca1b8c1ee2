#include "render/cache/IImageRequestQueue.h"

#include "data/dicom/loaders/FileImageLoader.h"
#include "data/dicom/loaders/FutureForwarding.h"
#include "data/dicom/loaders/ImageLoaders.h"
#include "render/cache/FrameDecoder.h"
#include "render/cache/IImageCache.h"
#include "data/dicom/cache/Cache.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrent>

#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <utility>

namespace render::cache {

namespace {

using data::dicom::cache::ImageFrame;
using data::dicom::loaders::forwardFuture;
using data::dicom::loaders::ImageRequestIntent;
using data::dicom::loaders::imageRequestPriority;
using data::dicom::loaders::makeFailedFuture;
using data::dicom::loaders::makeFinishedFuture;
using data::dicom::loaders::onFinished;
using data::dicom::loaders::promoteImageRequestPriority;

constexpr int kMaxActiveRequests = 6;

struct PendingIImageRequest {
    QString imageId;
    ImageRequestIntent intent{};
    int priority = 1;
    qint64 batch = 0;
    int index = 0;
    std::shared_ptr<QPromise<IImage>> promise;
    QFuture<IImage> future;
};

using LoadWaiter = std::function<void(const QFuture<IImage>& finished)>;

// A load that was started and has not finished, with the pump's rows that wait for it.
struct InFlightLoad {
    QFuture<IImage> future;
    QList<LoadWaiter> waiters;
};

// The place of a waiting row in the start order: the highest priority first, then the most
// recent batch, then the batch's own order.
struct PendingOrder {
    int priority = 1;
    quint64 batch = 0;
    int index = 0;
    bool operator<(const PendingOrder& other) const
    {
        return std::tuple(-qint64(priority), ~batch, index)
               < std::tuple(-qint64(other.priority), ~other.batch, other.index);
    }
};

struct IImageRequestQueue {
    QMutex mutex;
    // Waiting rows in start order, and each waiting id's place: a call for thousands of ids
    // neither scans the waiting rows per id nor per start.
    std::map<PendingOrder, PendingIImageRequest> pending;
    QHash<QString, PendingOrder> pendingOrderById;
    int activeCount = 0;
    qint64 lastBatch = 0;

    QMutex inFlightMutex;
    QHash<QString, InFlightLoad> inFlight;
};

IImageRequestQueue& queue()
{
    static IImageRequestQueue instance;
    return instance;
}

// Completes a started row from its finished load, frees its slot and starts what waits, on the
// thread the load finished on: the next load never waits for an event loop.
void finishRow(QPromise<IImage>& promise, const QFuture<IImage>& finished)
{
    data::dicom::loaders::completeFromFinished(promise, finished);
    IImageRequestQueue& q = queue();
    {
        QMutexLocker locker(&q.mutex);
        if (q.activeCount > 0) --q.activeCount;
    }
    pumpIImageRequestQueue();
}

// Forgets the id's running load and tells the rows that waited for it; called once the load has
// its result, before anyone else sees it finished.
QList<LoadWaiter> takeInFlight(const QString& imageId)
{
    IImageRequestQueue& q = queue();
    QMutexLocker locker(&q.inFlightMutex);
    return q.inFlight.take(imageId).waiters;
}

void runWaiters(const QList<LoadWaiter>& waiters, const QFuture<IImage>& finished)
{
    for (const LoadWaiter& waiter : waiters) waiter(finished);
}

// One local frame to read and decode, with the load that reports it.
struct SynchronousLoad {
    QString imageId;
    data::dicom::loaders::FrameReader reader;
    std::shared_ptr<QPromise<IImage>> load;
};

// Inside a load task: the loads its completion started, which this thread runs next instead of
// waking another pool thread while it goes idle itself.
thread_local QList<SynchronousLoad>* startedByThisTask = nullptr;

void runSynchronousLoad(const SynchronousLoad& job)
{
    try {
        job.load->addResult(buildIImageFromFrame(job.reader(job.imageId)));
    } catch (...) {
        job.load->setException(std::current_exception());
    }
    const QList<LoadWaiter> waiters = takeInFlight(job.imageId);
    job.load->finish();
    runWaiters(waiters, job.load->future());
}

void startOnPool(SynchronousLoad job);

// Runs the load, then each load that finishing it started: the first on this thread, any
// further ones on other pool threads, so that as many run at once as were started.
void runSynchronousLoads(SynchronousLoad job)
{
    QList<SynchronousLoad> started;
    // A task run inline by a wait inside a waiter hands the outer one back its list.
    QList<SynchronousLoad>* const outer = std::exchange(startedByThisTask, &started);
    for (;;) {
        runSynchronousLoad(job);
        if (started.isEmpty()) break;
        job = started.takeFirst();
        while (!started.isEmpty()) startOnPool(started.takeFirst());
    }
    startedByThisTask = outer;
}

void startOnPool(SynchronousLoad job)
{
    data::dicom::wadouri::frameReadPool()->start([job = std::move(job)]() { runSynchronousLoads(job); });
}

// Reads and decodes a local file's frame on a pool thread, in one task.
void startSynchronousLoad(const QString& imageId, data::dicom::loaders::FrameReader reader, LoadWaiter waiter)
{
    auto load = std::make_shared<QPromise<IImage>>();
    load->start();
    {
        IImageRequestQueue& q = queue();
        QMutexLocker locker(&q.inFlightMutex);
        q.inFlight.insert(imageId, InFlightLoad{load->future(), {std::move(waiter)}});
    }
    SynchronousLoad job{imageId, std::move(reader), std::move(load)};
    if (startedByThisTask) {
        startedByThisTask->append(std::move(job));
    } else {
        startOnPool(std::move(job));
    }
}

// Loads through the loader registry, whose loads complete on the GUI thread; the frame is then
// decoded on the frame read pool.
void startRegistryLoad(const QString& imageId, ImageRequestIntent intent, LoadWaiter waiter)
{
    QFuture<ImageFrame> frameFuture = data::dicom::loaders::loadAndCacheImage(imageId, intent);
    QFuture<IImage> load =
        frameFuture.then(data::dicom::wadouri::frameReadPool(),
                         [](const ImageFrame& frame) { return buildIImageFromFrame(frame); });
    {
        IImageRequestQueue& q = queue();
        QMutexLocker locker(&q.inFlightMutex);
        q.inFlight.insert(imageId, InFlightLoad{load, {std::move(waiter)}});
    }
    onFinished(load, [imageId](const QFuture<IImage>& finished) { runWaiters(takeInFlight(imageId), finished); });
}

bool onGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// Starts the work of one started row; `waiter` runs once the image (or the failure) is there.
void startRow(const QString& imageId, ImageRequestIntent intent, LoadWaiter waiter)
{
    IImageRequestQueue& q = queue();
    {
        QMutexLocker locker(&q.inFlightMutex);
        auto running = q.inFlight.find(imageId);
        if (running != q.inFlight.end()) {
            promoteImageRequestPriority(imageId, intent);
            running->waiters.append(std::move(waiter));
            return;
        }
    }
    if (data::dicom::loaders::FrameReader reader = data::dicom::loaders::synchronousFrameReader(imageId)) {
        // A frame that the raw frame cache holds or loads is taken from there.
        data::dicom::cache::Cache* frames = data::dicom::cache::Cache::instance();
        if (!frames->getImage(imageId) && !frames->getImageLoadObject(imageId)) {
            startSynchronousLoad(imageId, std::move(reader), std::move(waiter));
            return;
        }
    }
    if (onGuiThread()) {
        startRegistryLoad(imageId, intent, std::move(waiter));
    } else {
        // The registry and its watchers live on the GUI thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [imageId, intent, waiter = std::move(waiter)]() mutable { startRow(imageId, intent, std::move(waiter)); },
            Qt::QueuedConnection);
    }
}

} // namespace

QList<QFuture<IImage>> loadAndCacheIImages(const QList<QString>& imageIds, ImageRequestIntent intent)
{
    IImageRequestQueue& q = queue();
    const int priority = imageRequestPriority(intent);
    qint64 batch = 0;
    {
        QMutexLocker locker(&q.mutex);
        batch = ++q.lastBatch;
    }

    QList<QFuture<IImage>> futures;
    futures.reserve(imageIds.size());
    {
        QMutexLocker locker(&q.mutex);
        for (int i = 0; i < imageIds.size(); ++i) {
            const QString& id = imageIds.at(i);
            if (id.isEmpty()) {
                futures.append(makeFailedFuture<IImage>(QStringLiteral("loadAndCacheIImage: imageId 不能为空")));
                continue;
            }
            {
                QMutexLocker inFlightLocker(&q.inFlightMutex);
                const auto running = q.inFlight.constFind(id);
                if (running != q.inFlight.constEnd()) {
                    promoteImageRequestPriority(id, intent);
                    futures.append(forwardFuture(running->future));
                    continue;
                }
            }
            const auto waiting = q.pendingOrderById.constFind(id);
            if (waiting != q.pendingOrderById.cend()) {
                auto row = q.pending.find(waiting.value());
                if (priority >= row->second.priority) {
                    const PendingOrder moved{priority, quint64(batch), i};
                    auto node = q.pending.extract(row);
                    node.key() = moved;
                    node.mapped().intent = intent;
                    node.mapped().priority = priority;
                    node.mapped().batch = batch;
                    node.mapped().index = i;
                    row = q.pending.insert(std::move(node)).position;
                    q.pendingOrderById.insert(id, moved);
                }
                futures.append(forwardFuture(row->second.future));
                continue;
            }
            PendingIImageRequest request;
            request.imageId = id;
            request.intent = intent;
            request.priority = priority;
            request.batch = batch;
            request.index = i;
            request.promise = std::make_shared<QPromise<IImage>>();
            request.promise->start();
            request.future = request.promise->future();
            futures.append(forwardFuture(request.future));
            const PendingOrder order{priority, quint64(batch), i};
            q.pendingOrderById.insert(id, order);
            q.pending.emplace(order, std::move(request));
        }
    }
    pumpIImageRequestQueue();
    return futures;
}

QFuture<IImage> loadAndCacheIImage(const QString& imageId, ImageRequestIntent intent)
{
    return loadAndCacheIImages(QList<QString>{imageId}, intent).constFirst();
}

void pumpIImageRequestQueue()
{
    // Rows answered at once free their slots inside this loop; a nested call only asks for
    // another turn, so a long run of cached images does not deepen the stack.
    thread_local bool pumping = false;
    thread_local bool again = false;
    if (pumping) {
        again = true;
        return;
    }
    struct Turn {
        Turn() { pumping = true; }
        ~Turn() { pumping = false; }
    } turn;

    IImageRequestQueue& q = queue();
    do {
        again = false;
        QList<PendingIImageRequest> started;
        {
            QMutexLocker locker(&q.mutex);
            while (q.activeCount < kMaxActiveRequests && !q.pending.empty()) {
                auto next = q.pending.extract(q.pending.begin());
                q.pendingOrderById.remove(next.mapped().imageId);
                started.append(std::move(next.mapped()));
                ++q.activeCount;
            }
        }

        for (const PendingIImageRequest& request : started) {
            std::shared_ptr<QPromise<IImage>> promise = request.promise;
            if (auto cached = IImageCache::instance()->getImage(request.imageId)) {
                finishRow(*promise, makeFinishedFuture(*cached));
                continue;
            }
            startRow(request.imageId, request.intent,
                     [promise](const QFuture<IImage>& finished) { finishRow(*promise, finished); });
        }
    } while (again);
}

} // namespace render::cache
