#include "data/dicom/cache/Cache.h"

#include "data/dicom/loaders/FutureForwarding.h"

#include <QDateTime>
#include <QReadLocker>
#include <QWriteLocker>

namespace data::dicom::cache {

Cache* Cache::instance()
{
    static Cache cache;
    return &cache;
}

qint64 Cache::nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

std::optional<ImageFrame> Cache::getImage(const QString& imageId) const
{
    if (imageId.isEmpty()) return std::nullopt;
    QReadLocker locker(&lock);
    const auto it = images.constFind(imageId);
    if (it == images.constEnd() || !it->loaded || !it->image) return std::nullopt;
    return *it->image;
}

std::shared_ptr<ImageLoadObject> Cache::getImageLoadObject(const QString& imageId) const
{
    if (imageId.isEmpty()) return nullptr;
    QReadLocker locker(&lock);
    const auto it = images.constFind(imageId);
    return it == images.constEnd() ? nullptr : it->loadObject;
}

void Cache::putImageLoadObject(const QString& imageId, const std::shared_ptr<ImageLoadObject>& loadObject)
{
    if (imageId.isEmpty() || !loadObject) return;
    {
        QWriteLocker locker(&lock);
        auto it = images.find(imageId);
        if (it == images.end()) {
            FrameCacheEntry entry;
            entry.imageId = imageId;
            entry.lastUpdatedMs = nowMs();
            entry.loadObject = loadObject;
            images.insert(imageId, entry);
            order.append(imageId);
        } else {
            if ((it->loaded && it->image) || it->loadObject) return;
            it->loadObject = loadObject;
            it->lastUpdatedMs = nowMs();
        }
    }
    loaders::onFinished(loadObject->future, [imageId](const QFuture<ImageFrame>& future) {
        try {
            QFuture<ImageFrame> finished = future;
            finished.waitForFinished();
            if (finished.resultCount() > 0) {
                Cache::instance()->storeLoadedImage(imageId, finished.result());
                return;
            }
        } catch (...) {
        }
        Cache::instance()->removeImageLoadObject(imageId);
    });
}

void Cache::removeImageLoadObject(const QString& imageId)
{
    if (imageId.isEmpty()) return;
    QWriteLocker locker(&lock);
    auto it = images.find(imageId);
    if (it == images.end()) return;
    if (!it->loaded) {
        order.removeAll(imageId);
        images.erase(it);
    } else {
        it->loadObject.reset();
    }
}

void Cache::storeLoadedImage(const QString& imageId, const ImageFrame& frame)
{
    if (imageId.isEmpty()) return;
    QWriteLocker locker(&lock);
    const qint64 size = frame.pixelData.size();
    auto it = images.find(imageId);
    if (it == images.end()) {
        FrameCacheEntry entry;
        entry.loaded = true;
        entry.imageId = imageId;
        entry.lastUpdatedMs = nowMs();
        entry.sizeInBytes = size;
        entry.image = frame;
        images.insert(imageId, entry);
        order.append(imageId);
    } else {
        cacheSize -= it->sizeInBytes;
        it->loaded = true;
        it->image = frame;
        it->sizeInBytes = size;
        it->lastUpdatedMs = nowMs();
        it->loadObject.reset();
        order.removeAll(imageId);
        order.append(imageId);
    }
    cacheSize += size;
    evictIfNecessary();
}

void Cache::putImageSync(const QString& imageId, const ImageFrame& frame)
{
    if (imageId.isEmpty()) return;
    storeLoadedImage(imageId, frame);
}

std::shared_ptr<VolumeLoadObject> Cache::getVolumeLoadObject(const QString& volumeId) const
{
    if (volumeId.isEmpty()) return nullptr;
    QReadLocker locker(&lock);
    const auto it = volumeLoadObjects.constFind(volumeId);
    return it == volumeLoadObjects.constEnd() ? nullptr : it->loadObject;
}

void Cache::putVolumeLoadObject(const QString& volumeId, const std::shared_ptr<VolumeLoadObject>& loadObject)
{
    if (volumeId.isEmpty() || !loadObject) return;
    QWriteLocker locker(&lock);
    volumeLoadObjects.insert(volumeId, VolumeLoadObjectEntry{false, volumeId, nowMs(), 0, loadObject});
}

void Cache::setMaxCacheSize(qint64 bytes)
{
    if (bytes < 1) return;
    QWriteLocker locker(&lock);
    maxCacheSize = bytes;
    evictIfNecessary();
}

qint64 Cache::getMaxCacheSize() const
{
    QReadLocker locker(&lock);
    return maxCacheSize;
}

qint64 Cache::getCacheSize() const
{
    QReadLocker locker(&lock);
    return cacheSize;
}

bool Cache::isCacheable(qint64 bytes) const
{
    if (bytes <= 0) return true;
    QReadLocker locker(&lock);
    return bytes <= maxCacheSize;
}

void Cache::purgeCache()
{
    QWriteLocker locker(&lock);
    images.clear();
    order.clear();
    volumeLoadObjects.clear();
    cacheSize = 0;
}

void Cache::evictIfNecessary()
{
    while (cacheSize > maxCacheSize && !order.isEmpty()) {
        const QString id = order.takeFirst();
        auto it = images.find(id);
        if (it != images.end()) {
            cacheSize -= it->sizeInBytes;
            images.erase(it);
        }
    }
    if (cacheSize < 0) cacheSize = 0;
}

} // namespace data::dicom::cache
