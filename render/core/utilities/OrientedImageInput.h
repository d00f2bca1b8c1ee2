#pragma once

// VTK 9.1's reslice mapper places an image by its origin and spacing only and draws a rotated
// image (one with a direction matrix other than the identity) in the wrong place. Such an
// image goes to its mapper as an axis-aligned view of the same voxels, and its rotation and
// origin go on the prop as its user matrix.

class vtkAlgorithm;
class vtkImageData;
class vtkProp3D;

namespace render::core::utilities {

// Whether the image's direction matrix differs from the identity.
bool hasRotatedDirection(vtkImageData* image);

// Makes `mapper` draw `source` where its direction matrix puts it, through `prop`. An image
// without rotation goes in as it is with no user matrix, so axis-aligned images render exactly
// as before. Cheap when nothing changed: run it again before each render, and the view follows
// the source when its voxel array, extent, spacing, origin or direction was replaced.
void bindOrientedImage(vtkAlgorithm* mapper, vtkProp3D* prop, vtkImageData* source);

} // namespace render::core::utilities
