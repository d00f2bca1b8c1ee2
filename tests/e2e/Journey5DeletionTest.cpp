// Journey 5: the generated CT, with a length and a painted segmentation, deleted from the study
// list: its rows, managed files and labelmaps are gone while pydicom's series stay; then all
// local data cleared from the settings page: the data folders hold nothing patient-derived.
#include "render/core/stack/StackViewport.h"
#include "tests/e2e/E2eData.h"
#include "tests/e2e/E2eDriver.h"
#include "tests/e2e/E2eSession.h"
#include "tests/e2e/E2eSteps.h"
#include "ui/leftpanel/StandaloneLeftPanel.h"
#include "ui/mainwindow/StandaloneBrowserWindow.h"
#include "ui/rightPanel/MeasurementCard.h"
#include "ui/rightPanel/StandaloneRightPanel.h"
#include "ui/topbar/TopBarButtonIds.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPushButton>

using e2e::Driver;

namespace {

// The patient-derived strings of the journey's files: names, ids and UIDs.
QStringList patientDerivedStrings()
{
    // These are the CT's patient name, id and study and series UIDs, then the two pydicom patient
    // names and series UIDs; filesHolding searches for each one as UTF-8 bytes.
    return {QStringLiteral("E2E^Phantom"), QStringLiteral("E2E-0001"), e2e::kCtStudyUid, e2e::kCtSeriesUid,
            QStringLiteral("CompressedSamples^CT1"), QStringLiteral("CompressedSamples^MR1"),
            e2e::ctSmallSeriesUid(), e2e::mrSmallSeriesUid()};
}

// Files under the home that hold any of the strings (as stored bytes), settings aside.
QStringList filesHolding(const QString& home, const QStringList& strings, const QString& except)
{
    QStringList holding;
    // Hidden files are included and subdirectories are walked, so dot-files and nested data
    // folders are scanned too.
    QDirIterator it(home, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The match is on the path string exactly as the iterator yields it, so except is skipped
        // only if it is spelled with the same home prefix.
        if (path == except) continue;
        QFile file(path);
        // A file that cannot be opened is skipped without being reported.
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = file.readAll();
        for (const QString& text : strings) {
            // This is a raw byte search, so a string stored in another encoding, such as UTF-16,
            // would not match.
            if (bytes.contains(text.toUtf8())) {
                // Each entry has the form "sub/file (E2E-0001)": the path relative to the home,
                // then the string that was found.
                holding << QDir(home).relativeFilePath(path) + QStringLiteral(" (") + text + QLatin1Char(')');
                // Each file is listed once, with the first string of the list that it holds.
                break;
            }
        }
    }
    return holding;
}

} // namespace

E2E_PHASE(journey5_delete_series)
{
    ASSERT_TRUE(driver.waitForImage(1, 1));
    e2e::clickStudyListRow(driver, e2e::kCtSeriesUid);
    ASSERT_TRUE(e2e::waitForSeriesInCell(driver, e2e::kCtSeriesUid));
    e2e::chooseStripTool(driver, QStringLiteral("length"));
    // This is the cell that the study-list click filled with the CT series.
    render::core::StackViewport* viewport = driver.cellViewport(1, 1);
    const QPoint centre = viewport->rect().center();
    // The drag runs from 40 px left of the centre to 40 px right and 20 px down, which draws one
    // length.
    Driver::drag(viewport, Qt::LeftButton, centre - QPoint(40, 0), centre + QPoint(40, 20));
    ASSERT_TRUE(Driver::waitFor([&] { return e2e::measurementCards(driver).size() == 1; })) << "no card for the length";
    const QString id = e2e::createSegmentationAndPaint(driver, 1);
    ASSERT_FALSE(id.isEmpty());
    // The labelmap is on disk before the series goes.
    const QString folder = driver.parameter(QStringLiteral("segmentations"));
    // This polls for up to 30000 ms; without it, the later check that the segmentations folder is
    // empty could pass without any labelmap ever being written.
    ASSERT_TRUE(Driver::waitFor([&] { return !e2e::Session::filesUnder(folder).isEmpty(); }, 30000))
        << "no labelmap file was written";

    // The confirmation is armed before the delete click, because that click opens the dialog.
    e2e::confirmNextMessageDialog(driver, QStringLiteral("deleteConfirmation"));
    e2e::clickStudyListRowDelete(driver, e2e::kCtSeriesUid);
    ASSERT_TRUE(Driver::waitFor([&] { return !e2e::studyListShows(driver, e2e::kCtSeriesUid); }, 30000))
        << "the deleted series is still listed";
    // The pydicom CT is still listed, so the delete removed only the chosen series.
    EXPECT_TRUE(e2e::studyListShows(driver, e2e::ctSmallSeriesUid()));
    EXPECT_TRUE(Driver::waitFor([&] { return e2e::measurementCards(driver).size() == 0; })) << "the deleted series' length is still listed";
    EXPECT_TRUE(e2e::segmentationCards(driver).isEmpty()) << "the deleted series' segmentation is still listed";
    driver.shot(QStringLiteral("series-deleted"));
}

