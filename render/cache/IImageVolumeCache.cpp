#include "render/cache/IImageVolumeCache.h"

#include <QReadLocker>
#include <QWriteLocker>

namespace render::cache {

IImageVolumeCache* IImageVolumeCache::instance()
{
    static IImageVolumeCache cache;
    return &cache;
}

std::optional<IImageVolume> IImageVolumeCache::getVolume(const QString& volumeId)
{
    if (volumeId.isEmpty()) return std::nullopt;
    QWriteLocker locker(&lock);
    const auto it = volumes.constFind(volumeId);
    if (it == volumes.constEnd()) return std::nullopt;
    touchVolume(volumeId);
    return *it;
}

void IImageVolumeCache::touchVolume(const QString& volumeId)
{
    lru.removeOne(volumeId);
    lru.append(volumeId);
}

void IImageVolumeCache::putVolume(const IImageVolume& volume)
{
    if (volume.volumeId.isEmpty() || !volume.imageData) return;
    if (volume.sizeInBytes > 0 && !isCacheable(volume.sizeInBytes)) return;
    QWriteLocker locker(&lock);
    auto it = volumes.find(volume.volumeId);
    if (it == volumes.end()) {
        volumes.insert(volume.volumeId, volume);
        lru.append(volume.volumeId);
    } else {
        cacheSize -= it->sizeInBytes;
        *it = volume;
        touchVolume(volume.volumeId);
    }
    cacheSize += volume.sizeInBytes;
    evictIfNecessary();
}

void IImageVolumeCache::removeLocked(const QString& volumeId)
{
    auto it = volumes.find(volumeId);
    if (it != volumes.end()) {
        cacheSize -= it->sizeInBytes;
        volumes.erase(it);
        lru.removeOne(volumeId);
    }
    loadObjects.remove(volumeId);
}

void IImageVolumeCache::removeVolume(const QString& volumeId)
{
    if (volumeId.isEmpty()) return;
    QWriteLocker locker(&lock);
    removeLocked(volumeId);
    if (cacheSize < 0) cacheSize = 0;
}

void IImageVolumeCache::removeVolumes(const QList<QString>& volumeIds)
{
    if (volumeIds.isEmpty()) return;
    QWriteLocker locker(&lock);
    for (const QString& id : volumeIds) removeLocked(id);
    if (cacheSize < 0) cacheSize = 0;
}

void IImageVolumeCache::purgeCache()
{
    QWriteLocker locker(&lock);
    volumes.clear();
    loadObjects.clear();
    lru.clear();
    cacheSize = 0;
}

std::optional<QFuture<IImageVolume>> IImageVolumeCache::getVolumeLoadObject(const QString& volumeId) const
{
    if (volumeId.isEmpty()) return std::nullopt;
    QReadLocker locker(&lock);
    const auto it = loadObjects.constFind(volumeId);
    if (it == loadObjects.constEnd()) return std::nullopt;
    return *it;
}

void IImageVolumeCache::putVolumeLoadObject(const QString& volumeId, const QFuture<IImageVolume>& future)
{
    if (volumeId.isEmpty()) return;
    QWriteLocker locker(&lock);
    loadObjects.insert(volumeId, future);
}

void IImageVolumeCache::removeVolumeLoadObject(const QString& volumeId)
{
    if (volumeId.isEmpty()) return;
    QWriteLocker locker(&lock);
    loadObjects.remove(volumeId);
}

void IImageVolumeCache::setMaxCacheSize(qint64 bytes)
{
    if (bytes < 1) return;
    QWriteLocker locker(&lock);
    maxCacheSize = bytes;
    evictIfNecessary();
}

qint64 IImageVolumeCache::getMaxCacheSize() const
{
    QReadLocker locker(&lock);
    return maxCacheSize;
}

qint64 IImageVolumeCache::getCacheSize() const
{
    QReadLocker locker(&lock);
    return cacheSize;
}

bool IImageVolumeCache::isCacheable(qint64 bytes) const
{
    if (bytes <= 0) return true;
    QReadLocker locker(&lock);
    return bytes <= maxCacheSize;
}

void IImageVolumeCache::evictIfNecessary()
{
    while (cacheSize > maxCacheSize && !lru.isEmpty()) {
        const QString id = lru.takeFirst();
        auto it = volumes.find(id);
        if (it != volumes.end()) {
            cacheSize -= it->sizeInBytes;
            volumes.erase(it);
        }
    }
    if (cacheSize < 0) cacheSize = 0;
}

} // namespace render::cache
