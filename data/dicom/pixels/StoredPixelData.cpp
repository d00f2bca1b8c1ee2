/*
 * Locates and reads the stored bytes of one frame, either from the file on disk or from memory
 * when the data set was deflated. fromLayout captures the scanned layout and, for a file, its
 * path, size and modification time. checkStoredFrames bounds the stored length against what the
 * description needs. readStoredFrame then picks out the frame's bytes: a bit range of native data,
 * or the fragments of one codestream. The fragment ranges for each frame are worked out once per
 * frame count and kept under a mutex in a FrameFragmentIndex shared by copies of the
 * StoredPixelData. Reads from a file first check that its stamp still matches.
 */
#include "data/dicom/pixels/StoredPixelData.h"

#include "data/dicom/file/FileStamp.h"
#include "data/dicom/file/RecentFileBytes.h"
#include "data/dicom/pixels/PixelDescription.h"
#include "data/dicom/pixels/ReusableBuffer.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>

namespace data::dicom::pixels {

// Half-open range [first, end) of the fragment indices that make up one frame's codestream.
struct FragmentRange {
    int first = 0;
    int end = 0; // one past the last
};

// frames is the frame count the ranges were built for; -1 means not built yet, so the first
// encapsulated readStoredFrame builds them.
struct FrameFragmentIndex {
    std::mutex mutex;
    qint64 frames = -1;
    QList<FragmentRange> ranges;
};

namespace {

// Stored pixel data may exceed what its frames need by this much, or by as much again as they
// need; anything more is a length no writer meant, and is refused before it is read. Codestreams
// get twice their decoded size (lossless coding of noise can grow a little) plus the same slack.
constexpr quint64 kStoredSlackBytes = quint64(64) << 20;

// Overflow gives the largest quint64 instead of wrapping, so a limit built from it only grows.
quint64 saturatingProduct(quint64 a, quint64 b)
{
    quint64 product = 0;
    return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<quint64>::max() : product;
}

// For example, a decoded size of 1 MiB allows 2 MiB + 64 MiB. A saturated doubling stays saturated
// instead of overflowing when the slack is added.
quint64 codestreamLimit(quint64 decodedBytes)
{
    const quint64 doubled = saturatingProduct(decodedBytes, 2);
    return doubled > std::numeric_limits<quint64>::max() - kStoredSlackBytes ? doubled : doubled + kStoredSlackBytes;
}

bool startsCodestream(const QByteArray& head, const QString& transferSyntax)
{
    // Bytes past the end read as 0, so a head that is too short never matches.
    const auto byte = [&head](int i) { return i < head.size() ? uchar(head.at(i)) : 0u; };
    // Syntaxes with this UID prefix accept the two bytes FF 4F or the eight bytes of kJp2; all
    // others need FF D8.
    if (transferSyntax.startsWith(QLatin1String("1.2.840.10008.1.2.4.9"))) {
        static const uchar kJp2[] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20};
        return (byte(0) == 0xFF && byte(1) == 0x4F) ||
               (head.size() >= 8 && std::memcmp(head.constData(), kJp2, sizeof(kJp2)) == 0);
    }
    return byte(0) == 0xFF && byte(1) == 0xD8;
}

// Fragment ranges from the basic offset table when it names one fragment start per frame.
QList<FragmentRange> fromOffsetTable(const StoredPixelData& stored, qint64 frames)
{
    const auto& table = stored.offsetTable;
    const auto& fragments = stored.fragments;
    // The table must have exactly one entry per frame. An empty table, any other count or no
    // fragments gives no ranges, and the caller falls back.
    if (table.size() != frames || fragments.isEmpty()) return {};
    QList<FragmentRange> ranges;
    int index = 0;
    const quint64 base = fragments.first().offset;
    for (qint64 frame = 0; frame < frames; ++frame) {
        // Offsets count from the first fragment's item tag, eight bytes before its value.
        while (index < fragments.size() && fragments.at(index).offset - base < table.at(frame)) ++index;
        // An entry must land exactly on a fragment start. Fragments at offsets 1000, 1408 and 2000
        // start at 0, 408 and 1000 relative to the first, so a table of 0, 1000 gives frame 0
        // fragments 0–1 and frame 1 fragment 2.
        if (index >= fragments.size() || fragments.at(index).offset - base != table.at(frame)) return {};
        if (!ranges.isEmpty()) {
            // Starts must strictly increase; two frames starting at the same fragment reject the
            // table.
            if (ranges.last().first >= index) return {};
            ranges.last().end = index;
        }
        // Each new frame runs to the last fragment until the next frame closes it.
        ranges.append(FragmentRange{index, int(fragments.size())});
    }
    // The table is used only if the first frame starts at the first fragment.
    return ranges.first().first == 0 ? ranges : QList<FragmentRange>{};
}

QList<FragmentRange> frameFragments(const StoredPixelData& stored, qint64 frames, const QString& transferSyntax)
{
    const qsizetype count = stored.fragments.size();
    // A single frame takes every fragment.
    if (frames == 1) return {FragmentRange{0, int(count)}};
    if (auto ranges = fromOffsetTable(stored, frames); !ranges.isEmpty()) return ranges;
    QList<FragmentRange> ranges;
    // With exactly one fragment per frame, fragment i is frame i.
    if (count == frames) {
        for (int i = 0; i < count; ++i) ranges.append(FragmentRange{i, i + 1});
        return ranges;
    }
    // Several fragments per frame without a usable table: each frame's codestream starts anew.
    QFile file(stored.filePath);
    // Only a file is opened, and only while its stamp still matches; in-memory data is read
    // through stored.read.
    if (!stored.filePath.isEmpty() && (stored.changedOnDisk() || !file.open(QIODevice::ReadOnly)))
        failPixels(QStringLiteral("文件在读取后已被改变"));
    const auto head = [&](const file::ScannedFragment& fragment) {
        // Reads at most twelve bytes of a fragment, enough for startsCodestream.
        const quint64 count = std::min<quint64>(fragment.length, 12);
        if (stored.filePath.isEmpty()) return stored.read(fragment.offset, count);
        file.seek(qint64(fragment.offset));
        return file.read(qint64(count));
    };
    // A fragment whose head starts a codestream opens a new frame and closes the previous one; any
    // other fragment continues the current frame. If the first fragment is not a start, the scan
    // stops and the count check below fails.
    for (int i = 0; i < count; ++i) {
        if (startsCodestream(head(stored.fragments.at(i)), transferSyntax)) {
            if (!ranges.isEmpty()) ranges.last().end = i;
            ranges.append(FragmentRange{i, int(count)});
        } else if (ranges.isEmpty()) {
            break;
        }
    }
    // The scan must find exactly one start per frame.
    if (ranges.size() != frames) failPixels(QStringLiteral("无法确定各帧的像素片段"));
    return ranges;
}

} // namespace

