#pragma once

#include <QByteArray>
#include <QList>

namespace data::dicom::pixels {

struct PixelDescription;

// What a codestream says about its image before any codec runs.
struct CodestreamInfo {
    int rows = 0;
    int columns = 0;
    int components = 0;
    QList<int> precisions;  // bits per component
    bool subsampled = false; // a component sampled below full resolution (JPEG 2000)
};

// The frame header (SOFn) of a JPEG codestream, or SOF55 of a JPEG-LS one. Throws
// PixelDataError when the stream has none within its bytes.
CodestreamInfo readJpegHeader(const QByteArray& stream, bool jpegLs);
// The SIZ segment of a JPEG 2000 codestream, bare or inside a JP2 file.
CodestreamInfo readJpeg2000Header(const QByteArray& stream);

// Throws PixelDataError unless the codestream's rows, columns and components are those of the
// description, every component fits in Bits Allocated and none is subsampled.
void checkCodestreamAgrees(const CodestreamInfo& info, const PixelDescription& description);

} // namespace data::dicom::pixels
