// Whether an annotation lies in what a viewport shows: same frame of reference, then the
// same image (stack) or volume, the same plane orientation and a plane within half a voxel.

#include "render/tools/AnnotationDisplayTool.h"

#include "data/dicom/MetaData.h"
#include "render/core/Viewport.h"
#include "render/core/stack/StackViewport.h"
#include "render/core/volume/VolumeViewport.h"
#include "render/tools/stateManagement/Annotation.h"

#include <algorithm>
#include <cmath>

namespace render::tools {

using stateManagement::Annotation;
using stateManagement::AnnotationPtr;
using Vec3 = std::array<double, 3>;

namespace {

// The largest |n·v| allowed for an in-plane vector, and for a point's distance from the focal
// plane when a plane is adopted. A unit vector tilted about 0.057° out of the plane still passes.
constexpr double kInPlaneTolerance = 0.001;
// Normals count as parallel when |n·m| > 0.999, which is within about 2.6°. Opposite normals match
// too, because the absolute value is taken.
constexpr double kParallelThreshold = 0.999;

double dot(const Vec3& a, const Vec3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Vec3 sub(const Vec3& a, const Vec3& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

// The annotation's plane normal: its own, else the normal of its referenced image's plane
// (stored into the record), else none.
std::optional<Vec3> annotationNormal(Annotation& annotation)
{
    auto& metadata = annotation.metadata;
    if (metadata.viewPlaneNormal) return metadata.viewPlaneNormal;
    if (metadata.referencedImageId.isEmpty()) return std::nullopt;
    const auto plane =
        data::dicom::getImagePlaneModuleMetadata(data::dicom::MetaData::instance(), metadata.referencedImageId);
    if (!plane) return std::nullopt;
    Vec3 row;
    Vec3 column;
    // Row and column cosines are preferred. The six imageOrientationPatient values are used only
    // when those are missing or short.
    if (plane->rowCosines && plane->columnCosines && plane->rowCosines->size() >= 3
        && plane->columnCosines->size() >= 3) {
        const auto& r = *plane->rowCosines;
        const auto& c = *plane->columnCosines;
        row = {r[0], r[1], r[2]};
        column = {c[0], c[1], c[2]};
    } else if (plane->imageOrientationPatient && plane->imageOrientationPatient->size() >= 6) {
        const auto& o = *plane->imageOrientationPatient;
        row = {o[0], o[1], o[2]};
        column = {o[3], o[4], o[5]};
    } else {
        return std::nullopt;
    }
    // normal = row × column, then normalized. A degenerate result, with length at most 1e-6,
    // yields none. The stored unit normal lets later checks skip the metadata lookup.
    const Vec3 normal{row[1] * column[2] - row[2] * column[1], row[2] * column[0] - row[0] * column[2],
                      row[0] * column[1] - row[1] * column[0]};
    const double length = std::sqrt(dot(normal, normal));
    if (length <= 1e-6) return std::nullopt;
    metadata.viewPlaneNormal = Vec3{normal[0] / length, normal[1] / length, normal[2] / length};
    return metadata.viewPlaneNormal;
}

// False when an in-plane vector of the restriction leaves the plane of normal n.
bool restrictionLiesInPlane(const stateManagement::PlaneRestriction& restriction, const Vec3& n)
{
    // Only the vectors that are present are checked, so a restriction with neither always passes.
    // Its point is judged separately, by distance.
    if (restriction.inPlaneVector1 && std::abs(dot(n, *restriction.inPlaneVector1)) > kInPlaneTolerance) return false;
    if (restriction.inPlaneVector2 && std::abs(dot(n, *restriction.inPlaneVector2)) > kInPlaneTolerance) return false;
    return true;
}

// The point whose distance from the shown plane decides: the restriction's point, else the
// first handle, else the first contour point.
std::optional<Vec3> referencePoint(const Annotation& annotation)
{
    const auto& restriction = annotation.metadata.planeRestriction;
    if (restriction && restriction->point) return restriction->point;
    if (!annotation.data.handles.points.isEmpty()) return annotation.data.handles.points.first();
    if (!annotation.data.contour.polyline.isEmpty()) return annotation.data.contour.polyline.first();
    return std::nullopt;
}

// Half the extent of one voxel along n, at least half of 1e-6.
double halfVoxelTolerance(const render::core::IImageData& image, const Vec3& n)
{
    // Each image axis contributes spacing × (n · axis direction). Example: spacing (0.5, 0.5, 2),
    // axis-aligned directions and n = (0,0,1) give sqrt(4) = 2, so the tolerance is 1.0.
    double sum = 0.0;
    for (int axis = 0; axis < 3; ++axis) {
        const Vec3 column{image.direction[3 * axis], image.direction[3 * axis + 1], image.direction[3 * axis + 2]};
        const double extent = image.spacing[axis] * dot(n, column);
        sum += extent * extent;
    }
    return 0.5 * std::max(std::sqrt(sum), 1e-6);
}

QString withoutScheme(const QString& imageId)
{
    // Only text up to the first colon is dropped, so "scheme:path/1" becomes "path/1". An id
    // without a colon is returned unchanged.
    const qsizetype colon = imageId.indexOf(QLatin1Char(':'));
    return colon < 0 ? imageId : imageId.mid(colon + 1);
}

bool viewableInStack(const render::core::StackViewport& viewport, Annotation& annotation)
{
    const QString& referenced = annotation.metadata.referencedImageId;
    // A record that references an image is matched by id alone, with no plane or distance test.
    // The ids must be equal, either in full or after stripping the scheme.
    if (!referenced.isEmpty()) {
        const QString current = viewport.currentImageId();
        if (current.isEmpty()) return false;
        if (current == referenced) return true;
        return withoutScheme(current) == withoutScheme(referenced);
    }
    const auto image = viewport.getImageData();
    if (!image) return false;
    // Without an image reference, the plane shown is taken as the one across the image's third
    // axis.
    const Vec3 n{image->direction[6], image->direction[7], image->direction[8]};
    // With a restriction, only its in-plane vectors decide orientation, and the record's own
    // normal is ignored.
    if (const auto& restriction = annotation.metadata.planeRestriction) {
        if (!restrictionLiesInPlane(*restriction, n)) return false;
    } else {
        const auto m = annotationNormal(annotation);
        if (!m || std::abs(dot(n, *m)) <= kParallelThreshold) return false;
    }
    const auto point = referencePoint(annotation);
    // A record with no restriction point, handles or contour counts as viewable.
    if (!point) return true;
    // The reference point must lie strictly less than half a voxel from the image origin's plane.
    // With tolerance 1.0, a point 0.8 away passes and one 1.0 away does not.
    return std::abs(dot(n, sub(image->origin, *point))) < halfVoxelTolerance(*image, n);
}

bool viewableInVolume(const render::core::VolumeViewport& viewport, Annotation& annotation)
{
    auto& metadata = annotation.metadata;
    // volumeId takes precedence over referencedImageId. A record with neither skips the id check.
    if (!metadata.volumeId.isEmpty()) {
        if (metadata.volumeId != viewport.volumeId()) return false;
    } else if (!metadata.referencedImageId.isEmpty()) {
        if (!viewport.hasImageId(metadata.referencedImageId)) return false;
    }
    const auto camera = viewport.getCamera();
    if (!camera) return false;
    const Vec3& n = camera->viewPlaneNormal;
    const Vec3& focal = camera->focalPoint;
    if (metadata.planeRestriction) {
        if (!restrictionLiesInPlane(*metadata.planeRestriction, n)) return false;
    } else {
        std::optional<Vec3> m = annotationNormal(annotation);
        if (!m) {
            // No plane of its own: it adopts the shown plane when all its points lie in it.
            if (metadata.FrameOfReferenceUID.isEmpty()) return false;
            const auto& handles = annotation.data.handles.points;
            const auto& polyline = annotation.data.contour.polyline;
            if (handles.isEmpty() && polyline.isEmpty()) return false;
            const auto offPlane = [&](const Vec3& p) { return std::abs(dot(sub(p, focal), n)) > kInPlaneTolerance; };
            if (std::any_of(handles.cbegin(), handles.cend(), offPlane)) return false;
            if (std::any_of(polyline.cbegin(), polyline.cend(), offPlane)) return false;
            // The adopted plane is written into the record, so later checks in any viewport test
            // it against this normal and no longer re-adopt.
            metadata.viewPlaneNormal = n;
            metadata.cameraFocalPoint = focal;
            m = n;
        }
        // After adoption m equals n, so this test passes.
        if (std::abs(dot(n, *m)) <= kParallelThreshold) return false;
    }
    const auto image = viewport.getImageData();
    if (!image) return false;
    const auto point = referencePoint(annotation);
    if (!point) return true;
    // Here the distance is measured from the camera focal point rather than from the image origin.
    return std::abs(dot(n, sub(focal, *point))) < halfVoxelTolerance(*image, n);
}

} // namespace

bool AnnotationDisplayTool::isAnnotationReferenceViewable(const render::core::Viewport* viewport,
                                                          const AnnotationPtr& annotation) const
{
    if (!viewport || !annotation) return false;
    const QString& annotationFrame = annotation->metadata.FrameOfReferenceUID;
    const QString viewportFrame = viewport->getFrameOfReferenceUID();
    // An empty frame of reference on either side skips this check.
    if (!annotationFrame.isEmpty() && !viewportFrame.isEmpty() && annotationFrame != viewportFrame) return false;
    if (const auto* stack = dynamic_cast<const render::core::StackViewport*>(viewport)) {
        return viewableInStack(*stack, *annotation);
    }
    if (const auto* volume = dynamic_cast<const render::core::VolumeViewport*>(viewport)) {
        return viewableInVolume(*volume, *annotation);
    }
    // Viewports that are neither stack nor volume show every record that passed the frame check.
    return true;
}

} // namespace render::tools
