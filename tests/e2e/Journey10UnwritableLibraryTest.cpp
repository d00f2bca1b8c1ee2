// Journey 10: a library the user cannot write (a copy owned by another user, a disk mounted
// read-only). Its starts run as the unprivileged user "nobody" when the test runs as root (to whom
// no permission applies), else under write permission taken away by chmod. The window lists the
// library, tells once that it cannot be written, naming the folder, and refuses import, a note and
// clearing, naming the folder; a segmentation painted meanwhile is marked not saved, and closing
// the window asks what to do with it: staying keeps the window, exporting it as NIfTI writes the
// file the user chose before the window closes. Nothing under the library folder changes.
#include "render/core/stack/StackViewport.h"
#include "services/language/LanguageService.h"
#include "services/language/TextTable.h"
#include "tests/e2e/E2eShownTexts.h"
#include "tests/support/FileHashes.h"
#include "tests/e2e/E2eData.h"
#include "tests/e2e/E2eDriver.h"
#include "tests/e2e/E2eSession.h"
#include "tests/e2e/E2eSteps.h"
#include "tests/support/TestEnvironment.h"
#include "ui/leftpanel/StandaloneLeftPanel.h"
#include "ui/mainwindow/StandaloneBrowserWindow.h"
#include "ui/rightPanel/StandaloneInfoPanelWidgets.h"
#include "ui/rightPanel/StandaloneRightPanel.h"
#include "ui/rightPanel/StandaloneRightPanelTabs.h"
#include "ui/topbar/TopBarButtonIds.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QTest>

using e2e::Driver;

using testsupport::filesAndHashes;
using e2e::noticeText;

namespace {

QString uiText(const char* key)
{
    return services::LanguageService::instance().text(QString::fromLatin1(key));
}

QPushButton* shownButtonWithText(QWidget* root, const char* key)
{
    for (QPushButton* pushButton : root->findChildren<QPushButton*>()) {
        if (pushButton->isVisible() && pushButton->text() == uiText(key)) return pushButton;
    }
    return nullptr;
}

} // namespace

E2E_PHASE(journey10_unwritable_library)
{
    // The notice comes once the window shows the library.
    e2e::confirmNextMessageDialog(driver, QStringLiteral("notice"), 60000);
    ASSERT_TRUE(Driver::waitFor([&] { return driver.hasReported(QStringLiteral("notice")); }, 60000))
        << "no word that the library cannot be written";
    ASSERT_TRUE(Driver::waitFor([&] { return e2e::studyListShows(driver, e2e::kCtSeriesUid); }))
        << "the library is not listed";
    ASSERT_TRUE(driver.waitForImage(1, 1)) << "the library's first series is not shown";
    driver.shot(QStringLiteral("unwritable-library"));

    // Import is refused at once, naming the folder.
    e2e::confirmNextMessageDialog(driver, QStringLiteral("importRefused"));
    driver.clickTopButton(ui::topbar::kImportButtonId);
    ASSERT_TRUE(Driver::waitFor([&] { return driver.hasReported(QStringLiteral("importRefused")); }));

    // So is a note on the series, which keeps no text.
    e2e::clickStudyListRow(driver, e2e::kCtSeriesUid);
    ASSERT_TRUE(e2e::waitForSeriesInCell(driver, e2e::kCtSeriesUid));
    auto* tabs = driver.window()->rightPanel()->findChild<StandaloneRightPanelTabs*>();
    ASSERT_NE(tabs, nullptr);
    Driver::click(tabs, Qt::LeftButton, tabs->tabRect(0).center());
    QPushButton* edit = nullptr;
    ASSERT_TRUE(Driver::waitFor([&] { return (edit = shownButtonWithText(driver.window()->rightPanel(), "right.info.edit")); }));
    Driver::click(edit);
    auto* note = driver.window()->rightPanel()->findChild<WrappedPlaceholderTextEdit*>();
    ASSERT_NE(note, nullptr);
    QTest::keyClicks(note, QStringLiteral("written by nobody"));
    QPushButton* confirm = shownButtonWithText(driver.window()->rightPanel(), "right.info.confirm");
    ASSERT_NE(confirm, nullptr);
    e2e::confirmNextMessageDialog(driver, QStringLiteral("noteRefused"));
    Driver::click(confirm);
    ASSERT_TRUE(Driver::waitFor([&] { return driver.hasReported(QStringLiteral("noteRefused")); }));
    ASSERT_TRUE(Driver::waitFor([&] { return note->toPlainText().isEmpty(); })) << note->toPlainText().toStdString();

    // And clearing, from the settings page's storage section.
    QPushButton* clear = e2e::openStorageClearButton(driver);
    ASSERT_NE(clear, nullptr);
    e2e::confirmNextMessageDialog(driver, QStringLiteral("clearRefused"));
    Driver::click(clear);
    ASSERT_TRUE(Driver::waitFor([&] { return driver.hasReported(QStringLiteral("clearRefused")); }));
    e2e::backToLibrary(driver);

    // A segmentation painted on the series lives in memory only.
    const QString segmentation = e2e::createSegmentationAndPaint(driver, 1);
    ASSERT_FALSE(segmentation.isEmpty());
    ASSERT_TRUE(Driver::waitFor([&] {
        for (QWidget* card : e2e::segmentationCards(driver)) {
            if (card->findChild<QLabel*>(QStringLiteral("segmentationNotStoredBadge"))) return true;
        }
        return false;
    })) << "the card does not say the segmentation is not saved";
    driver.shot(QStringLiteral("segmentation-not-saved"));

    // Closing asks; staying keeps the window.
    e2e::answerNextMessageDialog(driver, QStringLiteral("closeQuestion"), QStringLiteral("standaloneMessageDialogCancelButton"));
    driver.window()->close();
    ASSERT_TRUE(driver.hasReported(QStringLiteral("closeQuestion")));
    Driver::settle();
    driver.report(QStringLiteral("shownAfterStay"), driver.window()->isVisible());

    // Exporting, with the save dialog cancelled, keeps it too.
    bool cancelled = false;
    e2e::answerNextMessageDialog(driver, QStringLiteral("closeExportCancelled"),
                            QStringLiteral("standaloneMessageDialogConfirmButton"));
    Driver::whenShown([] { return Driver::shownWindow<QFileDialog>(); },
                      [&cancelled](QWidget* dialog) {
                          Driver::key(dialog, Qt::Key_Escape);
                          cancelled = true;
                      });
    driver.window()->close();
    ASSERT_TRUE(cancelled) << "no save dialog after the export answer";
    Driver::settle();
    driver.report(QStringLiteral("shownAfterCancel"), driver.window()->isVisible());

    // The close that ends the phase exports into the file the journey asked for.
    e2e::answerNextMessageDialog(driver, QStringLiteral("closeExport"), QStringLiteral("standaloneMessageDialogConfirmButton"));
    const QString nifti = driver.parameter(QStringLiteral("niftiPath"));
    Driver::whenShown([] { return Driver::shownWindow<QFileDialog>(); },
                      [&driver, nifti](QWidget* dialog) { e2e::typePathAndAccept(driver, dialog, nifti, QStringLiteral("nifti-typed")); },
                      30000);
}

