#pragma once

#include <QList>

namespace render::polymorphicSegmentation::surface {

// The triangle mesh of one segment's surface, in world coordinates of the labelmap's
// reference volume. A plain value: copied freely between threads.
struct SurfaceData {
    // Label value of the segment; 0 is the background.
    int segmentIndex = 0;
    // x, y, z per mesh point.
    QList<float> points;
    // Cell array: 3 followed by three point indices, per triangle.
    QList<int> polys;
    bool visible = true;
};

} // namespace render::polymorphicSegmentation::surface
