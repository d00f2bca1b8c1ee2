/*
 * Decodes a DICOM RLE frame. The frame is a 64-byte header of little-endian 32-bit words (the
 * segment count, then segment offsets) followed by PackBits segments. decodeRleFrame checks the
 * header against the description, then calls decodeSegment to expand each segment straight into
 * its byte position in the interleaved output, writing every stride-th byte. Segments go sample by
 * sample, most significant byte first, and each must produce exactly one byte per pixel.
 */
#include "data/dicom/pixels/RleDecoder.h"

#include "data/dicom/pixels/PixelDescription.h"

namespace data::dicom::pixels {
namespace {

// The caller guarantees four readable bytes at p.
quint32 readLe32(const uchar* p)
{
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

// One PackBits segment into exactly `size` bytes written `stride` apart.
void decodeSegment(const uchar* in, quint64 inSize, uchar* out, quint64 size, quint64 stride)
{
    quint64 read = 0;
    quint64 written = 0;
    // Stops once exactly size bytes are written. Input left over after that is ignored, while
    // input that runs out first fails.
    while (written < size) {
        if (read >= inSize) failPixels(QStringLiteral("RLE 段的数据不足"));
        // Read as signed: 0..127 copies header+1 literal bytes, -1..-127 repeats the next byte
        // 1-header times, and -128 is skipped.
        const int header = static_cast<signed char>(in[read++]);
        if (header >= 0) {
            // For example, header 2 copies the next 3 bytes.
            const quint64 count = quint64(header) + 1;
            // A run must fit both the remaining input and the remaining output; overrunning the
            // output fails rather than truncating.
            if (count > inSize - read || count > size - written) failPixels(QStringLiteral("RLE 段超出其范围"));
            for (quint64 i = 0; i < count; ++i) out[(written + i) * stride] = in[read + i];
            read += count;
            written += count;
        } else if (header != -128) {
            // For example, header -3 (0xFD) writes the next byte four times.
            const quint64 count = quint64(1 - header);
            if (read >= inSize || count > size - written) failPixels(QStringLiteral("RLE 段超出其范围"));
            const uchar value = in[read++];
            for (quint64 i = 0; i < count; ++i) out[(written + i) * stride] = value;
            written += count;
        }
    }
}

} // namespace

QByteArray decodeRleFrame(const QByteArray& frame, const PixelDescription& d)
{
    if (d.bitsAllocated != 8 && d.bitsAllocated != 16 && d.bitsAllocated != 32)
        failPixels(QStringLiteral("RLE 不支持 BitsAllocated=%1").arg(d.bitsAllocated));
    const int bytesPerSample = d.bitsAllocated / 8;
    // One segment per byte of each sample; for example, 16-bit RGB needs 3×2 = 6 segments.
    const int segments = d.samplesPerPixel * bytesPerSample;
    // The fixed 64-byte header must be there before any word is read.
    if (frame.size() < 64) failPixels(QStringLiteral("RLE 帧缺少段头"));
    const auto* in = reinterpret_cast<const uchar*>(frame.constData());
    const quint64 size = quint64(frame.size());
    if (readLe32(in) != quint32(segments))
        failPixels(QStringLiteral("RLE 段数 %1 与描述所需的 %2 不符").arg(readLe32(in)).arg(segments));
    quint64 offsets[16];
    for (int i = 0; i < segments; ++i) {
        // Offsets follow the count word. Each must point past the header and inside the frame, and
        // must not go backwards.
        offsets[i] = readLe32(in + 4 + 4 * i);
        if (offsets[i] < 64 || offsets[i] > size || (i > 0 && offsets[i] < offsets[i - 1]))
            failPixels(QStringLiteral("RLE 段偏移无效"));
    }
    // An end sentinel, so that each segment's length is the next offset minus its own.
    offsets[segments] = size;

    const quint64 pixels = quint64(d.rows) * quint64(d.columns);
    const quint64 stride = quint64(d.samplesPerPixel) * quint64(bytesPerSample);
    // Zero-filled, pixels×stride bytes, with each sample's bytes next to one another.
    QByteArray out(qsizetype(pixels * stride), '\0');
    auto* target = reinterpret_cast<uchar*>(out.data());
    for (int sample = 0; sample < d.samplesPerPixel; ++sample) {
        for (int byte = 0; byte < bytesPerSample; ++byte) {
            // Segments run from the most significant byte; the result is little endian.
            const int segment = sample * bytesPerSample + byte;
            // For 16-bit RGB, sample 1's most significant byte (byte 0) goes to offset 1*2 +
            // (2-1-0) = 3, just after its low byte at 2, which makes the sample little endian.
            uchar* first = target + sample * bytesPerSample + (bytesPerSample - 1 - byte);
            // Each segment must decode to exactly `pixels` bytes, placed `stride` apart.
            decodeSegment(in + offsets[segment], offsets[segment + 1] - offsets[segment], first, pixels, stride);
        }
    }
    return out;
}

} // namespace data::dicom::pixels
