/*
 * Keeps brush sizes per tool group in one static hash that lives for the whole process.
 */
#include "render/tools/utilities/segmentation/BrushSize.h"

#include <QHash>

#include <algorithm>

namespace render::tools::utilities::segmentation {

namespace {

QHash<QString, int>& brushSizes()
{
    static QHash<QString, int> sizes;
    return sizes;
}

} // namespace

int getBrushSizeForToolGroup(const QString& toolGroupId)
{
    if (toolGroupId.isEmpty()) return kDefaultBrushSize;
    return brushSizes().value(toolGroupId, kDefaultBrushSize);
}

void setBrushSizeForToolGroup(const QString& toolGroupId, int size)
{
    if (toolGroupId.isEmpty()) return;
    // A size of 0 or below is stored as 1.
    brushSizes().insert(toolGroupId, std::max(size, 1));
}

void clearBrushSizeForToolGroup(const QString& toolGroupId)
{
    // An empty id is never stored, so removing it does nothing.
    brushSizes().remove(toolGroupId);
}

} // namespace render::tools::utilities::segmentation
