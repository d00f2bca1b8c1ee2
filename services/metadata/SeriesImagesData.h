#pragma once

#include "services/metadata/ImageDto.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace services {

// One series of image records, as an image-metadata service lists them.
struct SeriesImagesData {
    std::int32_t dataSetId = 0;
    QString seriesKey;
    QList<services::models::ImageDto> images;
};

} // namespace services
