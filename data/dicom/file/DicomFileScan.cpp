/*
 * Checks a DICOM file's structure before any full parse. It reads the optional preamble and the
 * file meta group, then picks the data set's encoding from the transfer syntax, or from the first
 * element when there is none. It then walks every element and nested item, checking each declared
 * length against the bytes left, and records in a FileLayout where the top-level Pixel Data
 * element lies and how its value is laid out, native or as fragments. A deflated data set is first
 * inflated in memory under a size limit and walked there. Structural failures are thrown as
 * DicomStructureError or NotDicomError.
 */
#include "data/dicom/file/DicomFileScan.h"

#include "data/dicom/file/RecentFileBytes.h"

#include <QFile>

#include <gdcmDict.h>
#include <gdcmDicts.h>
#include <gdcmGlobal.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace data::dicom::file {
namespace {

// An all-ones length means the value runs on to a delimiter item instead of a counted end.
constexpr quint32 kUndefinedLength = 0xFFFFFFFFu;
// Each nested item goes one level deeper, and dataSet fails above this depth, which bounds the
// recursion.
constexpr int kMaxDepth = 32;
// A deflated data set may inflate to 256 times its size, at least 64 MiB and at most 1 GiB.
constexpr quint64 kMaxInflatedBytes = quint64(1) << 30;
// With kMaxInflateRatio the limit is min(1 GiB, max(64 MiB, input × 256)). For 100 KiB of input
// that gives 64 MiB, for 1 MiB it gives 256 MiB, and for 8 MiB it is capped at 1 GiB.
constexpr quint64 kMinInflatedLimit = quint64(64) << 20;
constexpr quint64 kMaxInflateRatio = 256;
// Values are read into memory whole: none but the pixel data may declare more than this, and the
// elements in front of the pixel data may not take more together.
constexpr quint64 kMaxValueBytes = quint64(256) << 20;
// Measured at top level from the data set's start after each element; the pixel element itself is
// not counted, since the walk returns first.
constexpr quint64 kMaxHeaderBytes = quint64(256) << 20;
// Encapsulated pixel data: more fragments, or offset table entries, than any image has.
constexpr int kMaxFragments = 1 << 20;

// Compared against the meta group's transfer syntax to decide whether the data set must be
// inflated before walking.
const char* const kDeflatedSyntax = "1.2.840.10008.1.2.1.99";

[[noreturn]] void fail(const QString& reason)
{
    throw DicomStructureError(reason.toStdString());
}

[[noreturn]] void failNotDicom()
{
    throw NotDicomError(QStringLiteral("不是 DICOM 文件").toStdString());
}

QString tagText(quint16 group, quint16 element)
{
    // For group 0x7FE0, element 0x0010 this gives "(7FE0,0010)".
    return QStringLiteral("(%1,%2)").arg(group, 4, 16, QLatin1Char('0')).arg(element, 4, 16, QLatin1Char('0')).toUpper();
}

bool isKnownVr(const uchar* p)
{
    // In an implicit element these two bytes belong to the length, so a match on this list is what
    // marks an element as explicit.
    static const char* const kVrs[] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FD", "FL", "IS", "LO", "LT", "OB",
                                       "OD", "OF", "OL", "OV", "OW", "PN", "SH", "SL", "SQ", "SS", "ST", "SV", "TM",
                                       "UC", "UI", "UL", "UN", "UR", "US", "UT", "UV"};
    for (const char* vr : kVrs) {
        if (p[0] == uchar(vr[0]) && p[1] == uchar(vr[1])) return true;
    }
    return false;
}

