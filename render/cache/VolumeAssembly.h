#pragma once

#include "render/cache/ImageRecords.h"
#include "render/core/utilities/SliceGeometry.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <stdexcept>

namespace render::cache {

// The failure of a build whose slices are not parallel or not evenly spaced: no volume is
// built on them, since stacking them at one spacing would put slices in the wrong places.
class SliceGeometryError : public std::runtime_error {
public:
    SliceGeometryError(const core::utilities::SliceGeometryProblem& problem, const std::string& message)
        : std::runtime_error(message), sliceProblem(problem)
    {
    }
    const core::utilities::SliceGeometryProblem& problem() const { return sliceProblem; }

private:
    core::utilities::SliceGeometryProblem sliceProblem;
};

// The volume of a series: the cached one at once, the running build for the id,
// or a new build that requests every image (intent 2), sorts the slices along
// their normal, stacks them on the thread pool and puts the volume into the
// volume cache. Slices that are not parallel or not evenly spaced make no volume: the
// build fails with SliceGeometryError, before any frame is requested when the ids' files
// can be read first. Never throws; any failed build ends with "createAndCacheVolume: "
// and its reason, and leaves nothing registered. Each caller gets
// its own future, completed on the caller's thread (which must run an event loop), as
// image loads are.
QFuture<IImageVolume> createAndCacheVolume(const QString& volumeId, const QList<QString>& imageIds);

// Why the ids' slices would make no volume, checked on the thread pool from their tags (files
// are read for their tags only, no frame is decoded); nothing when they would make one or when
// their geometry cannot be read. Never throws.
QFuture<std::optional<core::utilities::SliceGeometryProblem>> findSliceGeometryProblemAsync(
    const QList<QString>& imageIds);

} // namespace render::cache
