/*
 * Makes VTK scalar arrays: arrays of 262144 bytes or more take memory from the process-wide
 * ScalarArena, and the rest use VTK's own allocation. Arena memory is wrapped in an array whose
 * free function hands it back to the arena. ScalarSlab reserves one arena mapping for all its
 * slices in setLayout, and each array made over part of it retains that range, so the mapping
 * lives until the slab's reservation and every such array have been released. The remaining
 * functions pass the arena's byte counts and keep limit through.
 */
#include "render/cache/ScalarBuffers.h"

#include "render/cache/ScalarArena.h"

#include <vtkDataArray.h>
#include <vtkImageData.h>
#include <vtkPointData.h>

#include <algorithm>
#include <limits>

namespace render::cache {
namespace {

// The test in newScalarArray is >=, so an array of exactly this size already goes to the arena.
constexpr std::size_t kSmallArray = std::size_t(256) << 10;

ScalarArena& arena()
{
    return ScalarArena::instance();
}

// VTK calls this when an array made by arrayOver frees its memory; it matches the one user that
// allocate or retain added.
void releaseScalars(void* pointer)
{
    arena().release(pointer);
}

// The array of `vtkType` with `components` components over `values` values at `memory`, which
// the arena frees.
vtkSmartPointer<vtkDataArray> arrayOver(int vtkType, int components, void* memory, vtkIdType values)
{
    auto array = vtkSmartPointer<vtkDataArray>::Take(vtkDataArray::CreateDataArray(vtkType));
    // No array will own the memory, so its arena user is dropped here rather than leaked.
    if (!array) {
        arena().release(memory);
        return nullptr;
    }
    array->SetNumberOfComponents(components);
    // Save flag 0 with user-defined deletion: VTK does not free the memory itself but calls the
    // free function set next.
    array->SetVoidArray(memory, values, 0, vtkAbstractArray::VTK_DATA_ARRAY_USER_DEFINED);
    array->SetArrayFreeFunction(&releaseScalars);
    return array;
}

} // namespace

vtkSmartPointer<vtkDataArray> newScalarArray(int vtkType, int components, vtkIdType tuples)
{
    if (components < 1 || tuples < 0) return nullptr;
    // The probe gives the value size, and it becomes the returned array when the arena is not
    // used.
    auto probe = vtkSmartPointer<vtkDataArray>::Take(vtkDataArray::CreateDataArray(vtkType));
    if (!probe) return nullptr;
    const std::size_t valueSize = std::size_t(probe->GetDataTypeSize());
    const auto values = std::size_t(tuples) * std::size_t(components);
    if (valueSize == 0 || values > std::numeric_limits<std::size_t>::max() / valueSize) return nullptr;
    const std::size_t bytes = values * valueSize;
    // When the arena maps nothing, this falls through to VTK's allocation instead of failing.
    if (bytes >= kSmallArray) {
        if (void* memory = arena().allocate(bytes)) return arrayOver(vtkType, components, memory, vtkIdType(values));
    }
    probe->SetNumberOfComponents(components);
    probe->SetNumberOfTuples(tuples);
    // SetNumberOfTuples reports no failure, so a null data pointer on a non-empty array counts as
    // one; an array of zero values is returned as it is.
    if (values > 0 && !probe->GetVoidPointer(0)) return nullptr;
    return probe;
}

bool allocateImageScalars(vtkImageData* image, int vtkType, int components)
{
    int dims[3] = {0, 0, 0};
    image->GetDimensions(dims);
    // Computed in vtkIdType because an int would overflow: for example, 2048 * 2048 * 1024 is
    // 4294967296.
    const vtkIdType tuples = vtkIdType(dims[0]) * dims[1] * dims[2];
    vtkSmartPointer<vtkDataArray> scalars = newScalarArray(vtkType, components, tuples);
    if (!scalars) return false;
    image->GetPointData()->SetScalars(scalars);
    return true;
}

ScalarSlab::ScalarSlab(int slices) : slices_(std::max(slices, 0)) {}

ScalarSlab::~ScalarSlab()
{
    if (base_) arena().releaseReservation(base_);
}

bool ScalarSlab::setLayout(int vtkType, int components, vtkIdType tuples)
{
    std::lock_guard<std::mutex> guard(mutex_);
    // Once memory is reserved, the layout is fixed; a later call only succeeds when it asks for
    // that same layout.
    if (base_) return vtkType == type_ && components == components_ && tuples == tuples_;
    // failed_ makes a refused layout or a failed reservation final, so later calls do not try
    // again.
    if (failed_ || slices_ < 1 || components < 1 || tuples < 1) return false;
    auto probe = vtkSmartPointer<vtkDataArray>::Take(vtkDataArray::CreateDataArray(vtkType));
    const std::size_t valueSize = probe ? std::size_t(probe->GetDataTypeSize()) : 0;
    const std::size_t values = std::size_t(tuples) * std::size_t(components);
    if (valueSize == 0 || values > std::numeric_limits<std::size_t>::max() / valueSize / std::size_t(slices_)) {
        failed_ = true;
        return false;
    }
    // The reservation is the slab's own arena user, which the destructor releases.
    base_ = arena().reserve(values * valueSize * std::size_t(slices_));
    if (!base_) {
        failed_ = true;
        return false;
    }
    type_ = vtkType;
    components_ = components;
    tuples_ = tuples;
    sliceBytes_ = values * valueSize;
    return true;
}

vtkSmartPointer<vtkDataArray> ScalarSlab::arrayAt(int firstSlice, int slices)
{
    std::lock_guard<std::mutex> guard(mutex_);
    // Written this way to avoid overflow; with 10 slices, arrayAt(8, 3) is refused because 8 > 10
    // - 3.
    if (!base_ || firstSlice < 0 || slices < 1 || firstSlice > slices_ - slices) return nullptr;
    char* start = base_ + std::size_t(firstSlice) * sliceBytes_;
    // Retaining adds an arena user and records the range, so the array keeps its pages even after
    // the slab is gone.
    if (!arena().retain(start, std::size_t(slices) * sliceBytes_)) return nullptr;
    return arrayOver(type_, components_, start, tuples_ * components_ * slices);
}

vtkSmartPointer<vtkDataArray> ScalarSlab::sliceArray(int index)
{
    return arrayAt(index, 1);
}

vtkSmartPointer<vtkDataArray> ScalarSlab::wholeArray()
{
    return arrayAt(0, slices_);
}

const void* ScalarSlab::sliceStart(int index) const
{
    std::lock_guard<std::mutex> guard(mutex_);
    // No arena user is taken, so the pointer is meaningful only while the slab or an array over
    // the slice holds the mapping.
    if (!base_ || index < 0 || index >= slices_) return nullptr;
    return base_ + std::size_t(index) * sliceBytes_;
}

qint64 mappedScalarBytes()
{
    return arena().mappedBytes();
}

qint64 keptScalarBytes()
{
    return arena().keptBytes();
}

void setKeptScalarLimit(qint64 bytes)
{
    arena().setKeepLimit(bytes);
}

void releaseKeptScalarMemory()
{
    arena().releaseKept();
}

qint64 giveBackKeptScalarMemory(qint64 bytes)
{
    return arena().giveBackKept(bytes);
}

} // namespace render::cache
