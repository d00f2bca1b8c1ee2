/*
 * Keeps decoded images in the process-wide least-recently-used store under the base's lock and,
 * after every change of budget or content, hands the room left over to the kept scalar memory.
 * Each entry point returns early on an empty id or input, and each takes the write lock, reads
 * included, since a hit reorders recency.
 */
#include "render/cache/IImageCache.h"

#include "render/cache/ScalarBuffers.h"

#include <QWriteLocker>

#include <vtkImageData.h>

namespace render::cache {

IImageCache* IImageCache::instance()
{
    static IImageCache cache;
    return &cache;
}

IImageCache::IImageCache()
{
    // The constructor sets the kept-scalar limit from the initial budget under the same lock as
    // every later call.
    QWriteLocker locker(&lock);
    limitKeptScalarsLocked();
}

void IImageCache::limitKeptScalarsLocked() const
{
    // Example: a budget of 1000 bytes with 700 cached passes 300 on; a full cache passes 0.
    setKeptScalarLimit(entries.maxBytes() - entries.totalBytes());
}

void IImageCache::setMaxCacheSize(qint64 bytes)
{
    if (bytes < 1) return;
    QWriteLocker locker(&lock);
    entries.setMaxBytes(bytes);
    limitKeptScalarsLocked();
}

std::optional<IImage> IImageCache::getImage(const QString& imageId)
{
    if (imageId.isEmpty()) return std::nullopt;
    QWriteLocker locker(&lock);
    const IImage* image = entries.get(imageId);
    if (!image) return std::nullopt;
    return *image;
}

void IImageCache::putImage(const IImage& image)
{
    if (image.imageId.isEmpty() || !image.imageData) return;
    // A size of zero or less skips the fit check.
    if (image.sizeInBytes > 0 && !isCacheable(image.sizeInBytes)) return;
    QWriteLocker locker(&lock);
    entries.put(image.imageId, image, image.sizeInBytes);
    limitKeptScalarsLocked();
}

void IImageCache::replaceImageData(const QString& imageId, vtkImageData* current,
                                   const vtkSmartPointer<vtkImageData>& replacement)
{
    if (imageId.isEmpty() || !current || !replacement) return;
    QWriteLocker locker(&lock);
    IImage* image = entries.peekMutable(imageId);
    // Pointers are compared, so a replacement for data the entry no longer holds does nothing.
    if (image && image->imageData.GetPointer() == current) image->imageData = replacement;
}

void IImageCache::removeImage(const QString& imageId)
{
    if (imageId.isEmpty()) return;
    QWriteLocker locker(&lock);
    entries.remove(imageId);
    limitKeptScalarsLocked();
}

void IImageCache::removeImages(const QList<QString>& imageIds)
{
    if (imageIds.isEmpty()) return;
    QWriteLocker locker(&lock);
    entries.removeAll(imageIds);
    limitKeptScalarsLocked();
}

void IImageCache::purgeCache()
{
    QWriteLocker locker(&lock);
    entries.clear();
    limitKeptScalarsLocked();
}

} // namespace render::cache
