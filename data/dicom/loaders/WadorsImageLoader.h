#pragma once

#include "data/dicom/cache/ImageFrame.h"
#include "data/dicom/loaders/ImageRequestIntent.h"

#include <QString>

#include <memory>

namespace data::dicom::loaders {

// The load of one "wadors:" frame; never null, failures arrive through its future.
std::shared_ptr<cache::ImageLoadObject> createWadorsImageLoadObject(const QString& imageId,
                                                                    ImageRequestIntent intent);

// Raises (never lowers) the priority of a waiting WADO-RS request for the id.
void raisePendingWadorsRequestPriority(const QString& imageId, int priority);

} // namespace data::dicom::loaders
