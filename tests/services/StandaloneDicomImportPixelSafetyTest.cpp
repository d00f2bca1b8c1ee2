// Pixel data that contradicts its header, lengths beyond the file, damaged re-imports and UIDs
// that share a file name: imported, then viewed, in this process, as a user would.
#include "data/dicom/ImageId.h"
#include "render/cache/IImageRequestQueue.h"
#include "services/standalone/StandaloneDicomImportProbe.h"
#include "services/standalone/StandaloneDicomImportSupport.h"
#include "tests/services/StandaloneDicomImportTestSupport.h"
#include "tests/support/FutureWait.h"
#include "tests/support/MessageCapture.h"
#include "tests/support/PeakMemory.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>

using namespace importtest;
using data::dicom::loaders::intentFromInt;
using services::standalone::StandaloneDicomImportProbe;
using services::standalone::StandaloneDicomImportResult;
using testsupport::peakMemoryMiB;
using testsupport::resetPeakMemory;
namespace importing = services::standalone::importing;

namespace {

// Frame 1 of a file, decoded in this process; the failure text, empty when it shows.
QString viewFailure(const QString& imageId)
{
    auto future = render::cache::loadAndCacheIImage(imageId, intentFromInt(3));
    EXPECT_TRUE(testsupport::waitForFuture(future));
    return testsupport::failureOf(future);
}

QStringList imageIdsOfSeries(const QList<services::models::StudyDisplaySetGroup>& groups, const QString& series)
{
    for (const auto& group : groups) {
        for (const auto& displaySet : group.displaySets) {
            if (displaySet.seriesInstanceUid == series) return displaySet.imageIds;
        }
    }
    return {};
}

int frameRowCount()
{
    QSqlQuery query(StandaloneDicomDatabase::instance().currentDatabase());
    return query.exec(QStringLiteral("SELECT COUNT(*) FROM standalone_frames")) && query.next() ? query.value(0).toInt()
                                                                                                : -1;
}

// Each crafted file gets series "9.9.<n>"; the good ones "9.8.<n>". Two files end in bytes
// patched after writing: a 0x7FFFFFFE Pixel Data length, and a fragment length far beyond the file.
const char* const kCraftScript = R"PY(
import copy, os, sys, pydicom
src, out = sys.argv[1], sys.argv[2]
def load(name): return pydicom.dcmread(os.path.join(src, name))
def save(ds, name, series):
    ds.StudyInstanceUID = "9.7"
    ds.SeriesInstanceUID = series
    ds.SOPInstanceUID = series + ".1"
    ds.file_meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
    path = os.path.join(out, name + ".dcm")
    ds.save_as(path, write_like_original=True)
    return path
def patch(path, find, replace):
    data = open(path, "rb").read()
    at = data.index(find)
    open(path, "wb").write(data[:at] + replace + data[at + len(find):])

save(load("CT_small.dcm"), "good-ct", "9.8.1")
save(load("MR_small.dcm"), "good-mr", "9.8.2")

ds = load("SC_rgb_rle_16bit.dcm"); ds.BitsStored = 12; ds.HighBit = 11
save(ds, "rle-rgb-bits-stored-12", "9.9.1")
ds = load("liver_1frame.dcm"); ds.SamplesPerPixel = 3; ds.PhotometricInterpretation = "RGB"; ds.PlanarConfiguration = 0
save(ds, "one-bit-three-samples", "9.9.2")
ds = load("CT_small.dcm"); ds.BitsAllocated = 1
save(ds, "one-bit-in-16-bit-file", "9.9.3")
ds = load("rtdose.dcm"); ds.BitsStored = 1
save(ds, "dose-bits-stored-1", "9.9.4")
for n, rows in enumerate((1, 3, 7)):
    ds = load("MR_small_jp2klossless.dcm"); ds.Rows = rows
    save(ds, "j2k-rows-%d" % rows, "9.9.%d" % (5 + n))
ds = load("MR_small_jp2klossless.dcm"); ds.SamplesPerPixel = 3; ds.PhotometricInterpretation = "RGB"; ds.PlanarConfiguration = 0
save(ds, "j2k-grey-labelled-rgb", "9.9.8")
ds = load("MR_small_jpeg_ls_lossless.dcm"); ds.Rows = 32767
save(ds, "jpeg-ls-rows-32767", "9.9.9")
ds = load("SC_rgb_small_odd.dcm"); ds.SamplesPerPixel = 1; ds.PhotometricInterpretation = "YBR_FULL_422"
save(ds, "ybr422-single-sample", "9.9.10")
ds = load("CT_small.dcm"); ds.NumberOfFrames = 2147483647
save(ds, "frames-2147483647", "9.9.11")
path = save(load("J2K_pixelrep_mismatch.dcm"), "pixel-length-7ffffffe", "9.9.12")
patch(path, b"\xe0\x7f\x10\x00OB\x00\x00\xff\xff\xff\xff", b"\xe0\x7f\x10\x00OB\x00\x00\xfe\xff\xff\x7f")
path = save(load("SC_jpeg_no_color_transform.dcm"), "fragment-length-corrupted", "9.9.13")
data = open(path, "rb").read()
first = data.index(b"\xfe\xff\x00\xe0", data.index(b"\xe0\x7f\x10\x00"))
second = data.index(b"\xfe\xff\x00\xe0", first + 8)
open(path, "wb").write(data[:second + 4] + b"\xf0\xff\xff\x7f" + data[second + 8:])
)PY";

