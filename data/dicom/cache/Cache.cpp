/*
 * Keeps one process-wide map from image id to either a running frame load or the frame it
 * produced, plus a separate map of volume load objects, all under the base class's read-write
 * lock. putImageLoadObject records a load at zero bytes and hooks its future. When the future has
 * a result, the callback calls storeLoadedImage, which replaces the entry with the frame sized by
 * its pixel bytes; otherwise removeImageLoadObject drops the pending entry. Reads use peek, so
 * they never change eviction order, and purgeCache empties both maps.
 */
#include "data/dicom/cache/Cache.h"

#include "data/dicom/loaders/FutureForwarding.h"

#include <QDateTime>
#include <QReadLocker>
#include <QWriteLocker>

namespace data::dicom::cache {

Cache* Cache::instance()
{
    // A function-local static is constructed once, on first call, and every call returns that same
    // object.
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
    // peek leaves recency untouched, which is what lets a const method work under only the read
    // lock.
    const FrameCacheEntry* entry = entries.peek(imageId);
    // An entry that holds only a running load counts as a miss here; getImageLoadObject is the way
    // to reach it.
    if (!entry || !entry->loaded || !entry->image) return std::nullopt;
    return *entry->image;
}

std::shared_ptr<ImageLoadObject> Cache::getImageLoadObject(const QString& imageId) const
{
    if (imageId.isEmpty()) return nullptr;
    QReadLocker locker(&lock);
    const FrameCacheEntry* entry = entries.peek(imageId);
    return entry ? entry->loadObject : nullptr;
}

void Cache::putImageLoadObject(const QString& imageId, const std::shared_ptr<ImageLoadObject>& loadObject)
{
    if (imageId.isEmpty() || !loadObject) return;
    {
        QWriteLocker locker(&lock);
        if (FrameCacheEntry* existing = entries.peekMutable(imageId)) {
            // A stored frame or an earlier load wins. The function then returns before hooking the
            // callback, so this load's result is never stored by this call.
            if ((existing->loaded && existing->image) || existing->loadObject) return;
            existing->loadObject = loadObject;
            existing->lastUpdatedMs = nowMs();
        } else {
            FrameCacheEntry entry;
            entry.imageId = imageId;
            entry.lastUpdatedMs = nowMs();
            entry.loadObject = loadObject;
            // Zero bytes keeps a pending load from taking budget. Eviction goes by order, though,
            // so an old pending entry can still be dropped when later frames push the total over
            // the budget.
            entries.put(imageId, entry, 0);
        }
    }
    // The lock was released first because the callback re-enters the cache and takes the write
    // lock itself. The callback captures only the id and reaches the cache through instance().
    loaders::onFinished(loadObject->future, [imageId](const QFuture<ImageFrame>& future) {
        try {
            QFuture<ImageFrame> finished = future;
            // An exception stored in the future, thrown when it is waited on or read, lands in the
            // catch and is handled like a load without a result.
            finished.waitForFinished();
            if (finished.resultCount() > 0) {
                Cache::instance()->storeLoadedImage(imageId, finished.result());
                return;
            }
        } catch (...) {
        }
        // Reached with no result or after an exception: the pending entry goes, so a later request
        // can start a new load.
        Cache::instance()->removeImageLoadObject(imageId);
    });
}

void Cache::removeImageLoadObject(const QString& imageId)
{
    if (imageId.isEmpty()) return;
    QWriteLocker locker(&lock);
    FrameCacheEntry* entry = entries.peekMutable(imageId);
    if (!entry) return;
    // A pending entry is removed whole. A loaded frame stays and only drops its load reference;
    // for example, a frame stored through putImageSync while the load ran is kept.
    if (!entry->loaded) {
        entries.remove(imageId);
    } else {
        entry->loadObject.reset();
    }
}

void Cache::storeLoadedImage(const QString& imageId, const ImageFrame& frame)
{
    if (imageId.isEmpty()) return;
    QWriteLocker locker(&lock);
    // Replaces a running load's entry or an older frame, and counts as stored last.
    FrameCacheEntry entry;
    entry.loaded = true;
    entry.imageId = imageId;
    entry.lastUpdatedMs = nowMs();
    entry.sizeInBytes = frame.pixelData.size();
    entry.image = frame;
    // Only pixel bytes are counted. put moves an existing id to the most recently used end, and a
    // frame larger than the whole budget is evicted at once.
    entries.put(imageId, entry, entry.sizeInBytes);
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
    // QHash::insert replaces any entry already kept for the id, unlike image loads where the first
    // one stays. Volume entries count against no budget.
    volumeLoadObjects.insert(volumeId, VolumeLoadObjectEntry{false, volumeId, nowMs(), 0, loadObject});
}

void Cache::purgeCache()
{
    QWriteLocker locker(&lock);
    // clear also resets the byte total. A load hooked before the purge still stores its frame when
    // it finishes.
    entries.clear();
    volumeLoadObjects.clear();
}

} // namespace data::dicom::cache
