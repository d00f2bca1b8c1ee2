/*
 * Imports generated DICOM series into the library and checks what deleting one series, a batch of
 * series or all local data leaves on disk and in the database. Each test goes through the import
 * service singleton. importSeries writes slices under the fixture's temporary folder and imports
 * them in one call. Then deleteSeries, deleteSeriesBatch or clearAllLocalData runs, and the test
 * compares the reported counts, the remaining display-set groups and the folders under
 * managedRoot(). seriesFolder assumes the store lays files out as root/study/series, so the folder
 * checks depend on that layout.
 */
#include "services/standalone/StandaloneDicomImportService.h"

#include "data/dicom/cache/DiskCache.h"
#include "services/standalone/StandaloneDicomDatabase.h"
#include "tests/services/StandaloneDicomImportTestSupport.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

using namespace importtest;

namespace {

// The series UIDs below extend these study UIDs, so kSeriesC begins with kStudyTwo. A search for
// kStudyTwo's bytes therefore also finds C's series UID and anything built from it.
const QString kStudyOne = QStringLiteral("1.2.826.0.1.3680043.8.498.200");
const QString kStudyTwo = QStringLiteral("1.2.826.0.1.3680043.8.498.300");
// A and B share study one, so deleting one of them must leave the study folder while the other
// remains. C is alone in study two.
const QString kSeriesA = kStudyOne + QStringLiteral(".1");
const QString kSeriesB = kStudyOne + QStringLiteral(".2");
const QString kSeriesC = kStudyTwo + QStringLiteral(".1");

// Flattens every display set of every group into its series UID and sorts the list, so comparisons
// ignore the order of groups and sets. Duplicates stay in the list.
QStringList seriesUids(const QList<services::models::StudyDisplaySetGroup>& groups)
{
    QStringList uids;
    for (const auto& group : groups) {
        for (const auto& displaySet : group.displaySets) {
            uids << displaySet.seriesInstanceUid;
        }
    }
    uids.sort();
    return uids;
}

// Includes hidden entries such as .keep and leaves out . and .., so an empty result means the
// folder holds nothing at all.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

class StandaloneLocalDataDeletionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The ASSERT ends SetUp early when no temporary folder could be made. resetLibrary runs
        // before every test, so each one starts from the same library state.
        ASSERT_TRUE(work.isValid());
        resetLibrary();
    }

    // Imports generated series: (study, series, slice count).
    void importSeries(const QList<std::tuple<QString, QString, int>>& series)
    {
        // Sums the slice counts so the single import can be checked: for slices of 3, 2 and 1, the
        // import must report 6 files.
        int total = 0;
        for (const auto& [study, uid, count] : series) {
            // Each series gets its own input/<uid> folder, all under one input folder that is then
            // imported in a single call.
            generateSeries(work.path() + QStringLiteral("/input/") + uid, study, uid, count);
            total += count;
        }
        const auto result =
            resultOf(StandaloneDicomImportService::instance().importPaths({work.path() + QStringLiteral("/input")}));
        // A fatal assertion inside a helper only returns from the helper. The test goes on, so a
        // short import also shows up in the later expectations.
        ASSERT_EQ(result.importedFileCount, total);
    }

    QString seriesFolder(const QString& study, const QString& series) const
    {
        return managedRoot() + QLatin1Char('/') + study + QLatin1Char('/') + series;
    }

    QTemporaryDir work;
};

} // namespace

