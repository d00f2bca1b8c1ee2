#pragma once

#include <QtGlobal>

#include <vtkSmartPointer.h>
#include <vtkType.h>

#include <cstddef>
#include <mutex>

class vtkDataArray;
class vtkImageData;

namespace render::cache {

// Scalar arrays of decoded images and volumes. Arrays of 256 KiB and more take their memory
// from mappings advised for transparent huge pages: 2 MiB blocks shared by several slices, or a
// mapping of their own for larger arrays. Touching fresh memory page by page costs more than
// decoding a frame; one huge page is faulted in for 512 small ones. A mapping of 2 MiB or more
// whose last array is freed is kept for the next arrays of its size within the kept limit (the
// image cache sets it to its unused budget), else it goes back to the system; a new mapping that
// no kept one serves first gives back kept ones of at least its size. Smaller arrays
// come from the heap. The samples of a new array are undefined: fill all of them.
// Returns null when no memory could be had.
vtkSmartPointer<vtkDataArray> newScalarArray(int vtkType, int components, vtkIdType tuples);

// Allocates the image's scalars (its extent set) as above; false when that failed.
bool allocateImageScalars(vtkImageData* image, int vtkType, int components);

// One block of memory laid out as equal slices: decoders fill slices through arrays over
// their own slice, and the whole block is read as one volume array. Nothing is mapped before
// the layout is set; the memory lives while the slab or any array over it does, and pages that
// no live array covers any more go back to the system. Safe from any thread.
class ScalarSlab {
public:
    explicit ScalarSlab(int slices);
    ~ScalarSlab();
    ScalarSlab(const ScalarSlab&) = delete;
    ScalarSlab& operator=(const ScalarSlab&) = delete;

    int sliceCount() const { return slices_; }
    // Fixes the layout on the first call (slices of `tuples` tuples of `components` values of
    // `vtkType`) and reserves the memory; true when the layout is that one.
    bool setLayout(int vtkType, int components, vtkIdType tuples);
    // An array over slice `index`, or over every slice; null before the layout is set.
    vtkSmartPointer<vtkDataArray> sliceArray(int index);
    vtkSmartPointer<vtkDataArray> wholeArray();
    // Where slice `index` starts; null before the layout is set.
    const void* sliceStart(int index) const;

private:
    vtkSmartPointer<vtkDataArray> arrayAt(int firstSlice, int slices);

    mutable std::mutex mutex_;
    const int slices_;
    int type_ = -1;
    int components_ = 0;
    vtkIdType tuples_ = 0;
    std::size_t sliceBytes_ = 0;
    char* base_ = nullptr;
    bool failed_ = false;
};

// Bytes currently mapped for scalar arrays, kept free mappings included, and the bytes of the
// kept free mappings alone (for tests and benchmarks).
qint64 mappedScalarBytes();
qint64 keptScalarBytes();

// Free mappings kept for reuse may hold at most `bytes`; the excess goes back to the system now.
// Nothing is kept until a limit is set.
void setKeptScalarLimit(qint64 bytes);
// Gives every kept free mapping back to the system.
void releaseKeptScalarMemory();
// Gives kept free mappings back to the system, the oldest first, until at least `bytes` went
// back or none is kept; returns the bytes given back. Memory whose samples moved elsewhere (into
// a volume) does not stay resident beside its new place.
qint64 giveBackKeptScalarMemory(qint64 bytes);

} // namespace render::cache
