#pragma once

#include <QByteArray>
#include <QString>

namespace data::dicom::pixels {

struct PixelDescription;

// Whether the transfer syntax stores pixel data encapsulated (JPEG family, RLE, video).
bool isEncapsulatedSyntax(const QString& transferSyntaxUid);

// The samples of one frame, little endian, colour by pixel, one byte per 1-bit sample, and
// YBR_FULL / YBR_FULL_422 colour converted to RGB. `stored` is the frame as stored under the
// transfer syntax (native bytes, or the frame's codestream). The description is checked first,
// and a codestream's own header against it, so no codec sees data that contradicts it. Throws
// PixelDataError with the reason, or the unsupported-syntax error.
QByteArray decodeFrame(const PixelDescription& description, const QString& transferSyntaxUid,
                       const QByteArray& stored);

} // namespace data::dicom::pixels
