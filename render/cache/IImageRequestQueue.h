#pragma once

#include "data/dicom/loaders/ImageRequestIntent.h"
#include "render/cache/ImageRecords.h"

#include <QFuture>
#include <QList>
#include <QString>

namespace render::cache {

// Decoded images for image ids through one process-wide queue: at most six loads
// run at once, the highest priority and then the most recent call start first,
// and requests for an id that waits or runs share its work. One future per id,
// in input order. Call on a thread with an event loop (the GUI thread).
QList<QFuture<IImage>> loadAndCacheIImages(const QList<QString>& imageIds,
                                           data::dicom::loaders::ImageRequestIntent intent);
QFuture<IImage> loadAndCacheIImage(const QString& imageId, data::dicom::loaders::ImageRequestIntent intent);

// Starts waiting requests while fewer than six run.
void pumpIImageRequestQueue();

} // namespace render::cache
