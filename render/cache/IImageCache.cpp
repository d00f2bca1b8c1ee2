#include "render/cache/IImageCache.h"

#include <QReadLocker>
#include <QWriteLocker>

namespace render::cache {

IImageCache* IImageCache::instance()
{
    static IImageCache cache;
    return &cache;
}

std::optional<IImage> IImageCache::getImage(const QString& imageId)
{
    if (imageId.isEmpty()) return std::nullopt;
    QWriteLocker locker(&lock);
    const auto it = images.constFind(imageId);
    if (it == images.constEnd()) return std::nullopt;
    touchImage(imageId);
    return *it;
}

void IImageCache::touchImage(const QString& imageId)
{
    lru.removeOne(imageId);
    lru.append(imageId);
}

void IImageCache::putImage(const IImage& image)
{
    if (image.imageId.isEmpty() || !image.imageData) return;
    if (image.sizeInBytes > 0 && !isCacheable(image.sizeInBytes)) return;
    QWriteLocker locker(&lock);
    auto it = images.find(image.imageId);
    if (it == images.end()) {
        images.insert(image.imageId, image);
        lru.append(image.imageId);
    } else {
        cacheSize -= it->sizeInBytes;
        *it = image;
        touchImage(image.imageId);
    }
    cacheSize += image.sizeInBytes;
    evictIfNecessary();
}

void IImageCache::removeLocked(const QString& imageId)
{
    auto it = images.find(imageId);
    if (it == images.end()) return;
    cacheSize -= it->sizeInBytes;
    images.erase(it);
    lru.removeOne(imageId);
}

void IImageCache::removeImage(const QString& imageId)
{
    if (imageId.isEmpty()) return;
    QWriteLocker locker(&lock);
    removeLocked(imageId);
    if (cacheSize < 0) cacheSize = 0;
}

void IImageCache::removeImages(const QList<QString>& imageIds)
{
    if (imageIds.isEmpty()) return;
    QWriteLocker locker(&lock);
    for (const QString& id : imageIds) removeLocked(id);
    if (cacheSize < 0) cacheSize = 0;
}

void IImageCache::purgeCache()
{
    QWriteLocker locker(&lock);
    images.clear();
    lru.clear();
    cacheSize = 0;
}

void IImageCache::setMaxCacheSize(qint64 bytes)
{
    if (bytes < 1) return;
    QWriteLocker locker(&lock);
    maxCacheSize = bytes;
    evictIfNecessary();
}

qint64 IImageCache::getMaxCacheSize() const
{
    QReadLocker locker(&lock);
    return maxCacheSize;
}

qint64 IImageCache::getCacheSize() const
{
    QReadLocker locker(&lock);
    return cacheSize;
}

bool IImageCache::isCacheable(qint64 bytes) const
{
    if (bytes <= 0) return true;
    QReadLocker locker(&lock);
    return bytes <= maxCacheSize;
}

void IImageCache::evictIfNecessary()
{
    while (cacheSize > maxCacheSize && !lru.isEmpty()) {
        const QString id = lru.takeFirst();
        auto it = images.find(id);
        if (it != images.end()) {
            cacheSize -= it->sizeInBytes;
            images.erase(it);
        }
    }
    if (cacheSize < 0) cacheSize = 0;
}

} // namespace render::cache