E2E_PHASE(journey5_clear_all)
{
    ASSERT_TRUE(driver.waitForImage(1, 1));
    QPushButton* clear = e2e::openStorageClearButton(driver);
    ASSERT_NE(clear, nullptr);
    driver.shot(QStringLiteral("storage-section"));
    e2e::confirmNextMessageDialog(driver, QStringLiteral("clearConfirmation"));
    Driver::click(clear);
    // Page 0 of the left panel is what the failure message treats as the empty library.
    ASSERT_TRUE(Driver::waitFor([&] { return driver.window()->leftPanel()->currentPage() == 0; }, 30000))
        << "the library is not empty after clearing";
    driver.shot(QStringLiteral("cleared"));
}

TEST(Journey5, DeleteASeriesThenClearAllLocalData)
{
    e2e::Session session(QStringLiteral("journey5-deletion"));
    // Both folders are imported before the app starts; if the import failed, the test stops here.
    e2e::importIntoLibrary({e2e::generatedCtFolder(), e2e::pydicomFolder()});
    if (HasFailure()) return;
    // The same path is passed to the phase as its "segmentations" parameter, so both sides watch
    // one folder.
    const QString segmentations = session.dataDir() + QStringLiteral("/segmentations");

    const e2e::StartResult deleted = session.start(QStringLiteral("journey5_delete_series"),
                                                   {{QStringLiteral("segmentations"), segmentations}});
    E2E_EXPECT_STARTED_WELL(deleted);
    const QString ct = e2e::kCtSeriesUid;
    for (const QString& table : {QStringLiteral("standalone_series"), QStringLiteral("standalone_instances"),
                                 QStringLiteral("standalone_measurements"), QStringLiteral("standalone_segmentations"),
                                 QStringLiteral("standalone_series_notes")}) {
        // The table fills %1 and the CT series UID fills %2; sqlValue returns the count as text,
        // hence the comparison with "0".
        EXPECT_EQ(session.sqlValue(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE series_instance_uid = '%2'").arg(table, ct)),
                  QStringLiteral("0"))
            << table.toStdString();
    }
    // The points table is counted whole: the only length was on the deleted series, so no point
    // may remain.
    EXPECT_EQ(session.sqlValue(QStringLiteral("SELECT COUNT(*) FROM standalone_measurement_points")), QStringLiteral("0"));
    // Only the pydicom folder's two series are left, which matches the two .dcm files in the
    // managed folder.
    EXPECT_EQ(session.sqlValue(QStringLiteral("SELECT COUNT(*) FROM standalone_series")), QStringLiteral("2"));
    EXPECT_EQ(e2e::Session::filesUnder(session.managedDicomDir()).filter(QStringLiteral(".dcm")).size(), 2);
    EXPECT_EQ(e2e::Session::filesUnder(segmentations), QStringList());

    // The second start uses the same session and data, so it clears the state the first phase left
    // behind.
    const e2e::StartResult cleared = session.start(QStringLiteral("journey5_clear_all"));
    E2E_EXPECT_STARTED_WELL(cleared);
    for (const QString& table : {QStringLiteral("standalone_studies"), QStringLiteral("standalone_series"),
                                 QStringLiteral("standalone_instances"), QStringLiteral("standalone_frames"),
                                 QStringLiteral("standalone_measurements"), QStringLiteral("standalone_segmentations"),
                                 QStringLiteral("standalone_series_notes")}) {
        EXPECT_EQ(session.sqlValue(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)), QStringLiteral("0"))
            << table.toStdString();
    }
    EXPECT_EQ(e2e::Session::filesUnder(session.managedDicomDir()), QStringList());
    EXPECT_EQ(e2e::Session::filesUnder(segmentations), QStringList());
    // No byte of any file under the home, the library file included, names a patient or a UID.
    EXPECT_EQ(filesHolding(session.home(), patientDerivedStrings(), session.settingsFile()), QStringList());
}
