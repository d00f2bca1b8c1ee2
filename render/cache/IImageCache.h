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
    // Lets the cached image of the id use `replacement` (same geometry and samples) instead of
    // `current`, when the cache still holds `current` for it; its size and recency stay.
    void replaceImageData(const QString& imageId, vtkImageData* current, const vtkSmartPointer<vtkImageData>& replacement);
    void removeImages(const QList<QString>& imageIds);
    void purgeCache();

private:
    IImageCache() = default;
};

} // namespace render::cache
