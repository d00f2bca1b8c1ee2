#pragma once

#include "render/cache/ImageRecords.h"

#include <QFuture>
#include <QList>
#include <QString>

namespace render::cache {

// The volume of a series: the cached one at once, the running build for the id,
// or a new build that requests every image (intent 2), sorts the slices along
// their normal, stacks them on the thread pool and puts the volume into the
// volume cache. Never throws; any failed build ends with
// "createAndCacheVolume: unknown error" and leaves nothing registered. Each caller gets
// its own future, completed on the caller's thread (which must run an event loop), as
// image loads are.
QFuture<IImageVolume> createAndCacheVolume(const QString& volumeId, const QList<QString>& imageIds);

} // namespace render::cache