TEST_F(StandaloneLocalDataDeletionTest, DeletingSeriesRemovesItsFilesAndTheFoldersLeftEmpty)
{
    // Six slices across two studies: A (3) and B (2) in study one, and C (1) alone in study two.
    importSeries({{kStudyOne, kSeriesA, 3}, {kStudyOne, kSeriesB, 2}, {kStudyTwo, kSeriesC, 1}});
    const QString root = managedRoot();

    // Deleting A removes its 3 files and returns the groups left, B and C. A's folder goes, while
    // B keeps the study folder.
    const auto first = resultOf(StandaloneDicomImportService::instance().deleteSeries(kSeriesA));
    EXPECT_TRUE(first.success);
    EXPECT_EQ(first.seriesInstanceUid, kSeriesA);
    EXPECT_EQ(first.deletedFileCount, 3);
    EXPECT_EQ(first.failedFileCount, 0);
    EXPECT_EQ(seriesUids(first.groups), (QStringList{kSeriesB, kSeriesC}));
    EXPECT_FALSE(QFileInfo::exists(seriesFolder(kStudyOne, kSeriesA)));
    EXPECT_TRUE(QFileInfo::exists(seriesFolder(kStudyOne, kSeriesB))); // the study folder still holds B

    // B was the last series of study one, so its removal also removes the emptied study folder.
    const auto second = resultOf(StandaloneDicomImportService::instance().deleteSeries(kSeriesB));
    EXPECT_EQ(second.deletedFileCount, 2);
    EXPECT_FALSE(QFileInfo::exists(root + QLatin1Char('/') + kStudyOne));

    // A hidden file keeps the series folder, and so its study folder.
    ASSERT_TRUE(writeFile(seriesFolder(kStudyTwo, kSeriesC) + QStringLiteral("/.keep"), "x"));
    // C's one stored file goes. The .keep file leaves the series folder non-empty, so neither that
    // folder nor study two's folder is removed, and no groups are left.
    const auto third = resultOf(StandaloneDicomImportService::instance().deleteSeries(kSeriesC));
    EXPECT_EQ(third.deletedFileCount, 1);
    EXPECT_TRUE(third.groups.isEmpty());
    EXPECT_EQ(entriesOf(seriesFolder(kStudyTwo, kSeriesC)), QStringList{QStringLiteral(".keep")});

    // The store root stays a folder and now holds only study two's folder.
    EXPECT_TRUE(QFileInfo(root).isDir());
    EXPECT_EQ(entriesOf(root), QStringList{kStudyTwo});
}

TEST_F(StandaloneLocalDataDeletionTest, MissingAndOutsideFilesCountAsFailed)
{
    importSeries({{kStudyOne, kSeriesA, 3}});
    // Removes the stored files by hand while the database rows still name them.
    QDir(seriesFolder(kStudyOne, kSeriesA)).removeRecursively();

    // The call still succeeds: all 3 missing files count as failed, none count as deleted, and the
    // rows go, so no groups remain.
    const auto handRemoved = resultOf(StandaloneDicomImportService::instance().deleteSeries(kSeriesA));
    EXPECT_TRUE(handRemoved.success);
    EXPECT_EQ(handRemoved.deletedFileCount, 0);
    EXPECT_EQ(handRemoved.failedFileCount, 3);
    EXPECT_TRUE(handRemoved.groups.isEmpty());

    // A row that points outside the store never removes that file.
    const QString outside = work.path() + QStringLiteral("/not-ours.dcm");
    ASSERT_TRUE(writeFile(outside, "keep me"));
    services::standalone::StandaloneDicomInstanceRecord record;
    record.studyInstanceUid = kStudyTwo;
    record.seriesInstanceUid = kSeriesC;
    record.sopInstanceUid = kSeriesC + QStringLiteral(".1");
    record.filePath = outside;
    record.fileUri = QUrl::fromLocalFile(outside).toString(QUrl::FullyEncoded);
    ASSERT_TRUE(StandaloneDicomDatabase::instance().upsertInstance(record));
    // The outside file is counted as failed, not deleted, and it keeps its bytes. The deletion as
    // a whole still succeeds.
    const auto refused = resultOf(StandaloneDicomImportService::instance().deleteSeries(kSeriesC));
    EXPECT_TRUE(refused.success);
    EXPECT_EQ(refused.deletedFileCount, 0);
    EXPECT_EQ(refused.failedFileCount, 1);
    EXPECT_EQ(readAll(outside), QByteArray("keep me"));

    // Nor through a link inside the store that leads out of it.
    const QString linkedFolder = work.path() + QStringLiteral("/linked-target");
    ASSERT_TRUE(writeFile(linkedFolder + QStringLiteral("/x.dcm"), "keep me too"));
    ASSERT_TRUE(QFile::link(linkedFolder, managedRoot() + QStringLiteral("/link")));
    record.filePath = managedRoot() + QStringLiteral("/link/x.dcm");
    record.fileUri = QUrl::fromLocalFile(record.filePath).toString(QUrl::FullyEncoded);
    ASSERT_TRUE(StandaloneDicomDatabase::instance().upsertInstance(record));
    // The path lies under the store by its text but resolves outside it. It still counts as
    // failed, and the target file is untouched.
    const auto linked = resultOf(StandaloneDicomImportService::instance().deleteSeries(kSeriesC));
    EXPECT_EQ(linked.deletedFileCount, 0);
    EXPECT_EQ(linked.failedFileCount, 1);
    EXPECT_EQ(readAll(linkedFolder + QStringLiteral("/x.dcm")), QByteArray("keep me too"));
}