bool hasLongLength(const uchar* vr)
{
    // These VRs have two reserved bytes and a 32-bit length, giving a 12-byte header instead of 8.
    static const char* const kLong[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"};
    for (const char* v : kLong) {
        if (vr[0] == uchar(v[0]) && vr[1] == uchar(v[1])) return true;
    }
    return false;
}

bool dictionarySaysSequence(quint16 group, quint16 element)
{
    if (group & 1) return false; // private elements carry no dictionary VR here
    const gdcm::Dict& dict = gdcm::Global::GetInstance().GetDicts().GetPublicDict();
    // Used only for implicit elements, which carry no VR, to decide whether their value must be
    // walked as a sequence.
    return dict.GetDictEntry(gdcm::Tag(group, element)).GetVR() == gdcm::VR::SQ;
}

// Walks elements of one encoding over a byte range.
class Walker {
public:
    // data_ and size_ cover the whole buffer; each walk runs over a begin-to-end range inside it.
    Walker(const uchar* data, quint64 size, bool bigEndian, bool explicitVr)
        : data_(data), size_(size), bigEndian_(bigEndian), explicitVr_(explicitVr)
    {
    }

    ScannedPixelData pixelData;
    quint64 pixelElementBegin = 0;
    quint64 pixelElementEnd = 0;
    // Top-level elements read as explicit and as implicit; scan uses the two counts to notice a
    // data set that ignores its announced explicit VR.
    int topLevelExplicit = 0;
    int topLevelImplicit = 0;

    // The elements from begin to end; at top level trailing bytes too few for an element are
    // tolerated, and the walk stops after the pixel data. Returns where the walk stopped (after
    // an item delimiter when untilDelimiter).
    quint64 dataSet(quint64 begin, quint64 end, int depth, bool untilDelimiter)
    {
        if (depth > kMaxDepth) fail(QStringLiteral("序列嵌套过深"));
        quint64 pos = begin;
        while (pos < end) {
            if (end - pos < 8) {
                // Padding too short for an element ends a top-level walk quietly; inside an item
                // it means a broken length.
                if (depth == 0 && !untilDelimiter) return end;
                fail(QStringLiteral("元素头超出其所在项的末尾"));
            }
            const quint16 group = u16(pos);
            const quint16 element = u16(pos + 2);
            if (group == 0xFFFE) {
                const quint32 length = u32(pos + 4);
                // An item delimiter always has length 0 and ends the item. When the caller is not
                // waiting for one, it is tolerated only at top level with length 0.
                if (element == 0xE00D && untilDelimiter) return pos + 8;
                if (element == 0xE00D && length == 0 && depth == 0) {
                    pos += 8; // a stray item delimiter at top level carries nothing
                    continue;
                }
                fail(QStringLiteral("数据集中出现意外的项标签 %1").arg(tagText(group, element)));
            }
            // Recorded before element() moves pos, so it marks the tag's first byte.
            if (depth == 0 && group == 0x7FE0 && element == 0x0010) pixelElementBegin = pos;
            pos = this->element(pos, end, group, element, depth);
            // Nothing after the pixel data is walked; scan counts those trailing bytes from
            // pixelElementEnd.
            if (depth == 0 && pixelData.present) {
                pixelElementEnd = pos;
                return pos;
            }
            if (depth == 0 && pos - begin > kMaxHeaderBytes) {
                fail(QStringLiteral("像素数据前的元素超过 %1 字节").arg(kMaxHeaderBytes));
            }
        }
        if (untilDelimiter) fail(QStringLiteral("未找到项结束标记"));
        return pos;
    }

private:
    quint16 u16(quint64 at) const
    {
        const uchar* p = data_ + at;
        // Byte order follows the walker's encoding: the first byte is the high one in big endian,
        // the low one otherwise.
        return bigEndian_ ? quint16((p[0] << 8) | p[1]) : quint16(p[0] | (p[1] << 8));
    }
    quint32 u32(quint64 at) const
    {
        const uchar* p = data_ + at;
        return bigEndian_ ? (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3]
                          : quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
    }

    // One element starting at pos; returns the position after it.
    quint64 element(quint64 pos, quint64 end, quint16 group, quint16 element, int depth)
    {
        const uchar* vr = nullptr;
        quint32 length = 0;
        quint64 value = 0;
        // A file may switch to implicit VR where it announced explicit; follow it as readers do.
        const bool explicitElement = explicitVr_ && isKnownVr(data_ + pos + 4);
        if (depth == 0) ++(explicitElement ? topLevelExplicit : topLevelImplicit);
        if (explicitElement) {
            vr = data_ + pos + 4;
            if (hasLongLength(vr)) {
                // The long form needs 12 bytes, while the short form fits in the 8 the caller
                // already checked.
                if (end - pos < 12) fail(QStringLiteral("元素头超出其所在项的末尾 %1").arg(tagText(group, element)));
                length = u32(pos + 8);
                value = pos + 12;
            } else {
                length = u16(pos + 6);
                value = pos + 8;
            }
        } else {
            // An implicit element has its 32-bit length right after the tag.
            length = u32(pos + 4);
            value = pos + 8;
        }
        const bool isPixelData = group == 0x7FE0 && element == 0x0010;
        const bool sequenceVr = vr ? (vr[0] == 'S' && vr[1] == 'Q') : false;

        if (length == kUndefinedLength) {
            // Pixel data of undefined length is encapsulated. Any other element reaching the
            // sequence walk must be implicit, SQ or UN, since only those may be undefined.
            if (isPixelData) return fragments(value, end, depth);
            if (vr && !sequenceVr && !(vr[0] == 'U' && vr[1] == 'N'))
                fail(QStringLiteral("元素 %1 的长度未定义").arg(tagText(group, element)));
            // Undefined-length UN holds an implicit little-endian sequence.
            const bool asImplicit = vr && vr[0] == 'U';
            // Only UN can start with 'U' here, so its items are walked as implicit little endian,
            // while SQ items keep the current encoding.
            return sequence(value, end, depth, asImplicit, true);
        }
        // Comparing against end - value cannot overflow, where value + length could. value never
        // passes end, because of the 8- and 12-byte checks above.
        if (quint64(length) > end - value) {
            fail(QStringLiteral("元素 %1 声明长度 %2 超出剩余的 %3 字节")
                     .arg(tagText(group, element))
                     .arg(length)
                     .arg(end - value));
        }
        const quint64 after = value + length;
        // A zero-length implicit element skips the dictionary lookup, since there is nothing in it
        // to walk.
        const bool isSequence = sequenceVr || (!vr && length > 0 && dictionarySaysSequence(group, element));
        // Sequences are exempt because their contents are walked and checked element by element;
        // top-level pixel data is exempt because it is never read whole here.
        if (length > kMaxValueBytes && !isSequence && !(isPixelData && depth == 0)) {
            fail(QStringLiteral("元素 %1 声明长度 %2 超过上限 %3 字节")
                     .arg(tagText(group, element))
                     .arg(length)
                     .arg(kMaxValueBytes));
        }
        if (isSequence) {
            // The return value is dropped because a defined length already fixes where the
            // sequence ends.
            sequence(value, after, depth, false, false);
        } else if (isPixelData && depth == 0) {
            pixelData.present = true;
            pixelData.encapsulated = false;
            // Left empty for implicit pixel data, which carries no VR.
            pixelData.vr = vr ? QByteArray(reinterpret_cast<const char*>(vr), 2) : QByteArray();
            pixelData.offset = value;
            pixelData.length = length;
        }
        return after;
    }

    // Items of a sequence, up to end (defined length) or its delimiter.
    quint64 sequence(quint64 pos, quint64 end, int depth, bool implicitItems, bool untilDelimiter)
    {
        // UN items need their own implicit little-endian walker. Its pixel data and counters are
        // thrown away, so only the outer walker records top-level results.
        Walker nested(data_, size_, implicitItems ? false : bigEndian_, implicitItems ? false : explicitVr_);
        Walker& walker = implicitItems ? nested : *this;
        while (pos < end) {
            if (end - pos < 8) fail(QStringLiteral("序列项头超出序列末尾"));
            const quint16 group = walker.u16(pos);
            const quint16 element = walker.u16(pos + 2);
            const quint32 length = walker.u32(pos + 4);
            pos += 8;
            // A sequence delimiter is allowed only in an undefined-length sequence; in a counted
            // one it would cut the walk short.
            if (group == 0xFFFE && element == 0xE0DD) {
                if (untilDelimiter) return pos;
                fail(QStringLiteral("定长序列中出现序列结束标记"));
            }
            if (group != 0xFFFE || element != 0xE000) {
                fail(QStringLiteral("序列中出现非项标签 %1").arg(tagText(group, element)));
            }
            if (length == kUndefinedLength) {
                // An item of undefined length ends at its item delimiter, and the walk resumes
                // just after it.
                pos = walker.dataSet(pos, end, depth + 1, true);
            } else {
                if (quint64(length) > end - pos)
                    fail(QStringLiteral("序列项声明长度 %1 超出剩余的 %2 字节").arg(length).arg(end - pos));
                // A counted item is walked over exactly its own bytes, so an element inside cannot
                // run past the item.
                walker.dataSet(pos, pos + length, depth + 1, false);
                pos += length;
            }
        }
        if (untilDelimiter) fail(QStringLiteral("未找到序列结束标记"));
        return pos;
    }

    // Encapsulated pixel data: the offset table item, fragments, and the delimiter.
    quint64 fragments(quint64 pos, quint64 end, int depth)
    {
        // Built locally and kept only at depth 0, so encapsulated pixel data inside a sequence is
        // checked but never taken for the image.
        ScannedPixelData scanned;
        scanned.present = true;
        scanned.encapsulated = true;
        bool first = true;
        while (true) {
            if (end - pos < 8) fail(QStringLiteral("封装像素数据缺少序列结束标记"));
            const quint16 group = u16(pos);
            const quint16 element = u16(pos + 2);
            const quint32 length = u32(pos + 4);
            pos += 8;
            if (group == 0xFFFE && element == 0xE0DD) break;
            if (group != 0xFFFE || element != 0xE000 || length == kUndefinedLength)
                fail(QStringLiteral("封装像素数据中出现无效的项 %1").arg(tagText(group, element)));
            if (quint64(length) > end - pos)
                fail(QStringLiteral("像素片段声明长度 %1 超出剩余的 %2 字节").arg(length).arg(end - pos));
            // The first item is the Basic Offset Table. A length of 16, for example, yields four
            // 32-bit offsets; a length of 0 yields an empty table.
            if (first) {
                if (length % 4) fail(QStringLiteral("基本偏移表长度不是 4 的倍数"));
                if (length / 4 > quint32(kMaxFragments)) fail(QStringLiteral("基本偏移表超过 %1 项").arg(kMaxFragments));
                for (quint32 i = 0; i < length; i += 4) scanned.offsetTable.append(u32(pos + i));
                first = false;
            } else {
                if (scanned.fragments.size() >= kMaxFragments)
                    fail(QStringLiteral("像素片段超过 %1 个").arg(kMaxFragments));
                // Fragment offsets are positions in the walked buffer, which for a deflated file
                // is the inflated bytes.
                scanned.fragments.append(ScannedFragment{pos, length});
            }
            pos += length;
        }
        if (depth == 0) pixelData = scanned;
        return pos;
    }

    const uchar* data_;
    quint64 size_;
    bool bigEndian_;
    bool explicitVr_;
};

// Text of a meta element value without trailing NUL and blanks.
QString metaText(const uchar* p, quint32 length)
{
    QByteArray text(reinterpret_cast<const char*>(p), int(length));
    while (!text.isEmpty() && (text.endsWith('\0') || text.endsWith(' '))) text.chop(1);
    return QString::fromLatin1(text.trimmed());
}

// The file meta group (explicit VR little endian); returns where the data set begins.
quint64 metaGroup(const uchar* data, quint64 size, quint64 pos, QString& transferSyntax)
{
    // The meta group is always explicit VR little endian, whatever the data set uses; the loop
    // ends at the first element of another group or when under 8 bytes remain.
    while (size - pos >= 8) {
        const quint16 group = quint16(data[pos] | (data[pos + 1] << 8));
        if (group != 0x0002) break;
        const quint16 element = quint16(data[pos + 2] | (data[pos + 3] << 8));
        if (!isKnownVr(data + pos + 4)) fail(QStringLiteral("文件元信息不是显式 VR"));
        quint64 value = 0;
        quint64 length = 0;
        if (hasLongLength(data + pos + 4)) {
            if (size - pos < 12) fail(QStringLiteral("文件元信息被截断"));
            length = quint32(data[pos + 8]) | (quint32(data[pos + 9]) << 8) | (quint32(data[pos + 10]) << 16) |
                     (quint32(data[pos + 11]) << 24);
            value = pos + 12;
        } else {
            length = quint16(data[pos + 6] | (data[pos + 7] << 8));
            value = pos + 8;
        }
        // Checked against the whole remaining file, because the meta group has no enclosing length
        // of its own here.
        if (length > size - value) fail(QStringLiteral("文件元信息元素 %1 的长度超出文件").arg(tagText(group, element)));
        if (element == 0x0010) transferSyntax = metaText(data + value, quint32(length));
        pos = value + length;
    }
    return pos;
}

QByteArray inflate(const uchar* data, quint64 size)
{
    const quint64 limit = std::min(kMaxInflatedBytes, std::max(kMinInflatedLimit, size * kMaxInflateRatio));
    z_stream stream;
    std::memset(&stream, 0, sizeof(stream));
    // Negative window bits select raw deflate without a zlib header.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) fail(QStringLiteral("无法展开压缩的数据集"));
    QByteArray out;
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    quint64 remaining = size;
    const uchar* input = data;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (stream.avail_in == 0 && remaining > 0) {
            // avail_in is 32-bit, so the input is fed in pieces of at most 1 GiB.
            const quint32 take = quint32(std::min<quint64>(remaining, 1u << 30));
            stream.next_in = const_cast<Bytef*>(input);
            stream.avail_in = take;
            input += take;
            remaining -= take;
        }
        stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
        stream.avail_out = uInt(chunk.size());
        status = ::inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) {
            inflateEnd(&stream);
            fail(QStringLiteral("压缩的数据集已损坏"));
        }
        const qsizetype produced = chunk.size() - qsizetype(stream.avail_out);
        // Checked before appending, so the output never grows past the limit, even by one chunk.
        if (quint64(out.size()) + quint64(produced) > limit) {
            inflateEnd(&stream);
            fail(QStringLiteral("压缩的数据集展开后超过 %1 字节").arg(limit));
        }
        out.append(chunk.constData(), produced);
        if (status == Z_OK && produced == 0 && stream.avail_in == 0 && remaining == 0) break; // cut off
    }
    inflateEnd(&stream);
    return out;
}