// Encodings the viewer does not show, written by pydicom: 64-bit samples of both signs and an
// MPEG-2 transfer syntax; a text file beside them. Series "9.5.<n>".
const char* const kUnshowableScript = R"PY(
import os, sys, numpy, pydicom
src, out = sys.argv[1], sys.argv[2]
def save(ds, name, series):
    ds.StudyInstanceUID = "9.7"
    ds.SeriesInstanceUID = series
    ds.SOPInstanceUID = series + ".1"
    ds.file_meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
    ds.save_as(os.path.join(out, name + ".dcm"), write_like_original=True)
for signed in (0, 1):
    ds = pydicom.dcmread(os.path.join(src, "CT_small.dcm"))
    ds.BitsAllocated = 64; ds.BitsStored = 64; ds.HighBit = 63; ds.PixelRepresentation = signed
    ds.PixelData = numpy.arange(128 * 128, dtype=numpy.int64 if signed else numpy.uint64).tobytes()
    save(ds, "samples-64-bit-%s" % ("signed" if signed else "unsigned"), "9.5.%d" % (1 + signed))
ds = pydicom.dcmread(os.path.join(src, "SC_rgb_jpeg_dcmtk.dcm"))
ds.file_meta.TransferSyntaxUID = "1.2.840.10008.1.2.4.100"
save(ds, "mpeg2-syntax", "9.5.3")
open(os.path.join(out, "notes.dcm"), "w").write("These are notes, not DICOM.\n")
)PY";

// CT_small with its header intact but one declared length made huge, the file then extended
// (sparse) to hold it: the Pixel Data itself, or a private value in front of it.
QStringList writeSparseBombs(const QString& folder)
{
    const QByteArray ct = readAll(testsupport::pydicomFile(QStringLiteral("CT_small.dcm")));
    const QByteArray pixelHeader("\xE0\x7F\x10\x00OW\x00\x00", 8);
    const qsizetype at = ct.lastIndexOf(pixelHeader);
    EXPECT_GT(at, 0);
    const QByteArray huge("\x00\x00\x00\x80", 4); // 2 GiB
    const QString pixels = folder + QStringLiteral("/pixel-data-2-gib.dcm");
    const QString privateValue = folder + QStringLiteral("/private-value-2-gib.dcm");
    {
        QFile file(pixels);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ct.left(at) + pixelHeader + huge);
        EXPECT_TRUE(file.resize(at + 12 + 0x80000000LL));
    }
    {
        QFile file(privateValue);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ct.left(at) + QByteArray("\xD1\x7F\x10\x10OB\x00\x00", 8) + huge);
        EXPECT_TRUE(file.seek(at + 12 + 0x80000000LL));
        file.write(ct.mid(at));
    }
    return {pixels, privateValue};
}

