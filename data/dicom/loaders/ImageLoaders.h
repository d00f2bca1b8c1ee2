#pragma once

#include "data/dicom/cache/ImageFrame.h"
#include "data/dicom/loaders/ImageRequestIntent.h"

#include <QFuture>
#include <QString>

#include <functional>

namespace data::dicom::loaders {

using ImageLoader = cache::ImageLoader;

// The scheme is the text before the first ':'; lookup is exact and case-sensitive.
void registerImageLoader(const QString& scheme, const ImageLoader& loader);
void registerUnknownImageLoader(const ImageLoader& loader);

// The raw frame of an id: from the raw frame cache, a running load, the disk cache
// ("wadors:" only) or a new load that the raw frame cache keeps. Never throws;
// failures arrive through the future. Call on a thread with an event loop.
QFuture<cache::ImageFrame> loadAndCacheImage(const QString& imageId, ImageRequestIntent intent);
// Like loadAndCacheImage but uses and stores no cached frame.
QFuture<cache::ImageFrame> loadImage(const QString& imageId, ImageRequestIntent intent);

// Reads a frame on the calling thread, for loaders that can: throws the load's failure.
using FrameReader = std::function<cache::ImageFrame(const QString& imageId)>;
// The reader of the id's frame on the calling thread when the id's scheme is served by a
// built-in loader that reads local files ("wadouri"), so that a pool thread can read and
// decode a frame in one go; empty for every other id (including schemes whose loader was
// registered anew). Safe from any thread; registers the default loaders first.
FrameReader synchronousFrameReader(const QString& imageId);

// Raises the priority of a waiting WADO-RS request for a "wadors:" id.
void promoteImageRequestPriority(const QString& imageId, ImageRequestIntent intent);

} // namespace data::dicom::loaders
