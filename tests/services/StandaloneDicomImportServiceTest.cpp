/*
 * Exercises the standalone DICOM import both end to end and piece by piece. Real sample files and
 * generated files are copied into temporary input folders and imported through the service
 * singleton. The resulting database rows and stored files are then checked against dcmdump's
 * reading of the same bytes. Helpers near the top read the store back: storedInstances joins the
 * instance, series and study tables, tableDump snapshots all four tables, storeFiles lists the
 * managed folder, and allSeriesUids flattens the display-set groups. Fixture tests work against
 * the service's database and managed root, while the plain TEST cases call the probe, the walk and
 * the support functions directly on temporary folders.
 */
#include "services/standalone/StandaloneDicomImportService.h"

#include "services/standalone/StandaloneDicomDatabase.h"
#include "services/standalone/StandaloneDicomImportProbe.h"
#include "services/standalone/StandaloneDicomImportSupport.h"
#include "services/standalone/StandaloneDicomImportWalk.h"
#include "tests/services/StandaloneDicomImportTestSupport.h"
#include "tests/support/MessageCapture.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>
#include <QTemporaryDir>

using namespace importtest;
using services::standalone::StandaloneDicomImportProbe;
using services::standalone::StandaloneDicomImportResult;
namespace importing = services::standalone::importing;

namespace {

// Fixed study and series UIDs for generated series. Other tests make extra series by appending a
// component such as ".7", and the stored path of each generated slice is built from these two
// values.
const QString kStudy = QStringLiteral("1.2.826.0.1.3680043.8.498.100");
const QString kSeries = QStringLiteral("1.2.826.0.1.3680043.8.498.100.1");

// Copies every regular file under from into to, keeping relative paths and creating parent folders
// first. Hidden files are included, so dot-named entries survive the copy. Because this function
// returns void, a failing ASSERT_TRUE only returns from copyTree: the remaining files are skipped,
// but the calling test goes on and is marked failed.
void copyTree(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(source);
        QDir().mkpath(QFileInfo(target).absolutePath());
        ASSERT_TRUE(QFile::copy(source, target)) << source.toStdString();
    }
}

// Hashes a file's whole contents so a stored copy can be matched against the set of source hashes
// whatever name it was given.
QByteArray sha1Of(const QString& path)
{
    return QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha1);
}

// Top-level element values as dcmdump shows them: first backslash part, trimmed. Texts are
// converted to UTF-8; when dcmtk cannot convert a file's character set, *converted is false
// and the texts are raw.
QHash<QString, QString> dcmdumpValues(const QString& path, bool* converted)
{
    // Both dcmdump runs share these options; only +U8, which asks for UTF-8 conversion, differs
    // between the first and the second attempt.
    const QStringList options = {QStringLiteral("-q"), QStringLiteral("-Un"), QStringLiteral("+E")};
    ProcessOutput output = runTool(QStringLiteral("dcmdump"), options + QStringList{QStringLiteral("+U8"), path});
    *converted = output.exitCode == 0 && !output.out.isEmpty();
    // A non-zero exit or an empty output from the converting run counts as a failed conversion.
    // The dump is then taken again without +U8, so UIDs and numbers can still be compared from the
    // raw texts.
    if (!*converted) {
        output = runTool(QStringLiteral("dcmdump"), options + QStringList{path});
    }
    // Matches one element line: group and element in lowercase hex, the two-letter VR, then the
    // value up to the whitespace before the '#' length field. Example: "(0020,0013) IS [5]   #
    // 2, 1 InstanceNumber" gives key 00200013 and raw value "[5]". Nested sequence items are
    // printed indented, so the ^ anchor keeps only top-level elements.
    static const QRegularExpression line(QStringLiteral(R"(^\(([0-9a-f]{4}),([0-9a-f]{4})\) (\w\w) (.*?)\s+#\s*\d+,)"));
    QHash<QString, QString> values;
    for (const QString& text : QString::fromUtf8(output.out).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = line.match(text);
        if (!match.hasMatch()) {
            continue;
        }
        QString value = match.captured(4);
        // Bracketed text loses its brackets, and a "(no value ...)" placeholder becomes empty, so
        // an absent value compares equal to an empty database column.
        if (value.startsWith(QLatin1Char('[')) && value.endsWith(QLatin1Char(']'))) {
            value = value.mid(1, value.size() - 2);
        } else if (value.startsWith(QLatin1String("(no value"))) {
            value.clear();
        }
        // Keeps the first non-blank part of a multi-valued element; for example "
        // \ORIGINAL\PRIMARY" yields "ORIGINAL". An all-blank value leaves an empty string.
        QString first;
        for (const QString& part : value.split(QLatin1Char('\\'))) {
            if (!part.trimmed().isEmpty()) {
                first = part.trimmed();
                break;
            }
        }
        // Keys are the eight hex digits in uppercase, e.g. 0020000D. A tag that appears twice
        // overwrites the earlier value.
        values.insert((match.captured(1) + match.captured(2)).toUpper(), first);
    }
    return values;
}

// One joined row of instance, series and study columns, in the order storedInstances selects them.
// Every field except frames stays text so it compares directly with dcmdump values.
struct StoredInstance {
    QString study, patientName, patientId, studyDescription, studyDate, studyTime;
    QString series, frameOfReference, modality, seriesNumber, seriesDescription, seriesDate, seriesTime;
    QString sopClass, sop, instanceNumber;
    int frames = 0;
    QString filePath, fileUri;
};

