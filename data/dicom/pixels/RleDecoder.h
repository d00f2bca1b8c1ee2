#pragma once

#include <QByteArray>

namespace data::dicom::pixels {

struct PixelDescription;

// Decodes one DICOM RLE frame (8, 16 or 32 bits, one or three samples) into interleaved
// little-endian samples. Each segment must fill exactly one byte plane; throws
// PixelDataError when the header or a segment does not fit the description.
QByteArray decodeRleFrame(const QByteArray& frame, const PixelDescription& description);

} // namespace data::dicom::pixels
