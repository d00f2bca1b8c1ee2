#pragma once

#include <QByteArray>
#include <QString>

namespace data::dicom::pixels {

struct PixelDescription;

enum class GdcmCodecKind { Jpeg, JpegLs, Jpeg2000 };

// What a codec gave for one frame: its samples and the colour and layout they are in.
struct CodecOutput {
    QByteArray bytes;
    QString photometric;
    int planarConfiguration = 0;
};

// Runs GDCM's codec over one frame's codestream. The caller has checked the codestream's
// header against the description. Throws PixelDataError when the codec fails or gives fewer
// bytes than the frame needs.
CodecOutput decodeWithGdcm(GdcmCodecKind kind, const QByteArray& codestream, const PixelDescription& description);

} // namespace data::dicom::pixels