StoredPixelData StoredPixelData::fromLayout(const file::FileLayout& layout, const QString& path)
{
    StoredPixelData stored;
    const file::ScannedPixelData& scanned = layout.pixelData;
    stored.present = scanned.present;
    stored.encapsulated = scanned.encapsulated;
    stored.bigEndian = layout.bigEndian;
    stored.vr = scanned.vr;
    stored.offsetTable = scanned.offsetTable;
    stored.fragments = scanned.fragments;
    stored.offset = scanned.offset;
    stored.length = scanned.length;
    // A new index for each fromLayout; copies of the result share it, so ranges built through one
    // copy serve the others.
    stored.frameIndex = std::make_shared<FrameFragmentIndex>();
    if (layout.deflated) {
        // Only the pixel bytes are kept; offsets are rebased onto them.
        if (!scanned.encapsulated && scanned.present) {
            stored.memory = layout.inflated.mid(qsizetype(scanned.offset), qsizetype(scanned.length));
            stored.offset = 0;
        } else {
            // Fragments are packed end to end in memory, and each offset becomes its position
            // there; lengths 100 and 50 get offsets 0 and 100.
            quint64 at = 0;
            for (auto& fragment : stored.fragments) {
                stored.memory.append(layout.inflated.mid(qsizetype(fragment.offset), qsizetype(fragment.length)));
                fragment.offset = at;
                at += fragment.length;
            }
        }
    } else {
        // A file keeps its absolute path, size and modification time so that later reads can tell
        // whether it changed.
        const QFileInfo info(path);
        stored.filePath = info.absoluteFilePath();
        stored.fileSize = layout.fileSize;
        stored.modifiedMs = file::fileStamp(stored.filePath).modifiedMs;
    }
    return stored;
}

