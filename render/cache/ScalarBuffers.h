#pragma once

#include <QtGlobal>

#include <vtkSmartPointer.h>
#include <vtkType.h>

class vtkDataArray;
class vtkImageData;

namespace render::cache {

// Scalar arrays of decoded images and volumes. Arrays of 256 KiB and more take their memory
// from mappings advised for transparent huge pages: 2 MiB blocks shared by several slices, or a
// mapping of their own for larger arrays. Touching fresh memory page by page costs more than
// decoding a frame; one huge page is faulted in for 512 small ones. The memory goes back to the
// system when the last array in a block is freed. Smaller arrays come from the heap.
// Returns null when no memory could be had.
vtkSmartPointer<vtkDataArray> newScalarArray(int vtkType, int components, vtkIdType tuples);

// Allocates the image's scalars (its extent set) as above; false when that failed.
bool allocateImageScalars(vtkImageData* image, int vtkType, int components);

// An array of `owner`'s type over `tuples` of its tuples from `firstTuple` on, sharing its memory
// and keeping that memory alive for as long as the view lives. Null when `owner`'s memory did not
// come from the huge-page blocks of newScalarArray, or the range lies outside `owner`.
vtkSmartPointer<vtkDataArray> viewScalarArray(vtkDataArray* owner, vtkIdType firstTuple, vtkIdType tuples);

// Bytes currently mapped for scalar arrays (for tests and benchmarks).
qint64 mappedScalarBytes();

} // namespace render::cache