// Reads every stored instance together with its series and study columns, ordered by SOP instance
// UID so repeated runs list rows in the same order.
QList<StoredInstance> storedInstances()
{
    QSqlQuery query(StandaloneDicomDatabase::instance().currentDatabase());
    EXPECT_TRUE(query.exec(QStringLiteral(
        "SELECT st.study_instance_uid, st.patient_name, st.patient_id, st.study_description, st.study_date, "
        "st.study_time, se.series_instance_uid, se.frame_of_reference_uid, se.modality, se.series_number, "
        "se.series_description, se.series_date, se.series_time, i.sop_class_uid, i.sop_instance_uid, "
        "i.instance_number, i.number_of_frames, i.file_path, i.file_uri FROM standalone_instances i "
        "JOIN standalone_series se ON se.series_instance_uid = i.series_instance_uid "
        "JOIN standalone_studies st ON st.study_instance_uid = se.study_instance_uid ORDER BY i.sop_instance_uid")));
    QList<StoredInstance> rows;
    while (query.next()) {
        StoredInstance row;
        QString* texts[] = {&row.study, &row.patientName, &row.patientId, &row.studyDescription, &row.studyDate,
                            &row.studyTime, &row.series, &row.frameOfReference, &row.modality, &row.seriesNumber,
                            &row.seriesDescription, &row.seriesDate, &row.seriesTime, &row.sopClass, &row.sop,
                            &row.instanceNumber};
        // The first 16 columns are texts filled through the pointer table, which must follow the
        // SELECT's column order exactly. Columns 16 to 18 are frames, path and URI.
        for (int i = 0; i < 16; ++i) {
            *texts[i] = query.value(i).toString();
        }
        row.frames = query.value(16).toInt();
        row.filePath = query.value(17).toString();
        row.fileUri = query.value(18).toString();
        rows.append(row);
    }
    return rows;
}

// Snapshots all four store tables as pipe-joined rows, each table ordered by its first column, so
// an added, removed or changed row shows up as a difference between two dumps.
QStringList tableDump()
{
    QStringList dump;
    QSqlQuery query(StandaloneDicomDatabase::instance().currentDatabase());
    for (const char* sql : {"SELECT * FROM standalone_studies ORDER BY 1", "SELECT * FROM standalone_series ORDER BY 1",
                            "SELECT * FROM standalone_instances ORDER BY 1", "SELECT * FROM standalone_frames ORDER BY 1"}) {
        EXPECT_TRUE(query.exec(QString::fromLatin1(sql)));
        while (query.next()) {
            QStringList row;
            // The column count comes from record() on each row, so every column is included, even
            // ones this test never names.
            for (int i = 0; i < query.record().count(); ++i) {
                row << query.value(i).toString();
            }
            dump << row.join(QLatin1Char('|'));
        }
    }
    return dump;
}

// Lists every file under the managed root, hidden ones included, and sorts the list so listings
// taken at two moments compare element by element.
QStringList storeFiles()
{
    QStringList files;
    QDirIterator it(managedRoot(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files << it.next();
    }
    files.sort();
    return files;
}

// Collects the series UID of every display set across all groups, keeping duplicates and group
// order.
QStringList allSeriesUids(const QList<services::models::StudyDisplaySetGroup>& groups)
{
    QStringList uids;
    for (const auto& group : groups) {
        for (const auto& displaySet : group.displaySets) {
            uids << displaySet.seriesInstanceUid;
        }
    }
    return uids;
}

// Fixture tests use path() for their input folders and managedRoot() for the store, both from
// LibraryFixture.
class StandaloneDicomImportServiceTest : public LibraryFixture {};

} // namespace