bool StoredPixelData::changedOnDisk() const
{
    // In-memory data cannot change under it.
    if (filePath.isEmpty()) return false;
    const file::FileStamp stamp = file::fileStamp(filePath);
    return stamp.size != fileSize || stamp.modifiedMs != modifiedMs;
}

QByteArray StoredPixelData::read(quint64 at, quint64 count) const
{
    // Written as subtractions, so a huge at or count cannot wrap the bounds check.
    if (filePath.isEmpty()) {
        if (at > quint64(memory.size()) || count > quint64(memory.size()) - at)
            failPixels(QStringLiteral("像素数据超出其存储范围"));
        return memory.mid(qsizetype(at), qsizetype(count));
    }
    if (const file::FileBytes whole = file::recentFileBytes(filePath, fileSize, modifiedMs); whole.data) {
        // This thread just read the file whole; it is used while the file on disk is still that one.
        if (changedOnDisk()) failPixels(QStringLiteral("文件在读取后已被改变"));
        // The same non-wrapping bounds check, here against the file size captured at scan time.
        if (at > quint64(fileSize) || count > quint64(fileSize) - at) failPixels(QStringLiteral("像素数据超出文件末尾"));
        return file::recentFileSlice(filePath, fileSize, modifiedMs, at, count);
    }
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) failPixels(QStringLiteral("无法打开像素数据所在的文件"));
    if (changedOnDisk())
        failPixels(QStringLiteral("文件在读取后已被改变"));
    if (at > quint64(fileSize) || count > quint64(fileSize) - at) failPixels(QStringLiteral("像素数据超出文件末尾"));
    // The bytes land in this thread's StoredFrame buffer, written through buffer.data; a short
    // read fails rather than returning partial data.
    ReusableBytes buffer = reusableBuffer(ReusableBufferSlot::StoredFrame, qsizetype(count));
    if (!file.seek(qint64(at)) || file.read(buffer.data, qint64(count)) != qint64(count))
        failPixels(QStringLiteral("读取像素数据失败"));
    return buffer.bytes;
}

void checkStoredFrames(const StoredPixelData& stored, const PixelDescription& description)
{
    // Validating first keeps the per-frame sizes below within their limits.
    validatePixelDescription(description);
    if (!stored.present) failPixels(QStringLiteral("文件中没有像素数据"));
    const qint64 frames = description.numberOfFrames;
    if (stored.encapsulated) {
        if (stored.fragments.isEmpty()) failPixels(QStringLiteral("封装像素数据中没有片段"));
        // Every frame needs at least one fragment of its own.
        if (frames > stored.fragments.size())
            failPixels(QStringLiteral("像素片段数 %1 少于帧数 %2").arg(stored.fragments.size()).arg(frames));
        quint64 total = 0;
        for (const auto& fragment : stored.fragments) total += fragment.length;
        const quint64 decoded = saturatingProduct(description.decodedFrameBytes(), quint64(frames));
        // For example, 10 frames of 1 MiB decoded allow 20 MiB + 64 MiB of fragments in total.
        if (total > codestreamLimit(decoded))
            failPixels(QStringLiteral("封装像素数据 %1 字节，远超 %2 帧解码后的 %3 字节").arg(total).arg(frames).arg(decoded));
        return;
    }
    quint64 bits = 0;
    if (__builtin_mul_overflow(description.nativeFrameBits(), quint64(frames), &bits))
        failPixels(QStringLiteral("帧数 %1 超出像素数据所能容纳的").arg(frames));
    // Bits are rounded up to bytes; three 1-bit 5×5 frames are 75 bits, which is 10 bytes.
    const quint64 needed = bits / 8 + (bits % 8 ? 1 : 0);
    if (stored.length < needed)
        failPixels(QStringLiteral("像素数据长度 %1 字节，少于 %2 帧所需的 %3 字节").arg(stored.length).arg(frames).arg(needed));
    // The excess may be up to the larger of the needed length and 64 MiB: needing 100 MiB allows
    // up to 200 MiB stored, and needing 1 MiB allows up to 65 MiB.
    if (stored.length - needed > std::max(needed, kStoredSlackBytes))
        failPixels(QStringLiteral("像素数据长度 %1 字节，远超 %2 帧所需的 %3 字节").arg(stored.length).arg(frames).arg(needed));
}

