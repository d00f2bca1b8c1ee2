/*
 * Reads image geometry from JPEG, JPEG-LS and JPEG 2000 codestreams before any codec runs, and
 * rejects streams whose header disagrees with the data set. Bytes wraps the stream with a bounds
 * test and big-endian reads. The JPEG reader walks marker segments to the first frame header. The
 * JPEG 2000 reader either finds SIZ right after SOC, or walks JP2 boxes to the codestream box and
 * parses SIZ there. Every header fault is raised through failPixels.
 */
#include "data/dicom/pixels/CodestreamHeaders.h"

#include "data/dicom/pixels/PixelDescription.h"

#include <cstring>

namespace data::dicom::pixels {
namespace {

class Bytes {
public:
    explicit Bytes(const QByteArray& data) : data_(reinterpret_cast<const uchar*>(data.constData())), size_(data.size()) {}
    Bytes(const uchar* data, qsizetype size) : data_(data), size_(size) {}
    qsizetype size() const { return size_; }
    const uchar* at(qsizetype i) const { return data_ + i; }
    // The bounds test is written as count <= size - at so that at + count can never overflow. The
    // read methods check nothing themselves, so each read must lie inside a span that has() has
    // already covered.
    bool has(qsizetype at, qsizetype count) const { return at >= 0 && count >= 0 && at <= size_ && count <= size_ - at; }
    uint u8(qsizetype i) const { return data_[i]; }
    uint u16(qsizetype i) const { return (uint(data_[i]) << 8) | data_[i + 1]; }
    quint32 u32(qsizetype i) const
    {
        return (quint32(data_[i]) << 24) | (quint32(data_[i + 1]) << 16) | (quint32(data_[i + 2]) << 8) | data_[i + 3];
    }

private:
    const uchar* data_;
    qsizetype size_;
};

bool isJpegFrameMarker(uint marker, bool jpegLs)
{
    if (jpegLs) return marker == 0xF7;
    // JPEG frame markers are C0 through CF except C4 (DHT), C8 (reserved JPG) and CC (DAC);
    // JPEG-LS uses only SOF55, 0xF7.
    return (marker >= 0xC0 && marker <= 0xCF) && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

CodestreamInfo readSiz(const Bytes& b, qsizetype at)
{
    // SIZ: marker, Lsiz, Rsiz, Xsiz, Ysiz, XOsiz, YOsiz, XTsiz, YTsiz, XTOsiz, YTOsiz, Csiz.
    if (!b.has(at, 40) || b.u16(at) != 0xFF51) failPixels(QStringLiteral("JPEG 2000 码流缺少 SIZ 段"));
    // Lsiz counts from its own field, so the segment spans length bytes starting at at + 2.
    const uint length = b.u16(at + 2);
    const quint32 xsiz = b.u32(at + 6), ysiz = b.u32(at + 10), xo = b.u32(at + 14), yo = b.u32(at + 18);
    const uint components = b.u16(at + 38);
    // Each component adds three bytes after the 38 fixed ones, so three components need an Lsiz of
    // at least 47. This keeps every component read below inside the checked span.
    if (!b.has(at + 2, length) || length < 38 + 3 * components || xo > xsiz || yo > ysiz)
        failPixels(QStringLiteral("JPEG 2000 的 SIZ 段无效"));
    CodestreamInfo info;
    // The image size is the reference grid minus its offset, clamped to int range. For example,
    // Xsiz 600 with XOsiz 88 gives 512 columns.
    info.columns = int(std::min<quint32>(xsiz - xo, 0x7FFFFFFF));
    info.rows = int(std::min<quint32>(ysiz - yo, 0x7FFFFFFF));
    info.components = int(components);
    for (uint c = 0; c < components; ++c) {
        const qsizetype p = at + 40 + 3 * qsizetype(c);
        // The low seven bits of Ssiz hold the precision minus one and the top bit holds the sign,
        // so 0x8B gives 12 bits.
        info.precisions.append(int(b.u8(p) & 0x7F) + 1);
        // An XRsiz or YRsiz other than 1 means the component is sampled below full resolution.
        if (b.u8(p + 1) != 1 || b.u8(p + 2) != 1) info.subsampled = true;
    }
    return info;
}

} // namespace

CodestreamInfo readJpegHeader(const QByteArray& stream, bool jpegLs)
{
    const Bytes b(stream);
    const QString name = jpegLs ? QStringLiteral("JPEG-LS") : QStringLiteral("JPEG");
    if (!b.has(0, 2) || b.u16(0) != 0xFFD8) failPixels(QStringLiteral("%1 码流缺少起始标记").arg(name));
    qsizetype pos = 2;
    // Each step needs four bytes for the marker and length. A stream that runs out before a frame
    // header falls through to the failure after the loop.
    while (b.has(pos, 4)) {
        if (b.u8(pos) != 0xFF) failPixels(QStringLiteral("%1 码流的标记无效").arg(name));
        const uint marker = b.u8(pos + 1);
        // Extra 0xFF bytes before a marker are padding, so the reader advances one byte and reads
        // again.
        if (marker == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) break; // image or scan began without a frame header
        // RSTn and TEM markers have no length field, so only their two marker bytes are skipped.
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            pos += 2;
            continue;
        }
        const uint length = b.u16(pos + 2);
        // The length includes its own two bytes, so a value below 2 is malformed, and the whole
        // segment must lie inside the stream.
        if (length < 2 || !b.has(pos + 2, length)) failPixels(QStringLiteral("%1 码流的段长度超出码流").arg(name));
        if (isJpegFrameMarker(marker, jpegLs)) {
            if (length < 8) failPixels(QStringLiteral("%1 的帧头无效").arg(name));
            CodestreamInfo info;
            // After the length come precision at +4, rows at +5, columns at +7 and the component
            // count at +9; a length of at least 8 keeps these bytes inside the segment.
            const int precision = int(b.u8(pos + 4));
            info.rows = int(b.u16(pos + 5));
            info.columns = int(b.u16(pos + 7));
            info.components = int(b.u8(pos + 9));
            for (int c = 0; c < info.components; ++c) info.precisions.append(precision);
            // Every component gets the single frame precision, and each component needs three
            // bytes in the segment.
            if (length < 8 + 3 * uint(info.components)) failPixels(QStringLiteral("%1 的帧头无效").arg(name));
            return info;
        }
        // Skips the two marker bytes plus the segment, whose length counts its own field.
        pos += 2 + qsizetype(length);
    }
    failPixels(QStringLiteral("%1 码流缺少帧头").arg(name));
}

CodestreamInfo readJpeg2000Header(const QByteArray& stream)
{
    const Bytes b(stream);
    // A bare codestream starts with SOC, and SIZ must follow it immediately.
    if (b.has(0, 4) && b.u16(0) == 0xFF4F) return readSiz(b, 2);
    // JP2 file: boxes until the contiguous codestream box.
    qsizetype pos = 0;
    while (b.has(pos, 8)) {
        quint64 length = b.u32(pos);
        const bool isCodestream = std::memcmp(b.at(pos + 4), "jp2c", 4) == 0;
        qsizetype header = 8;
        // A box length of 1 means a 64-bit length follows the type, making the header 16 bytes; a
        // length of 0 means the box runs to the end of the data.
        if (length == 1) {
            if (!b.has(pos, 16)) break;
            length = (quint64(b.u32(pos + 8)) << 32) | b.u32(pos + 12);
            header = 16;
        } else if (length == 0) {
            length = quint64(b.size() - pos);
        }
        if (isCodestream) {
            if (!b.has(pos + header, 4) || b.u16(pos + header) != 0xFF4F) break;
            return readSiz(b, pos + header + 2);
        }
        // Stops on a box shorter than its header or longer than what remains, so pos always moves
        // forward and stays inside the buffer.
        if (length < quint64(header) || length > quint64(b.size() - pos)) break;
        pos += qsizetype(length);
    }
    failPixels(QStringLiteral("JPEG 2000 码流缺少 SIZ 段"));
}

void checkCodestreamAgrees(const CodestreamInfo& info, const PixelDescription& d)
{
    // Rows and columns must match exactly; the message lists columns first.
    if (info.rows != d.rows || info.columns != d.columns)
        failPixels(QStringLiteral("码流尺寸 %1x%2 与数据集的 %3x%4 不符")
                       .arg(info.columns)
                       .arg(info.rows)
                       .arg(d.columns)
                       .arg(d.rows));
    if (info.components != d.samplesPerPixel)
        failPixels(QStringLiteral("码流分量数 %1 与 SamplesPerPixel=%2 不符").arg(info.components).arg(d.samplesPerPixel));
    for (int precision : info.precisions) {
        // The precision must lie in 1..16 and fit in Bits Allocated, so a 12-bit component passes
        // with 16-bit storage but fails with 8-bit.
        if (precision < 1 || precision > d.bitsAllocated || precision > 16)
            failPixels(QStringLiteral("码流位深 %1 与 BitsAllocated=%2 不符").arg(precision).arg(d.bitsAllocated));
    }
    if (info.subsampled) failPixels(QStringLiteral("不支持分量抽样的码流"));
}

} // namespace data::dicom::pixels
