#pragma once

#include "data/dicom/cache/ImageFrame.h"

#include <QHash>
#include <QList>
#include <QReadWriteLock>
#include <QString>

#include <memory>
#include <optional>

namespace data::dicom::cache {

// Process-wide memory cache of raw frames by image id: per id either the running
// load or the frame it produced. Frames stored earliest are evicted first.
class Cache {
public:
    struct FrameCacheEntry {
        bool loaded = false;
        QString imageId;
        qint64 lastUpdatedMs = 0;
        qint64 sizeInBytes = 0;
        std::shared_ptr<ImageLoadObject> loadObject;
        std::optional<ImageFrame> image;
    };

    struct VolumeLoadObjectEntry {
        bool loaded = false;
        QString volumeId;
        qint64 lastUpdatedMs = 0;
        qint64 sizeInBytes = 0;
        std::shared_ptr<VolumeLoadObject> loadObject;
    };

    static constexpr qint64 kDefaultMaxCacheSize = 10737418240LL; // 10 GiB

    static Cache* instance();

    std::optional<ImageFrame> getImage(const QString& imageId) const;
    std::shared_ptr<ImageLoadObject> getImageLoadObject(const QString& imageId) const;
    // Keeps a new load and stores its frame when it arrives (drops it when it fails).
    void putImageLoadObject(const QString& imageId, const std::shared_ptr<ImageLoadObject>& loadObject);
    void removeImageLoadObject(const QString& imageId);
    void storeLoadedImage(const QString& imageId, const ImageFrame& frame);
    void putImageSync(const QString& imageId, const ImageFrame& frame);

    std::shared_ptr<VolumeLoadObject> getVolumeLoadObject(const QString& volumeId) const;
    void putVolumeLoadObject(const QString& volumeId, const std::shared_ptr<VolumeLoadObject>& loadObject);

    void setMaxCacheSize(qint64 bytes);
    qint64 getMaxCacheSize() const;
    qint64 getCacheSize() const;
    bool isCacheable(qint64 bytes) const;
    void purgeCache();

    static qint64 nowMs();

    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;

private:
    Cache() = default;
    void evictIfNecessary(); // caller holds the write lock

    mutable QReadWriteLock lock;
    QHash<QString, FrameCacheEntry> images;
    QList<QString> order;
    QHash<QString, VolumeLoadObjectEntry> volumeLoadObjects;
    qint64 cacheSize = 0;
    qint64 maxCacheSize = kDefaultMaxCacheSize;
};

} // namespace data::dicom::cache