// Inserts values into the file right after its native Pixel Data (what followed it, such as
// trailing padding, stays last): a private creator and `count` private values of `length`
// bytes, left as holes so that gigabytes cost no disk. Returns the bytes after the pixel data.
qint64 insertValuesAfterPixelData(const QString& path, int count, quint32 length)
{
    const QByteArray bytes = readAll(path);
    const qsizetype at = bytes.lastIndexOf(QByteArray("\xE0\x7F\x10\x00OW\x00\x00", 8));
    EXPECT_GT(at, 0);
    const auto le32 = [&bytes](qsizetype i) {
        return quint32(uchar(bytes[i])) | quint32(uchar(bytes[i + 1])) << 8 | quint32(uchar(bytes[i + 2])) << 16 |
               quint32(uchar(bytes[i + 3])) << 24;
    };
    const qsizetype end = at + 12 + qsizetype(le32(at + 8));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes.left(end));
    file.write(QByteArray("\xE1\x7F\x10\x00LO\x10\x00SEREVIN TRAILING", 24));
    for (int i = 0; i < count; ++i) {
        QByteArray header("\xE1\x7F\x00\x10OB\x00\x00", 8);
        header[2] = char(i);
        for (int b = 0; b < 4; ++b) header.append(char((length >> (8 * b)) & 0xFF));
        file.write(header);
        EXPECT_TRUE(file.seek(file.pos() + length));
    }
    file.write(bytes.mid(end));
    file.close();
    return file.size() - end;
}

// The reader process run by hand on the files: its answers and its own peak resident memory.
// Python starts it, so that the peak measured is the reader's and not this test's.
struct MeasuredProbeRun {
    QByteArray answers;
    long maxResidentKiB = -1;
};

MeasuredProbeRun runProbeMeasured(const QStringList& paths)
{
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("paths"));
    const QString output = dir.filePath(QStringLiteral("answers"));
    QByteArray lines;
    for (const QString& path : paths) lines += path.toUtf8().toPercentEncoding() + '\n';
    EXPECT_TRUE(writeFile(input, lines));
    static const QString script = QStringLiteral(R"(
import resource, subprocess, sys
with open(sys.argv[2], "rb") as paths, open(sys.argv[3], "wb") as answers:
    subprocess.run([sys.argv[1]], stdin=paths, stdout=answers, stderr=subprocess.DEVNULL, check=True)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
)");
    const ProcessOutput run = runTool(testsupport::systemPython(),
                                      {QStringLiteral("-c"), script, StandaloneDicomImportProbe::defaultExecutablePath(),
                                       input, output});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    return {readAll(output), run.out.trimmed().toLong()};
}

class StandaloneDicomImportPixelSafety : public LibraryFixture {};

} // namespace