// Imports a mixed tree of public sample files, a generated five-slice series, hidden entries, a
// text file and a truncated file. It checks the counts, the agreement of rows with file tags, byte
// identity with the sources, frame order, and that a second import of the same folder changes
// nothing.
TEST_F(StandaloneDicomImportServiceTest, ImportsRealFilesIntoTheStoreWithTheirTags)
{
    const QString input = path(QStringLiteral("input"));
    copyTree(testsupport::pydicomTestFiles(), input + QStringLiteral("/pydicom"));
    generateSeries(input + QStringLiteral("/series"), kStudy, kSeries, 5);
    // Hidden names carry series of their own, which must not reach the library.
    generateSeries(input + QStringLiteral("/.hidden-folder"), kStudy, kSeries + QStringLiteral(".7"), 1);
    // The .8 series is generated outside the input, and only its first slice is copied in, under a
    // dot-named file name, so it reaches the input solely as a hidden file.
    generateSeries(path(QStringLiteral("hidden")), kStudy, kSeries + QStringLiteral(".8"), 1);
    ASSERT_TRUE(QFile::copy(path(QStringLiteral("hidden/slice0000.dcm")), input + QStringLiteral("/series/.hidden.dcm")));
    ASSERT_TRUE(writeFile(input + QStringLiteral("/bad/notes.txt"), "not a DICOM file\n"));
    // The first 1000 bytes of a valid file give a file that begins like DICOM but is cut off.
    ASSERT_TRUE(writeFile(input + QStringLiteral("/bad/ct-cut.dcm"),
                          readAll(testsupport::pydicomFile(QStringLiteral("CT_small.dcm"))).left(1000)));

    const ProcessOutput visible = runTool(QStringLiteral("find"), {input, QStringLiteral("-type"), QStringLiteral("f"),
                                                                   QStringLiteral("-not"), QStringLiteral("-path"),
                                                                   QStringLiteral("*/.*")});
    const int visibleCount = int(QString::fromUtf8(visible.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
    QSet<QByteArray> sourceHashes;
    // Without QDir::Hidden, hidden files are left out of the hashes. A stored file whose bytes
    // came from a hidden source would therefore fail the hash check below.
    QDirIterator sources(input, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (sources.hasNext()) {
        sourceHashes.insert(sha1Of(sources.next()));
    }

    const StandaloneDicomImportResult result = resultOf(StandaloneDicomImportService::instance().importPaths({input}));
    EXPECT_EQ(result.totalFileCount, visibleCount);
    // Every counted file must end up either imported or failed.
    EXPECT_EQ(result.importedFileCount + result.failedFileCount, result.totalFileCount);
    // Three files on which GDCM aborts, the cut-off file, the text file and the non-image files.
    EXPECT_GE(result.failedFileCount, 5);
    EXPECT_GE(result.importedFileCount, 30);
    EXPECT_TRUE(result.changedSeriesInstanceUids.contains(kSeries));
    EXPECT_FALSE(allSeriesUids(result.groups).contains(kSeries + QStringLiteral(".7")));
    EXPECT_FALSE(allSeriesUids(result.groups).contains(kSeries + QStringLiteral(".8")));
    const QStringList listedSeries = allSeriesUids(result.groups);
    // The listed series and the changed set must match exactly, so every series shown after this
    // import is one the import reported as changed.
    EXPECT_EQ(QSet<QString>(listedSeries.begin(), listedSeries.end()), result.changedSeriesInstanceUids);

    const QList<StoredInstance> rows = storedInstances();
    ASSERT_FALSE(rows.isEmpty());
    const QString root = managedRoot();
    QHash<QString, QList<QHash<QString, QString>>> dumpsByStudy;
    QHash<QString, QList<QHash<QString, QString>>> dumpsBySeries;
    for (const StoredInstance& row : rows) {
        SCOPED_TRACE(row.filePath.toStdString());
        // Each stored file must sit at root/study/series/name.dcm. The two folder names go through
        // sanitizeName, and the file stem comes from storedInstanceName applied to the SOP UID.
        EXPECT_EQ(row.filePath, QStringLiteral("%1/%2/%3/%4.dcm")
                                    .arg(root, importing::sanitizeName(row.study), importing::sanitizeName(row.series),
                                         importing::storedInstanceName(row.sop)));
        // The URI must be the fully encoded file URL of the same path.
        EXPECT_EQ(row.fileUri, QUrl::fromLocalFile(row.filePath).toString(QUrl::FullyEncoded));
        EXPECT_TRUE(sourceHashes.contains(sha1Of(row.filePath))) << "stored bytes differ from every source";

        bool converted = false;
        // dcmtk's independent reading of the stored file serves as the reference for the database
        // columns.
        const QHash<QString, QString> dump = dcmdumpValues(row.filePath, &converted);
        EXPECT_EQ(row.sopClass, dump.value(QStringLiteral("00080016")));
        EXPECT_EQ(row.sop, dump.value(QStringLiteral("00080018")));
        EXPECT_EQ(row.instanceNumber, dump.value(QStringLiteral("00200013")));
        const int dumpedFrames = dump.value(QStringLiteral("00280008")).toInt();
        // A missing or non-numeric Number of Frames parses to 0 here and must be stored as 1; an
        // absent (0028,0008) gives max(1, 0) = 1.
        EXPECT_EQ(row.frames, std::max(1, dumpedFrames));
        // Only converted dumps are kept for the study and series checks, because raw texts in
        // another character set would not match the UTF-8 columns.
        if (converted) {
            dumpsByStudy[row.study].append(dump);
            dumpsBySeries[row.series].append(dump);
        }
    }
    // Study and series rows carry the texts of one of their instances (the last one written).
    for (const StoredInstance& row : rows) {
        if (!dumpsByStudy.contains(row.study)) {
            continue; // a character set dcmtk cannot convert
        }
        const QStringList studyValues = {row.study, row.patientName, row.patientId, row.studyDescription,
                                         row.studyDate, row.studyTime};
        // The study row passes if any single converted dump of that study matches all six fields
        // at once: study UID, patient name, patient ID, description, date and time.
        bool studyMatched = false;
        for (const auto& dump : dumpsByStudy.value(row.study)) {
            studyMatched |= studyValues == QStringList{dump.value("0020000D"), dump.value("00100010"),
                                                       dump.value("00100020"), dump.value("00081030"),
                                                       dump.value("00080020"), dump.value("00080030")};
        }
        EXPECT_TRUE(studyMatched) << row.study.toStdString();
        const QStringList seriesValues = {row.frameOfReference, row.modality, row.seriesNumber, row.seriesDescription,
                                          row.seriesDate, row.seriesTime};
        bool seriesMatched = false;
        for (const auto& dump : dumpsBySeries.value(row.series)) {
            // Series Date and Series Time fall back to Study Date and Study Time when the instance
            // has none of its own. RecordReaderFallsBackAndCountsFrames checks this on
            // readInstanceRecord.
            const QString seriesDate = dump.value("00080021").isEmpty() ? dump.value("00080020") : dump.value("00080021");
            const QString seriesTime = dump.value("00080031").isEmpty() ? dump.value("00080030") : dump.value("00080031");
            seriesMatched |= seriesValues == QStringList{dump.value("00200052"), dump.value("00080060"),
                                                         dump.value("00200011"), dump.value("0008103E"), seriesDate,
                                                         seriesTime};
        }
        EXPECT_TRUE(seriesMatched) << row.series.toStdString();
    }

    // The generated series: each slice byte for byte at its place, frames in instance order.
    for (int i = 0; i < 5; ++i) {
        // Slice i is paired with the stored file <series>.<i+1>.dcm, e.g. slice0000.dcm with
        // <series>.1.dcm. The UIDs contain only digits and dots, so they appear unchanged as
        // folder names.
        const QString source = input + QStringLiteral("/series/slice%1.dcm").arg(i, 4, 10, QLatin1Char('0'));
        // %3 appears twice, as the folder and as the file stem. The second .arg fills %4 once %1
        // to %3 have been replaced.
        const QString stored = QStringLiteral("%1/%2/%3/%3.%4.dcm").arg(root, kStudy, kSeries).arg(i + 1);
        EXPECT_TRUE(sameBytes(source, stored)) << stored.toStdString();
    }
    for (const auto& group : result.groups) {
        for (const auto& displaySet : group.displaySets) {
            if (displaySet.seriesInstanceUid == kSeries) {
                // The display set for the generated series must list all five image ids, running
                // from instance 5 down to instance 1.
                ASSERT_EQ(displaySet.imageIds.size(), 5);
                EXPECT_TRUE(displaySet.imageIds.first().contains(kSeries + QStringLiteral(".5.dcm")));
                EXPECT_TRUE(displaySet.imageIds.last().contains(kSeries + QStringLiteral(".1.dcm")));
            }
        }
    }

    // The same folder again changes nothing.
    const QStringList rowsBefore = tableDump();
    // Table and file snapshots taken before the repeat must equal those taken after it.
    const QStringList filesBefore = storeFiles();
    const StandaloneDicomImportResult again = resultOf(StandaloneDicomImportService::instance().importPaths({input}));
    EXPECT_EQ(again.totalFileCount, result.totalFileCount);
    EXPECT_EQ(again.importedFileCount, result.importedFileCount);
    // A repeat still counts the files as imported but reports no changed series.
    EXPECT_TRUE(again.changedSeriesInstanceUids.isEmpty());
    EXPECT_EQ(tableDump(), rowsBefore);
    EXPECT_EQ(storeFiles(), filesBefore);
}

// Feeds files that abort GDCM's reader alongside good ones. It checks that the import finishes,
// that each kind of file is counted correctly, and that every refused file gets exactly one
// warning.
TEST_F(StandaloneDicomImportServiceTest, FilesThatAbortGdcmFailAndTheProcessSurvives)
{
    const QString input = path(QStringLiteral("input"));
    ASSERT_TRUE(QDir().mkpath(input));
    for (const char* name : {"rtdose_1frame.dcm", "rtdose_expb_1frame.dcm", "rtdose_rle_1frame.dcm", "CT_small.dcm",
                             "MR_small.dcm"}) {
        ASSERT_TRUE(QFile::copy(testsupport::pydicomFile(QString::fromLatin1(name)),
                                input + QLatin1Char('/') + QString::fromLatin1(name)));
    }
    ASSERT_TRUE(writeFile(input + QStringLiteral("/ct-cut.dcm"),
                          readAll(testsupport::pydicomFile(QStringLiteral("CT_small.dcm"))).left(1000)));
    ASSERT_TRUE(writeFile(input + QStringLiteral("/readme.txt"), "plain text\n"));
    ASSERT_TRUE(writeFile(input + QStringLiteral("/empty.dcm"), QByteArray()));
    // These two generated slices, together with CT_small and MR_small, make up the four files
    // expected to import.
    generateSeries(input + QStringLiteral("/series"), kStudy, kSeries, 2);
    // Number of Frames written as DS trips an assertion inside GDCM's image reader.
    runPython(QStringLiteral(R"(
import sys, pydicom
from pydicom.dataelem import DataElement
ds = pydicom.dcmread(sys.argv[1])
ds[0x00280008] = DataElement(0x00280008, "DS", "1")
ds.SOPInstanceUID = "1.2.826.0.1.3680043.8.498.100.99"
ds.save_as(sys.argv[2], write_like_original=True)
)"),
              {testsupport::pydicomFile(QStringLiteral("CT_small.dcm")), input + QStringLiteral("/frames-as-ds.dcm")});

    // Collects the log messages emitted during the import so each refusal can be looked up by its
    // file path.
    testsupport::MessageCapture log;
    const StandaloneDicomImportResult result = resultOf(StandaloneDicomImportService::instance().importPaths({input}));
    // The 11 files are 5 copied samples, the cut file, the text file, the empty file, 2 generated
    // slices and frames-as-ds. Four of them import; the other 7 are counted both as failed and as
    // refused.
    EXPECT_EQ(result.totalFileCount, 11);
    EXPECT_EQ(result.importedFileCount, 4);
    EXPECT_EQ(result.failedFileCount, 7);
    EXPECT_EQ(result.refusedFileCount, 7);
    EXPECT_EQ(storedInstances().size(), 4);
    // Each refusal is logged with its reason; where GDCM aborted the reader, with the signal and
    // the assertion it wrote.
    for (const char* name : {"rtdose_1frame.dcm", "rtdose_expb_1frame.dcm", "rtdose_rle_1frame.dcm",
                             "frames-as-ds.dcm"}) {
        // Exactly one warning per file, found by its full path.
        const QStringList lines = log.lines(QtWarningMsg, input + QLatin1Char('/') + QString::fromLatin1(name));
        ASSERT_EQ(lines.size(), 1) << name;
        // The abort text names signal 6 and is followed by the reader's last output, which must
        // hold GDCM's assertion line.
        EXPECT_TRUE(lines.first().contains(QStringLiteral("读取进程被信号 6 (Aborted) 终止；最后输出: ")))
            << lines.first().toStdString();
        EXPECT_TRUE(lines.first().contains(QStringLiteral("Assertion"))) << lines.first().toStdString();
    }
    // Files that fail without crashing the reader carry a reason= field instead.
    for (const char* name : {"ct-cut.dcm", "readme.txt", "empty.dcm"}) {
        const QStringList lines = log.lines(QtWarningMsg, input + QLatin1Char('/') + QString::fromLatin1(name));
        ASSERT_EQ(lines.size(), 1) << name;
        EXPECT_TRUE(lines.first().contains(QStringLiteral("reason="))) << lines.first().toStdString();
    }
}

// Drives the probe directly over a list mixing good files, files that abort the reader, a file
// with a newline and a percent sequence in its name, and a text file.
TEST(StandaloneDicomImportProbeTest, AReaderThatDiesFailsOnlyItsFileAndANewOneGoesOn)
{
    const QString good = testsupport::pydicomFile(QStringLiteral("CT_small.dcm"));
    const QString aborts = testsupport::pydicomFile(QStringLiteral("rtdose_1frame.dcm"));
    const QString text = testsupport::pydicomFile(QStringLiteral("README.txt"));
    QTemporaryDir dir;
    // The newline and percent sequence in this name check that such a path reaches the reader
    // intact.
    const QString oddName = dir.path() + QStringLiteral("/odd\nname %41.dcm");
    ASSERT_TRUE(QFile::copy(good, oddName));

    const QStringList paths = {good, aborts, good, aborts, aborts, oddName, text, good};
    StandaloneDicomImportProbe probe(paths);
    QList<bool> answers;
    QStringList reasons;
    for (int i = 0; i < paths.size(); ++i) {
        // lastReason is read right after each passed call, so each entry holds the reason for that
        // index alone.
        answers << probe.passed(i);
        reasons << probe.lastReason();
    }
    EXPECT_EQ(answers, (QList<bool>{true, false, true, false, false, true, false, true}));
    // Four reader processes are started: the first one, then a new one after each of the three
    // deaths at indexes 1, 3 and 4.
    EXPECT_EQ(probe.processStartCount(), 4);
    // A death is told by its signal and the last line the reader wrote for that file.
    for (int i : {1, 3, 4}) {
        EXPECT_TRUE(reasons[i].startsWith(QStringLiteral("读取进程被信号 6 (Aborted) 终止；最后输出: serevin-dicom-probe: ")))
            << reasons[i].toStdString();
        EXPECT_TRUE(reasons[i].endsWith(QStringLiteral("failed."))) << reasons[i].toStdString();
    }
    // A file the reader rejects without dying gets the read-failure text followed by its path.
    EXPECT_EQ(reasons[6], QStringLiteral("GDCM 读取 WADO-URI DataSet 失败: ") + text);
    // Files that pass leave an empty reason; concatenating the four reasons checks all of them at
    // once.
    EXPECT_EQ(reasons[0] + reasons[2] + reasons[5] + reasons[7], "");

    // Indexes may be skipped; answers stay with their files.
    StandaloneDicomImportProbe skipping(paths);
    // A fresh probe is asked only about indexes 1, 5 and 7, skipping the rest, and each answer
    // still matches its own file.
    EXPECT_FALSE(skipping.passed(1));
    EXPECT_TRUE(skipping.passed(5));
    // Asking about the same index a second time answers false.
    EXPECT_FALSE(skipping.passed(5)); // asked already
    EXPECT_TRUE(skipping.passed(7));

    // The second argument points the probe at a reader executable that does not exist, so the file
    // is refused with the unavailable-reader reason.
    StandaloneDicomImportProbe missing({good}, dir.path() + QStringLiteral("/no-such-probe"));
    EXPECT_FALSE(missing.passed(0));
    EXPECT_EQ(missing.lastReason(), QStringLiteral("DICOM 读取进程不可用"));
}

// Crafts files whose study, series and SOP UIDs are made only of dots. It checks that they land
// under sanitised names inside the store, that a study folder linked to the outside is not written
// through, and that deleting a series by its raw UID removes only that series' file.
TEST_F(StandaloneDicomImportServiceTest, UidsMadeOfDotsStayInsideTheStore)
{
    const QString crafted = path(QStringLiteral("crafted"));
    QDir().mkpath(crafted);
    runPython(QStringLiteral(R"(
import sys, pydicom
ds = pydicom.dcmread(sys.argv[1])
for name, study, series, sop in (("dots", "..", "..", "1.2.3.4.5"), ("single", ".", "...", "..")):
    ds.StudyInstanceUID = study
    ds.SeriesInstanceUID = series
    ds.SOPInstanceUID = sop
    ds.save_as(sys.argv[2] + "/" + name + ".dcm", write_like_original=True)
)"),
              {testsupport::pydicomFile(QStringLiteral("CT_small.dcm")), crafted});

    const QString root = managedRoot();
    // appData is the store's parent folder. It and its own parent are checked below for stray .dcm
    // files that an unsanitised ".." path would have produced.
    const QString appData = QFileInfo(root).absolutePath();
    const StandaloneDicomImportResult result =
        resultOf(StandaloneDicomImportService::instance().importPaths({crafted}));
    EXPECT_EQ(result.importedFileCount, 2);
    // Study ".." and series ".." both sanitise to dicom, so dots.dcm is stored in root/dicom/dicom
    // under its SOP UID.
    EXPECT_TRUE(sameBytes(crafted + QStringLiteral("/dots.dcm"), root + QStringLiteral("/dicom/dicom/1.2.3.4.5.dcm")));
    // ".." sanitises to "dicom", so the name carries the raw UID's hash.
    const QString singleStored = root + QStringLiteral("/dicom/dicom/%1.dcm").arg(importing::storedInstanceName(".."));
    EXPECT_TRUE(sameBytes(crafted + QStringLiteral("/single.dcm"), singleStored));
    // No .dcm file may appear in the store's parent, the parent's parent, or directly in the root.
    for (const QString& folder : {appData, QFileInfo(appData).absolutePath(), root}) {
        EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*.dcm")}, QDir::Files | QDir::Hidden).isEmpty())
            << folder.toStdString();
    }
    // The rows keep the UIDs as read.
    EXPECT_TRUE(allSeriesUids(result.groups).contains(QStringLiteral("..")));

    // A study folder that is a link out of the store is not written through.
    const QString outside = path(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    // The study folder is replaced by a symlink to a folder outside the store before a series with
    // that study UID is imported.
    ASSERT_TRUE(QFile::link(outside, root + QLatin1Char('/') + kStudy));
    generateSeries(path(QStringLiteral("linked")), kStudy, kSeries, 1);
    const StandaloneDicomImportResult linked =
        resultOf(StandaloneDicomImportService::instance().importPaths({path(QStringLiteral("linked"))}));
    // The single file must fail rather than be written through the link, leaving outside empty.
    EXPECT_EQ(linked.failedFileCount, 1);
    EXPECT_TRUE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

    // Deleting series ".." removes its one file. single.dcm belongs to series "...", which
    // sanitises to the same folder, so it stays, and the store root survives.
    const auto deleted = resultOf(StandaloneDicomImportService::instance().deleteSeries(QStringLiteral("..")));
    EXPECT_TRUE(deleted.success);
    EXPECT_EQ(deleted.deletedFileCount, 1);
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/dicom/dicom/1.2.3.4.5.dcm")));
    EXPECT_TRUE(QFileInfo::exists(singleStored));
    EXPECT_TRUE(QFileInfo(root).isDir());
}

// sanitizeName turns empty, blank or dot-only names into dicom and trims surrounding spaces.
// Letters such as a to d and x, digits, '.', '-' and '_' are kept. Other characters shown here,
// namely space, slash, backslash and é, become '_'. A leading dot is kept, as in .hidden.
TEST(StandaloneDicomImportSupportTest, SanitisedNamesAndContainment)
{
    const QList<std::pair<QString, QString>> names = {
        {QString(), QStringLiteral("dicom")},
        {QStringLiteral("   "), QStringLiteral("dicom")},
        {QStringLiteral("."), QStringLiteral("dicom")},
        {QStringLiteral(".."), QStringLiteral("dicom")},
        {QStringLiteral(" ... "), QStringLiteral("dicom")},
        {QStringLiteral("../x"), QStringLiteral(".._x")},
        {QStringLiteral("1.2 3/4\\5"), QStringLiteral("1.2_3_4_5")},
        {QStringLiteral(" 1.2.840.10008 "), QStringLiteral("1.2.840.10008")},
        {QStringLiteral("a-b_c.d"), QStringLiteral("a-b_c.d")},
        {QStringLiteral("é"), QStringLiteral("_")},
        {QStringLiteral(".hidden"), QStringLiteral(".hidden")},
    };
    for (const auto& [input, expected] : names) {
        EXPECT_EQ(importing::sanitizeName(input), expected) << input.toStdString();
    }

    // isInsideDirectory is checked on paths that need not exist, with ".." segments resolved. A
    // path must end strictly below root, so root itself, root/., a sibling that only shares root
    // as a string prefix, and an empty path all fail.
    const QString root = QStringLiteral("/data/managed-dicom");
    EXPECT_TRUE(importing::isInsideDirectory(root + QStringLiteral("/a/b/c.dcm"), root));
    EXPECT_TRUE(importing::isInsideDirectory(root + QStringLiteral("/a/../b.dcm"), root));
    EXPECT_FALSE(importing::isInsideDirectory(root + QStringLiteral("/a/../../b.dcm"), root));
    EXPECT_FALSE(importing::isInsideDirectory(root, root));
    EXPECT_FALSE(importing::isInsideDirectory(root + QStringLiteral("/."), root));
    EXPECT_FALSE(importing::isInsideDirectory(root + QStringLiteral("-other/x.dcm"), root));
    EXPECT_FALSE(importing::isInsideDirectory(QStringLiteral("/etc/passwd"), root));
    EXPECT_FALSE(importing::isInsideDirectory(QString(), root));
}

// copyIntoPlace must leave an existing file untouched when the source is missing or the target is
// a folder, must replace the file when the copy succeeds, and must leave no temporary file behind.
TEST(StandaloneDicomImportSupportTest, AFailedCopyLeavesTheStoredFileInPlace)
{
    QTemporaryDir dir;
    const QString stored = dir.path() + QStringLiteral("/study/series/1.dcm");
    ASSERT_TRUE(writeFile(stored, "stored bytes"));
    ASSERT_TRUE(writeFile(dir.path() + QStringLiteral("/new.dcm"), "new bytes"));

    EXPECT_FALSE(importing::copyIntoPlace(dir.path() + QStringLiteral("/missing.dcm"), stored));
    EXPECT_EQ(readAll(stored), QByteArray("stored bytes"));
    // A folder where the file should go cannot be replaced either.
    const QString blocked = dir.path() + QStringLiteral("/study/series/2.dcm");
    // Writing a file inside 2.dcm makes 2.dcm a directory.
    ASSERT_TRUE(writeFile(blocked + QStringLiteral("/inside"), "x"));
    EXPECT_FALSE(importing::copyIntoPlace(dir.path() + QStringLiteral("/new.dcm"), blocked));

    EXPECT_TRUE(importing::copyIntoPlace(dir.path() + QStringLiteral("/new.dcm"), stored));
    EXPECT_EQ(readAll(stored), QByteArray("new bytes"));
    // No temporary file is left behind.
    EXPECT_EQ(QDir(dir.path() + QStringLiteral("/study/series"))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("1.dcm"), QStringLiteral("2.dcm")}));
}

// Builds CT_small variants with Number of Frames absent, 0, -1, 1.9 and 3, with series date and
// time missing or present, and with no SOP Instance UID, then checks what readInstanceRecord
// returns for each.
TEST(StandaloneDicomImportSupportTest, RecordReaderFallsBackAndCountsFrames)
{
    QTemporaryDir dir;
    runPython(QStringLiteral(R"(
import copy, sys, pydicom
from pydicom.dataelem import DataElement
base = pydicom.dcmread(sys.argv[1])
out = sys.argv[2]
def save(name, ds):
    ds.save_as(out + "/" + name + ".dcm", write_like_original=True)
def variant(frames=None, vr="IS"):
    ds = copy.deepcopy(base)
    if frames is not None:
        ds[0x00280008] = DataElement(0x00280008, vr, frames)
    return ds
save("frames-absent", variant())
save("frames-0", variant("0"))
save("frames-neg", variant("-1"))
three = variant("3")
three.PixelData = base.PixelData * 3
save("frames-3", three)
dates = variant()
dates.StudyDate = "20240102"
dates.StudyTime = "101500"
if "SeriesDate" in dates: del dates.SeriesDate
dates.SeriesTime = ""
save("series-date-missing", dates)
own = variant()
own.StudyDate = "20240102"
own.SeriesDate = " 20240305 "
save("series-date-own", own)
nosop = variant()
del nosop.SOPInstanceUID
save("no-sop", nosop)
)"),
              {testsupport::pydicomFile(QStringLiteral("CT_small.dcm")), dir.path()});
    // pydicom refuses a fractional IS; dcmodify writes it as it stands.
    const QString fractional = dir.path() + QStringLiteral("/frames-1.9.dcm");
    // The fractional copy starts from frames-absent; dcmodify then inserts 1.9, with -nb skipping
    // the backup file.
    ASSERT_TRUE(QFile::copy(dir.path() + QStringLiteral("/frames-absent.dcm"), fractional));
    ASSERT_EQ(runTool(QStringLiteral("dcmodify"), {QStringLiteral("-nb"), QStringLiteral("-i"),
                                                   QStringLiteral("(0028,0008)=1.9"), fractional})
                  .exitCode,
              0);

    // A Number of Frames that is absent, zero, negative or fractional reads as 1; only 3 is kept
    // as given.
    const QList<std::pair<QString, int>> frames = {
        {QStringLiteral("frames-absent"), 1}, {QStringLiteral("frames-0"), 1}, {QStringLiteral("frames-neg"), 1},
        {QStringLiteral("frames-1.9"), 1},    {QStringLiteral("frames-3"), 3},
    };
    for (const auto& [name, expected] : frames) {
        const auto record = importing::readInstanceRecord(dir.path() + QLatin1Char('/') + name + QStringLiteral(".dcm"));
        ASSERT_TRUE(record.has_value()) << name.toStdString();
        EXPECT_EQ(record->numberOfFrames, expected) << name.toStdString();
        // All variants keep CT_small's transfer syntax, and readInstanceRecord leaves filePath
        // empty.
        EXPECT_EQ(record->transferSyntaxUid, QStringLiteral("1.2.840.10008.1.2.1"));
        EXPECT_TRUE(record->filePath.isEmpty());
    }

    // With no Series Date and an empty Series Time, the study's date and time fill both fields.
    const auto missing = importing::readInstanceRecord(dir.path() + QStringLiteral("/series-date-missing.dcm"));
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->seriesDate, QStringLiteral("20240102"));
    EXPECT_EQ(missing->seriesTime, QStringLiteral("101500"));
    const auto own = importing::readInstanceRecord(dir.path() + QStringLiteral("/series-date-own.dcm"));
    ASSERT_TRUE(own.has_value());
    // The instance's own series date is used, trimmed of its surrounding spaces.
    EXPECT_EQ(own->seriesDate, QStringLiteral("20240305"));

    // Both a file without a SOP Instance UID and a path that does not exist give no record.
    EXPECT_FALSE(importing::readInstanceRecord(dir.path() + QStringLiteral("/no-sop.dcm")).has_value());
    EXPECT_FALSE(importing::readInstanceRecord(dir.path() + QStringLiteral("/absent.dcm")).has_value());
}

// Walks a tree with hidden files and folders, a symlinked folder, a path given twice and a missing
// path.
TEST(StandaloneDicomImportSupportTest, CandidatesSkipHiddenNamesRepeatsAndLinkedFolders)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    for (const char* name : {"a/1.dcm", "a/sub/2.dcm", "a/.hidden.dcm", "a/.hidden-dir/3.dcm", ".dotted/4.dcm",
                             ".direct.dcm", "outside/5.dcm"}) {
        ASSERT_TRUE(writeFile(root + QLatin1Char('/') + QString::fromLatin1(name), "x"));
    }
    // a/linked points to outside, so 5.dcm is reachable only through the link; the walk is
    // expected to leave it out.
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/outside"), root + QStringLiteral("/a/linked")));

    const importing::CandidateWalk walk = importing::walkCandidates({
        root + QStringLiteral("/a/1.dcm"),   // named directly and again through its folder
        root + QStringLiteral("/a"),
        root + QStringLiteral("/.dotted"),   // a dot-named folder given directly is walked
        root + QStringLiteral("/.direct.dcm"),
        root + QStringLiteral("/missing"),
    });
    // Only the missing path is refused; the other inputs are either walked or skipped without a
    // refusal.
    ASSERT_EQ(walk.refused.size(), 1);
    EXPECT_EQ(walk.refused.first().path, root + QStringLiteral("/missing"));
    QStringList candidates;
    // The walk yields paths as local 8-bit bytes, which QFile::decodeName turns back into strings.
    for (const QByteArray& file : walk.files) candidates << QFile::decodeName(file);
    // Expected: 1.dcm exactly once, 2.dcm from the subfolder, and 4.dcm from the dot-named folder
    // given directly. The directly given .direct.dcm, the hidden entries inside a, and anything
    // behind the link are all absent.
    QStringList expected = {root + QStringLiteral("/a/1.dcm"), root + QStringLiteral("/a/sub/2.dcm"),
                            root + QStringLiteral("/.dotted/4.dcm")};
    QStringList sorted = candidates;
    sorted.sort();
    expected.sort();
    EXPECT_EQ(sorted, expected);
    // Order follows the inputs, so the directly named 1.dcm comes first.
    EXPECT_EQ(candidates.first(), root + QStringLiteral("/a/1.dcm"));
}

