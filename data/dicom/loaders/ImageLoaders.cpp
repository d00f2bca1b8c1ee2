/*
 * Maps image ids to loaders by the text before the first colon and layers caches over them. A
 * process-wide registry, guarded by a read-write lock because registration and lookup run on
 * different threads, holds one loader per scheme, a fallback loader, and the schemes whose frames
 * can be read synchronously. The built-in defaults are registered lazily on the first public call.
 * loadAndCacheImage tries the raw frame cache, then a load already running, then the disk cache
 * for "wadors:" ids, and only then starts a load. It records that load as running and, for
 * "wadors:", writes the frame to disk once it arrives; loadImage skips both caches.
 */
#include "data/dicom/loaders/ImageLoaders.h"

#include "data/dicom/cache/Cache.h"
#include "data/dicom/cache/DiskCache.h"
#include "data/dicom/loaders/FileImageLoader.h"
#include "data/dicom/loaders/FutureForwarding.h"
#include "data/dicom/loaders/WadorsImageLoader.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QMetaObject>
#include <QPromise>
#include <QReadWriteLock>

#include <exception>
#include <stdexcept>

namespace data::dicom::loaders {

using cache::ImageFrame;
using cache::ImageLoadObject;

namespace {

// These prefixes are tested with startsWith, so they include the colon that schemeOf strips.
const QString kWadorsPrefix = QStringLiteral("wadors:");
const QString kLocalPrefix = QStringLiteral("local:");

// Registration happens on the GUI thread; lookups also from pool threads (frame readers).
struct Registry {
    QReadWriteLock lock;
    // Keyed by the exact, case-sensitive scheme text that schemeOf returns.
    QHash<QString, ImageLoader> imageLoaders;
    // Used when a scheme has no entry; stays empty until the defaults are registered or
    // registerUnknownImageLoader sets it.
    ImageLoader unknownImageLoader;
    // Schemes whose registered loader is a built-in one that can read on the calling thread.
    QHash<QString, FrameReader> frameReaders;
    // Set under the write lock once the built-in loaders are in place, and never reset.
    bool defaultsRegistered = false;
};

Registry& registry()
{
    // A function-local static, so it is constructed once, thread-safely, on first use from any
    // thread.
    static Registry instance;
    return instance;
}

QString schemeOf(const QString& imageId)
{
    const qsizetype colon = imageId.indexOf(QLatin1Char(':'));
    // With no colon the whole id is the scheme: "wadouri:/a/b" gives "wadouri", and "abc" gives
    // "abc".
    return colon < 0 ? imageId : imageId.left(colon);
}

bool isWadors(const QString& imageId)
{
    return imageId.startsWith(kWadorsPrefix);
}

std::shared_ptr<ImageLoadObject> loadLocalFile(const QString& imageId, ImageRequestIntent /*intent*/)
{
    // The promise is shared with the deferred reader so it outlives this call, and it is started
    // now so the returned future already reports started.
    auto promise = std::make_shared<QPromise<ImageFrame>>();
    promise->start();
    auto loadObject = std::make_shared<ImageLoadObject>();
    loadObject->future = promise->future();

    auto read = [promise, imageId]() {
        // Drops the six characters of "local:" to leave the file path.
        const QString path = imageId.mid(6);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            // A failed open is delivered as an exception on the future, and finish() is still
            // called so waiters never hang.
            promise->setException(std::make_exception_ptr(
                std::runtime_error(QStringLiteral("读取本地文件失败: %1").arg(path).toStdString())));
            promise->finish();
            return;
        }
        promise->addResult(ImageFrame{imageId, file.readAll(), QString()});
        promise->finish();
    };
    // With an application object, the read is queued to its thread's event loop, so the caller
    // gets an unfinished future and the file is read later; without one, the read happens here and
    // the future is already finished on return.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, std::move(read), Qt::QueuedConnection);
    } else {
        read();
    }
    return loadObject;
}

