/*
 * Turns a volume viewport's camera into a discrete stack of slices and moves through that stack.
 * computeSliceRange projects the volume's corners onto the view-plane normal to get the depth
 * range, and computeSliceSpacing gives the voxel step along that normal. sliceState combines the
 * two into a slice count and the focal point's position, and every index getter, scroll, jump and
 * playback tick derives from that one state. Scrolling shifts the focal point and the camera
 * position together along the normal, then updates the mapper, the renderer, the events and the
 * slice-state callback. getClosestImageId matches the focal plane to a source image by its stored
 * image position.
 */
#include "render/core/volume/VolumeViewport.h"

#include "data/dicom/MetaData.h"
#include "render/core/RenderingEngine.h"
#include "render/core/volume/VolumeMath.h"
#include "render/events/RenderEvents.h"

#include <QTimer>

#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkImageData.h>
#include <vtkLookupTable.h>
#include <vtkMatrix3x3.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace render::core {

using namespace volume_math;

// Returns the least and greatest corner projections plus the focal point's projection. It returns
// nullopt for no data, an empty dimension, or a volume with no depth along the normal.
std::optional<VolumeSliceRange> computeSliceRange(vtkImageData* imageData, const std::array<double, 3>& normal,
                                                  const std::array<double, 3>& focalPoint)
{
    if (!imageData) return std::nullopt;
    int dims[3] = {0, 0, 0};
    imageData->GetDimensions(dims);
    if (dims[0] < 1 || dims[1] < 1 || dims[2] < 1) return std::nullopt;
    double minDistance = std::numeric_limits<double>::infinity();
    double maxDistance = -minDistance;
    // Bits 0, 1 and 2 of corner pick the first or last index on each axis, so corners 0 to 7 cover
    // all eight corners of the box, where a linear projection takes its extremes.
    for (int corner = 0; corner < 8; ++corner) {
        Vec3 p{};
        imageData->TransformContinuousIndexToPhysicalPoint((corner & 1) ? dims[0] - 1 : 0,
                                                           (corner & 2) ? dims[1] - 1 : 0,
                                                           (corner & 4) ? dims[2] - 1 : 0, p.data());
        const double d = dot(p, normal);
        minDistance = std::min(minDistance, d);
        maxDistance = std::max(maxDistance, d);
    }
    // Rejects NaN or infinite results that come from a degenerate normal or geometry.
    if (!std::isfinite(minDistance) || !std::isfinite(maxDistance)) return std::nullopt;
    // A flat extent, such as a 512x512x1 image viewed along its stacking axis, gives no range, so
    // callers see no slices.
    if (maxDistance - minDistance <= kTolerance) return std::nullopt;
    return VolumeSliceRange{minDistance, maxDistance, dot(focalPoint, normal)};
}

double computeSliceSpacing(vtkImageData* imageData, const std::array<double, 3>& normal)
{
    // Unit spacing and identity axes are used when imageData is null.
    Vec3 spacing{1.0, 1.0, 1.0};
    std::array<Vec3, 3> columns{Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}};
    if (imageData) {
        imageData->GetSpacing(spacing.data());
        if (vtkMatrix3x3* m = imageData->GetDirectionMatrix()) {
            for (int c = 0; c < 3; ++c) {
                // Each direction-matrix column is an index axis in world space; a zero column
                // falls back to +z.
                columns[c] = normalizedOr({m->GetElement(0, c), m->GetElement(1, c), m->GetElement(2, c)},
                                          {0.0, 0.0, 1.0});
            }
        }
    }
    // Length of the normal measured in voxel-scaled axes: spacing (0.7, 0.7, 2.5) with identity
    // axes gives 2.5 for normal (0,0,1) and 0.7 along x. The kTolerance floor keeps sliceState
    // from dividing by zero.
    double sum = 0.0;
    for (int c = 0; c < 3; ++c) {
        const double component = spacing[c] * dot(normal, columns[c]);
        sum += component * component;
    }
    return std::max(std::sqrt(sum), kTolerance);
}

// Slice geometry of the current camera: N spacings between the first and last slice and
// the focal point's fraction t of that range.
struct VolumeViewport::SliceState {
    VolumeSliceRange range;
    double spacing = 1.0;
    int lastIndex = 0; // N
    // 0 at the first slice and 1 at the last; it can fall outside [0, 1] when the focal point lies
    // outside the volume.
    double t = 0.0;

    // The slice the focal point is nearest to. Display, scrolling, jumps and the image id
    // all use this one index, so the slice shown is the slice stepped from.
    int nearestIndex() const
    {
        // With one slice or none, the index is 0.
        if (lastIndex < 1) return 0;
        // Example: lastIndex 99 and t 0.504 give lround(49.9) = 50. The clamp covers focal points
        // outside the volume.
        return std::clamp(static_cast<int>(std::lround(t * lastIndex)), 0, lastIndex);
    }
};

