#include "data/dicom/pixels/ReusableBuffer.h"

#include <QThreadStorage>

#include <array>

namespace data::dicom::pixels {
namespace {

// Larger buffers are not kept between frames.
constexpr qsizetype kLargestKept = qsizetype(64) << 20;

} // namespace

ReusableBytes reusableBuffer(ReusableBufferSlot slot, qsizetype size)
{
    ReusableBytes result;
    if (size > kLargestKept) {
        result.bytes = QByteArray(size, Qt::Uninitialized);
        result.data = result.bytes.data();
        return result;
    }
    // Not a thread_local: see recent() in RecentFileBytes.cpp.
    static QThreadStorage<std::array<QByteArray, 2>> buffers;
    QByteArray& kept = buffers.localData()[std::size_t(slot)];
    if (kept.isDetached() && kept.capacity() >= size) {
        kept.resize(size);
    } else {
        kept = QByteArray(size, Qt::Uninitialized);
    }
    result.data = kept.data(); // detached here, so no copy
    result.bytes = kept;
    return result;
}

} // namespace data::dicom::pixels
