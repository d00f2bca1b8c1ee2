// The file scan, stored frames and the RLE decoder on hand-made bytes: lengths that do not fit,
// 1-bit frames that start inside a byte, frames spread over several fragments.
#include "data/dicom/DataSetCacheManager.h"
#include "data/dicom/ImageId.h"
#include "data/dicom/MetaDataManager.h"
#include "data/dicom/file/DicomFileScan.h"
#include "data/dicom/file/RecentFileBytes.h"
#include "data/dicom/pixels/FrameDecoding.h"
#include "data/dicom/pixels/PixelDescription.h"
#include "data/dicom/pixels/RleDecoder.h"
#include "data/dicom/pixels/StoredPixelData.h"
#include "data/dicom/loaders/FileImageLoader.h"
#include "tests/support/PeakMemory.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <zlib.h>

#include <algorithm>

using namespace data::dicom;

namespace {

QByteArray le16(quint16 v)
{
    return QByteArray(1, char(v & 0xFF)) + QByteArray(1, char(v >> 8));
}

QByteArray le32(quint32 v)
{
    return le16(quint16(v & 0xFFFF)) + le16(quint16(v >> 16));
}

// An explicit little-endian element; long-length VRs get the reserved bytes and a 32-bit length.
QByteArray element(quint16 group, quint16 elem, const char* vr, const QByteArray& value, quint32 length = 0)
{
    const QByteArray v(vr);
    const bool longLength = v == "OB" || v == "OW" || v == "SQ" || v == "UN" || v == "UT";
    const quint32 declared = length ? length : quint32(value.size());
    QByteArray out = le16(group) + le16(elem) + v;
    out += longLength ? QByteArray(2, '\0') + le32(declared) : le16(quint16(declared));
    return out + value;
}

QByteArray item(const QByteArray& content, quint32 length = 0)
{
    return le16(0xFFFE) + le16(0xE000) + le32(length ? length : quint32(content.size())) + content;
}

// Preamble, meta with the transfer syntax, then the data set.
QByteArray dicomBytes(const QByteArray& dataSet, const QByteArray& syntax = QByteArray("1.2.840.10008.1.2.1\0", 20))
{
    return QByteArray(128, '\0') + "DICM" + element(0x0002, 0x0010, "UI", syntax) + dataSet;
}

// Raw deflate, as a deflated transfer syntax stores its data set.
QByteArray deflateRaw(const QByteArray& bytes)
{
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&stream, uLong(bytes.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

std::string scanFailure(const QByteArray& bytes)
{
    try {
        file::scanDicomBytes(bytes);
    } catch (const file::DicomStructureError& error) {
        return error.what();
    }
    return "";
}

pixels::PixelDescription description(int rows, int columns, int bits, qint64 frames)
{
    pixels::PixelDescription d;
    d.rows = rows;
    d.columns = columns;
    d.bitsAllocated = bits;
    d.bitsStored = bits;
    d.highBit = bits - 1;
    d.photometric = QStringLiteral("MONOCHROME2");
    d.numberOfFrames = frames;
    return d;
}

} // namespace

TEST(DicomFileScan, LengthsMustFitTheirContainers)
{
    const QByteArray patient = element(0x0010, 0x0010, "PN", "DOE^JOHN");
    QByteArray nested = patient;
    for (int i = 0; i < 40; ++i) nested = element(0x0040, 0xA730, "SQ", item(nested));
    const struct {
        const char* name;
        QByteArray bytes;
        const char* reason; // empty: the scan passes
    } cases[] = {
        {"sound", dicomBytes(patient + element(0x7FE0, 0x0010, "OW", QByteArray(8, 'x'))), ""},
        // What follows the pixel data is not walked.
        {"value beyond the file after the pixel data",
         dicomBytes(element(0x7FE0, 0x0010, "OW", QByteArray(8, 'x')) +
                    element(0x7FE1, 0x1010, "OB", "abcd", 0x7FFFFFF0)),
         ""},
        {"value beyond the file", dicomBytes(element(0x7FE0, 0x0010, "OW", QByteArray(8, 'x'), 0x7FFFFFFE)),
         "元素 (7FE0,0010) 声明长度 2147483646 超出剩余的 8 字节"},
        {"item beyond its sequence",
         dicomBytes(element(0x0008, 0x1140, "SQ", item(patient, 400)) + patient), "序列项声明长度 400 超出剩余的 16 字节"},
        {"sequence beyond the file", dicomBytes(element(0x0008, 0x1140, "SQ", item(patient), 0x10000)),
         "元素 (0008,1140) 声明长度 65536 超出剩余的 24 字节"},
        {"undefined item without its end",
         dicomBytes(element(0x0008, 0x1140, "SQ", le16(0xFFFE) + le16(0xE000) + le32(0xFFFFFFFF) + patient, 0xFFFFFFFF)),
         "未找到项结束标记"},
        {"nesting too deep", dicomBytes(nested), "序列嵌套过深"},
        {"fragment beyond the file",
         dicomBytes(element(0x7FE0, 0x0010, "OB", item({}) + item("abcd", 0x7FFFFFF0), 0xFFFFFFFF)),
         "像素片段声明长度 2147483632 超出剩余的 4 字节"},
        {"text", QByteArray("plain text, not DICOM at all"), "不是 DICOM 文件"},
        // 70 MiB of zeros in 70 KiB: a deflated data set may not inflate beyond 64 MiB here.
        {"deflate bomb",
         dicomBytes(deflateRaw(QByteArray(70 << 20, '\0')), QByteArray("1.2.840.10008.1.2.1.99", 22)),
         "压缩的数据集展开后超过 67108864 字节"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scanFailure(c.bytes), c.reason) << c.name;
    }

    // Offsets of the sound file's pixel value and of fragments with their offset table; where
    // the pixel data ends, and what follows it, also in a deflated data set.
    const QByteArray padding = element(0xFFFC, 0xFFFC, "OB", QByteArray(6, '\0'));
    const QByteArray dataSet = patient + element(0x7FE0, 0x0010, "OW", QByteArray(8, 'x'));
    const QByteArray bytes = dicomBytes(dataSet + padding);
    const auto layout = file::scanDicomBytes(bytes);
    EXPECT_TRUE(layout.pixelData.present);
    EXPECT_EQ(layout.pixelData.length, 8u);
    EXPECT_EQ(layout.pixelElementEnd, quint64(bytes.size() - padding.size()));
    EXPECT_EQ(layout.bytesAfterPixelData, quint64(padding.size()));
    const QByteArray deflated =
        dicomBytes(deflateRaw(dataSet + padding), QByteArray("1.2.840.10008.1.2.1.99", 22));
    const auto inflated = file::scanDicomBytes(deflated);
    EXPECT_EQ(inflated.pixelElementEnd, quint64(deflated.size()));
    EXPECT_EQ(inflated.bytesAfterPixelData, quint64(padding.size()));
    const auto fragments = file::scanDicomBytes(
        dicomBytes(element(0x7FE0, 0x0010, "OB", item(le32(0) + le32(16)) + item("ab") + item("cd") + item("ef") +
                                               le16(0xFFFE) + le16(0xE0DD) + le32(0),
                     0xFFFFFFFF),
             QByteArray("1.2.840.10008.1.2.4.50", 22)));
    EXPECT_TRUE(fragments.pixelData.encapsulated);
    EXPECT_EQ(fragments.pixelData.offsetTable, (QList<quint32>{0, 16}));
    EXPECT_EQ(fragments.pixelData.fragments.size(), 3);
}

TEST(StoredPixelData, FramesFromNativeBitsAndFromFragments)
{
    QTemporaryDir dir;
    // Three 3 x 3 one-bit frames: frame 2 starts at bit 9, inside the second byte.
    const QByteArray bits("\xFF\x03\x00\x00", 4); // frame 1 all ones, frame 2 only its first pixel
    const QString native = dir.filePath("bits.dcm");
    {
        QFile out(native);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(dicomBytes(element(0x7FE0, 0x0010, "OB", bits)));
    }
    auto stored = pixels::StoredPixelData::fromLayout(file::scanDicomFile(native), native);
    const auto d = description(3, 3, 1, 3);
    pixels::checkStoredFrames(stored, d);
    const QString ts = QStringLiteral("1.2.840.10008.1.2.1");
    EXPECT_EQ(pixels::decodeFrame(d, ts, pixels::readStoredFrame(stored, d, 0, ts)),
              QByteArray("\x01\x01\x01\x01\x01\x01\x01\x01\x01", 9));
    EXPECT_EQ(pixels::decodeFrame(d, ts, pixels::readStoredFrame(stored, d, 1, ts)),
              QByteArray("\x01\x00\x00\x00\x00\x00\x00\x00\x00", 9));
    // Four frames need 36 bits; the value holds 32.
    EXPECT_THROW(pixels::checkStoredFrames(stored, description(3, 3, 1, 4)), pixels::PixelDataError);

    // Two JPEG frames over three fragments without an offset table: each frame starts with SOI.
    const QString encapsulated = dir.filePath("fragments.dcm");
    {
        QFile out(encapsulated);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(dicomBytes(element(0x7FE0, 0x0010, "OB",
                               item({}) + item("\xFF\xD8" "a1") + item("a2") + item("\xFF\xD8" "b1") + le16(0xFFFE) +
                                   le16(0xE0DD) + le32(0),
                               0xFFFFFFFF),
                       QByteArray("1.2.840.10008.1.2.4.50", 22)));
    }
    stored = pixels::StoredPixelData::fromLayout(file::scanDicomFile(encapsulated), encapsulated);
    const auto two = description(2, 2, 8, 2);
    const QString jpeg = QStringLiteral("1.2.840.10008.1.2.4.50");
    pixels::checkStoredFrames(stored, two);
    EXPECT_EQ(pixels::readStoredFrame(stored, two, 0, jpeg), QByteArray("\xFF\xD8" "a1a2"));
    EXPECT_EQ(pixels::readStoredFrame(stored, two, 1, jpeg), QByteArray("\xFF\xD8" "b1"));
    EXPECT_THROW(pixels::checkStoredFrames(stored, description(2, 2, 8, 4)), pixels::PixelDataError);

    // A file changed after it was read is not read with the old offsets.
    {
        QFile out(native);
        ASSERT_TRUE(out.open(QIODevice::Append));
        out.write("more");
    }
    stored = pixels::StoredPixelData::fromLayout(file::scanDicomFile(encapsulated), native);
    EXPECT_THROW(stored.read(0, 4), pixels::PixelDataError);
}

// A small file is read whole by the scan and its frame taken from those bytes; that must give
// the file's own bytes whichever file was scanned last, never bytes of a file since replaced,
// and files beyond the whole-read size are read as before.
TEST(StoredPixelData, FramesReadAfterTheScanAreTheFilesBytes)
{
    QTemporaryDir dir;
    const QString ts = QStringLiteral("1.2.840.10008.1.2.1");
    const auto write = [&](const QString& name, const QByteArray& pixels) {
        const QString path = dir.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(dicomBytes(element(0x7FE0, 0x0010, "OB", pixels)));
        return path;
    };
    const auto frameOf = [&](const pixels::StoredPixelData& stored, qint64 bytes) {
        const int columns = int(std::min<qint64>(bytes, 2048));
        const auto d = description(int(bytes / columns), columns, 8, 1);
        pixels::checkStoredFrames(stored, d);
        return pixels::readStoredFrame(stored, d, 0, ts);
    };

    const QString a = write("a.dcm", QByteArray("abcd"));
    const QString b = write("b.dcm", QByteArray("wxyz"));
    const auto storedA = pixels::StoredPixelData::fromLayout(file::scanDicomFile(a), a);
    EXPECT_EQ(frameOf(storedA, 4), QByteArray("abcd"));
    const auto storedB = pixels::StoredPixelData::fromLayout(file::scanDicomFile(b), b);
    EXPECT_EQ(frameOf(storedA, 4), QByteArray("abcd")); // b was scanned since
    EXPECT_EQ(frameOf(storedB, 4), QByteArray("wxyz"));

    // b replaced by a file of the same size: its old offsets are refused, not served from memory.
    write("b.dcm", QByteArray("WXYZ"));
    {
        QFile touched(b);
        ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
        ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    }
    EXPECT_THROW(frameOf(storedB, 4), pixels::PixelDataError);
    const auto again = pixels::StoredPixelData::fromLayout(file::scanDicomFile(b), b);
    EXPECT_EQ(frameOf(again, 4), QByteArray("WXYZ"));

    // Beyond the whole-read size the file is mapped for the scan and the frame read from it.
    QByteArray large(qsizetype(file::kWholeFileReadLimit), '\0');
    for (qsizetype i = 0; i < large.size(); ++i) large[i] = char(i * 7);
    const QString big = write("big.dcm", large);
    const auto storedBig = pixels::StoredPixelData::fromLayout(file::scanDicomFile(big), big);
    EXPECT_EQ(frameOf(storedBig, large.size()), large);

    // A frame that is most of its file shares the bytes read; reading the next file of the same
    // size must not write over a frame still held, and a small frame is its own copy.
    const QByteArray cBytes(8192, 'c');
    const QByteArray dBytes(8192, 'd');
    const QString c = write("c.dcm", cBytes);
    const QString d = write("d.dcm", dBytes);
    const auto storedC = pixels::StoredPixelData::fromLayout(file::scanDicomFile(c), c);
    const QByteArray frameC = frameOf(storedC, cBytes.size());
    const QByteArray smallC = storedC.read(storedC.offset, 16);
    const auto storedD = pixels::StoredPixelData::fromLayout(file::scanDicomFile(d), d);
    EXPECT_EQ(frameOf(storedD, dBytes.size()), dBytes);
    EXPECT_EQ(frameC, cBytes);
    EXPECT_EQ(smallC, cBytes.left(16));
}

namespace {

// Tags of a 16-bit monochrome image of rows x columns.
QByteArray imageTags(quint16 rows, quint16 columns)
{
    return element(0x0028, 0x0002, "US", le16(1)) + element(0x0028, 0x0004, "CS", "MONOCHROME2 ") +
           element(0x0028, 0x0010, "US", le16(rows)) + element(0x0028, 0x0011, "US", le16(columns)) +
           element(0x0028, 0x0100, "US", le16(16)) + element(0x0028, 0x0101, "US", le16(16)) +
           element(0x0028, 0x0102, "US", le16(15)) + element(0x0028, 0x0103, "US", le16(0));
}

// Writes the parts one after another, each followed by a hole of its gap: nothing is stored for
// a hole, so a file of gigabytes costs a few bytes of disk.
struct SparsePart {
    QByteArray bytes;
    qint64 gap = 0;
};

bool writeSparse(const QString& path, const QList<SparsePart>& parts)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    qint64 at = 0;
    for (const SparsePart& part : parts) {
        if (!file.seek(at) || file.write(part.bytes) != part.bytes.size()) return false;
        at += part.bytes.size() + part.gap;
    }
    return file.resize(at);
}

QString readFrameFailure(const QString& path)
{
    try {
        data::dicom::wadouri::readFileFrame(data::dicom::wadouri::buildFileImageId(path, 1));
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

} // namespace

// Declared sizes no image needs are refused from the lengths alone, before a byte of them is read:
// the viewer's loader stays small and fast on sparse files of gigabytes.
TEST(StoredPixelData, AbsurdDeclaredSizesAreRefusedBeforeTheyAreRead)
{
    QTemporaryDir dir;
    constexpr quint32 k2GiB = 0x80000000u;
    constexpr quint32 k160MiB = 160u << 20;
    const QByteArray pixels16 = element(0x7FE0, 0x0010, "OW", QByteArray(32, '\x01'));
    const QByteArray jpeg("1.2.840.10008.1.2.4.50", 22);
    const QByteArray delimiter = le16(0xFFFE) + le16(0xE0DD) + le32(0);
    QByteArray emptyItems;
    for (int i = 0; i <= (1 << 20); ++i) emptyItems += item({});
    const struct {
        const char* name;
        QList<SparsePart> parts;
        QString reason; // after the path
    } cases[] = {
        {"private value of 2 GiB",
         {{dicomBytes(imageTags(4, 4) + element(0x7FD1, 0x1010, "OB", {}, k2GiB)), k2GiB}, {pixels16}},
         "DICOM 文件结构无效: %1 (元素 (7FD1,1010) 声明长度 2147483648 超过上限 268435456 字节)"},
        {"values in front of the pixel data over 256 MiB together",
         {{dicomBytes(imageTags(4, 4) + element(0x7FD1, 0x1010, "OB", {}, k160MiB)), k160MiB},
          {element(0x7FD1, 0x1011, "OB", {}, k160MiB), k160MiB},
          {pixels16}},
         "DICOM 文件结构无效: %1 (像素数据前的元素超过 268435456 字节)"},
        {"native pixel data of 2 GiB for 4 x 4 samples",
         {{dicomBytes(imageTags(4, 4) + element(0x7FE0, 0x0010, "OW", {}, k2GiB)), k2GiB}},
         "DICOM 像素数据无效: %1 (像素数据长度 2147483648 字节，远超 1 帧所需的 32 字节)"},
        {"one frame of 2 GiB",
         {{dicomBytes(imageTags(32768, 32768) + element(0x7FE0, 0x0010, "OW", {}, k2GiB)), k2GiB}},
         "DICOM 像素数据无效: %1 (一帧解码后有 2147483648 字节，超过上限 536870912 字节)"},
        {"codestream of 2 GiB for 4 x 4 samples",
         {{dicomBytes(imageTags(4, 4) + element(0x7FE0, 0x0010, "OB", item({}) + le16(0xFFFE) + le16(0xE000) +
                                                                          le32(k2GiB), 0xFFFFFFFF), jpeg),
           k2GiB},
          {delimiter}},
         "DICOM 像素数据无效: %1 (封装像素数据 2147483648 字节，远超 1 帧解码后的 32 字节)"},
        {"more fragments than any image has",
         {{dicomBytes(imageTags(4, 4) + element(0x7FE0, 0x0010, "OB", item({}) + emptyItems + delimiter, 0xFFFFFFFF),
                      jpeg)}},
         "DICOM 文件结构无效: %1 (像素片段超过 1048576 个)"},
    };
    testsupport::resetPeakMemory();
    const double before = testsupport::peakMemoryMiB();
    QElapsedTimer timer;
    timer.start();
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name).replace(' ', '-') + ".dcm");
        ASSERT_TRUE(writeSparse(path, c.parts)) << c.name;
        EXPECT_EQ(readFrameFailure(path), c.reason.arg(path)) << c.name;
        data::dicom::MetaDataManager::instance().remove(data::dicom::wadouri::buildFileImageId(path, 1));
    }
    EXPECT_LT(timer.elapsed(), 20000);
    EXPECT_LT(testsupport::peakMemoryMiB() - before, 64.0);
    data::dicom::wadouri::DataSetCacheManager::instance().purge();
}

TEST(RleDecoder, SegmentsBecomeLittleEndianSamples)
{
    // 2 x 1 pixels of 16 bits: segment 1 holds the high bytes, segment 2 the low bytes.
    const QByteArray high("\x01\x12\x34", 3); // literal run of two bytes
    const QByteArray low("\xFF\x56", 2);      // the byte 0x56 twice
    QByteArray frame = le32(2) + le32(64) + le32(64 + quint32(high.size()));
    frame += QByteArray(64 - frame.size(), '\0') + high + low;
    const auto d = description(1, 2, 16, 1);
    EXPECT_EQ(pixels::decodeRleFrame(frame, d), QByteArray("\x56\x12\x56\x34", 4));

    QByteArray wrongCount = frame;
    wrongCount[0] = 3;
    EXPECT_THROW(pixels::decodeRleFrame(wrongCount, d), pixels::PixelDataError);
    // A segment that runs out before its plane is full.
    EXPECT_THROW(pixels::decodeRleFrame(frame.left(frame.size() - 1), d), pixels::PixelDataError);
}