// An empty path list must report zero files yet still return the current groups. Re-importing the
// same instances from a moved folder must overwrite a damaged stored copy without reporting a
// change.
TEST_F(StandaloneDicomImportServiceTest, EmptyListAndReimportFromElsewhere)
{
    generateSeries(path(QStringLiteral("first")), kStudy, kSeries, 3);
    const StandaloneDicomImportResult first =
        resultOf(StandaloneDicomImportService::instance().importPaths({path(QStringLiteral("first"))}));
    EXPECT_EQ(first.importedFileCount, 3);
    EXPECT_EQ(first.changedSeriesInstanceUids, QSet<QString>{kSeries});

    const StandaloneDicomImportResult empty = resultOf(StandaloneDicomImportService::instance().importPaths({}));
    EXPECT_EQ(empty.totalFileCount, 0);
    EXPECT_EQ(empty.importedFileCount, 0);
    EXPECT_EQ(empty.failedFileCount, 0);
    // An empty import still lists the series already stored by the first import.
    EXPECT_EQ(allSeriesUids(empty.groups), allSeriesUids(first.groups));
    EXPECT_TRUE(empty.changedSeriesInstanceUids.isEmpty());

    // The same instances from another folder overwrite the stored files; the ids stay.
    ASSERT_TRUE(QDir().rename(path(QStringLiteral("first")), path(QStringLiteral("second"))));
    const QString stored = QStringLiteral("%1/%2/%3/%3.1.dcm").arg(managedRoot(), kStudy, kSeries);
    // The stored copy of instance 1 is overwritten with other bytes, so the re-import has to
    // restore it.
    ASSERT_TRUE(writeFile(stored, "damaged copy"));
    const StandaloneDicomImportResult second =
        resultOf(StandaloneDicomImportService::instance().importPaths({path(QStringLiteral("second"))}));
    EXPECT_EQ(second.importedFileCount, 3);
    // The UIDs are the same, so no series counts as changed even though file bytes were replaced.
    EXPECT_TRUE(second.changedSeriesInstanceUids.isEmpty());
    EXPECT_TRUE(sameBytes(path(QStringLiteral("second/slice0000.dcm")), stored));

    // Importing the store's own files copies nothing and keeps them.
    const StandaloneDicomImportResult own = resultOf(StandaloneDicomImportService::instance().importPaths({managedRoot()}));
    // All three files are counted as imported while the stored bytes stay equal to the source.
    EXPECT_EQ(own.importedFileCount, 3);
    EXPECT_TRUE(sameBytes(path(QStringLiteral("second/slice0000.dcm")), stored));
}

// Checks where the service keeps its folders: the store is AppDataLocation/managed-dicom and
// exists, and the segmentation output folder sits under CacheLocation.
TEST(StandaloneDicomImportServiceFolders, StoreRootAndOutsideToolFolder)
{
    const QString root = StandaloneDicomImportService::instance().managedDicomDir();
    EXPECT_TRUE(root.endsWith(QStringLiteral("/managed-dicom")));
    // The store's parent must be exactly AppDataLocation, which is the folder
    // UidsMadeOfDotsStayInsideTheStore checks for stray files.
    EXPECT_EQ(QFileInfo(root).absolutePath(), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    EXPECT_TRUE(QFileInfo(root).isDir());
    EXPECT_EQ(StandaloneDicomImportService::instance().aiSegmentationOutputDir(),
              QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                  QStringLiteral("/ai/totalsegmentator/outputs"));
}
