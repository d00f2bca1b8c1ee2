/*
 * Places rotated images for a reslice mapper. An image whose direction matrix is the identity goes
 * to the mapper unchanged, and any user matrix on its prop is removed. A rotated image is instead
 * given to the mapper as a shallow copy with zero origin and identity direction, which shares its
 * voxels, extent and spacing. The prop then carries the rotation and origin as its user matrix.
 * Both the view and the matrix are kept across calls and only replaced when they no longer match
 * the source, so repeated calls before each render cost little. placementOf builds the matrix,
 * setUserMatrix changes it only when it differs, and isViewOf tests whether the mapper's input is
 * still a valid view.
 */
#include "render/core/utilities/OrientedImageInput.h"

#include <vtkAlgorithm.h>
#include <vtkDataArray.h>
#include <vtkImageData.h>
#include <vtkMatrix3x3.h>
#include <vtkMatrix4x4.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkProp3D.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace render::core::utilities {

namespace {

constexpr double kIdentityTolerance = 1e-9;

// World = rotation * (index * spacing) + origin.
std::array<double, 16> placementOf(vtkImageData* image)
{
    // Row-major 4x4 with the direction in the upper 3x3 and the origin in the last column. Spacing
    // stays on the image, so it is not scaled in here.
    std::array<double, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double origin[3] = {0.0, 0.0, 0.0};
    image->GetOrigin(origin);
    vtkMatrix3x3* direction = image->GetDirectionMatrix();
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            m[4 * row + column] = direction ? direction->GetElement(row, column) : (row == column ? 1.0 : 0.0);
        }
        m[4 * row + 3] = origin[row];
    }
    return m;
}

bool sameMatrix(vtkMatrix4x4* matrix, const std::array<double, 16>& elements)
{
    if (!matrix) return false;
    for (int i = 0; i < 16; ++i) {
        // The comparison is exact; it only needs to recognise a matrix built from the same
        // elements.
        if (matrix->GetElement(i / 4, i % 4) != elements[i]) return false;
    }
    return true;
}

void setUserMatrix(vtkProp3D* prop, const std::array<double, 16>* elements)
{
    if (!prop) return;
    vtkMatrix4x4* current = prop->GetUserMatrix();
    if (!elements) {
        if (current) prop->SetUserMatrix(nullptr);
        return;
    }
    // An equal matrix is kept, so the prop is not marked modified again on each call.
    if (sameMatrix(current, *elements)) return;
    vtkNew<vtkMatrix4x4> matrix;
    matrix->DeepCopy(elements->data());
    prop->SetUserMatrix(matrix);
}

// Whether `view` is the axis-aligned view of `source`'s current voxels and grid.
bool isViewOf(vtkImageData* view, vtkImageData* source)
{
    // The source itself never counts as its own view, so a rotated source on the mapper is always
    // replaced.
    if (!view || view == source) return false;
    int a[6];
    int b[6];
    view->GetExtent(a);
    source->GetExtent(b);
    if (!std::equal(a, a + 6, b)) return false;
    double s[3];
    double t[3];
    view->GetSpacing(s);
    source->GetSpacing(t);
    if (!std::equal(s, s + 3, t)) return false;
    // Only the same scalar array counts; a replaced voxel array makes a new view.
    if (view->GetPointData()->GetScalars() != source->GetPointData()->GetScalars()) return false;
    double origin[3];
    view->GetOrigin(origin);
    return origin[0] == 0.0 && origin[1] == 0.0 && origin[2] == 0.0 && !hasRotatedDirection(view);
}

} // namespace

bool hasRotatedDirection(vtkImageData* image)
{
    vtkMatrix3x3* direction = image ? image->GetDirectionMatrix() : nullptr;
    if (!direction) return false;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const double identity = row == column ? 1.0 : 0.0;
            if (std::abs(direction->GetElement(row, column) - identity) > kIdentityTolerance) return true;
        }
    }
    return false;
}

void bindOrientedImage(vtkAlgorithm* mapper, vtkProp3D* prop, vtkImageData* source)
{
    if (!mapper || !source) return;
    vtkImageData* current = vtkImageData::SafeDownCast(mapper->GetInputDataObject(0, 0));
    // An unrotated source is bound directly, and only when it is not already the input.
    if (!hasRotatedDirection(source)) {
        if (current != source) mapper->SetInputDataObject(0, source);
        setUserMatrix(prop, nullptr);
        return;
    }
    if (!isViewOf(current, source)) {
        // Shares the voxel array: writes into the source's voxels show without a copy.
        vtkNew<vtkImageData> view;
        // The copy takes the source's extent, spacing and scalars; only the origin and direction
        // are then reset.
        view->ShallowCopy(source);
        view->SetOrigin(0.0, 0.0, 0.0);
        view->SetDirectionMatrix(1, 0, 0, 0, 1, 0, 0, 0, 1);
        mapper->SetInputDataObject(0, view);
    } else if (source->GetMTime() > current->GetMTime()) {
        current->Modified(); // the source was marked changed (e.g. voxels written in place)
    }
    // Set on every call, and setUserMatrix skips it when nothing moved, so a changed origin or
    // direction is followed.
    const std::array<double, 16> placement = placementOf(source);
    setUserMatrix(prop, &placement);
}

} // namespace render::core::utilities
