#pragma once

#include "render/cache/ImageRecords.h"

#include <QHash>
#include <QList>
#include <QReadWriteLock>
#include <QString>

#include <optional>

namespace render::cache {

// Process-wide least-recently-used cache of decoded images by image id.
class IImageCache {
public:
    static constexpr qint64 kDefaultMaxCacheSize = 10737418240LL; // 10 GiB

    static IImageCache* instance();

    // A hit marks the id most recently used.
    std::optional<IImage> getImage(const QString& imageId);
    void putImage(const IImage& image);
    void removeImage(const QString& imageId);
    void removeImages(const QList<QString>& imageIds);
    void purgeCache();

    void setMaxCacheSize(qint64 bytes);
    qint64 getMaxCacheSize() const;
    qint64 getCacheSize() const;
    bool isCacheable(qint64 bytes) const;

    IImageCache(const IImageCache&) = delete;
    IImageCache& operator=(const IImageCache&) = delete;

private:
    IImageCache() = default;
    void touchImage(const QString& imageId); // caller holds the write lock
    void evictIfNecessary();                 // caller holds the write lock
    void removeLocked(const QString& imageId);

    mutable QReadWriteLock lock;
    QHash<QString, IImage> images;
    QList<QString> lru;
    qint64 cacheSize = 0;
    qint64 maxCacheSize = kDefaultMaxCacheSize;
};

} // namespace render::cache