TEST_F(StandaloneDicomImportPixelSafety, CraftedFilesAreRefusedOrFailWithAReasonAndGoodOnesShow)
{
    const QString crafted = path(QStringLiteral("crafted"));
    QDir().mkpath(crafted);
    runPython(QString::fromUtf8(kCraftScript), {testsupport::pydicomTestFiles(), crafted});

    resetPeakMemory();
    const double before = peakMemoryMiB();
    const StandaloneDicomImportResult result =
        resultOf(StandaloneDicomImportService::instance().importPaths({crafted}));
    EXPECT_EQ(result.totalFileCount, 15);

    // Legitimate pixel descriptions import and show; contradicting ones are refused at import.
    const struct {
        const char* file;
        const char* series;
        bool shows;
    } cases[] = {
        {"good-ct", "9.8.1", true},
        {"good-mr", "9.8.2", true},
        {"rle-rgb-bits-stored-12", "9.9.1", true},
        {"one-bit-three-samples", "9.9.2", false},
        {"one-bit-in-16-bit-file", "9.9.3", false},
        {"dose-bits-stored-1", "9.9.4", true},
        {"j2k-rows-1", "9.9.5", false},
        {"j2k-rows-3", "9.9.6", false},
        {"j2k-rows-7", "9.9.7", false},
        {"j2k-grey-labelled-rgb", "9.9.8", false},
        {"jpeg-ls-rows-32767", "9.9.9", false},
        {"ybr422-single-sample", "9.9.10", false},
        {"frames-2147483647", "9.9.11", false},
        {"pixel-length-7ffffffe", "9.9.12", false},
        {"fragment-length-corrupted", "9.9.13", false},
    };
    int shown = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QStringList ids = imageIdsOfSeries(result.groups, QString::fromLatin1(c.series));
        if (c.shows) {
            ASSERT_FALSE(ids.isEmpty());
            for (const QString& id : ids) EXPECT_EQ(viewFailure(id), "");
            ++shown;
        } else {
            EXPECT_TRUE(ids.isEmpty()) << "imported";
            // Viewing the outside file directly fails in this process with a reason.
            const QString id = data::dicom::wadouri::buildFileImageId(crafted + QLatin1Char('/') + c.file + ".dcm", 1);
            EXPECT_FALSE(viewFailure(id).isEmpty());
        }
    }
    EXPECT_EQ(result.importedFileCount, shown);
    EXPECT_EQ(result.failedFileCount, 15 - shown);
    // One row per frame that exists: 1 + 1 + 1 + 15.
    EXPECT_EQ(frameRowCount(), 18);
    EXPECT_LT(peakMemoryMiB() - before, 300.0);
}

TEST_F(StandaloneDicomImportPixelSafety, TinyFilesDeclaringHugeLengthsAreRefusedFast)
{
    const QString crafted = path(QStringLiteral("crafted"));
    QDir().mkpath(crafted);
    runPython(QString::fromUtf8(kCraftScript), {testsupport::pydicomTestFiles(), crafted});
    const QStringList bombs = {crafted + QStringLiteral("/pixel-length-7ffffffe.dcm"),
                               crafted + QStringLiteral("/fragment-length-corrupted.dcm")};
    for (const QString& bomb : bombs) EXPECT_LT(QFileInfo(bomb).size(), 140000);

    resetPeakMemory();
    const double before = peakMemoryMiB();
    QElapsedTimer timer;
    timer.start();
    const StandaloneDicomImportResult result = resultOf(StandaloneDicomImportService::instance().importPaths(bombs));
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_EQ(result.failedFileCount, 2);
    EXPECT_EQ(result.importedFileCount, 0);
    // Neither the import nor a view of the file reads the declared length.
    for (const QString& bomb : bombs) {
        const QString failure = viewFailure(data::dicom::wadouri::buildFileImageId(bomb, 1));
        EXPECT_TRUE(failure.startsWith(QStringLiteral("DICOM 文件结构无效: ") + bomb)) << failure.toStdString();
    }
    EXPECT_LT(peakMemoryMiB() - before, 100.0);
}

