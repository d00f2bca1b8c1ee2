#pragma once

#include "render/cache/ImageRecords.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QReadWriteLock>
#include <QString>

#include <optional>

namespace render::cache {

// Process-wide least-recently-used cache of assembled volumes by volume id, with
// the futures of the assemblies in progress.
class IImageVolumeCache {
public:
    static constexpr qint64 kDefaultMaxCacheSize = 10737418240LL; // 10 GiB

    static IImageVolumeCache* instance();

    std::optional<IImageVolume> getVolume(const QString& volumeId);
    void putVolume(const IImageVolume& volume);
    // Also forgets the id's load object, whether or not the volume is stored.
    void removeVolume(const QString& volumeId);
    void removeVolumes(const QList<QString>& volumeIds);
    void purgeCache();

    std::optional<QFuture<IImageVolume>> getVolumeLoadObject(const QString& volumeId) const;
    void putVolumeLoadObject(const QString& volumeId, const QFuture<IImageVolume>& future);
    void removeVolumeLoadObject(const QString& volumeId);

    void setMaxCacheSize(qint64 bytes);
    qint64 getMaxCacheSize() const;
    qint64 getCacheSize() const;
    bool isCacheable(qint64 bytes) const;

    IImageVolumeCache(const IImageVolumeCache&) = delete;
    IImageVolumeCache& operator=(const IImageVolumeCache&) = delete;

private:
    IImageVolumeCache() = default;
    void touchVolume(const QString& volumeId); // caller holds the write lock
    void evictIfNecessary();                   // caller holds the write lock
    void removeLocked(const QString& volumeId);

    mutable QReadWriteLock lock;
    QHash<QString, IImageVolume> volumes;
    QHash<QString, QFuture<IImageVolume>> loadObjects;
    QList<QString> lru;
    qint64 cacheSize = 0;
    qint64 maxCacheSize = kDefaultMaxCacheSize;
};

} // namespace render::cache
