// The registry's way to the WADO-RS frame loader.
#include "data/dicom/loaders/WadorsImageLoader.h"

#include "data/dicom/wadors/WadorsImageLoader.h"

namespace data::dicom::loaders {

// Passes the id and intent unchanged to wadors::createWadorsImageLoadObject.
std::shared_ptr<cache::ImageLoadObject> createWadorsImageLoadObject(const QString& imageId,
                                                                    ImageRequestIntent intent)
{
    return wadors::createWadorsImageLoadObject(imageId, intent);
}

// Receives the priority already mapped from the intent by promoteImageRequestPriority.
void raisePendingWadorsRequestPriority(const QString& imageId, int priority)
{
    wadors::raisePendingWadorsRequestPriority(imageId, priority);
}

} // namespace data::dicom::loaders