TEST_F(StandaloneDicomImportPixelSafety, ADamagedReimportLeavesTheGoodStoredFile)
{
    const QString good = testsupport::pydicomFile(QStringLiteral("CT_small.dcm"));
    const StandaloneDicomImportResult first = resultOf(StandaloneDicomImportService::instance().importPaths({good}));
    ASSERT_EQ(first.importedFileCount, 1);
    const QString series = first.groups.first().displaySets.first().seriesInstanceUid;
    const QStringList ids = imageIdsOfSeries(first.groups, series);
    ASSERT_EQ(ids.size(), 1);
    const QString stored = data::dicom::wadouri::parseImageId(ids.first()).filePath;
    ASSERT_EQ(QFileInfo(stored).size(), 39206);

    // The same instance cut off inside its pixel data: its length element no longer fits the file,
    // and a copy whose lengths were rewritten to fit holds fewer bytes than its header promises.
    const QString cut = path(QStringLiteral("cut/CT_small.dcm"));
    ASSERT_TRUE(writeFile(cut, readAll(good).left(22753)));
    const QString shortened = path(QStringLiteral("short/CT_small.dcm"));
    QDir().mkpath(QFileInfo(shortened).absolutePath());
    runPython(QStringLiteral("import sys, pydicom\n"
                             "ds = pydicom.dcmread(sys.argv[1])\n"
                             "ds.PixelData = ds.PixelData[:20000]\n"
                             "ds.save_as(sys.argv[2], write_like_original=True)\n"),
              {good, shortened});
    const QByteArray goodBytes = readAll(stored);
    for (const QString& damaged : {cut, shortened}) {
        SCOPED_TRACE(damaged.toStdString());
        const StandaloneDicomImportResult again =
            resultOf(StandaloneDicomImportService::instance().importPaths({damaged}));
        EXPECT_EQ(again.importedFileCount, 0);
        EXPECT_EQ(again.failedFileCount, 1);
        EXPECT_EQ(readAll(stored), goodBytes);
        EXPECT_EQ(imageIdsOfSeries(again.groups, series), ids);
    }
    EXPECT_EQ(viewFailure(ids.first()), "");
}

TEST_F(StandaloneDicomImportPixelSafety, UidsThatShareAFileNameGetFilesOfTheirOwn)
{
    const QString input = path(QStringLiteral("input"));
    QDir().mkpath(input);
    runPython(QStringLiteral(R"(
import sys, pydicom
ds = pydicom.dcmread(sys.argv[1])
ds.StudyInstanceUID = "9.6"
ds.SeriesInstanceUID = "9.6.1"
for name, uid, number in (("slash", "1.2.3/4", 1), ("underscore", "1.2.3_4", 2)):
    ds.SOPInstanceUID = uid
    ds.InstanceNumber = number
    ds.save_as(sys.argv[2] + "/" + name + ".dcm", write_like_original=True)
)"),
              {testsupport::pydicomFile(QStringLiteral("CT_small.dcm")), input});

    EXPECT_EQ(importing::storedInstanceName(QStringLiteral("1.2.3_4")), QStringLiteral("1.2.3_4"));
    EXPECT_TRUE(importing::storedInstanceName(QStringLiteral("1.2.3/4")).startsWith(QStringLiteral("1.2.3_4_")));
    for (const QString& name : {QStringLiteral("slash"), QStringLiteral("underscore")}) {
        const StandaloneDicomImportResult result =
            resultOf(StandaloneDicomImportService::instance().importPaths({input + "/" + name + ".dcm"}));
        EXPECT_EQ(result.importedFileCount, 1) << name.toStdString();
    }
    const StandaloneDicomImportResult both = resultOf(StandaloneDicomImportService::instance().importPaths({input}));
    EXPECT_EQ(both.importedFileCount, 2);
    const QStringList ids = imageIdsOfSeries(both.groups, QStringLiteral("9.6.1"));
    ASSERT_EQ(ids.size(), 2);
    const QString first = data::dicom::wadouri::parseImageId(ids.at(0)).filePath;
    const QString second = data::dicom::wadouri::parseImageId(ids.at(1)).filePath;
    EXPECT_NE(first, second);
    for (const QString& stored : {first, second}) {
        EXPECT_TRUE(sameBytes(stored, input + "/slash.dcm") || sameBytes(stored, input + "/underscore.dcm"));
        EXPECT_EQ(viewFailure(data::dicom::wadouri::buildFileImageId(stored, 1)), "");
    }
    EXPECT_FALSE(sameBytes(first, second));

    // A stored file is replaced only by its own instance.
    const QString underscoreFile =
        QStringLiteral("%1/9.6/9.6.1/1.2.3_4.dcm").arg(StandaloneDicomImportService::instance().managedDicomDir());
    ASSERT_TRUE(QFileInfo::exists(underscoreFile));
    EXPECT_EQ(importing::storedSopInstanceUid(underscoreFile), QStringLiteral("1.2.3_4"));
}