FileLayout scan(const uchar* data, quint64 size)
{
    FileLayout layout;
    layout.fileSize = qint64(size);
    quint64 pos = 0;
    // A 128-byte preamble followed by the four-byte marker; the meta group starts right after it.
    if (size >= 132 && std::memcmp(data + 128, "DICM", 4) == 0) {
        layout.metaBegin = 132;
        pos = metaGroup(data, size, 132, layout.transferSyntaxUid);
    } else if (size >= 8 && data[0] == 0x02 && data[1] == 0x00) {
        pos = metaGroup(data, size, 0, layout.transferSyntaxUid);
    }
    layout.dataSetBegin = pos;
    // Fewer than 8 bytes after the meta group cannot hold even one element header.
    if (size - pos < 8) failNotDicom();

    bool explicitVr = true;
    const QString& ts = layout.transferSyntaxUid;
    // Only these two syntax UIDs change the defaults. Any other, compressed ones included, is
    // walked as explicit VR little endian.
    if (ts == QLatin1String("1.2.840.10008.1.2")) {
        explicitVr = false;
    } else if (ts == QLatin1String("1.2.840.10008.1.2.2")) {
        layout.bigEndian = true;
    } else if (ts.isEmpty()) {
        // No meta information: the first element tells the encoding.
        const quint16 littleGroup = quint16(data[pos] | (data[pos + 1] << 8));
        // For example, bytes 08 00 read as 0x0008 in little endian and 0x0800 in big endian; the
        // smaller value is taken as the real group, so little endian wins.
        const quint16 bigGroup = quint16((data[pos] << 8) | data[pos + 1]);
        layout.bigEndian = bigGroup < littleGroup;
        explicitVr = isKnownVr(data + pos + 4);
        // Top-level groups above 0x00FF this early mean the bytes are not a data set at all.
        if ((layout.bigEndian ? bigGroup : littleGroup) > 0x00FF) failNotDicom();
    }

    if (ts == QLatin1String(kDeflatedSyntax)) {
        layout.deflated = true;
        // Everything from the data set's start to the end of the file is inflated, and the result
        // is walked as explicit VR little endian.
        layout.inflated = inflate(data + pos, size - pos);
        Walker walker(reinterpret_cast<const uchar*>(layout.inflated.constData()), quint64(layout.inflated.size()),
                      false, true);
        const quint64 inflatedSize = quint64(layout.inflated.size());
        walker.dataSet(0, inflatedSize, 0, false);
        layout.pixelData = walker.pixelData;
        // Both are set to the file size because the pixel data's positions refer to the inflated
        // bytes; in the file, everything counts as lying in front of it.
        layout.pixelElementBegin = quint64(layout.fileSize);
        layout.pixelElementEnd = quint64(layout.fileSize);
        layout.bytesAfterPixelData = walker.pixelData.present ? inflatedSize - walker.pixelElementEnd : 0;
        return layout;
    }
    Walker walker(data, size, layout.bigEndian, explicitVr);
    walker.dataSet(pos, size, 0, false);
    layout.pixelData = walker.pixelData;
    // Without pixel data the whole file counts as the part in front of it, and bytesAfterPixelData
    // becomes 0.
    layout.pixelElementBegin = walker.pixelData.present ? walker.pixelElementBegin : size;
    layout.pixelElementEnd = walker.pixelData.present ? walker.pixelElementEnd : size;
    layout.bytesAfterPixelData = size - layout.pixelElementEnd;
    // Set when explicit VR was expected but no top-level element showed a known VR, so the file
    // meta must be read as implicit despite what it says.
    layout.implicitDespiteMeta = explicitVr && walker.topLevelExplicit == 0 && walker.topLevelImplicit > 0;
    return layout;
}

} // namespace