std::optional<VolumeViewport::SliceState> VolumeViewport::sliceState() const
{
    if (!imageData_) return std::nullopt;
    const std::optional<VolumeSliceRange> range =
        computeSliceRange(imageData_, camera_.viewPlaneNormal, camera_.focalPoint);
    if (!range) return std::nullopt;
    SliceState state;
    state.range = *range;
    state.spacing = computeSliceSpacing(imageData_, camera_.viewPlaneNormal);
    // Example: a 250 mm depth with 2.5 mm spacing gives lastIndex 100, that is 101 slices; lround
    // absorbs small drift.
    state.lastIndex = static_cast<int>(std::lround((range->maxDistance - range->minDistance) / state.spacing));
    state.t = (range->focalDistance - range->minDistance) / (range->maxDistance - range->minDistance);
    return state;
}

int VolumeViewport::getNumberOfSlices() const
{
    const std::optional<SliceState> state = sliceState();
    // There are lastIndex + 1 slices, and 0 when there is no state.
    return state ? std::max(state->lastIndex, 0) + 1 : 0;
}

int VolumeViewport::getSliceIndex() const
{
    const std::optional<SliceState> state = sliceState();
    return state ? state->nearestIndex() : -1;
}

// Uses the same nearest index as getSliceIndex, so the two getters always agree.
int VolumeViewport::getCurrentImageIdIndex() const
{
    const std::optional<SliceState> state = sliceState();
    return state ? state->nearestIndex() : -1;
}

void VolumeViewport::scroll(int delta)
{
    // When deferToOwnThread returns true, the call is left to the queued lambda, which repeats it
    // with the same delta.
    if (deferToOwnThread([this, delta] { scroll(delta); })) return;
    if (delta == 0 || !imageData_ || !volume_) return;
    const std::optional<SliceState> state = sliceState();
    // Moving needs at least two slices.
    if (!state || state->lastIndex < 1) return;
    const int current = state->nearestIndex();
    const int target = std::clamp(current + delta, 0, state->lastIndex);
    if (target == current) return;
    // Moves from the current relative depth spacing·t·N to exactly slice target's depth, which
    // also snaps an off-grid focal point onto a slice. Example: spacing 2.5, N 100 and t 0.498
    // (124.5) give nearest slice 50; with delta +1 the target is 51 (127.5), so the offset is 3.0.
    const double offset = state->spacing * target - state->spacing * state->t * state->lastIndex;
    // Focal point and position move by the same vector, so the view direction and the camera
    // distance stay unchanged.
    const Vec3 move = scale(camera_.viewPlaneNormal, offset);
    camera_.focalPoint = add(camera_.focalPoint, move);
    camera_.position = add(camera_.position, move);
    // The mapper and the renderer take the moved camera before the slice event is sent and the
    // frame is drawn.
    syncMapperSliceFromCamera();
    applyCameraToRenderer();
    dispatchVolumeNewImageEventIfNeeded();
    render();
}

void VolumeViewport::jumpToSliceIndex(int index)
{
    const int count = getNumberOfSlices();
    const int current = getSliceIndex();
    // With no slices the listener is still told the current state.
    if (count == 0 || current == -1) {
        notifySliceStateChanged();
        return;
    }
    // Out-of-range requests are clamped: index 500 of 101 slices becomes 100.
    const int target = std::clamp(index, 0, count - 1);
    if (target != current) {
        // Delegates to scroll, so the move, the events and the render follow one path.
        scroll(target - current);
    } else {
        // The same slice still redraws and notifies, without moving the camera.
        render();
        notifySliceStateChanged();
    }
}

void VolumeViewport::dispatchVolumeNewImageEventIfNeeded()
{
    const std::optional<SliceState> state = sliceState();
    const int index = state ? state->nearestIndex() : -1;
    // The event is sent only when the nearest index differs from the last one sent; repeated calls
    // on the same slice only notify the callback.
    if (state && index >= 0 && index != lastDispatchedSliceIndex_) {
        lastDispatchedSliceIndex_ = index;
        notifySliceStateChanged();
        const render::events::VolumeNewImageEvent event{id(), index, std::max(state->lastIndex, 0) + 1};
        eventTarget().dispatchEvent(event);
        RenderingEngine::instance()->eventTarget().dispatchEvent(event);
        return;
    }
    // The callback runs on both paths.
    notifySliceStateChanged();
}

void VolumeViewport::notifySliceStateChanged() const
{
    if (!sliceStateChangedCallback_) return;
    // With no image the callback gets index -1 and count 0.
    if (!imageData_) {
        sliceStateChangedCallback_(-1, 0);
        return;
    }
    sliceStateChangedCallback_(getSliceIndex(), getNumberOfSlices());
}

