#pragma once

#include "data/dicom/cache/SizeBoundedCache.h"
#include "render/cache/ImageRecords.h"

#include <QList>
#include <QString>

#include <optional>

namespace render::cache {

// Process-wide least-recently-used cache of decoded images by image id.
class IImageCache : public data::dicom::cache::SizeBoundedCache<IImage> {
public:
    static IImageCache* instance();

    // A hit marks the id most recently used.
    std::optional<IImage> getImage(const QString& imageId);
    void putImage(const IImage& image);
    void removeImage(const QString& imageId);
    void removeImages(const QList<QString>& imageIds);
    void purgeCache();

private:
    IImageCache() = default;
};

} // namespace render::cache