// What the viewer cannot show is refused at import, and the import's reason is the viewer's own.
TEST_F(StandaloneDicomImportPixelSafety, FilesTheViewerCannotShowAreRefusedWithItsReason)
{
    const QString input = path(QStringLiteral("unshowable"));
    QDir().mkpath(input);
    runPython(QString::fromUtf8(kUnshowableScript), {testsupport::pydicomTestFiles(), input});
    ASSERT_TRUE(QFile::copy(testsupport::pydicomFile(QStringLiteral("CT_small.dcm")), input + "/good.dcm"));
    const QStringList refused = {input + "/samples-64-bit-unsigned.dcm", input + "/samples-64-bit-signed.dcm",
                                 input + "/mpeg2-syntax.dcm", input + "/notes.dcm"};
    const QStringList viewerReasons = {
        QStringLiteral("不支持的像素类型: bitsAllocated=64 pixelRepresentation=0"),
        QStringLiteral("不支持的像素类型: bitsAllocated=64 pixelRepresentation=1"),
        QStringLiteral("暂不支持的压缩 TransferSyntax: 1.2.840.10008.1.2.4.100"),
        QStringLiteral("GDCM 读取 WADO-URI DataSet 失败: ") + input + "/notes.dcm",
    };

    StandaloneDicomImportProbe probe(refused + QStringList{input + "/good.dcm"});
    for (int i = 0; i < refused.size(); ++i) {
        SCOPED_TRACE(refused.at(i).toStdString());
        EXPECT_EQ(viewFailure(data::dicom::wadouri::buildFileImageId(refused.at(i), 1)), viewerReasons.at(i));
        EXPECT_FALSE(probe.passed(i));
        EXPECT_EQ(probe.lastReason(), viewerReasons.at(i));
    }
    EXPECT_TRUE(probe.passed(int(refused.size())));
    EXPECT_EQ(probe.lastReason(), "");

    testsupport::MessageCapture log;
    const StandaloneDicomImportResult result = resultOf(StandaloneDicomImportService::instance().importPaths({input}));
    EXPECT_EQ(result.importedFileCount, 1);
    EXPECT_EQ(result.failedFileCount, 4);
    EXPECT_EQ(result.refusedFileCount, 4);
    for (int i = 0; i < refused.size(); ++i) {
        const QStringList lines = log.lines(QtWarningMsg, refused.at(i));
        ASSERT_EQ(lines.size(), 1) << refused.at(i).toStdString();
        EXPECT_TRUE(lines.first().contains(viewerReasons.at(i))) << lines.first().toStdString();
    }
}

// Sparse files of 2 GiB whose header declares a huge value are refused from the declared lengths,
// fast, without the reader process reading them.
TEST_F(StandaloneDicomImportPixelSafety, AbsurdDeclaredSizesAreRefusedBeforeTheReaderReadsThem)
{
    const QString input = path(QStringLiteral("sparse"));
    QDir().mkpath(input);
    const QStringList bombs = writeSparseBombs(input);
    const QStringList reasons = {
        QStringLiteral("DICOM 像素数据无效: %1 (像素数据长度 2147483648 字节，远超 1 帧所需的 32768 字节)").arg(bombs[0]),
        QStringLiteral("DICOM 文件结构无效: %1 (元素 (7FD1,1010) 声明长度 2147483648 超过上限 268435456 字节)")
            .arg(bombs[1]),
    };

    testsupport::MessageCapture log;
    QElapsedTimer timer;
    timer.start();
    const StandaloneDicomImportResult result = resultOf(StandaloneDicomImportService::instance().importPaths(bombs));
    EXPECT_LT(timer.elapsed(), 20000);
    EXPECT_EQ(result.importedFileCount, 0);
    EXPECT_EQ(result.refusedFileCount, 2);
    for (int i = 0; i < bombs.size(); ++i) {
        const QStringList lines = log.lines(QtWarningMsg, bombs.at(i));
        ASSERT_EQ(lines.size(), 1) << bombs.at(i).toStdString();
        EXPECT_TRUE(lines.first().contains(reasons.at(i))) << lines.first().toStdString();
    }

    const MeasuredProbeRun run = runProbeMeasured(bombs);
    EXPECT_EQ(run.answers, "0 fail " + reasons[0].toUtf8().toPercentEncoding() + "\n1 fail " +
                               reasons[1].toUtf8().toPercentEncoding() + "\n");
    EXPECT_GT(run.maxResidentKiB, 0);
    EXPECT_LT(run.maxResidentKiB, 100 * 1024);
}