FileLayout scanDicomBytes(const QByteArray& bytes)
{
    return scan(reinterpret_cast<const uchar*>(bytes.constData()), quint64(bytes.size()));
}

FileLayout scanDicomFile(const QString& path)
{
    // A small file is read whole once; its header and frames are then taken from these bytes.
    const FileBytes whole = readWholeFile(path);
    // When readWholeFile returns data, the scan runs on those bytes and the file is not opened
    // again.
    if (whole.data) {
        if (whole.size < 8) failNotDicom();
        return scan(reinterpret_cast<const uchar*>(whole.data), quint64(whole.size));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) fail(QStringLiteral("无法打开文件"));
    const qint64 size = file.size();
    if (size < 8) failNotDicom();
    // The whole file is mapped. The Unmap guard below releases the mapping on return and also when
    // the scan throws.
    uchar* mapped = file.map(0, size);
    if (!mapped) {
        // Without a mapping (a special file system), the bytes are read once.
        const QByteArray bytes = file.readAll();
        // A short read would move every offset, so it fails instead of scanning partial bytes.
        if (bytes.size() != size) fail(QStringLiteral("无法读取文件"));
        return scanDicomBytes(bytes);
    }
    struct Unmap {
        QFile& file;
        uchar* mapped;
        ~Unmap() { file.unmap(mapped); }
    } unmap{file, mapped};
    return scan(mapped, quint64(size));
}

} // namespace data::dicom::file
