/*
 * Turns one stored frame into little-endian, interleaved samples with colour as RGB. decodeFrame
 * validates the description first. Non-encapsulated syntaxes then go through byte handling alone,
 * RLE goes to its own decoder, and the JPEG families go to a GDCM codec only after the codestream
 * header has been checked against the description. Each path then interleaves planes, fixes signs
 * or converts YBR_FULL to RGB as its source requires.
 */
#include "data/dicom/pixels/FrameDecoding.h"

#include "data/dicom/pixels/CodestreamHeaders.h"
#include "data/dicom/pixels/GdcmFrameCodecs.h"
#include "data/dicom/pixels/PixelDescription.h"
#include "data/dicom/pixels/RleDecoder.h"
#include "data/dicom/pixels/SampleLayout.h"

#include <stdexcept>

namespace data::dicom::pixels {
namespace {

const QString kBigEndian = QStringLiteral("1.2.840.10008.1.2.2");
const QString kRle = QStringLiteral("1.2.840.10008.1.2.5");

bool isJpegSyntax(const QString& ts)
{
    // UIDs are compared exactly; any other 1.2.840.10008.1.2.4 UID outside the three families
    // falls through to the unsupported-syntax error in decodeFrame.
    static const char* const kJpeg[] = {"1.2.840.10008.1.2.4.50", "1.2.840.10008.1.2.4.51", "1.2.840.10008.1.2.4.57",
                                        "1.2.840.10008.1.2.4.70"};
    for (const char* uid : kJpeg) {
        if (ts == QLatin1String(uid)) return true;
    }
    return false;
}

bool isJpegLsSyntax(const QString& ts)
{
    return ts == QLatin1String("1.2.840.10008.1.2.4.80") || ts == QLatin1String("1.2.840.10008.1.2.4.81");
}

bool isJpeg2000Syntax(const QString& ts)
{
    return ts == QLatin1String("1.2.840.10008.1.2.4.90") || ts == QLatin1String("1.2.840.10008.1.2.4.91") ||
           ts == QLatin1String("1.2.840.10008.1.2.4.92") || ts == QLatin1String("1.2.840.10008.1.2.4.93");
}

bool isYbrFull(const QString& photometric)
{
    // The 4:2:2 form is included because decodeNative expands it to full sampling before the
    // conversion.
    return photometric == QLatin1String("YBR_FULL") || photometric == QLatin1String("YBR_FULL_422");
}

QByteArray decodeNative(const PixelDescription& d, bool bigEndian, const QByteArray& stored)
{
    if (stored.isEmpty()) failPixels(QStringLiteral("未读取到未压缩像素数据"));
    const quint64 frameBits = d.nativeFrameBits();
    // Rounds bits up to whole bytes, so 9 bits give 2 bytes.
    const quint64 frameBytes = (frameBits + 7) / 8;
    if (quint64(stored.size()) < frameBytes)
        failPixels(QStringLiteral("未压缩像素字节 %1 少于一帧所需的 %2").arg(stored.size()).arg(frameBytes));
    const quint64 pixels = quint64(d.rows) * quint64(d.columns);
    // One-bit frames are unpacked to one byte per sample across rows × columns × samples.
    if (d.bitsAllocated == 1) return unpackBits(stored, pixels * quint64(d.samplesPerPixel));

    // Bytes past the first frame are dropped.
    QByteArray samples = stored.left(qsizetype(frameBytes));
    const int bytesPerSample = d.bitsAllocated / 8;
    // The bytes are swapped before any reshaping so that every later step sees little-endian
    // samples.
    if (bigEndian) swapSampleBytes(samples, bytesPerSample);
    if (d.isYbr422()) {
        // Only 8-bit YBR_FULL_422 is expanded; any other case that d.isYbr422() accepts fails
        // here.
        if (d.bitsAllocated != 8 || d.photometric != QLatin1String("YBR_FULL_422"))
            failPixels(QStringLiteral("暂不支持 %1 位的 %2 像素").arg(d.bitsAllocated).arg(d.photometric));
        samples = expandYbr422(samples, pixels);
    } else if (d.samplesPerPixel == 3 && d.planarConfiguration == 1) {
        samples = interleavePlanes(samples, pixels, bytesPerSample);
    }
    if (isYbrFull(d.photometric)) convertYbrFullToRgb(samples, bytesPerSample, d.bitsStored);
    return samples;
}

// Codecs give signed samples narrower than their storage as unsigned bit patterns; Bits Stored
// says where the sign bit is.
void signExtendSamples(QByteArray& bytes, int bytesPerSample, int bitsStored)
{
    if (bytesPerSample == 2) {
        // With Bits Stored 12 the shift is 4: the pattern 0x0FFF becomes 0xFFF0 and shifts back to
        // -1, while 0x07FF stays 2047.
        const int shift = 16 - bitsStored;
        auto* samples = reinterpret_cast<qint16*>(bytes.data());
        for (qsizetype i = 0; i < bytes.size() / 2; ++i) samples[i] = qint16(qint16(quint16(samples[i]) << shift) >> shift);
    } else if (bytesPerSample == 1) {
        const int shift = 8 - bitsStored;
        auto* samples = reinterpret_cast<qint8*>(bytes.data());
        for (qsizetype i = 0; i < bytes.size(); ++i) samples[i] = qint8(qint8(quint8(samples[i]) << shift) >> shift);
    }
}

QByteArray decodeWithCodec(GdcmCodecKind kind, const PixelDescription& d, const QByteArray& codestream)
{
    // The header is read and checked before the codec runs, so a stream with the wrong size or
    // component count fails with a clear reason instead of failing inside the codec.
    const CodestreamInfo info = kind == GdcmCodecKind::Jpeg2000
                                    ? readJpeg2000Header(codestream)
                                    : readJpegHeader(codestream, kind == GdcmCodecKind::JpegLs);
    checkCodestreamAgrees(info, d);
    CodecOutput output = decodeWithGdcm(kind, codestream, d);
    const int bytesPerSample = d.decodedBytesPerSample();
    // The codec's own planar configuration decides the interleaving, not the data set's.
    if (d.samplesPerPixel == 3 && output.planarConfiguration == 1)
        output.bytes = interleavePlanes(output.bytes, quint64(d.rows) * quint64(d.columns), bytesPerSample);
    // Only signed data narrower than its storage needs extension, because full-width samples
    // already carry their sign.
    if (d.pixelRepresentation == 1 && d.bitsStored < d.bitsAllocated)
        signExtendSamples(output.bytes, bytesPerSample, d.bitsStored);
    // The JPEG codec leaves YCbCr as it was coded; JPEG 2000 has undone its colour transform.
    if (d.samplesPerPixel == 3 && isYbrFull(output.photometric))
        convertYbrFullToRgb(output.bytes, bytesPerSample, d.bitsStored);
    return output.bytes;
}

} // namespace

bool isEncapsulatedSyntax(const QString& ts)
{
    // Any UID under 1.2.840.10008.1.2.4, or RLE, counts as encapsulated; every other syntax,
    // including unknown ones, is decoded as native little or big endian.
    return ts.startsWith(QLatin1String("1.2.840.10008.1.2.4")) || ts == kRle;
}

QByteArray decodeFrame(const PixelDescription& d, const QString& ts, const QByteArray& stored)
{
    // Validation runs first, so every path below, the native one included, works from a checked
    // description.
    validatePixelDescription(d);
    if (!isEncapsulatedSyntax(ts)) return decodeNative(d, ts == kBigEndian, stored);
    if (stored.isEmpty()) failPixels(QStringLiteral("压缩帧没有数据"));
    if (ts == kRle) {
        QByteArray samples = decodeRleFrame(stored, d);
        // After RLE only YBR_FULL is converted to RGB.
        if (d.samplesPerPixel == 3 && d.photometric == QLatin1String("YBR_FULL"))
            convertYbrFullToRgb(samples, d.decodedBytesPerSample(), d.bitsStored);
        return samples;
    }
    if (isJpegSyntax(ts)) return decodeWithCodec(GdcmCodecKind::Jpeg, d, stored);
    if (isJpegLsSyntax(ts)) return decodeWithCodec(GdcmCodecKind::JpegLs, d, stored);
    if (isJpeg2000Syntax(ts)) return decodeWithCodec(GdcmCodecKind::Jpeg2000, d, stored);
    // Encapsulated UIDs outside the handled families throw std::runtime_error directly rather than
    // going through failPixels.
    throw std::runtime_error(QStringLiteral("暂不支持的压缩 TransferSyntax: %1").arg(ts).toStdString());
}

} // namespace data::dicom::pixels