std::shared_ptr<ImageLoadObject> loadUnknownScheme(const QString& imageId, ImageRequestIntent intent)
{
    // Ids with these prefixes still reach the built-in local and WADO-RS paths; any other id gets
    // an already failed future instead of a throw.
    if (imageId.startsWith(kLocalPrefix)) return loadLocalFile(imageId, intent);
    if (isWadors(imageId)) return createWadorsImageLoadObject(imageId, intent);
    auto loadObject = std::make_shared<ImageLoadObject>();
    loadObject->future = makeFailedFuture<ImageFrame>(QStringLiteral("不支持的 imageId 前缀"));
    return loadObject;
}

void ensureDefaultImageLoadersRegistered()
{
    Registry& r = registry();
    {
        QReadLocker locker(&r.lock);
        if (r.defaultsRegistered) return;
    }
    QWriteLocker locker(&r.lock);
    if (r.defaultsRegistered) return;
    // These inserts replace any loader registered earlier under the same scheme, and after them
    // only "wadouri" has a synchronous frame reader.
    r.imageLoaders.insert(QStringLiteral("local"), &loadLocalFile);
    r.frameReaders.remove(QStringLiteral("local"));
    r.imageLoaders.insert(QStringLiteral("wadors"), [](const QString& imageId, ImageRequestIntent intent) {
        return createWadorsImageLoadObject(imageId, intent);
    });
    r.frameReaders.remove(QStringLiteral("wadors"));
    r.imageLoaders.insert(QStringLiteral("wadouri"), wadouri::createFileImageLoader());
    r.frameReaders.insert(QStringLiteral("wadouri"), &wadouri::readFileFrame);
    r.unknownImageLoader = &loadUnknownScheme;
    r.defaultsRegistered = true;
}

// Throws std::runtime_error when no loader serves the id's scheme.
std::shared_ptr<ImageLoadObject> getLoadObject(const QString& imageId, ImageRequestIntent intent)
{
    // Reusing a running load lets concurrent requests for one id share a single fetch; a more
    // urgent intent raises the priority of a still-queued WADO-RS request.
    if (auto running = cache::Cache::instance()->getImageLoadObject(imageId)) {
        if (isWadors(imageId)) promoteImageRequestPriority(imageId, intent);
        return running;
    }
    Registry& r = registry();
    const QString scheme = schemeOf(imageId);
    ImageLoader loader;
    {
        QReadLocker locker(&r.lock);
        loader = r.imageLoaders.value(scheme);
        // Falls back to the unknown-scheme loader when the exact scheme has none.
        if (!loader) loader = r.unknownImageLoader;
    }
    if (!loader) {
        throw std::runtime_error(QStringLiteral("未注册 imageLoader，scheme=%1").arg(scheme).toStdString());
    }
    return loader(imageId, intent);
}

void writeToDiskWhenLoaded(const QFuture<ImageFrame>& future)
{
    // The callback runs once the load settles. Empty results are dropped, and the exception that a
    // failed future's result() rethrows is caught so it never leaves the callback.
    onFinished(future, [](const QFuture<ImageFrame>& finished) {
        try {
            QFuture<ImageFrame> copy = finished;
            copy.waitForFinished();
            if (copy.resultCount() == 0) return;
            const ImageFrame frame = copy.result();
            // Only frames whose own id starts with "wadors:" go to disk.
            if (isWadors(frame.imageId)) cache::DiskCache::instance()->putImage(frame);
        } catch (...) {
        }
    });
}

QString messageOf(const std::exception& error)
{
    // The exception texts here are built with toStdString, which encodes UTF-8, so decoding them
    // as UTF-8 keeps non-ASCII messages intact.
    return QString::fromUtf8(error.what());
}

} // namespace

