// The stored labelmap file of a segmentation: where it lies, how it is written on the thread
// pool (atomically, newest last) and read back, and what an unreadable file does.
#include "tests/services/NiftiLabelmapTestSupport.h"
#include "tests/services/SegmentationServiceTestSupport.h"

#include "tests/render/tools/segmentation/SegmentationTestSupport.h"

#include "services/segmentation/LabelmapAtomicWrite.h"
#include "services/segmentation/LabelmapSaveTask.h"

#include <QCryptographicHash>
#include <QTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace segservicetest;
using services::LabelmapWriteOutcome;
using services::segmentationExport::NiftiLabelmapExportInput;

namespace {

// Owner series for the segmentations saved here; tests that need a study UID on the row first
// register an instance of this series with the library.
const QString kSeries = QStringLiteral("1.2.826.0.1.3680043.8.498.2");

// nibabel's view of a stored file: its shape and its voxels in the app's order.
QJsonObject readWithNibabel(const QString& path)
{
    // Runs a Python script through niftitest::pythonJson with the path as argv[1]. The script
    // reverses the second and third axes and flattens in Fortran order, so the first index varies
    // fastest. For a 7×5×3 file, element 0 of the list is data[0, 4, 2]. The list can then be
    // compared directly with voxels(dimensions, value). "ecodes" lists the code of each header
    // extension in the file.
    return niftitest::pythonJson(QStringLiteral(R"(
import json, sys
import nibabel as nib
import numpy as np
image = nib.load(sys.argv[1])
data = np.asanyarray(image.dataobj)
print(json.dumps({
    "shape": list(data.shape),
    "dtype": str(data.dtype),
    "voxels": data[:, ::-1, ::-1].flatten(order="F").tolist(),
    "ecodes": [int(e.get_code()) for e in image.header.extensions],
}))
)"),
                                 {path});
}

// Hidden and System entries are listed too, so a leftover temporary file beside a labelmap makes
// an exact list comparison fail.
QStringList storedFiles()
{
    return QDir(segmentationsFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// Builds an export input from a voxel function through voxels(). The label table always holds only
// label 1, named Liver, whatever values the function gives, so label metadata never decides
// whether a write succeeds.
NiftiLabelmapExportInput filledLabelmap(const QString& path, const std::array<int, 3>& dimensions,
                                        const VoxelValue& value)
{
    NiftiLabelmapExportInput input;
    input.path = path;
    input.width = dimensions[0];
    input.height = dimensions[1];
    input.depth = dimensions[2];
    input.voxels = voxels(dimensions, value);
    input.labels = {niftitest::label(1, QStringLiteral("Liver"))};
    return input;
}

} // namespace

using SegmentationLabelmapFilesTest = SegmentationServiceTest;

// Checks how an id becomes a file name: it is escaped into a single name, it always lies in the
// segmentations folder, and it is shortened with a hash once it gets too long.
TEST_F(SegmentationLabelmapFilesTest, FilesLieInTheSegmentationsFolderWhateverTheId)
{
    // An empty id yields an empty path, never a file named only ".nii.gz".
    EXPECT_TRUE(service().segmentationLabelmapFilePath(QString()).isEmpty());
    struct Case {
        QString id;
        QString fileName;
    };
    // "/", "\", newline, tab and "~" are percent-escaped, and so is "%" itself (as %25). That is
    // why "a%2Fb" and "a/b" get different names. Dots, colons, spaces and CJK text stay as they
    // are, so ".." becomes the plain name "...nii.gz". "~" is escaped, so a "~" in a stored name
    // can only come from the shortening checked below.
    const QList<Case> cases = {
        {"SEG_0f8fad5b-d9cb-419f-a165-70867b2d4e21", "SEG_0f8fad5b-d9cb-419f-a165-70867b2d4e21.nii.gz"},
        {"SEGMENTATION_1.2.840.113619.2.55", "SEGMENTATION_1.2.840.113619.2.55.nii.gz"},
        {"stack-segmentation:1700000000000", "stack-segmentation:1700000000000.nii.gz"},
        {QString::fromUtf8("肝脏 分割"), QString::fromUtf8("肝脏 分割.nii.gz")},
        {"../../etc/passwd", "..%2F..%2Fetc%2Fpasswd.nii.gz"},
        {"..\\..\\evil", "..%5C..%5Cevil.nii.gz"},
        {"..", "...nii.gz"},
        {"/tmp/abs", "%2Ftmp%2Fabs.nii.gz"},
        {"a/b", "a%2Fb.nii.gz"},
        {"a%2Fb", "a%252Fb.nii.gz"}, // differs from "a/b"
        {"line\nbreak\t", "line%0Abreak%09.nii.gz"},
        {"a~b", "a%7Eb.nii.gz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        const QString path = service().segmentationLabelmapFilePath(c.id);
        // The folders are made on the way.
        ASSERT_TRUE(QFileInfo(segmentationsFolder()).isDir());
        EXPECT_EQ(path, QDir(segmentationsFolder()).absoluteFilePath(c.fileName));
        EXPECT_EQ(QFileInfo(path).fileName(), c.fileName);
        // Comparing canonical paths resolves any ".." or symlink, so this proves the file's real
        // directory is the folder itself.
        EXPECT_EQ(QFileInfo(path).absoluteDir().canonicalPath(), QDir(segmentationsFolder()).canonicalPath());
    }

    // Ids too long for one file name keep their start and end in "~" and the id's SHA-1; ids
    // that differ only near their end still get their own file.
    const QString longId = QString(300, QLatin1Char('a'));
    // 300 'a's exceed the 255-byte name limit. The name keeps 160 bytes, then "~", then 40 hex
    // digits of SHA-1, then ".nii.gz": 160 + 1 + 40 + 7 = 208 bytes.
    const QString longPath = service().segmentationLabelmapFilePath(longId);
    const QByteArray longName = QFileInfo(longPath).fileName().toUtf8();
    EXPECT_LE(longName.size(), 255);
    EXPECT_EQ(longName, QByteArray(160, 'a') + '~'
                            + QCryptographicHash::hash(longId.toUtf8(), QCryptographicHash::Sha1).toHex() + ".nii.gz");
    // The first 160 bytes match, but the hash covers the whole id, so the names differ.
    EXPECT_NE(service().segmentationLabelmapFilePath(longId + "b"), longPath);
    // Shortening never splits an escape or a character.
    const QList<std::pair<QString, QString>> shortened = {
        {QString(159, QLatin1Char('a')) + QString(100, QLatin1Char('/')), QString(159, QLatin1Char('a'))},
        {QString(158, QLatin1Char('a')) + QString(100, QLatin1Char('/')), QString(158, QLatin1Char('a'))},
        {QString(157, QLatin1Char('a')) + QString(100, QLatin1Char('/')), QString(157, QLatin1Char('a')) + "%2F"},
        {QString(159, QLatin1Char('a')) + QString::fromUtf8("肝").repeated(100), QString(159, QLatin1Char('a'))},
        {QString(157, QLatin1Char('a')) + QString::fromUtf8("肝").repeated(100),
         QString(157, QLatin1Char('a')) + QString::fromUtf8("肝")},
    };
    // The kept prefix holds at most 160 bytes of the escaped name, and whole units only. With 159
    // 'a's, a "%2F" (3 bytes) would make 162, so it is dropped. With 157 it makes exactly 160, so
    // it is kept. "肝" is 3 UTF-8 bytes, so it follows the same arithmetic.
    for (const auto& [id, kept] : shortened) {
        const QString name = QFileInfo(service().segmentationLabelmapFilePath(id)).fileName();
        // The part before the first "~" is the kept prefix; no escaped id can contain a "~".
        EXPECT_EQ(name.section(QLatin1Char('~'), 0, 0), kept) << name.toStdString();
        EXPECT_LE(name.toUtf8().size(), 255);
    }
    // Actually writing the 208-byte name shows that the file system accepts it.
    ASSERT_TRUE(services::writeLabelmapAtomically(filledLabelmap(longPath, {2, 2, 2}, [](int, int, int) { return 1; }),
                                                  longPath));
    EXPECT_TRUE(QFileInfo(longPath).isFile());
    // Emptying the folder lets the next check compare against an exact one-entry list.
    QDir(segmentationsFolder()).removeRecursively();

    // Writing a hostile id's file creates it in the folder, nowhere else.
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // "../escaped" maps to "..%2Fescaped.nii.gz", a single name inside the folder.
    const QString hostile = service().segmentationLabelmapFilePath("../escaped");
    ASSERT_TRUE(services::writeLabelmapAtomically(filledLabelmap(hostile, {2, 2, 2}, [](int, int, int) { return 1; }),
                                                  hostile));
    EXPECT_EQ(storedFiles(), QStringList{"..%2Fescaped.nii.gz"});
    EXPECT_FALSE(QFileInfo::exists(dataFolder + "/escaped.nii.gz"));
}

// A file where the folder should be: the path still names the folder, and writing there
// fails with its warning instead of putting the labelmap anywhere else.
TEST_F(SegmentationLabelmapFilesTest, AFileInPlaceOfTheFolderFailsTheWrite)
{
    // An empty regular file now sits at the folder's path, so the folder cannot be created.
    QFile blocker(segmentationsFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The path is still computed, even though the folder cannot exist.
    const QString path = service().segmentationLabelmapFilePath("SEG_F");
    EXPECT_EQ(path, segmentationsFolder() + "/SEG_F.nii.gz");
    testsupport::MessageCapture log;
    EXPECT_FALSE(
        services::writeLabelmapAtomically(filledLabelmap(path, {2, 2, 2}, [](int, int, int) { return 1; }), path));
    // Exactly one warning, so the failure is reported once and not retried silently.
    EXPECT_EQ(log.lines(QtWarningMsg, QString::fromUtf8("分割自动保存失败：无法创建目录")).size(), 1);
    // The blocking file stays empty: the write did not fall back to writing into it.
    EXPECT_EQ(QFileInfo(segmentationsFolder()).size(), 0);
    // No SEG_F file or temporary file appears in the parent directory either.
    EXPECT_TRUE(QDir(QFileInfo(segmentationsFolder()).absolutePath()).entryList({"SEG_F*"}, QDir::Files).isEmpty());
    // Removes the blocker so that later tests can create the folder again.
    ASSERT_TRUE(QFile::remove(segmentationsFolder()));
}

TEST_F(SegmentationLabelmapFilesTest, VoxelsRoundTripThroughTheStoredFile)
{
    const std::array<int, 3> dimensions{7, 5, 3};
    // Values run from 0 to 3, so labels 2 and 3 (added below) and background all occur.
    const VoxelValue value = [](int x, int y, int z) { return (x + 2 * y + 3 * z) % 4; };
    // Registers the series with the library, so the metadata row can be written with its study.
    ASSERT_TRUE(dbtest::db().upsertInstance(dbtest::makeInstance("9.9", kSeries, kSeries + ".1")));
    addPainted("SEG_R", dimensions, value, kSeries);
    addSegment("SEG_R", 2, QString::fromUtf8("肝脏"));
    addSegment("SEG_R", 3, "Kidney");
    // The row must exist before the persist; only then can the persist record its path, which the
    // "metadataUpdated= true" check relies on.
    service().saveSegmentationMetadata("SEG_R", QString());
    const QString path = service().segmentationLabelmapFilePath("SEG_R");

    testsupport::MessageCapture log;
    // The completion line is this wording followed by a fixed suffix, the same way "R" gives "R完成"
    // further down.
    QFuture<void> saved = services::persistCurrentLabelmapAsync("SEG_R", QString::fromUtf8("测试保存"));
    ASSERT_TRUE(testsupport::waitForFuture(saved));
    const QStringList done = log.lines(QtInfoMsg, QString::fromUtf8("测试保存完成"));
    // On failure, prints every warning captured so the cause is visible.
    ASSERT_EQ(done.size(), 1) << log.lines(QtWarningMsg).join('\n').toStdString();
    EXPECT_TRUE(done.first().contains("metadataUpdated= true")) << done.first().toStdString();
    EXPECT_EQ(dbtest::sqliteValue(QStringLiteral("SELECT labelmap_path FROM standalone_segmentations")), path);
    // An exact list, so any temporary file left by the atomic write would fail here.
    EXPECT_EQ(storedFiles(), QStringList{"SEG_R.nii.gz"}); // no temporary file stays

    const QJsonObject read = readWithNibabel(path);
    EXPECT_EQ(niftitest::jsonInts(read["shape"]), (QList<int>{7, 5, 3}));
    // The stored data type is int32, whatever range the labels actually use.
    EXPECT_EQ(read["dtype"].toString(), "int32");
    EXPECT_EQ(niftitest::jsonInts(read["voxels"]), voxels(dimensions, value));
    EXPECT_EQ(niftitest::jsonInts(read["ecodes"]), QList<int>{6});

    // After a restart the segmentation is a shell; the file fills an unbound labelmap.
    manager().resetState();
    // After resetState, addShell re-creates the segmentation without voxels, as after a restart.
    addShell("SEG_R", kSeries);
    segtest::SegmentationEventLog events;
    log.clear();
    // Reads the row back from the library, so the stored labelmap_path is the one used.
    service().loadPersistedLabelmapVoxels("SEG_R", *dbtest::db().loadSegmentation("SEG_R"));
    const seg::VolumeLabelmapData* loaded = manager().volumeLabelmapData("SEG_R");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->volumeId, "SEG_R");
    // The loaded labelmap is bound to no reference volume.
    EXPECT_TRUE(loaded->referencedVolumeId.isEmpty());
    EXPECT_EQ(loaded->dimensions, dimensions);
    EXPECT_EQ(loaded->scalarData, voxels(dimensions, value));
    // The load emits no segmentation events.
    EXPECT_TRUE(events.take().isEmpty());
    // Counts the label voxels ((x + 2y + 3z) mod 4 > 0). The load's log line must report exactly
    // this count.
    const int nonZero = int(std::count_if(loaded->scalarData.cbegin(), loaded->scalarData.cend(),
                                          [](int v) { return v > 0; }));
    EXPECT_EQ(log.lines(QtInfoMsg, QString::fromUtf8("分割持久化体素懒加载完成")).value(0).contains(
                  QStringLiteral("nonZeroVoxels= %1").arg(nonZero)),
              true);
}

// SEG_N has no owner series, so no row exists: the file is still written, but metadataUpdated is
// false.
TEST_F(SegmentationLabelmapFilesTest, PersistWritesWithoutOwnerAndSkipsSegmentationsWithoutVoxels)
{
    testsupport::MessageCapture log;
    addPainted("SEG_N", {4, 3, 2}, [](int x, int, int) { return x % 2; });
    ASSERT_TRUE(testsupport::waitForFuture(services::persistCurrentLabelmapAsync("SEG_N", "R")));
    EXPECT_EQ(log.lines(QtInfoMsg, "R完成").value(0).contains("metadataUpdated= false"), true);
    EXPECT_EQ(services::segmentationImport::importTotalSegmentatorLabelmap(
                  service().segmentationLabelmapFilePath("SEG_N"))
                  .voxels,
              voxels({4, 3, 2}, [](int x, int, int) { return x % 2; }));

    // A shell has no voxels. The persist hands back an already finished future, writes no file and
    // logs nothing naming the id.
    addShell("SEG_EMPTY", kSeries);
    const QFuture<void> nothing = services::persistCurrentLabelmapAsync("SEG_EMPTY", "R");
    EXPECT_TRUE(nothing.isFinished());
    // An unknown id behaves the same way.
    EXPECT_TRUE(services::persistCurrentLabelmapAsync("SEG_UNKNOWN", "R").isFinished());
    EXPECT_FALSE(QFileInfo::exists(segmentationsFolder() + "/SEG_EMPTY.nii.gz"));
    EXPECT_EQ(log.count("SEG_EMPTY"), 0);
}

// A stored file that cannot be read loads nothing: the caller goes on with an empty labelmap.
TEST_F(SegmentationLabelmapFilesTest, UnreadableStoredFilesLoadNothingAndNeverThrow)
{
    const QString folder = segmentationsFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    // 16×16×16 voxels.
    const std::array<int, 3> dimensions{16, 16, 16};
    // All erased: the writer stores zeros only.
    ASSERT_TRUE(services::writeLabelmapAtomically(
        filledLabelmap(folder + "/erased.nii.gz", dimensions, [](int, int, int) { return 0; }),
        folder + "/erased.nii.gz"));
    ASSERT_TRUE(services::writeLabelmapAtomically(
        filledLabelmap(folder + "/whole.nii.gz", dimensions, [](int x, int y, int) { return (x + y) % 3; }),
        folder + "/whole.nii.gz"));
    // The whole file's bytes, half of which become a truncated copy.
    QByteArray whole = importtest::readAll(folder + "/whole.nii.gz");
    QFile truncated(folder + "/truncated.nii.gz");
    ASSERT_TRUE(truncated.open(QIODevice::WriteOnly));
    truncated.write(whole.left(whole.size() / 2));
    truncated.close();
    QFile garbage(folder + "/garbage.nii.gz");
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    // 600 bytes of 'x' that are not a valid NIfTI file.
    garbage.write(QByteArray(600, 'x'));
    garbage.close();
    // A directory with a labelmap's name is treated as a missing file (below).
    ASSERT_TRUE(QDir().mkpath(folder + "/folder.nii.gz"));

    struct Case {
        QString file;
        QtMsgType type;
        QString message;
    };
    // A missing file or a directory is skipped at info level, and so is an all-zero file. Only
    // truncated or unparsable content is logged as a warning.
    const QList<Case> cases = {
        {"missing.nii.gz", QtInfoMsg, QString::fromUtf8("分割持久化体素懒加载跳过：文件不存在")},
        {"folder.nii.gz", QtInfoMsg, QString::fromUtf8("分割持久化体素懒加载跳过：文件不存在")},
        {"erased.nii.gz", QtInfoMsg, QString::fromUtf8("分割持久化体素懒加载失败：NIfTI 为空")},
        {"truncated.nii.gz", QtWarningMsg, QString::fromUtf8("分割持久化体素懒加载失败：NIfTI 无法读取")},
        {"garbage.nii.gz", QtWarningMsg, QString::fromUtf8("分割持久化体素懒加载失败：NIfTI 无法读取")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        // Resetting before each case means a labelmap left by an earlier case cannot hide a failed
        // load.
        manager().resetState();
        addShell("SEG_U", kSeries);
        services::standalone::StandaloneSegmentationRecord row;
        row.segmentationId = "SEG_U";
        row.labelmapPath = folder + "/" + c.file;
        testsupport::MessageCapture log;
        EXPECT_NO_THROW(service().loadPersistedLabelmapVoxels("SEG_U", row));
        EXPECT_EQ(manager().volumeLabelmapData("SEG_U"), nullptr);
        const QStringList lines = log.lines(c.type, c.message);
        ASSERT_EQ(lines.size(), 1) << log.lines(QtWarningMsg).join('\n').toStdString();
        // Each message names the quoted path it tried.
        EXPECT_TRUE(lines.first().contains("path= \"" + row.labelmapPath + "\"")) << lines.first().toStdString();
    }

    // A readable file for a segmentation that is gone, or a row without path, loads nothing.
    services::standalone::StandaloneSegmentationRecord row;
    // A readable file, but SEG_GONE was never added, so nothing may be created for it.
    row.labelmapPath = folder + "/whole.nii.gz";
    testsupport::MessageCapture log;
    EXPECT_NO_THROW(service().loadPersistedLabelmapVoxels("SEG_GONE", row));
    EXPECT_EQ(manager().volumeLabelmapData("SEG_GONE"), nullptr);
    // An empty path loads nothing, even for the existing SEG_U shell.
    row.labelmapPath.clear();
    EXPECT_NO_THROW(service().loadPersistedLabelmapVoxels("SEG_U", row));
    // Neither of the two loads logs a completion.
    EXPECT_EQ(log.count(QString::fromUtf8("懒加载完成")), 0);
}

// A snapshot kept as one shared list per slice writes the very file the flat list writes.
TEST_F(SegmentationLabelmapFilesTest, ASliceSnapshotWritesTheSameFileAsTheFlatList)
{
    const QString folder = segmentationsFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    const std::array<int, 3> dimensions{9, 6, 4};
    NiftiLabelmapExportInput flat =
        filledLabelmap(folder + "/flat.nii.gz", dimensions, [](int x, int y, int z) { return (x + 3 * y + 7 * z) % 5; });
    NiftiLabelmapExportInput sliced = flat;
    sliced.path = folder + "/sliced.nii.gz";
    sliced.voxels.clear();
    // 9 × 6 = 54 values per slice; slice z holds flat indices z·54 to z·54 + 53.
    const qsizetype sliceSize = qsizetype(dimensions[0]) * dimensions[1];
    for (int z = 0; z < dimensions[2]; ++z) sliced.voxelSlices.append(flat.voxels.mid(z * sliceSize, sliceSize));
    ASSERT_TRUE(services::writeLabelmapAtomically(flat, flat.path));
    ASSERT_TRUE(services::writeLabelmapAtomically(sliced, sliced.path));
    const QByteArray flatBytes = niftitest::content(flat.path);
    // The content must be larger than a 352-byte header plus 9·6·4 voxels of 4 bytes, that is 1216
    // bytes. It is then compared byte for byte.
    EXPECT_GT(flatBytes.size(), 352 + 9 * 6 * 4 * 4);
    EXPECT_EQ(niftitest::content(sliced.path), flatBytes);

    // Slices that do not make up the labelmap write nothing.
    NiftiLabelmapExportInput missing = sliced;
    missing.path = folder + "/missing.nii.gz";
    // Three slices for a depth of 4.
    missing.voxelSlices.removeLast();
    NiftiLabelmapExportInput ragged = sliced;
    ragged.path = folder + "/ragged.nii.gz";
    // Slice 1 has 53 values instead of 54.
    ragged.voxelSlices[1].removeLast();
    EXPECT_FALSE(services::writeLabelmapAtomically(missing, missing.path));
    EXPECT_FALSE(services::writeLabelmapAtomically(ragged, ragged.path));
    // Both rejected inputs leave neither a file nor a temporary file.
    EXPECT_EQ(storedFiles(), (QStringList{"flat.nii.gz", "sliced.nii.gz"}));
}

TEST_F(SegmentationLabelmapFilesTest, AStaleWriteNeverLandsAfterANewerOne)
{
    const QString path = service().segmentationLabelmapFilePath("SEG_O");
    const NiftiLabelmapExportInput older = filledLabelmap(path, {8, 8, 8}, [](int, int, int) { return 1; });
    const NiftiLabelmapExportInput newer = filledLabelmap(path, {8, 8, 8}, [](int, int, int) { return 2; });
    // Tickets reserved for one path get increasing sequence numbers.
    const services::LabelmapWriteTicket first = services::reserveLabelmapWrite(path);
    const services::LabelmapWriteTicket second = services::reserveLabelmapWrite(path);
    EXPECT_LT(first.sequence(), second.sequence());
    // The newer write reaches the pool first; the older one then gives way.
    EXPECT_EQ(services::writeLabelmapAtomically(newer, path, second), LabelmapWriteOutcome::Written);
    // The older ticket reports Superseded and leaves the newer content in place.
    EXPECT_EQ(services::writeLabelmapAtomically(older, path, first), LabelmapWriteOutcome::Superseded);
    EXPECT_EQ(services::segmentationImport::importTotalSegmentatorLabelmap(path).voxels, newer.voxels);

    // A ticket of another file, or none, is refused and writes nothing.
    const QString other = service().segmentationLabelmapFilePath("SEG_P");
    // A ticket reserved for another path fails and creates nothing at "other".
    EXPECT_EQ(services::writeLabelmapAtomically(older, other, services::reserveLabelmapWrite(path)),
              LabelmapWriteOutcome::Failed);
    EXPECT_EQ(services::writeLabelmapAtomically(older, other, services::LabelmapWriteTicket()),
              LabelmapWriteOutcome::Failed);
    // The overload without a ticket fails on an empty path.
    EXPECT_FALSE(services::writeLabelmapAtomically(older, QString()));
    EXPECT_FALSE(QFileInfo::exists(other));
}

// One save per edit, all in flight at once: the file ends with the last edit's voxels.
TEST_F(SegmentationLabelmapFilesTest, OverlappingSavesOfOneSegmentationEndWithTheNewestContent)
{
    const std::array<int, 3> dimensions{64, 64, 48};
    ASSERT_TRUE(dbtest::db().upsertInstance(dbtest::makeInstance("9.9", kSeries, kSeries + ".1")));
    addPainted("SEG_W", dimensions, [](int x, int y, int z) { return (x * y + z) % 3; }, kSeries);
    service().saveSegmentationMetadata("SEG_W", QString());

    testsupport::MessageCapture log;
    constexpr int kEdits = 12;
    QList<QFuture<void>> saves;
    for (int edit = 1; edit <= kEdits; ++edit) {
        // A live reference into the manager's voxels; each edit changes the current labelmap
        // before its save is queued.
        QList<int>& labels = *manager().mutableVolumeLabelmapScalarData("SEG_W");
        // Voxel 0 carries the edit number 1…12, so the stored value shows which edit's content
        // landed last.
        labels[0] = edit; // the edit's mark
        // Also marks voxel size−1−edit, so every edit's content differs beyond voxel 0.
        labels[labels.size() - 1 - edit] = 1;
        saves.append(services::persistCurrentLabelmapAsync("SEG_W", "W"));
    }
    for (const QFuture<void>& save : saves) ASSERT_TRUE(testsupport::waitForFuture(save));

    const QList<int> stored =
        services::segmentationImport::importTotalSegmentatorLabelmap(service().segmentationLabelmapFilePath("SEG_W"))
            .voxels;
    EXPECT_EQ(stored, *manager().volumeLabelmapScalarData("SEG_W"));
    EXPECT_EQ(stored.value(0), kEdits);
    const qsizetype written = log.lines(QtInfoMsg, "W完成").size();
    const qsizetype skipped = log.lines(QtInfoMsg, QString::fromUtf8("分割标签图保存跳过：已有更新的保存排在其后")).size();
    EXPECT_GE(written, 1);
    // Every save either writes or logs that a newer save is queued after it; none fails or
    // vanishes.
    EXPECT_EQ(written + skipped, kEdits) << log.lines(QtWarningMsg).join('\n').toStdString();
    EXPECT_EQ(storedFiles(), QStringList{"SEG_W.nii.gz"});
}

TEST_F(SegmentationLabelmapFilesTest, SaveTaskFailuresAreLoggedAndTheTaskEndsNormally)
{
    const QString folder = segmentationsFolder();
    // A directory sits at the final path, so the labelmap cannot be put there.
    ASSERT_TRUE(QDir().mkpath(folder + "/SEG_D.nii.gz")); // a folder where the file should be
    QFile blocker(folder + "/plain-file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    services::LabelmapWriteRequest request;
    request.segmentationId = "SEG_D";
    request.finalPath = folder + "/SEG_D.nii.gz";
    request.input = filledLabelmap(request.finalPath, {2, 2, 2}, [](int, int, int) { return 1; });
    request.ticket = services::reserveLabelmapWrite(request.finalPath);
    // In order: the completion wording (info), then the two warning wordings checked below.
    const services::LabelmapSaveWording wording{"D完成", "D失败", "D异常"};
    testsupport::MessageCapture log;
    // The task's future finishes normally despite the failed write.
    ASSERT_TRUE(testsupport::waitForFuture(services::startLabelmapSaveTask(request, wording)));
    // This warning carries the write's reason key.
    EXPECT_EQ(log.lines(QtWarningMsg, "D异常").value(0).contains(
                  "reason= \"dialog.niftiExport.error.writeGzipFileFailed\""),
              true)
        << log.lines(QtWarningMsg).join('\n').toStdString();

    // The folder cannot be made: the write fails with its own line, the task with its wording.
    request.finalPath = folder + "/plain-file/sub/SEG_D.nii.gz";
    request.input.path = request.finalPath;
    request.ticket = services::reserveLabelmapWrite(request.finalPath);
    // Runs the same task synchronously on this thread.
    services::runLabelmapSaveTask(request, wording);
    EXPECT_EQ(log.lines(QtWarningMsg, QString::fromUtf8("分割自动保存失败：无法创建目录")).size(), 1);
    EXPECT_EQ(log.lines(QtWarningMsg, "D失败").size(), 1);
    EXPECT_EQ(log.lines(QtInfoMsg, "D完成").size(), 0);
}

TEST_F(SegmentationLabelmapFilesTest, AWriterKilledMidWriteLeavesThePreviousFileIntact)
{
    const QString path = service().segmentationLabelmapFilePath("SEG_K");
    const NiftiLabelmapExportInput first = filledLabelmap(path, {8, 8, 8}, [](int x, int, int) { return x % 2; });
    ASSERT_TRUE(services::writeLabelmapAtomically(first, path));
    const QByteArray before = importtest::readAll(path);
    // Large enough that compressing it takes a good while.
    const NiftiLabelmapExportInput second =
        filledLabelmap(path, {256, 256, 160}, [](int x, int y, int z) { return (x * 31 + y * 17 + z * 7) % 251; });

    // The child writes in an endless loop, so a kill always lands during some write; if an
    // exception escapes, the child exits with code 2.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (;;) {
            try {
                services::writeLabelmapAtomically(second, path);
            } catch (...) {
                ::_exit(2);
            }
        }
    }
    // Waits up to 60 s until the child holds a file open under the folder, that is, until a write
    // is in progress.
    const bool writing = QTest::qWaitFor([&] { return niftitest::holdsFileUnder(child, segmentationsFolder()); }, 60000);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Asserted only after the kill and waitpid, so a failed check never leaves the child running.
    ASSERT_TRUE(writing);
    // The child died from the signal, not by exiting (not even with code 2).
    ASSERT_TRUE(WIFSIGNALED(status));

    // The final file is byte-identical to the one written before the fork.
    EXPECT_EQ(importtest::readAll(path), before);
    EXPECT_EQ(services::segmentationImport::importTotalSegmentatorLabelmap(path).voxels, first.voxels);
    // Where the file system has no unnamed temporary files, the killed write's named one may stay.
    for (const QString& name : storedFiles()) {
        // Only the labelmap itself, or names starting with "SEG_K.nii.gz.", may be present.
        EXPECT_TRUE(name == QLatin1String("SEG_K.nii.gz") || name.startsWith(QLatin1String("SEG_K.nii.gz.")))
            << name.toStdString();
    }
}