TEST(Journey10, ALibraryTheUserCannotWriteIsShownToldAndKeptAndItsPaintingExportedAtClose)
{
    testsupport::ScopedHome home;
    e2e::Session session(QStringLiteral("journey10-unwritable-library"));
    session.importIntoLibrary({e2e::generatedCtFolder()});
    const QString folder = session.dataDir();
    const QString store = session.managedDicomDir();
    ASSERT_TRUE(QFileInfo::exists(session.databasePath()));

    // Root's library is readable, not writable, to "nobody"; any other user loses the write
    // permission of the folder and its store.
    const bool root = testsupport::runsAsRoot();
    const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    if (root) {
        testsupport::openForReading(folder);
        session.startUnprivileged();
    } else {
        ASSERT_TRUE(QFile::setPermissions(folder, readOnly) && QFile::setPermissions(store, readOnly));
    }
    const QMap<QString, QByteArray> before = filesAndHashes(folder);
    const QString nifti = session.outputDir() + QStringLiteral("/painted.nii.gz");

    const e2e::StartResult started =
        session.start(QStringLiteral("journey10_unwritable_library"), {{QStringLiteral("niftiPath"), nifti}});
    if (!root) {
        QFile::setPermissions(folder, readOnly | QFileDevice::WriteOwner);
        QFile::setPermissions(store, readOnly | QFileDevice::WriteOwner);
    }
    E2E_EXPECT_STARTED_WELL(started);
    const QString library = QStringLiteral("dialog.message.localLibrary");
    EXPECT_EQ(started.report.value(QStringLiteral("notice")).toString(),
              noticeText(QStringLiteral("dialog.message.libraryFolderUnwritable"), {folder}, library));
    for (const auto& [key, title] : {std::pair{"importRefused", "dialog.importDicom.title"},
                                     std::pair{"noteRefused", "dialog.message.localNote"},
                                     std::pair{"clearRefused", "dialog.message.clearData"}}) {
        EXPECT_EQ(started.report.value(QLatin1String(key)).toString(),
                  noticeText(QStringLiteral("dialog.message.libraryReadOnlyUnwritable"), {folder},
                             QString::fromLatin1(title)))
            << key;
    }
    // The question about its one segmentation.
    const QString question = noticeText(QStringLiteral("dialog.message.unsavedSegmentationsOnClose.one"),
                                        {QStringLiteral("1")}, QStringLiteral("dialog.message.unsavedSegmentations"));
    for (const char* key : {"closeQuestion", "closeExportCancelled", "closeExport"}) {
        EXPECT_EQ(started.report.value(QLatin1String(key)).toString(), question) << key;
    }
    EXPECT_EQ(started.report.value(QStringLiteral("shownAfterStay")), true);
    EXPECT_EQ(started.report.value(QStringLiteral("shownAfterCancel")), true);

    // The painting, in the exported file.
    const e2e::ToolOutput painted = session.python(
        QStringLiteral("import sys, nibabel, numpy\n"
                       "print(int(numpy.count_nonzero(numpy.asanyarray(nibabel.load(sys.argv[1]).dataobj))))"),
        {nifti});
    EXPECT_EQ(painted.exitCode, 0) << painted.err.toStdString();
    EXPECT_GT(painted.out.trimmed().toInt(), 0) << "no painted voxel in " << nifti.toStdString();

    const QMap<QString, QByteArray> after = filesAndHashes(folder);
    EXPECT_EQ(after.keys(), before.keys()) << "files were added or removed under the library folder";
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        EXPECT_EQ(after.value(it.key()), it.value()) << "changed: " << it.key().toStdString();
    }
}
