/*
 * Maps the VolumeOrientation values to display names, with one fallback name for any other
 * integer.
 */
#include "render/cache/ImageRecords.h"

namespace render::cache {

QString volumeOrientationName(int orientation)
{
    switch (orientation) {
    case Axial: return QStringLiteral("Axial");
    case Coronal: return QStringLiteral("Coronal");
    case Sagittal: return QStringLiteral("Sagittal");
    default: return QStringLiteral("Unknown");
    }
}

} // namespace render::cache
