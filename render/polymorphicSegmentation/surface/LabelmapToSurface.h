#pragma once

#include "render/polymorphicSegmentation/SurfaceData.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <array>

// One smoothed triangle mesh per label of a segmentation's volume labelmap, for the 3D
// segmentation window: gathered on the GUI thread, extracted on the global thread pool.
namespace render::polymorphicSegmentation::surface {

struct ConvertLabelmapToSurfaceInput {
    std::array<int, 3> dimensions{0, 0, 0};
    std::array<double, 3> spacing{1.0, 1.0, 1.0};
    std::array<double, 3> origin{0.0, 0.0, 0.0};
    // The volume's x, y and z axis vectors in world space, one after the other.
    std::array<double, 9> direction{1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Labels, x fastest; shares storage with the labelmap.
    QList<int> scalarData;
    QList<int> segmentIndices;
};

// Surfaces of the labels present in the segmentation's labelmap, in the world space of its
// reference volume. A future already finished with an empty list when there is nothing to
// extract. GUI thread.
QFuture<QList<SurfaceData>> updateSurfaceDataAsync(const QString& segmentationId);

// convertLabelmapToSurface as a task on the global thread pool; an exception inside completes
// the future with it.
QFuture<QList<SurfaceData>> convertLabelmapToSurfaceAsync(const ConvertLabelmapToSurfaceInput& input);

// One mesh per requested label that yields triangles, in the order requested. Any thread.
QList<SurfaceData> convertLabelmapToSurface(const ConvertLabelmapToSurfaceInput& input);

// The distinct labels above 0, ascending.
QList<int> labelsPresent(const QList<int>& scalarData);

} // namespace render::polymorphicSegmentation::surface