// What follows the pixel data is not needed to check or show an image: the reader and the viewer
// stop at the pixel data. Values of sane size (or even damaged ones) after it import, are stored
// as given and show; 2 GiB of them, in values each under the 256 MiB value limit, are refused at
// once with their size, without the reader reading them.
TEST_F(StandaloneDicomImportPixelSafety, ValuesAfterThePixelDataAreNotReadAndTooManyAreRefused)
{
    const QString input = path(QStringLiteral("after-pixels"));
    generateSeries(input, QStringLiteral("9.4"), QStringLiteral("9.4.1"), 3);
    const QString huge = input + QStringLiteral("/slice0000.dcm");
    const QString sane = input + QStringLiteral("/slice0001.dcm");
    const QString damaged = input + QStringLiteral("/slice0002.dcm");
    const qint64 hugeAfter = insertValuesAfterPixelData(huge, 8, 255u << 20);
    EXPECT_GT(hugeAfter, qint64(2040) << 20);
    insertValuesAfterPixelData(sane, 1, 1u << 20);
    {
        // A value that runs past the end of the file.
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(QByteArray("\xE1\x7F\x00\x10OB\x00\x00\xF0\xFF\xFF\x7F" "abcd", 16));
    }
    const QString reason = QStringLiteral("像素数据之后还有 %1 字节，超过上限 268435456 字节").arg(hugeAfter);

    QElapsedTimer timer;
    timer.start();
    const MeasuredProbeRun run = runProbeMeasured({huge});
    const qint64 probeMs = timer.elapsed();
    EXPECT_EQ(run.answers, "0 fail " + reason.toUtf8().toPercentEncoding() + "\n");
    EXPECT_LT(probeMs, 5000);
    EXPECT_GT(run.maxResidentKiB, 0);
    EXPECT_LT(run.maxResidentKiB, 100 * 1024);

    testsupport::MessageCapture log;
    resetPeakMemory();
    const double before = peakMemoryMiB();
    timer.restart();
    const StandaloneDicomImportResult result = resultOf(StandaloneDicomImportService::instance().importPaths({input}));
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_EQ(result.totalFileCount, 3);
    EXPECT_EQ(result.importedFileCount, 2);
    EXPECT_EQ(result.refusedFileCount, 1);
    const QStringList lines = log.lines(QtWarningMsg, huge);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().contains(reason)) << lines.first().toStdString();

    // The stored copies are the files as given, and show.
    const QStringList ids = imageIdsOfSeries(result.groups, QStringLiteral("9.4.1"));
    ASSERT_EQ(ids.size(), 2);
    QStringList storedFrom;
    for (const QString& id : ids) {
        const QString stored = data::dicom::wadouri::parseImageId(id).filePath;
        storedFrom << (sameBytes(stored, sane) ? sane : sameBytes(stored, damaged) ? damaged : stored);
        EXPECT_EQ(viewFailure(id), "");
    }
    storedFrom.sort();
    EXPECT_EQ(storedFrom, (QStringList{sane, damaged}));
    // The viewer shows the refused file from outside too, reading none of what follows its pixels.
    EXPECT_EQ(viewFailure(data::dicom::wadouri::buildFileImageId(huge, 1)), "");
    EXPECT_LT(peakMemoryMiB() - before, 100.0);
}
