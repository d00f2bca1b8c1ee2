#include "render/cache/IImageRequestQueue.h"

#include "data/dicom/loaders/FutureForwarding.h"
#include "data/dicom/loaders/ImageLoaders.h"
#include "render/cache/FrameDecoder.h"
#include "render/cache/IImageCache.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPromise>
#include <QtConcurrent/QtConcurrent>

#include <memory>

namespace render::cache {

namespace {

using data::dicom::cache::ImageFrame;
using data::dicom::loaders::forwardFuture;
using data::dicom::loaders::ImageRequestIntent;
using data::dicom::loaders::imageRequestPriority;
using data::dicom::loaders::makeFailedFuture;
using data::dicom::loaders::makeFinishedFuture;
using data::dicom::loaders::onFinished;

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

struct IImageRequestQueue {
    QMutex mutex;
    QList<PendingIImageRequest> pending;
    int activeCount = 0;
    qint64 lastBatch = 0;

    QMutex inFlightMutex;
    QHash<QString, QFuture<IImage>> inFlight;
};

IImageRequestQueue& queue()
{
    static IImageRequestQueue instance;
    return instance;
}

// Row a is started before row b.
bool startsBefore(const PendingIImageRequest& a, const PendingIImageRequest& b)
{
    if (a.priority != b.priority) return a.priority > b.priority;
    if (a.batch != b.batch) return static_cast<quint64>(a.batch) > static_cast<quint64>(b.batch);
    return a.index < b.index;
}

QFuture<IImage> loadAndCacheIImageImmediately(const QString& imageId, ImageRequestIntent intent)
{
    IImageRequestQueue& q = queue();
    {
        QMutexLocker locker(&q.inFlightMutex);
        const auto it = q.inFlight.constFind(imageId);
        if (it != q.inFlight.constEnd()) {
            data::dicom::loaders::promoteImageRequestPriority(imageId, intent);
            return forwardFuture(*it);
        }
    }

    QFuture<ImageFrame> frameFuture = data::dicom::loaders::loadAndCacheImage(imageId, intent);
    QFuture<IImage> load =
        frameFuture.then(QtFuture::Launch::Async, [](const ImageFrame& frame) { return buildIImageFromFrame(frame); });

    {
        QMutexLocker locker(&q.inFlightMutex);
        q.inFlight.insert(imageId, load);
    }
    onFinished(load, [imageId](const QFuture<IImage>&) {
        IImageRequestQueue& q = queue();
        QMutexLocker locker(&q.inFlightMutex);
        q.inFlight.remove(imageId);
    });
    return forwardFuture(load);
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
                    data::dicom::loaders::promoteImageRequestPriority(id, intent);
                    futures.append(forwardFuture(*running));
                    continue;
                }
            }
            auto row = std::find_if(q.pending.begin(), q.pending.end(),
                                    [&id](const PendingIImageRequest& r) { return r.imageId == id; });
            if (row != q.pending.end()) {
                if (priority >= row->priority) {
                    row->intent = intent;
                    row->priority = priority;
                    row->batch = batch;
                    row->index = i;
                }
                futures.append(forwardFuture(row->future));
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
            q.pending.append(std::move(request));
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
    IImageRequestQueue& q = queue();
    QList<PendingIImageRequest> started;
    {
        QMutexLocker locker(&q.mutex);
        while (q.activeCount < kMaxActiveRequests && !q.pending.isEmpty()) {
            qsizetype best = 0;
            for (qsizetype i = 1; i < q.pending.size(); ++i) {
                if (startsBefore(q.pending.at(i), q.pending.at(best))) best = i;
            }
            started.append(q.pending.takeAt(best));
            ++q.activeCount;
        }
    }

    for (const PendingIImageRequest& request : started) {
        QFuture<IImage> future;
        if (auto cached = IImageCache::instance()->getImage(request.imageId)) {
            future = makeFinishedFuture(*cached);
        } else {
            future = loadAndCacheIImageImmediately(request.imageId, request.intent);
        }
        onFinished(future, [promise = request.promise](const QFuture<IImage>& finished) {
            data::dicom::loaders::completeFromFinished(*promise, finished);
            IImageRequestQueue& q = queue();
            {
                QMutexLocker locker(&q.mutex);
                if (q.activeCount > 0) --q.activeCount;
            }
            pumpIImageRequestQueue();
        });
    }
}

} // namespace render::cache
