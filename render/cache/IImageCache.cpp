#include "render/cache/IImageCache.h"

#include <QWriteLocker>

#include <vtkImageData.h>

namespace render::cache {

IImageCache* IImageCache::instance()
{
    static IImageCache cache;
    return &cache;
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
    if (image.sizeInBytes > 0 && !isCacheable(image.sizeInBytes)) return;
    QWriteLocker locker(&lock);
    entries.put(image.imageId, image, image.sizeInBytes);
}

void IImageCache::replaceImageData(const QString& imageId, vtkImageData* current,
                                   const vtkSmartPointer<vtkImageData>& replacement)
{
    if (imageId.isEmpty() || !current || !replacement) return;
    QWriteLocker locker(&lock);
    IImage* image = entries.peekMutable(imageId);
    if (image && image->imageData.GetPointer() == current) image->imageData = replacement;
}

void IImageCache::removeImage(const QString& imageId)
{
    if (imageId.isEmpty()) return;
    QWriteLocker locker(&lock);
    entries.remove(imageId);
}

void IImageCache::removeImages(const QList<QString>& imageIds)
{
    if (imageIds.isEmpty()) return;
    QWriteLocker locker(&lock);
    entries.removeAll(imageIds);
}

void IImageCache::purgeCache()
{
    QWriteLocker locker(&lock);
    entries.clear();
}

} // namespace render::cache