QByteArray readStoredFrame(const StoredPixelData& stored, const PixelDescription& description, qint64 frameIndex,
                           const QString& transferSyntaxUid)
{
    if (frameIndex < 0 || frameIndex >= description.numberOfFrames) failPixels(QStringLiteral("帧号越界"));
    if (stored.encapsulated) {
        FragmentRange range;
        if (stored.frameIndex) {
            std::lock_guard<std::mutex> guard(stored.frameIndex->mutex);
            // Rebuilt under the mutex when the frame count differs, so concurrent reads of one
            // data set build the ranges once. If building throws, frames keeps its old value and
            // the next call tries again.
            if (stored.frameIndex->frames != description.numberOfFrames) {
                stored.frameIndex->ranges = frameFragments(stored, description.numberOfFrames, transferSyntaxUid);
                stored.frameIndex->frames = description.numberOfFrames;
            }
            // The ranges have one entry per frame here, so the index checked at the top is in
            // range.
            range = stored.frameIndex->ranges.at(frameIndex);
        } else {
            // With no shared index, the ranges are worked out again on every call.
            range = frameFragments(stored, description.numberOfFrames, transferSyntaxUid).at(frameIndex);
        }
        quint64 length = 0;
        for (int i = range.first; i < range.end; ++i) length += stored.fragments.at(i).length;
        if (length > codestreamLimit(description.decodedFrameBytes()))
            failPixels(QStringLiteral("第 %1 帧的压缩数据 %2 字节，远超解码后的 %3 字节")
                           .arg(frameIndex + 1)
                           .arg(length)
                           .arg(description.decodedFrameBytes()));
        QByteArray bytes;
        for (int i = range.first; i < range.end; ++i) {
            const auto& fragment = stored.fragments.at(i);
            // The frame's fragments are joined in order into one codestream.
            bytes.append(stored.read(fragment.offset, fragment.length));
        }
        return bytes;
    }
    const quint64 frameBits = description.nativeFrameBits();
    // Native frames follow one another bit by bit, so frame i starts at bit i×frameBits; only
    // 1-bit data can start mid-byte.
    const quint64 startBit = frameBits * quint64(frameIndex);
    const quint64 firstByte = startBit / 8;
    // For a 1-bit 5×5 frame 1, startBit is 25, firstByte 3 and endByte (25+25+7)/8 = 7, so 4 bytes
    // are read with a shift of 1.
    const quint64 endByte = (startBit + frameBits + 7) / 8;
    QByteArray bytes = stored.read(stored.offset + firstByte, endByte - firstByte);
    const int shift = int(startBit % 8);
    if (shift == 0) return bytes;
    // 1-bit frames need not start on a byte: move the frame's first bit to bit 0.
    const qsizetype size = qsizetype((frameBits + 7) / 8);
    QByteArray aligned(size, '\0');
    const auto* in = reinterpret_cast<const uchar*>(bytes.constData());
    for (qsizetype i = 0; i < size; ++i) {
        // Each output byte takes the high bits of one input byte and the low bits of the next,
        // with zeros past the end.
        const uint next = i + 1 < bytes.size() ? in[i + 1] : 0u;
        aligned[i] = char(uchar((in[i] >> shift) | (next << (8 - shift))));
    }
    return aligned;
}

} // namespace data::dicom::pixels
