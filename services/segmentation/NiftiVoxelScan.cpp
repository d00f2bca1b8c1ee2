/*
 * Copies the voxels of a VTK image into a flat int labelmap. scanIntoLabelmap picks the scalar
 * type through vtkTemplateMacro and runs the templated scan for that type. The scan turns each
 * voxel's first component into a label with labelOf, writes each non-zero label (or the fixed
 * value) at the offset the placement gives, and collects the written values in DistinctValues.
 * reversedRowsAndSlices builds the placement that flips rows and slices.
 */
#include "services/segmentation/NiftiVoxelScan.h"

#include <vtkDataArray.h>
#include <vtkImageData.h>
#include <vtkPointData.h>
#include <vtkType.h>

#include <cmath>
#include <limits>
#include <set>
#include <type_traits>
#include <vector>

namespace services::nifti {
namespace {

constexpr int kIntMax = std::numeric_limits<int>::max();

// Distinct values, cheap for the small labels of real labelmaps.
class DistinctValues {
public:
    void add(int value)
    {
        // Consecutive repeats of the last value return at once, so a long run of one label costs
        // one comparison per voxel.
        if (value == last_) return;
        last_ = value;
        // Values below 65536 go into a bit vector of 65536 entries, allocated on the first such
        // value; larger ones go into an ordered set.
        if (value < kDenseLimit) {
            if (dense_.empty()) dense_.assign(kDenseLimit, false);
            dense_[std::size_t(value)] = true;
        } else {
            sparse_.insert(value);
        }
    }

    QList<int> sorted() const
    {
        QList<int> values;
        // Dense values come first, then sparse ones. The result is ascending because every sparse
        // value is at least kDenseLimit.
        for (std::size_t value = 0; value < dense_.size(); ++value) {
            if (dense_[value]) values.append(int(value));
        }
        for (const int value : sparse_) values.append(value);
        return values;
    }

private:
    static constexpr int kDenseLimit = 1 << 16;
    int last_ = 0;
    std::vector<bool> dense_;
    std::set<int> sparse_;
};

// The label of one raw value; 0 for background.
template <typename T>
int labelOf(T raw)
{
    if constexpr (std::is_floating_point_v<T>) {
        // std::round rounds halves away from zero, so 0.5 becomes label 1 and 0.49 becomes
        // background.
        const double rounded = std::round(double(raw));
        if (!(rounded >= 1.0)) return 0; // also NaN
        // The clamp comes before the int cast, so values at or above the int maximum end as
        // kIntMax rather than going through an out-of-range conversion.
        return rounded >= double(kIntMax) ? kIntMax : int(rounded);
    } else {
        if (raw < T(1)) return 0;
        // Only types at least as wide as int can hold values above kIntMax; narrower types skip
        // the check.
        if constexpr (sizeof(T) >= sizeof(int)) {
            if (raw > T(kIntMax)) return kIntMax;
        }
        return int(raw);
    }
}

template <typename T>
VoxelScan scan(const T* source, int components, const int dims[3], const VoxelPlacement& placement, int fixedValue,
               int* labelmap, int* firstNonZeroSlice)
{
    VoxelScan result;
    DistinctValues values;
    const qsizetype width = dims[0];
    const qsizetype height = dims[1];
    const qsizetype depth = dims[2];
    const qsizetype stepX = placement.step[0];
    for (qsizetype z = 0; z < depth; ++z) {
        for (qsizetype y = 0; y < height; ++y) {
            // The source is read with x fastest, then y, then z, and components are interleaved;
            // row points at row y of slice z, and only component 0 is read.
            const T* row = source + (z * height + y) * width * components;
            // target is the labelmap address of x = 0 in this row; the steps may be negative, as
            // with reversedRowsAndSlices.
            int* target = labelmap + placement.base + y * placement.step[1] + z * placement.step[2];
            for (qsizetype x = 0; x < width; ++x) {
                const int label = labelOf(row[x * components]);
                if (label == 0) continue;
                const int value = fixedValue != 0 ? fixedValue : label;
                int* voxel = target + x * stepX;
                *voxel = value;
                ++result.writes;
                values.add(value);
                // The slice is the write's offset divided by sliceSize. For example, with a 512 x
                // 512 labelmap an offset of 524300 gives slice 2.
                if (*firstNonZeroSlice < 0) *firstNonZeroSlice = int((voxel - labelmap) / placement.sliceSize);
            }
        }
    }
    result.values = values.sorted();
    return result;
}

} // namespace

VoxelPlacement reversedRowsAndSlices(int width, int height, int depth)
{
    VoxelPlacement placement;
    placement.sliceSize = qsizetype(width) * height;
    // With width 4, height 3 and depth 2: sliceSize is 12 and step is {1, -4, -12}.
    placement.step = {1, -qsizetype(width), -placement.sliceSize};
    // Continuing that example, base is 12 + 8 = 20. Voxel (0,0,0) lands at 20, which is
    // labelmap[0,2,1]; voxel (3,2,1) lands at 20 + 3 - 8 - 12 = 3, which is labelmap[3,0,0].
    placement.base = (qsizetype(depth) - 1) * placement.sliceSize + (qsizetype(height) - 1) * width;
    return placement;
}

VoxelScan scanIntoLabelmap(vtkImageData* image, const VoxelPlacement& placement, int fixedValue, QList<int>& labelmap,
                           int* firstNonZeroSlice)
{
    vtkDataArray* scalars = image->GetPointData()->GetScalars();
    int dims[3] = {0, 0, 0};
    image->GetDimensions(dims);
    const int components = scalars->GetNumberOfComponents();
    void* source = scalars->GetVoidPointer(0);
    int* target = labelmap.data();
    // vtkTemplateMacro expands one case per VTK scalar type, with VTK_TT bound to its C++ type.
    switch (scalars->GetDataType()) {
        vtkTemplateMacro(return scan(static_cast<const VTK_TT*>(source), components, dims, placement, fixedValue, target,
                                     firstNonZeroSlice));
    default:
        // Any other scalar type writes nothing and returns an empty scan.
        return {};
    }
}

} // namespace services::nifti
