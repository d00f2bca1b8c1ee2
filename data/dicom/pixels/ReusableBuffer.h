#pragma once

#include <QByteArray>

namespace data::dicom::pixels {

// Per-thread buffers that frame reading and decoding fill again for every frame, so that a
// series decoded on the thread pool does not touch fresh memory (and fault it in) per frame.
enum class ReusableBufferSlot { StoredFrame = 0, CodecOutput = 1 };

// `size` bytes, contents undefined: `bytes` holds them and `data` is where to write them. They
// are this thread's buffer for the slot when nothing else holds that buffer any more and it is
// large enough; otherwise a new array, which becomes the slot's buffer (up to a bound, so that
// one huge frame is not kept). Write through `data` only: `bytes` shares its memory with the
// slot, and writing through `bytes` would copy it.
struct ReusableBytes {
    QByteArray bytes;
    char* data = nullptr;
};
ReusableBytes reusableBuffer(ReusableBufferSlot slot, qsizetype size);

} // namespace data::dicom::pixels
