#pragma once

#include <QList>
#include <QString>

namespace render::core::utilities {

struct SortedImageIds {
    QList<QString> sortedImageIds;
    double origin[3] = {0.0, 0.0, 0.0};
    double zSpacing = 1.0;
};

// Orders the ids by their position along the first image's slice normal
// (row cosines x column cosines), lowest first, and gives the position of the
// first sorted slice and the mean slice spacing. Reads the imagePlaneModule of
// every id; throws std::runtime_error when one is missing or unusable.
SortedImageIds sortImageIdsAndGetSpacing(const QList<QString>& imageIds);

} // namespace render::core::utilities
