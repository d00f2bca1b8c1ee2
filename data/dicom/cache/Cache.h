#pragma once

#include "data/dicom/cache/ImageFrame.h"
#include "data/dicom/cache/SizeBoundedCache.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace data::dicom::cache {

// One image id's entry in the frame cache: the running load, the frame it produced, or both.
struct FrameCacheEntry {
    bool loaded = false;
    QString imageId;
    qint64 lastUpdatedMs = 0;
    qint64 sizeInBytes = 0;
    std::shared_ptr<ImageLoadObject> loadObject;
    std::optional<ImageFrame> image;
};

// Process-wide memory cache of raw frames by image id: per id either the running
// load or the frame it produced. Frames stored earliest are evicted first (a read does
// not change the order; storing a frame again does). A running load's entry counts
// 0 bytes until its frame is stored.
class Cache : public SizeBoundedCache<FrameCacheEntry> {
public:
    using FrameCacheEntry = cache::FrameCacheEntry;

    struct VolumeLoadObjectEntry {
        bool loaded = false;
        QString volumeId;
        qint64 lastUpdatedMs = 0;
        qint64 sizeInBytes = 0;
        std::shared_ptr<VolumeLoadObject> loadObject;
    };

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

    void purgeCache();

    static qint64 nowMs();

private:
    Cache() = default;

    QHash<QString, VolumeLoadObjectEntry> volumeLoadObjects; // under the base's lock
};

} // namespace data::dicom::cache
