#pragma once

#include "data/dicom/cache/SizeBoundedCache.h"
#include "render/cache/ImageRecords.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace render::cache {

// Process-wide least-recently-used cache of assembled volumes by volume id, with
// the futures of the assemblies in progress.
class IImageVolumeCache : public data::dicom::cache::SizeBoundedCache<IImageVolume> {
public:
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

private:
    IImageVolumeCache() = default;

    QHash<QString, QFuture<IImageVolume>> loadObjects; // under the base's lock
};

} // namespace render::cache
