/*
 * Stores assembled volumes in a size-bounded least-recently-used cache and, beside it, the futures
 * of assemblies still running, both keyed by volume id and guarded by the base's lock. Removal and
 * purge clear the volume and its future together, so neither outlives the other's removal.
 */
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
    // A write lock even for a read, because a hit moves the entry to most recently used.
    QWriteLocker locker(&lock);
    const IImageVolume* volume = entries.get(volumeId);
    if (!volume) return std::nullopt;
    return *volume;
}

void IImageVolumeCache::putVolume(const IImageVolume& volume)
{
    if (volume.volumeId.isEmpty() || !volume.imageData) return;
    // A size of zero or less skips the fit check.
    if (volume.sizeInBytes > 0 && !isCacheable(volume.sizeInBytes)) return;
    QWriteLocker locker(&lock);
    entries.put(volume.volumeId, volume, volume.sizeInBytes);
}

void IImageVolumeCache::removeVolume(const QString& volumeId)
{
    if (volumeId.isEmpty()) return;
    QWriteLocker locker(&lock);
    entries.remove(volumeId);
    loadObjects.remove(volumeId);
}

void IImageVolumeCache::removeVolumes(const QList<QString>& volumeIds)
{
    if (volumeIds.isEmpty()) return;
    QWriteLocker locker(&lock);
    entries.removeAll(volumeIds);
    for (const QString& id : volumeIds) loadObjects.remove(id);
}

void IImageVolumeCache::purgeCache()
{
    QWriteLocker locker(&lock);
    entries.clear();
    loadObjects.clear();
}

std::optional<QFuture<IImageVolume>> IImageVolumeCache::getVolumeLoadObject(const QString& volumeId) const
{
    if (volumeId.isEmpty()) return std::nullopt;
    // Only the hash is read and no recency changes, so a shared read lock suffices, unlike
    // getVolume.
    QReadLocker locker(&lock);
    const auto it = loadObjects.constFind(volumeId);
    if (it == loadObjects.constEnd()) return std::nullopt;
    return *it;
}

void IImageVolumeCache::putVolumeLoadObject(const QString& volumeId, const QFuture<IImageVolume>& future)
{
    if (volumeId.isEmpty()) return;
    QWriteLocker locker(&lock);
    // Replaces any future already stored for the id.
    loadObjects.insert(volumeId, future);
}

void IImageVolumeCache::removeVolumeLoadObject(const QString& volumeId)
{
    if (volumeId.isEmpty()) return;
    QWriteLocker locker(&lock);
    loadObjects.remove(volumeId);
}

} // namespace render::cache
