#pragma once

#include "data/dicom/cache/ImageFrame.h"

#include <optional>

namespace data::dicom::wadouri {

// The loader of "wadouri:" ids: cuts the id's frame out of the file's decoded
// pixels on the global thread pool. Never returns null, never throws.
cache::ImageLoader createFileImageLoader();

// Transfer syntax of every frame this loader delivers (already decoded pixels).
extern const QString kDecodedFrameTransferSyntaxUid;

} // namespace data::dicom::wadouri

namespace data::dicom::wadouri {

// Byte range {start, length} of 1-based frame `frame` in a decoded buffer of
// `available` bytes, computed in unsigned 64 bits; nothing when the frame does not
// fit inside the buffer or its size cannot be represented.
struct FrameByteRange {
    quint64 start = 0;
    quint64 length = 0;
};
std::optional<FrameByteRange> frameByteRange(int samples, int rows, int columns, int bitsAllocated, int frame,
                                             quint64 available);

} // namespace data::dicom::wadouri
