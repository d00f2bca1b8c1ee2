// Journey 6: a folder mixing good files with a truncated file, a text file and a file that makes
// GDCM abort, imported through the import dialog: the good files are imported, the three bad
// ones are counted as failed and the user is told, and the viewer keeps running and showing.
#include "tests/e2e/E2eData.h"
#include "tests/e2e/E2eDriver.h"
#include "tests/e2e/E2eSession.h"
#include "tests/e2e/E2eSteps.h"
#include "tests/support/TestEnvironment.h"
#include "ui/dialogs/StandaloneMessageDialog.h"
#include "ui/mainwindow/StandaloneBrowserWindow.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>

using e2e::Driver;

namespace {

constexpr int kGoodCtSlices = 3;

// Good: CT_small, MR_small and three generated CT slices. Bad: CT_small cut inside its pixel
// data, a text file and rtdose_1frame.dcm.
QString mixedFolder(const QString& root)
{
    const QString folder = root + QStringLiteral("/mixed");
    QDir().mkpath(folder + QStringLiteral("/nested"));
    const QString pydicom = e2e::pydicomFolder();
    QFile::copy(pydicom + QStringLiteral("/CT_small.dcm"), folder + QStringLiteral("/CT_small.dcm"));
    QFile::copy(pydicom + QStringLiteral("/MR_small.dcm"), folder + QStringLiteral("/nested/MR_small.dcm"));
    const QString ct = e2e::generatedCtFolder();
    for (int k = 0; k < kGoodCtSlices; ++k) {
        const QString name = QStringLiteral("ct%1.dcm").arg(k, 3, 10, QLatin1Char('0'));
        QFile::copy(ct + QLatin1Char('/') + name, folder + QLatin1Char('/') + name);
    }
    QFile whole(pydicom + QStringLiteral("/CT_small.dcm"));
    whole.open(QIODevice::ReadOnly);
    QFile cut(folder + QStringLiteral("/truncated.dcm"));
    cut.open(QIODevice::WriteOnly);
    cut.write(whole.read(22753));
    QFile text(folder + QStringLiteral("/notes.txt"));
    text.open(QIODevice::WriteOnly);
    text.write("Referral: chest CT, please compare with the previous study.\n");
    QFile::copy(testsupport::pydicomFile(QStringLiteral("rtdose_1frame.dcm")), folder + QStringLiteral("/rtdose_1frame.dcm"));
    return folder;
}

} // namespace

E2E_PHASE(journey6_import_mixed)
{
    // The message that tells the user about the failed files, answered.
    bool noticed = false;
    Driver::whenShown([] { return Driver::shownWindow<app::standalone::ui::StandaloneMessageDialog>(); },
                      [&driver, &noticed](QWidget* dialog) {
                          noticed = true;
                          QStringList texts;
                          for (QLabel* label : dialog->findChildren<QLabel*>()) texts << label->text();
                          driver.report(QStringLiteral("notice"), texts.join(u'\n'));
                          driver.shot(QStringLiteral("failure-notice"), dialog);
                          if (auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("standaloneMessageDialogConfirmButton")))
                              Driver::click(ok);
                      },
                      90000);
    e2e::importFolderThroughDialogs(driver, driver.parameter(QStringLiteral("folder")));
    ASSERT_TRUE(Driver::waitFor(
        [&] {
            return e2e::studyListShows(driver, e2e::kCtSeriesUid) && e2e::studyListShows(driver, e2e::ctSmallSeriesUid()) &&
                   e2e::studyListShows(driver, e2e::mrSmallSeriesUid());
        },
        90000))
        << "the good files' series are not all listed";
    driver.shot(QStringLiteral("imported"));

    // The viewer keeps running: the imported series open and show.
    e2e::clickStudyListRow(driver, e2e::ctSmallSeriesUid());
    EXPECT_TRUE(e2e::waitForSeriesInCell(driver, e2e::ctSmallSeriesUid()));
    e2e::clickStudyListRow(driver, e2e::kCtSeriesUid);
    EXPECT_TRUE(e2e::waitForSeriesInCell(driver, e2e::kCtSeriesUid));
    // The notice about the failed files comes when the import ends.
    EXPECT_TRUE(Driver::waitFor([&] { return noticed; }, 30000)) << "the user was not told about the failed files";
    driver.shot(QStringLiteral("viewing"));
}

TEST(Journey6, MixedFolderImportsTheGoodFilesAndCountsTheBadOnes)
{
    e2e::Session session(QStringLiteral("journey6-mixed-import"));
    const QString folder = mixedFolder(session.outputDir());
    const e2e::StartResult result =
        session.start(QStringLiteral("journey6_import_mixed"), {{QStringLiteral("folder"), folder}});
    E2E_EXPECT_STARTED_WELL(result);

    EXPECT_EQ(session.sqlValue(QStringLiteral("SELECT COUNT(*) FROM standalone_instances")),
              QString::number(kGoodCtSlices + 2));
    EXPECT_EQ(e2e::Session::filesUnder(session.managedDicomDir()).filter(QStringLiteral(".dcm")).size(),
              kGoodCtSlices + 2);
    // The user is told that five files were imported and three failed.
    const QString notice = result.report.value(QStringLiteral("notice")).toString();
    EXPECT_TRUE(notice.contains(QLatin1Char('3')) && notice.contains(QLatin1Char('5'))) << "notice: " << notice.toStdString();
}