void VolumeViewport::updateSliceStateChangedCallback(std::function<void(int, int)> callback)
{
    sliceStateChangedCallback_ = std::move(callback);
    // A newly set callback gets the current state at once.
    notifySliceStateChanged();
}

void VolumeViewport::play(int fps, bool loop)
{
    // Playback starts only with a timer, an image and a valid slice state; otherwise only the
    // callback is told.
    if (playbackTimer_ && imageData_ && sliceState()) {
        // An fps below 1 falls back to 20.
        playbackFps_ = fps < 1 ? 20 : fps;
        playbackLoop_ = loop;
        playing_ = true;
        // Interval in ms: 20 fps gives 50 and 30 fps gives 33 (floored); the minimum is 1 ms.
        playbackTimer_->start(std::max(static_cast<int>(std::floor(1000.0 / playbackFps_)), 1));
    }
    notifySliceStateChanged();
}

void VolumeViewport::setPlaybackFps(int fps)
{
    playbackFps_ = fps < 1 ? 20 : fps;
    // The timer is restarted only while playing, so a rate set while paused is just stored.
    if (playbackTimer_ && playing_) {
        playbackTimer_->start(std::max(static_cast<int>(std::floor(1000.0 / playbackFps_)), 1));
    }
}

void VolumeViewport::pause()
{
    if (playbackTimer_) playbackTimer_->stop();
    playing_ = false;
    notifySliceStateChanged();
}

void VolumeViewport::playbackTick()
{
    const std::optional<SliceState> state = sliceState();
    // When the slice state is lost (no image, or a flat extent), playback stops.
    if (!state) {
        pause();
        return;
    }
    const int last = std::max(state->lastIndex, 0);
    const int index = state->nearestIndex();
    // Steps one slice per tick; at the last slice it wraps to 0 when looping and pauses otherwise.
    if (index < last) {
        jumpToSliceIndex(index + 1);
    } else if (playbackLoop_) {
        jumpToSliceIndex(0);
    } else {
        pause();
    }
}

QString VolumeViewport::getCurrentImageId() const
{
    return getClosestImageId(camera_.focalPoint, camera_.viewPlaneNormal);
}

QString VolumeViewport::getClosestImageId(const std::array<double, 3>& point, const std::array<double, 3>& normal) const
{
    if (!volume_ || !imageData_) return {};
    Vec3 stacking{0.0, 0.0, 1.0};
    if (vtkMatrix3x3* m = imageData_->GetDirectionMatrix()) {
        stacking = normalizedOr({m->GetElement(0, 2), m->GetElement(1, 2), m->GetElement(2, 2)}, {0.0, 0.0, 1.0});
    }
    // Only a view plane parallel to the source images maps to an image: the normal must be within
    // about 0.08° of the stacking axis, either sign. Oblique views give an empty id.
    if (std::abs(dot(stacking, normal)) < 0.999999) return {};
    if (volume_->imageIds.isEmpty()) return {};
    const double spacing = computeSliceSpacing(imageData_, normal);
    double best = std::numeric_limits<double>::infinity();
    QString answer;
    const data::dicom::MetaData& metaData = data::dicom::MetaData::instance();
    for (const QString& imageId : volume_->imageIds) {
        const auto plane = data::dicom::getImagePlaneModuleMetadata(metaData, imageId);
        if (!plane || !plane->imagePositionPatient || plane->imagePositionPatient->size() < 3) continue;
        const std::vector<double>& p = *plane->imagePositionPatient;
        // Distance from the point to the image's plane, measured along the normal.
        const double distance = std::abs(dot(sub(point, Vec3{p[0], p[1], p[2]}), normal));
        // Accepts only images within half a slice spacing and keeps the closest, e.g. within 1.25
        // mm for spacing 2.5. On ties the first image is kept.
        if (distance < 0.5 * spacing && distance < best) {
            best = distance;
            answer = imageId;
        }
    }
    return answer;
}

bool VolumeViewport::hasImageId(const QString& imageId) const
{
    if (!volume_ || imageId.isEmpty()) return false;
    // Compares ids with anything up to the first colon dropped, so "x:abc" matches "abc" and
    // "y:abc".
    const auto withoutScheme = [](const QString& id) {
        const qsizetype colon = id.indexOf(QLatin1Char(':'));
        return colon < 0 ? id : id.mid(colon + 1);
    };
    const QString wanted = withoutScheme(imageId);
    for (const QString& candidate : volume_->imageIds) {
        if (candidate.isEmpty()) continue;
        if (candidate == imageId || withoutScheme(candidate) == wanted) return true;
    }
    return false;
}

} // namespace render::core
