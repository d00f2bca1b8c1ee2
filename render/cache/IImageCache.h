#pragma once

#include "data/dicom/cache/SizeBoundedCache.h"
#include "render/cache/ImageRecords.h"

#include <QList>
#include <QString>

#include <optional>

namespace render::cache {

// Process-wide least-recently-used cache of decoded images by image id. Freed scalar memory kept
// for reuse (ScalarBuffers.h) counts against its budget: the cached images and the kept memory
// together stay within it, so the kept memory shrinks as the cache fills or its budget shrinks.
class IImageCache : public data::dicom::cache::SizeBoundedCache<IImage> {
public:
    static IImageCache* instance();

    // As the base's, and hands the budget left to the kept scalar memory.
    void setMaxCacheSize(qint64 bytes);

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
    IImageCache();
    // Caller holds the lock.
    void limitKeptScalarsLocked() const;
};

} // namespace render::cache