// Each folder is looked at once, after its last file is gone, so a large series goes in time
// proportional to its files (about a second on a loaded 2-core machine; half a minute and more,
// with the store held, when every removal listed its folder again). The bound is one no loaded
// machine comes near; the benchmark times it.
TEST_F(StandaloneLocalDataDeletionTest, AFiveThousandFileSeriesIsDeletedInSeconds)
{
    // 5000 files in A and one in B of the same study, so the study folder must stay and only A's
    // series folder goes.
    constexpr int kFiles = 5000;
    storeLinkedSeries(work.path(), kStudyOne, kSeriesA, kFiles);
    storeLinkedSeries(work.path(), kStudyOne, kSeriesB, 1);
    QElapsedTimer elapsed;
    elapsed.start();
    const auto deleted = resultOf(StandaloneDicomImportService::instance().deleteSeries(kSeriesA));
    // The 10000 ms bound covers the deletion call alone; storing the series falls outside the
    // timed span.
    EXPECT_LT(elapsed.elapsed(), 10000);
    EXPECT_TRUE(deleted.success);
    EXPECT_EQ(deleted.deletedFileCount, kFiles);
    EXPECT_EQ(deleted.failedFileCount, 0);
    EXPECT_FALSE(QFileInfo::exists(seriesFolder(kStudyOne, kSeriesA)));
    EXPECT_EQ(entriesOf(managedRoot() + QLatin1Char('/') + kStudyOne), QStringList{kSeriesB});
}

TEST_F(StandaloneLocalDataDeletionTest, BatchDeletesEachSeriesOnce)
{
    importSeries({{kStudyOne, kSeriesA, 2}, {kStudyOne, kSeriesB, 3}, {kStudyTwo, kSeriesC, 1}});
    const QString unknown = QStringLiteral("9.9.9");
    // The list repeats A, holds an empty UID and holds one the library never stored. The result
    // lists A, B and the unknown UID once each, in first-seen order, and drops the empty one. It
    // counts 2 + 3 = 5 deleted files, leaving only C.
    const auto result = resultOf(StandaloneDicomImportService::instance().deleteSeriesBatch(
        {kSeriesA, kSeriesA, QString(), kSeriesB, unknown}));
    EXPECT_EQ(result.deletedSeriesInstanceUids, (QStringList{kSeriesA, kSeriesB, unknown}));
    EXPECT_EQ(result.deletedFileCount, 5);
    EXPECT_EQ(result.failedFileCount, 0);
    EXPECT_EQ(seriesUids(result.groups), QStringList{kSeriesC});
    EXPECT_FALSE(QFileInfo::exists(managedRoot() + QLatin1Char('/') + kStudyOne));
}

