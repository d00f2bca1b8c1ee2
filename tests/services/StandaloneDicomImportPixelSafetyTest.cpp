// Pixel data that contradicts its header, lengths beyond the file, damaged re-imports and UIDs
// that share a file name: imported, then viewed, in this process, as a user would.
#include "data/dicom/ImageId.h"
#include "render/cache/IImageRequestQueue.h"
#include "services/standalone/StandaloneDicomImportSupport.h"
#include "tests/services/StandaloneDicomImportTestSupport.h"
#include "tests/support/FutureWait.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

using namespace importtest;
using data::dicom::loaders::intentFromInt;
using services::standalone::StandaloneDicomImportResult;
namespace importing = services::standalone::importing;

namespace {

// Peak resident memory of this process since the last reset, in MiB (Linux).
void resetPeakMemory()
{
    if (FILE* file = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", file);
        std::fclose(file);
    }
}

double peakMemoryMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0.0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0.0;
}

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
