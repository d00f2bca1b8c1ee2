/*
 * Decodes one frame's JPEG, JPEG-LS or JPEG 2000 codestream with a GDCM image codec.
 * decodeWithGdcm sets up a new codec from the PixelDescription and wraps the codestream as the
 * only fragment of an undefined-length pixel data element. It then decodes and copies exactly
 * decodedFrameBytes() of the result into this thread's CodecOutput reusable buffer. The
 * photometric interpretation and planar configuration it returns are read back from the codec
 * after decoding, not taken from the description.
 */
#include "data/dicom/pixels/GdcmFrameCodecs.h"

#include "data/dicom/pixels/PixelDescription.h"
#include "data/dicom/pixels/ReusableBuffer.h"

#include <gdcmByteValue.h>
#include <gdcmDataElement.h>
#include <gdcmFragment.h>
#include <gdcmJPEG2000Codec.h>
#include <gdcmJPEGCodec.h>
#include <gdcmJPEGLSCodec.h>
#include <gdcmPhotometricInterpretation.h>
#include <gdcmPixelFormat.h>
#include <gdcmSequenceOfFragments.h>

#include <cstring>
#include <limits>
#include <memory>

namespace data::dicom::pixels {
namespace {

// Used here only to build failure messages; an enum value outside the three cases gives an empty
// name.
QString codecName(GdcmCodecKind kind)
{
    switch (kind) {
    case GdcmCodecKind::Jpeg: return QStringLiteral("JPEG");
    case GdcmCodecKind::JpegLs: return QStringLiteral("JPEGLS");
    case GdcmCodecKind::Jpeg2000: return QStringLiteral("JPEG2000");
    }
    return QString();
}

// A new codec object on every call; an enum value outside the three cases gives null.
std::unique_ptr<gdcm::ImageCodec> makeCodec(GdcmCodecKind kind)
{
    switch (kind) {
    case GdcmCodecKind::Jpeg: return std::make_unique<gdcm::JPEGCodec>();
    case GdcmCodecKind::JpegLs: return std::make_unique<gdcm::JPEGLSCodec>();
    case GdcmCodecKind::Jpeg2000: return std::make_unique<gdcm::JPEG2000Codec>();
    }
    return nullptr;
}

} // namespace

CodecOutput decodeWithGdcm(GdcmCodecKind kind, const QByteArray& codestream, const PixelDescription& d)
{
    // A VL is 32 bits and its all-ones value means undefined length, so the size must stay below
    // it; an empty codestream is refused before any codec sees it.
    if (codestream.isEmpty() || quint64(codestream.size()) >= std::numeric_limits<quint32>::max())
        failPixels(QStringLiteral("%1 码流长度无效").arg(codecName(kind)));
    std::unique_ptr<gdcm::ImageCodec> codec = makeCodec(kind);
    // Always a single 2-D frame: the depth is 1 and the codec is told there are two dimensions.
    const unsigned int dims[3] = {unsigned(d.columns), unsigned(d.rows), 1u};
    // The pixel format goes last: the JPEG codec builds its internal codec from it.
    codec->SetNumberOfDimensions(2);
    codec->SetDimensions(dims);
    // Planar layout is passed on only for three-sample data; one-sample data always gets 0,
    // whatever the tag said.
    codec->SetPlanarConfiguration(d.planarConfiguration == 1 && d.samplesPerPixel == 3 ? 1u : 0u);
    codec->SetPhotometricInterpretation(
        gdcm::PhotometricInterpretation::GetPIType(d.photometric.toLatin1().constData()));
    // Narrowing to unsigned short is exact for a validated description: bits at most 64, samples 1
    // or 3.
    codec->SetPixelFormat(gdcm::PixelFormat(static_cast<unsigned short>(d.samplesPerPixel),
                                            static_cast<unsigned short>(d.bitsAllocated),
                                            static_cast<unsigned short>(d.bitsStored),
                                            static_cast<unsigned short>(d.highBit),
                                            static_cast<unsigned short>(d.pixelRepresentation)));

    // The codec decodes from a pixel data element that holds fragments. The codestream therefore
    // becomes the only fragment of a sequence, attached to a (7FE0,0010) element of undefined
    // length, the form encapsulated pixel data has in a file.
    gdcm::SmartPointer<gdcm::SequenceOfFragments> fragments = new gdcm::SequenceOfFragments;
    gdcm::Fragment fragment;
    // The size check at the top ensures this cast to quint32 keeps the whole length.
    fragment.SetByteValue(codestream.constData(), gdcm::VL(quint32(codestream.size())));
    fragments->AddFragment(fragment);
    gdcm::DataElement input(gdcm::Tag(0x7fe0, 0x0010));
    input.SetVLToUndefined();
    input.SetValue(*fragments);

    gdcm::DataElement output;
    if (!codec->Decode(input, output)) failPixels(QStringLiteral("%1 解压失败").arg(codecName(kind)));
    const gdcm::ByteValue* value = output.GetByteValue();
    if (!value || !value->GetPointer() || value->GetLength() == 0)
        failPixels(QStringLiteral("%1 解压后无像素数据").arg(codecName(kind)));
    // More bytes than the frame needs are accepted and the extra is ignored. Fewer are refused,
    // because the copy below reads exactly decodedFrameBytes().
    if (quint64(value->GetLength()) < d.decodedFrameBytes())
        failPixels(QStringLiteral("%1 解压后的像素字节不足").arg(codecName(kind)));

    CodecOutput result;
    // The copy goes into the thread's CodecOutput slot through samples.data, as ReusableBytes
    // requires. result.bytes then shares that buffer, so the slot can be reused without
    // reallocation only after the caller has let go of it.
    ReusableBytes samples = reusableBuffer(ReusableBufferSlot::CodecOutput, qsizetype(d.decodedFrameBytes()));
    std::memcpy(samples.data, value->GetPointer(), std::size_t(d.decodedFrameBytes()));
    result.bytes = samples.bytes;
    const char* photometric = gdcm::PhotometricInterpretation::GetPIString(codec->GetPhotometricInterpretation());
    // If GDCM has no string for the codec's final interpretation, the description's value is kept;
    // otherwise it is trimmed, as tag values are.
    result.photometric = photometric ? QString::fromLatin1(photometric).trimmed() : d.photometric;
    result.planarConfiguration = int(codec->GetPlanarConfiguration());
    return result;
}

} // namespace data::dicom::pixels