void registerImageLoader(const QString& scheme, const ImageLoader& loader)
{
    // An empty scheme or an empty loader is ignored without error.
    if (scheme.isEmpty() || !loader) return;
    Registry& r = registry();
    QWriteLocker locker(&r.lock);
    r.imageLoaders.insert(scheme, loader);
    // Removing the frame reader makes synchronousFrameReader return empty for a replaced scheme,
    // so pool threads use the new loader instead of the built-in reader.
    r.frameReaders.remove(scheme);
}

void registerUnknownImageLoader(const ImageLoader& loader)
{
    if (!loader) return;
    Registry& r = registry();
    QWriteLocker locker(&r.lock);
    r.unknownImageLoader = loader;
}

FrameReader synchronousFrameReader(const QString& imageId)
{
    ensureDefaultImageLoadersRegistered();
    Registry& r = registry();
    QReadLocker locker(&r.lock);
    return r.frameReaders.value(schemeOf(imageId));
}

QFuture<ImageFrame> loadAndCacheImage(const QString& imageId, ImageRequestIntent intent)
{
    ensureDefaultImageLoadersRegistered();
    if (imageId.isEmpty()) {
        return makeFailedFuture<ImageFrame>(QStringLiteral("loadAndCacheImage: imageId 不能为空"));
    }
    cache::Cache* frameCache = cache::Cache::instance();
    // The checks run from cheapest to costliest: memory, then a running load, then disk, and a
    // fresh load last.
    if (auto stored = frameCache->getImage(imageId)) return makeFinishedFuture(*stored);

    if (auto running = frameCache->getImageLoadObject(imageId)) {
        if (isWadors(imageId)) promoteImageRequestPriority(imageId, intent);
        return forwardFuture(running->future);
    }

    if (isWadors(imageId)) {
        if (auto onDisk = cache::DiskCache::instance()->getImage(imageId)) {
            // Copies the disk hit into the memory cache so the next call stops at the first check.
            frameCache->putImageSync(imageId, *onDisk);
            return makeFinishedFuture(*onDisk);
        }
    }

    std::shared_ptr<ImageLoadObject> loadObject;
    try {
        loadObject = getLoadObject(imageId, intent);
    } catch (const std::exception& error) {
        return makeFailedFuture<ImageFrame>(QStringLiteral("loadAndCacheImage: %1").arg(messageOf(error)));
    }
    if (!loadObject) {
        return makeFailedFuture<ImageFrame>(QStringLiteral("loadAndCacheImage: 创建加载对象失败"));
    }

    // Recorded before returning, so a second call made while this load runs finds it and shares
    // it.
    frameCache->putImageLoadObject(imageId, loadObject);
    if (isWadors(imageId)) writeToDiskWhenLoaded(loadObject->future);
    return forwardFuture(loadObject->future);
}

QFuture<ImageFrame> loadImage(const QString& imageId, ImageRequestIntent intent)
{
    ensureDefaultImageLoadersRegistered();
    if (imageId.isEmpty()) {
        return makeFailedFuture<ImageFrame>(QStringLiteral("loadImage: imageId 不能为空"));
    }
    std::shared_ptr<ImageLoadObject> loadObject;
    // This reads and fills neither the memory nor the disk cache and records no running load,
    // though getLoadObject still joins a running load if one exists.
    try {
        loadObject = getLoadObject(imageId, intent);
    } catch (const std::exception& error) {
        return makeFailedFuture<ImageFrame>(QStringLiteral("loadImage: %1").arg(messageOf(error)));
    }
    if (!loadObject) {
        return makeFailedFuture<ImageFrame>(QStringLiteral("loadImage: 创建加载对象失败"));
    }
    return forwardFuture(loadObject->future);
}

void promoteImageRequestPriority(const QString& imageId, ImageRequestIntent intent)
{
    if (!isWadors(imageId)) return;
    // The intent is mapped to a priority; for example, intent 3 gives 4 and intent 0 gives 1.
    raisePendingWadorsRequestPriority(imageId, imageRequestPriority(intent));
}

} // namespace data::dicom::loaders
