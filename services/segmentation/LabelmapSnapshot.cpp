#include "services/segmentation/LabelmapSnapshot.h"

#include <QElapsedTimer>

#include <algorithm>

namespace services {
namespace {

// Spare buffers kept beyond what the slices use, in bytes (at least two buffers)...
constexpr qint64 kSpareBytes = qint64(32) << 20;
// ...and the most asked for at once, beyond the slices that found none.
constexpr qint64 kBatchBytes = qint64(16) << 20;

int buffersWithin(qint64 bytes, qsizetype sliceValues)
{
    const qint64 sliceBytes = std::max<qint64>(qint64(sliceValues) * qint64(sizeof(int)), 1);
    return int(std::clamp<qint64>(bytes / sliceBytes, 2, 1 << 20));
}

// Whether the list is a slice buffer of its own, not the shared zero slice or nothing.
bool ownBuffer(const QList<int>& slice, const QList<int>& zero, qsizetype sliceValues)
{
    return slice.size() == sliceValues && slice.constData() != zero.constData();
}

} // namespace

LabelmapSnapshot::Buffers LabelmapSnapshot::prepareBuffers(qsizetype sliceValues, int spareCount, bool withZero)
{
    // Zero-filled: every page is touched here, not where the buffers are used.
    Buffers buffers;
    buffers.sliceValues = sliceValues;
    if (withZero) buffers.zero = QList<int>(sliceValues, 0);
    for (int i = 0; i < spareCount; ++i) buffers.spares.append(QList<int>(sliceValues, 0));
    return buffers;
}

void LabelmapSnapshot::follow(const int* source, const std::array<int, 3>& dimensions)
{
    if (source == source_ && dimensions == dimensions_) return;
    const qsizetype values = qsizetype(dimensions[0]) * dimensions[1];
    if (values != sliceValues_) {
        spares_.clear();
        zero_.clear();
    }
    source_ = source;
    dimensions_ = dimensions;
    sliceValues_ = values;
    slices_ = QList<QList<int>>(dimensions[2]);
    allStale_ = true;
}

void LabelmapSnapshot::markStale(const QList<int>& slices)
{
    if (slices.isEmpty()) {
        allStale_ = true;
        return;
    }
    for (const int slice : slices) stale_.insert(slice);
}

LabelmapSnapshot::Step LabelmapSnapshot::refresh(qint64 budgetNs, bool mayAllocate,
                                                 const std::function<void(int)>& copied)
{
    const int depth = int(slices_.size());
    if (allStale_) {
        allStale_ = false;
        stale_.clear();
        for (int z = 0; z < depth; ++z) stale_.insert(z);
    }
    missing_ = 0;
    if (zeroWanted()) {
        if (!mayAllocate) return Step::NeedsMemory;
        zero_ = QList<int>(sliceValues_, 0);
    }
    QElapsedTimer budget;
    budget.start();
    QList<int> order(stale_.cbegin(), stale_.cend());
    std::sort(order.begin(), order.end());
    for (const int z : order) {
        if (z >= 0 && z < depth) {
            if (!copySlice(z, mayAllocate)) {
                ++missing_;
                continue;
            }
            if (copied) copied(z);
        }
        stale_.remove(z);
        if (budget.nsecsElapsed() > budgetNs) break;
    }
    if (missing_ > 0) return Step::NeedsMemory;
    return stale_.isEmpty() ? Step::Current : Step::Yielded;
}

int LabelmapSnapshot::sparesWanted() const
{
    if (missing_ == 0) return 0;
    const int batch = std::min(int(stale_.size()), buffersWithin(kBatchBytes, sliceValues_));
    return std::max(missing_, batch);
}

void LabelmapSnapshot::addBuffers(Buffers&& buffers)
{
    if (buffers.sliceValues != sliceValues_) return;
    if (zeroWanted() && buffers.zero.size() == sliceValues_) zero_ = std::move(buffers.zero);
    for (QList<int>& spare : buffers.spares) spares_.append(std::move(spare));
}

void LabelmapSnapshot::clear()
{
    *this = LabelmapSnapshot();
}

// Copies slice z whole; false when it needs a buffer that is not there.
bool LabelmapSnapshot::copySlice(int z, bool mayAllocate)
{
    const int* begin = source_ + qsizetype(z) * sliceValues_;
    const int* end = begin + sliceValues_;
    QList<int>& slice = slices_[z];
    if (std::all_of(begin, end, [](int value) { return value == 0; })) {
        if (ownBuffer(slice, zero_, sliceValues_)) keepSpare(std::move(slice));
        slice = zero_;
        return true;
    }
    if (ownBuffer(slice, zero_, sliceValues_) && slice.isDetached()) {
        // No write reads this slice any more: its memory is overwritten in place.
        std::copy(begin, end, slice.data());
        return true;
    }
    QList<int> old = std::move(slice);
    if (QList<int>* spare = detachedSpare()) {
        std::copy(begin, end, spare->data());
        slice = std::move(*spare);
        spares_.removeIf([](const QList<int>& buffer) { return buffer.isEmpty(); });
    } else if (mayAllocate) {
        slice = QList<int>(begin, end);
    } else {
        slice = std::move(old);
        return false;
    }
    // A write still reads the old buffer; it serves as a spare once the write lets go of it.
    if (ownBuffer(old, zero_, sliceValues_)) keepSpare(std::move(old));
    return true;
}

QList<int>* LabelmapSnapshot::detachedSpare()
{
    for (QList<int>& buffer : spares_) {
        if (buffer.size() == sliceValues_ && buffer.isDetached()) return &buffer;
    }
    return nullptr;
}

void LabelmapSnapshot::keepSpare(QList<int>&& buffer)
{
    spares_.append(std::move(buffer));
    const int most = buffersWithin(kSpareBytes, sliceValues_);
    if (spares_.size() > most) spares_.remove(0, spares_.size() - most);
}

} // namespace services