TEST_F(StandaloneLocalDataDeletionTest, ClearingEmptiesTheStoreTheToolOutputAndTheFrameCache)
{
    // Ten stored files (6 + 4), plus 2 tool output files and 5 frame cache files below: the 17 the
    // clear must report.
    importSeries({{kStudyOne, kSeriesA, 6}, {kStudyTwo, kSeriesC, 4}});
    const QString aiOutput = StandaloneDicomImportService::instance().aiSegmentationOutputDir();
    ASSERT_TRUE(writeFile(aiOutput + QStringLiteral("/case/mask.nii.gz"), "m"));
    ASSERT_TRUE(writeFile(aiOutput + QStringLiteral("/log.txt"), "l"));
    const QString frameCache = data::dicom::cache::DiskCache::instance()->cacheDirPath();
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(writeFile(frameCache + QStringLiteral("/frame-%1").arg(i), "f"));
    }
    // A labelmap under the application data folder, outside the three cleared folders, which
    // clearing must leave alone.
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString labelmap = appData + QStringLiteral("/segmentations/seg.nii.gz");
    ASSERT_TRUE(writeFile(labelmap, "labelmap"));

    const auto cleared = resultOf(StandaloneDicomImportService::instance().clearAllLocalData());
    EXPECT_TRUE(cleared.success);
    EXPECT_EQ(cleared.removedFileCount, 17);
    EXPECT_EQ(cleared.failedFileCount, 0);
    EXPECT_TRUE(cleared.groups.isEmpty());
    // Each cleared folder stays as an empty folder rather than being removed.
    for (const QString& folder : {managedRoot(), aiOutput, frameCache}) {
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
        EXPECT_TRUE(entriesOf(folder).isEmpty()) << folder.toStdString();
    }
    EXPECT_EQ(readAll(labelmap), QByteArray("labelmap"));
    EXPECT_TRUE(QFileInfo::exists(StandaloneDicomDatabase::instance().databasePath()));

    // A second clear finds nothing. It succeeds with zero counts, and the output folder still
    // exists.
    const auto again = resultOf(StandaloneDicomImportService::instance().clearAllLocalData());
    EXPECT_TRUE(again.success);
    EXPECT_EQ(again.removedFileCount, 0);
    EXPECT_EQ(again.failedFileCount, 0);
    EXPECT_TRUE(QFileInfo(aiOutput).isDir());
}

TEST_F(StandaloneLocalDataDeletionTest, ADeletedSeriesLeavesNothingOfItsPatientInTheDatabaseFiles)
{
    // A and C are generated into separate folders, so only C's slices get the patient name changed
    // before import.
    const QString input = work.path() + QStringLiteral("/input");
    generateSeries(input + QStringLiteral("/a"), kStudyOne, kSeriesA, 2);
    generateSeries(input + QStringLiteral("/c"), kStudyTwo, kSeriesC, 2);
    const QStringList sliceFiles = QDir(input + QStringLiteral("/c")).entryList({QStringLiteral("*.dcm")});
    // dcmodify sets the Patient's Name element (0010,0010) of each C slice to a marker that no
    // other data holds.
    QStringList arguments = {QStringLiteral("-nb"), QStringLiteral("-m"), QStringLiteral("(0010,0010)=Grep^Deleted")};
    for (const QString& name : sliceFiles) arguments << input + QStringLiteral("/c/") + name;
    ASSERT_EQ(runTool(QStringLiteral("dcmodify"), arguments).exitCode, 0);
    ASSERT_EQ(resultOf(StandaloneDicomImportService::instance().importPaths({input})).importedFileCount, 4);

    const QString database = StandaloneDicomDatabase::instance().databasePath();
    // Reads the database file and its -wal file together, so a marker held in either is found.
    const auto databaseBytes = [&database] { return readAll(database) + readAll(database + QStringLiteral("-wal")); };
    // The marker must be present after import, or its absence later would prove nothing.
    ASSERT_TRUE(databaseBytes().contains("Grep^Deleted"));

    ASSERT_TRUE(resultOf(StandaloneDicomImportService::instance().deleteSeries(kSeriesC)).success);
    const QByteArray bytes = databaseBytes();
    // After C is deleted, neither file holds C's patient name or study UID, which is also the
    // prefix of C's series and instance UIDs. A's series UID remains.
    EXPECT_FALSE(bytes.contains("Grep^Deleted"));
    EXPECT_FALSE(bytes.contains(kStudyTwo.toUtf8())) << "nor its study, series or file names";
    EXPECT_TRUE(bytes.contains(kSeriesA.toUtf8())) << "the other series stays";
}
