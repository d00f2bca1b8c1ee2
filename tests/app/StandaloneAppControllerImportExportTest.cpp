// Import, export, deletion and clearing driven through the real window: the top-bar import
// button with the choice and file dialogs, the export's proposed name and its messages, the
// two-click deletes of the study list, and the settings page's clear button.
#include "app/controllers/StandaloneAppController.h"
#include "app/controllers/StandaloneDialogMessages.h"
#include "app/controllers/StandaloneTaskResult.h"
#include "render/core/stack/StackViewport.h"
#include "render/tools/stateManagement/AnnotationState.h"
#include "services/language/LanguageService.h"
#include "services/measurement/MeasurementService.h"
#include "services/segmentation/SegmentationService.h"
#include "services/settings/SettingService.h"
#include "services/standalone/StandaloneDicomImportSupport.h"
#include "services/standalone/StandaloneLibraryTasks.h"
#include "services/standalone/StandaloneSegmentationRecord.h"
#include "tests/app/ControllerUiTest.h"
#include "tests/app/ControllerModalDriver.h"
#include "tests/render/StackViewportTestSupport.h"
#include "tests/services/StandaloneDicomDatabaseTestSupport.h"
#include "tests/support/MessageCapture.h"
#include "tests/support/TestEnvironment.h"
#include "tests/ui/LeftPanelLibraryFixture.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/center/CenterViewPanel.h"
#include "ui/center/defaultView/DefaultModeView.h"
#include "ui/center/stack/StackViewportWidget.h"
#include "ui/dialogs/ToastWidget.h"
#include "ui/leftpanel/DisplaySetRowDelegate.h"
#include "ui/leftpanel/StandaloneLeftPanel.h"
#include "ui/leftpanel/StudyGroupItemWidget.h"
#include "ui/leftpanel/StudySeriesListWidget.h"
#include "ui/settings/SettingsPage.h"
#include "ui/topbar/TopNavToolButton.h"
#include "ui/topbar/TopPanel.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPromise>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThreadPool>
#include <QStandardPaths>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QMutexLocker>
#include <QTreeView>

#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using app::standalone::controllers::StandaloneAppController;
using controllertest::ModalDriver;
using services::models::DisplaySet;
using services::models::StudyDisplaySetGroup;
using controllertest::usableInOrder;
using stacktest::waitUntil;
using uitest::text;

namespace {

// True when the controller's lookup finds the series id in any group. The delete tests use it to
// wait for a removal or to confirm that a refused delete kept the series.
bool holdsSeries(const QList<StudyDisplaySetGroup>& groups, const QString& uid)
{
    return StandaloneAppController::findDisplaySetBySeriesId(groups, uid).has_value();
}

// Builds an expected message through the same LanguageService call the controller uses, so the
// comparison does not depend on the wording of the key.
QString formatText(const char* key, const QVariantList& arguments)
{
    return services::LanguageService::instance().formatText(QString::fromLatin1(key), arguments);
}

services::MeasurementService& measurements()
{
    return services::MeasurementService::instance();
}

// A stored segmentation of the series with a labelmap file, as an earlier session left it.
QString storeSegmentationWithFile(const QString& id, const QString& seriesUid)
{
    // The path comes from the SegmentationService itself, so the file sits exactly where deletion
    // and clearing will look for it.
    const QString path = services::SegmentationService::instance().segmentationLabelmapFilePath(id);
    EXPECT_TRUE(importtest::writeFile(path, QByteArray("labelmap of ") + id.toUtf8()));
    // The record names one visible "Liver" segment with index 1. Its creation and update times are
    // the same instant, and it is upserted straight into the library database.
    services::standalone::StandaloneSegmentationRecord record;
    record.segmentationId = id;
    record.seriesInstanceUid = seriesUid;
    record.label = QStringLiteral("Stored ") + id;
    record.segmentListJson =
        QStringLiteral(R"([{"label":"Liver","segmentIndex":1,"segmentationId":"%1","visible":true}])").arg(id);
    record.labelmapPath = path;
    record.createdAt = QDateTime::currentDateTime();
    record.updatedAt = record.createdAt;
    EXPECT_TRUE(dbtest::db().upsertSegmentation(record));
    // The labelmap path is returned so callers can check later whether the file was removed or
    // kept.
    return path;
}

// Lists every file under the folder, hidden ones included, recursing into subfolders. An empty
// list means nothing is left on disk there.
QStringList filesIn(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next();
    return files;
}

// The saved "length" button makes drags draw lengths.
class StandaloneAppControllerImportExportTest : public controllertest::ControllerUiTest {
protected:
    void SetUp() override
    {
        // The base SetUp runs first so its saved start settings are in place before anything else
        // changes.
        ControllerUiTest::SetUp();
        // The real static file dialogs, as Qt's own widgets the test can type into.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    }

    // The left panel's study tree, where series rows and group rows live.
    QTreeView* tree() { return left()->list()->tree(); }
    // The series id shown in a cell of the default view. Rows and columns are 1-based here, and an
    // empty id means the cell shows nothing.
    QString cellSeries(int row, int column) { return center()->getDefaultModeViewportSeriesId(row, column); }

    void clickTopButton(const char* id)
    {
        // The fatal check only leaves this helper, not the test, so a missing button shows up as a
        // message naming the id.
        TopNavToolButton* button = window().topPanel()->findButton(QString::fromLatin1(id));
        ASSERT_NE(button, nullptr) << id;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    QRect rowRect(const QString& uid)
    {
        const QModelIndex index = left()->list()->rowForSeriesId(uid);
        tree()->scrollTo(index);
        return tree()->visualRect(index);
    }

    void clickRow(const QString& uid)
    {
        // The point lies 60 px left of the row's centre. That is the same spot deleteRow uses as
        // "off the control", so this click selects the series without touching the delete control.
        const QPoint body = rowRect(uid).center() - QPoint(60, 0);
        // The mouse is moved there first so the row's hover state matches what a real click would
        // meet.
        uitest::moveMouse(tree()->viewport(), body);
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, body);
    }

    // The row's two-click delete: the trash arms it, the confirm text deletes.
    void deleteRow(const QString& uid)
    {
        DisplaySetRowDelegate* delegate = left()->list()->delegate();
        const QModelIndex index = left()->list()->rowForSeriesId(uid);
        ASSERT_TRUE(index.isValid()) << uid.toStdString();
        // The card rectangle comes from the delegate's own geometry and paint data, so the trash
        // and confirm points below follow whatever layout the delegate paints.
        const QRect card = delegate->buildCardRect(rowRect(uid), delegate->buildPaintData(index, false));
        uitest::moveMouse(tree()->viewport(), rowRect(uid).center() - QPoint(60, 0)); // off the control: disarmed
        // Hovering over the trash before clicking mirrors real use. The first click arms the
        // delete, and the confirm area is derived from the same card rectangle.
        const QPoint trash = delegate->buildDeleteRect(card).center();
        uitest::moveMouse(tree()->viewport(), trash);
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, trash);
        const QPoint confirmAt = delegate->buildDeleteConfirmRect(card).center();
        uitest::moveMouse(tree()->viewport(), confirmAt);
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, confirmAt);
    }

    void deleteGroupOf(const QString& uid)
    {
        // The group row is the parent index of the series row. Its widget is the
        // StudyGroupItemWidget set on the tree as an index widget.
        const QModelIndex group = left()->list()->rowForSeriesId(uid).parent();
        tree()->scrollTo(group);
        auto* row = static_cast<StudyGroupItemWidget*>(tree()->indexWidget(group));
        ASSERT_NE(row, nullptr);
        // Leaving and re-entering the row at (5, 5) starts from an unarmed hover. The first click
        // must arm the delete, as the assertion checks, and only the second click deletes.
        uitest::leaveWidget(row); // disarmed
        uitest::enterWidget(row, QPoint(5, 5));
        QTest::mouseClick(row->deleteControl(), Qt::LeftButton);
        ASSERT_TRUE(row->isDeleteArmed());
        QTest::mouseClick(row->deleteControl(), Qt::LeftButton);
    }

    // A length dragged with the mouse across the middle of cell 1-1.
    void drawLength(int offset)
    {
        // Cell 1-1 is the selected cell that the tests read back through cellSeries.
        StackViewportWidget* cell = center()->defaultPage()->findViewportWidgetByRowCol(1, 1);
        ASSERT_NE(cell, nullptr);
        render::core::StackViewport* viewport = cell->renderViewport();
        ASSERT_NE(viewport, nullptr);
        // The drag is made only after the viewport shows an image and its loading overlay is gone.
        // The wait allows up to 30 s for this.
        ASSERT_TRUE(waitUntil([&] {
            return !viewport->currentImageId().isEmpty() && !viewport->isLoadingOverlayShown();
        }, 30000));
        // The record count before the drag lets the wait below require exactly one new
        // measurement.
        const int before = measurements().data().records.size();
        // The line is 120 px wide and 20 px tall, and the offset shifts it up or down. The calls
        // at -60 and 40 therefore draw two separate lengths, and a call at 0 draws one through the
        // middle.
        const QPoint from = viewport->rect().center() + QPoint(-60, offset);
        const QPoint to = viewport->rect().center() + QPoint(60, offset + 20);
        uitest::leftDrag(viewport, from, to);
        ASSERT_TRUE(waitUntil([&] { return measurements().data().records.size() == before + 1; }, 10000));
    }

};

} // namespace

TEST_F(StandaloneAppControllerImportExportTest, AFolderImportRunsOffTheGuiThreadShowsProgressAndCountsFailedFiles)
{
    // The library starts empty, so the import's results are the only series.
    importtest::resetLibrary();
    QTemporaryDir source;
    for (const QFileInfo& file : QDir(leftpaneltest::fixtureFiles()).entryInfoList({QStringLiteral("*.dcm")})) {
        ASSERT_TRUE(QFile::copy(file.absoluteFilePath(), source.filePath(file.fileName())));
    }
    // Besides the copied fixture files, one text file and one file that kills the reader are
    // added. The closing line later counts 13 files, with these two refused.
    ASSERT_TRUE(importtest::writeFile(source.filePath(QStringLiteral("readme.txt")), "not a DICOM file"));
    // GDCM aborts the import's reader process on this one.
    ASSERT_TRUE(QFile::copy(testsupport::pydicomFile(QStringLiteral("rtdose_1frame.dcm")),
                            source.filePath(QStringLiteral("rtdose_1frame.dcm"))));
    // The capture starts before launch so the import's warnings and closing info line are caught.
    testsupport::MessageCapture log;
    launch();
    // With an empty library the left panel shows page 0. After a successful import it switches to
    // page 1.
    EXPECT_EQ(left()->currentPage(), 0);

    // The driver answers the modal dialogs in the order they appear: first the choice of directory
    // import, then the file dialog, then the final count message.
    ModalDriver driver;
    driver.then(controllertest::choose("dialog.importDicom.directory"));
    driver.then(controllertest::typeIntoFileDialog(source.path()));
    driver.then(controllertest::confirm()); // the count of files that could not be imported
    // The import waits for the managed store while the test holds it.
    QMutexLocker storeHold(&services::standalone::importing::managedStoreMutex());
    clickTopButton("standalone-import");

    // The import waits on its worker thread; the window keeps turning its event loop and shows the toast.
    ASSERT_TRUE(waitUntil([&] { return controller->runningImportCount() == 1; }, 5000));
    bool turned = false;
    // A zero-delay timer firing proves the GUI event loop still turns while the import waits off
    // the GUI thread.
    QTimer::singleShot(0, [&] { turned = true; });
    ASSERT_TRUE(waitUntil([&] { return turned; }, 2000));
    auto* toast = window().findChild<app::standalone::ui::ToastWidget*>(QStringLiteral("standaloneToastWidget"));
    ASSERT_NE(toast, nullptr);
    EXPECT_TRUE(toast->isVisible());
    // The toast's label texts are gathered so a failure message can show every text it held.
    const QStringList toastTexts = [&] {
        QStringList texts;
        for (QLabel* label : toast->findChildren<QLabel*>()) texts << label->text();
        return texts;
    }();
    EXPECT_TRUE(toastTexts.contains(text("dialog.importDicom.importing"))) << toastTexts.join('|').toStdString();
    uitest::saveGrab(&window(), QStringLiteral("app-import-running"));
    // Nothing reaches the library while the store is held.
    EXPECT_TRUE(controller->library().isEmpty());

    storeHold.unlock();
    // Releasing the mutex lets the worker finish. The test then waits for both the end of the
    // import and the driver's last answer.
    ASSERT_TRUE(waitUntil([&] { return controller->runningImportCount() == 0 && driver.idle(); }, 60000));
    // Three modal dialogs appear: the choice, the file dialog, and the count message.
    ASSERT_EQ(driver.shown.size(), 3);
    EXPECT_EQ(driver.shown[2].title, text("dialog.importDicom.title"));
    const services::LanguageService& language = services::LanguageService::instance();
    // The message combines the two counted phrases, 11 imported and 2 failed, in the
    // partial-failure template.
    EXPECT_EQ(driver.shown[2].message,
              formatText("dialog.importDicom.partialFailed",
                         {language.formatCountText(QStringLiteral("dialog.importDicom.importedFiles"), 11),
                          language.formatCountText(QStringLiteral("dialog.importDicom.failedFiles"), 2)}));
    // The closing line counts both refusals; each has its reason, the reader's death included.
    const QStringList closing = log.lines(QtInfoMsg, QStringLiteral("单机版导入完成"));
    ASSERT_EQ(closing.size(), 1);
    EXPECT_TRUE(closing.first().contains(QStringLiteral("total=13 imported=11 failed=2 refused=2")))
        << closing.first().toStdString();
    // The warning for the file that killed the reader must name signal 6. The text file gets its
    // own single warning.
    const QStringList died = log.lines(QtWarningMsg, source.filePath(QStringLiteral("rtdose_1frame.dcm")));
    ASSERT_EQ(died.size(), 1);
    EXPECT_TRUE(died.first().contains(QStringLiteral("读取进程被信号 6 (Aborted) 终止；最后输出: "))) << died.first().toStdString();
    EXPECT_EQ(log.lines(QtWarningMsg, source.filePath(QStringLiteral("readme.txt"))).size(), 1);

    // The 11 good files hold 7 usable series. After the import the first one is selected and shown
    // in cell 1-1, and the second in cell 1-2 of the 1×2 grid.
    const QList<DisplaySet> series = usableInOrder(controller->library());
    ASSERT_EQ(series.size(), 7);
    EXPECT_EQ(left()->currentPage(), 1);
    ASSERT_TRUE(controller->selectedSeries().has_value());
    EXPECT_EQ(controller->selectedSeries()->seriesInstanceUid, series[0].seriesInstanceUid);
    EXPECT_EQ(cellSeries(1, 1), series[0].seriesInstanceUid);
    EXPECT_EQ(cellSeries(1, 2), series[1].seriesInstanceUid);
    // The grab waits for the toast to hide and for all thumbnails to finish, so the saved picture
    // shows the settled window.
    EXPECT_TRUE(waitUntil([&] { return !toast->isVisible(); }, 5000));
    EXPECT_TRUE(waitUntil([&] { return controller->pendingThumbnailCount() == 0; }, 20000));
    uitest::saveGrab(&window(), QStringLiteral("app-import-done"));
}

// Entries that cannot be read, met in a folder or given directly (as a file dialog hands them
// over), are each counted as refused in the closing message, with their reason in the log.
TEST_F(StandaloneAppControllerImportExportTest, EntriesThatCannotBeReadAreCountedWithTheirReasons)
{
    importtest::resetLibrary();
    QTemporaryDir work;
    // One folder holds the good file and the bad entries found by walking it. The "outside" folder
    // holds entries that are handed over directly.
    const QString folder = work.filePath(QStringLiteral("folder"));
    const QString outside = work.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(outside));
    const QString ct = testsupport::pydicomFile(QStringLiteral("CT_small.dcm"));
    ASSERT_TRUE(QFile::copy(ct, folder + QStringLiteral("/good.dcm")));
    const QString fifo = outside + QStringLiteral("/pipe");
    // FIFOs would block any reader that opens them. One sits outside the folder behind a link, and
    // one sits inside it with a .dcm name.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("/pipe.dcm")).constData(), 0600), 0);
    // The links cover a missing target, a two-link loop, a link to a FIFO, and a link to a
    // character device. Each must be refused with its own reason.
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/gone.dcm"), folder + QStringLiteral("/dangling.dcm")));
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/loop-b.dcm"), folder + QStringLiteral("/loop-a.dcm")));
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/loop-a.dcm"), folder + QStringLiteral("/loop-b.dcm")));
    ASSERT_TRUE(QFile::link(fifo, folder + QStringLiteral("/link-to-fifo.dcm")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), folder + QStringLiteral("/link-to-zero.dcm")));
    // A file whose name is not UTF-8: the text a dialog hands over no longer names it.
    const QByteArray latin1 = QFile::encodeName(outside) + "/sch\xe4" "del.dcm";
    // QTemporaryDir cannot name this file to remove it.
    const auto removeLatin1 = qScopeGuard([&latin1] { ::unlink(latin1.constData()); });
    {
        const QByteArray bytes = importtest::readAll(ct);
        // O_EXCL makes creation fail if the name already exists, which the assertion on fd turns
        // into a test failure.
        const int fd = ::open(latin1.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
        ::close(fd);
    }
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/gone.dcm"), outside + QStringLiteral("/dangling.dcm")));

    // Expected reasons embed the system's own error texts for ENOENT and ELOOP, so they match the
    // current locale's wording.
    const auto systemText = [](int error) { return QString::fromStdString(std::system_category().message(error)); };
    const QString noSuchFile = systemText(ENOENT);
    // Nine refused entries, each with the reason its one warning must contain. Together with the
    // good file they make the total of 10.
    const struct {
        QString path;
        QString reason;
    } refused[] = {
        {folder + QStringLiteral("/dangling.dcm"), QStringLiteral("链接的目标无法打开: ") + noSuchFile},
        {folder + QStringLiteral("/loop-a.dcm"), QStringLiteral("链接的目标无法打开: ") + systemText(ELOOP)},
        {folder + QStringLiteral("/loop-b.dcm"), QStringLiteral("链接的目标无法打开: ") + systemText(ELOOP)},
        {folder + QStringLiteral("/link-to-fifo.dcm"), QStringLiteral("链接指向的不是普通文件（FIFO）")},
        {folder + QStringLiteral("/link-to-zero.dcm"), QStringLiteral("链接指向的不是普通文件（字符设备）")},
        {folder + QStringLiteral("/pipe.dcm"), QStringLiteral("不是普通文件（FIFO）")},
        {QFile::decodeName(latin1), QStringLiteral("文件名不是有效的 UTF-8，按所给的名称找不到文件")},
        {outside + QStringLiteral("/dangling.dcm"), QStringLiteral("链接的目标无法打开: ") + noSuchFile},
        {outside + QStringLiteral("/missing.dcm"), noSuchFile},
    };
    // The capture starts after launch, so only the import's own messages are checked.
    launch();
    testsupport::MessageCapture log;
    ModalDriver driver;
    // Here the only dialog is the final count, since no choice or file dialog is involved. It is
    // grabbed before being confirmed.
    driver.then([](QDialog* dialog) { // the count of files that could not be imported
        uitest::saveGrab(dialog, QStringLiteral("app-import-refused-entries"));
        controllertest::confirm()(dialog);
    });
    QElapsedTimer elapsed;
    elapsed.start();
    // The list is passed straight to the controller, the way a file dialog hands its selection
    // over.
    controller->importSelectedPaths({folder, QFile::decodeName(latin1), outside + QStringLiteral("/dangling.dcm"),
                                     outside + QStringLiteral("/missing.dcm")});
    ASSERT_TRUE(waitUntil([&] { return controller->runningImportCount() == 0 && driver.idle(); }, 60000));
    EXPECT_LT(elapsed.elapsed(), 30000); // nothing waited on the FIFOs or read /dev/zero

    // Exactly one dialog appears: 1 file imported and 9 failed.
    ASSERT_EQ(driver.shown.size(), 1);
    const services::LanguageService& language = services::LanguageService::instance();
    EXPECT_EQ(driver.shown[0].message,
              formatText("dialog.importDicom.partialFailed",
                         {language.formatCountText(QStringLiteral("dialog.importDicom.importedFiles"), 1),
                          language.formatCountText(QStringLiteral("dialog.importDicom.failedFiles"), 9)}));
    const QStringList closing = log.lines(QtInfoMsg, QStringLiteral("单机版导入完成"));
    ASSERT_EQ(closing.size(), 1);
    EXPECT_TRUE(closing.first().contains(QStringLiteral("total=10 imported=1 failed=9 refused=9")))
        << closing.first().toStdString();
    // Every refused entry logs exactly one warning, found by its path, and that warning carries
    // its reason.
    for (const auto& entry : refused) {
        const QStringList lines = log.lines(QtWarningMsg, entry.path);
        ASSERT_EQ(lines.size(), 1) << entry.path.toStdString();
        EXPECT_TRUE(lines.first().contains(entry.reason)) << lines.first().toStdString();
    }
    EXPECT_EQ(usableInOrder(controller->library()).size(), 1);
}

TEST_F(StandaloneAppControllerImportExportTest, ClosedChoiceOrCancelledDialogsStartNothingAndFilesImportQuietly)
{
    importtest::resetLibrary();
    launch();

    // With nothing to export, the hint.
    {
        // With no series selected, export shows only the hint and opens no file dialog.
        ModalDriver driver;
        driver.then(controllertest::confirm());
        controller->handleExportSeriesClicked();
        ASSERT_EQ(driver.shown.size(), 1);
        EXPECT_EQ(driver.shown[0].title, text("dialog.message.exportSeries"));
        EXPECT_EQ(driver.shown[0].message, text("dialog.message.selectValidSeriesFirst"));
    }
    {
        ModalDriver driver;
        // Five steps serve three clicks. The first click closes the choice dialog with its close
        // button. The second and third choose file or directory import and then cancel the file
        // dialog.
        driver.then([](QDialog* dialog) {
            controllertest::clickButton(dialog, "standaloneImportChoiceDialogCloseButton");
        });
        driver.then(controllertest::choose("dialog.importDicom.file"));
        driver.then(controllertest::rejectFileDialog());
        driver.then(controllertest::choose("dialog.importDicom.directory"));
        driver.then(controllertest::rejectFileDialog());
        for (int i = 0; i < 3; ++i) {
            clickTopButton("standalone-import");
            // None of the three clicks starts an import, and no toast is ever created.
            EXPECT_EQ(controller->runningImportCount(), 0);
        }
        EXPECT_EQ(window().findChild<app::standalone::ui::ToastWidget*>(), nullptr);
    }

    const QString file = QDir(leftpaneltest::fixtureFiles()).filePath(QStringLiteral("s3_1_0.dcm"));
    ModalDriver driver;
    // Only two steps are queued, the choice and the file dialog. A third dialog would find the
    // driver empty, and the count of two shows none appeared.
    driver.then(controllertest::choose("dialog.importDicom.file"));
    driver.then(controllertest::typeIntoFileDialog(file));
    clickTopButton("standalone-import");
    ASSERT_TRUE(waitUntil([&] { return controller->runningImportCount() == 0 && !controller->library().isEmpty(); },
                          60000));
    // No message follows an import without failures.
    EXPECT_EQ(driver.shown.size(), 2);
    ASSERT_TRUE(controller->selectedSeries().has_value());
    EXPECT_EQ(controller->selectedSeries()->seriesInstanceUid, leftpaneltest::kSeriesCjkCt);
    EXPECT_EQ(cellSeries(1, 1), leftpaneltest::kSeriesCjkCt);
}

TEST_F(StandaloneAppControllerImportExportTest, ExportProposesASafeNameAndWritesTheArchiveOrShowsItsError)
{
    importtest::resetLibrary();
    QTemporaryDir source;
    // The script writes four one-file series of one study from the CT sample. Each has a different
    // description and series number, some of them empty or missing.
    static const QString script = QStringLiteral(R"(
import copy, sys, pydicom
src, out = sys.argv[1:3]
base = pydicom.dcmread(src)
rows = [("1", "CT/abd: late", "5"), ("2", "", "3"), ("3", "Knee.ZIP", "6"), ("4", "", "")]
for sfx, desc, number in rows:
    ds = copy.deepcopy(base)
    ds.StudyInstanceUID = "1.2.826.0.1.3680043.10.544"
    ds.SeriesInstanceUID = "1.2.826.0.1.3680043.10.544." + sfx
    ds.SOPInstanceUID = ds.SeriesInstanceUID + ".1"
    ds.file_meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
    ds.SeriesDescription = desc
    if number:
        ds.SeriesNumber = number
    elif "SeriesNumber" in ds:
        del ds.SeriesNumber
    ds.save_as(f"{out}/e{sfx}.dcm", write_like_original=False)
)");
    importtest::runPython(script, {testsupport::pydicomFile(QStringLiteral("CT_small.dcm")), source.path()});
    // The series are imported through the service before launch, so the controller finds them
    // already in the library.
    const auto imported = importtest::resultOf(
        services::standalone::StandaloneDicomImportService::instance().importPaths({source.path()}));
    ASSERT_EQ(imported.importedFileCount, 4);
    launch();

    // The Downloads folder is where the export dialog is expected to open, so it must exist.
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    ASSERT_TRUE(QDir().mkpath(downloads));
    const QString uidOnly = QStringLiteral("1.2.826.0.1.3680043.10.544.4");
    // Worked names: "CT/abd: late" loses '/' and ':' to give "CT_abd_ late.zip". An empty
    // description with number 3 gives "Series-3.zip". "Knee.ZIP" already has the suffix in any
    // case and is kept. With neither a description nor a number, the uid itself is used.
    const struct {
        const char* series;
        QString proposed;
    } cases[] = {
        {".1", QStringLiteral("CT_abd_ late.zip")},
        {".2", QStringLiteral("Series-3.zip")},
        {".3", QStringLiteral("Knee.ZIP")},
        {".4", uidOnly + QStringLiteral(".zip")},
    };
    for (const auto& each : cases) {
        const QString uid = QStringLiteral("1.2.826.0.1.3680043.10.544") + QString::fromLatin1(each.series);
        SCOPED_TRACE(uid.toStdString());
        clickRow(uid);
        ASSERT_TRUE(controller->selectedSeries().has_value());
        ASSERT_EQ(controller->selectedSeries()->seriesInstanceUid, uid);
        ModalDriver driver;
        // The inspector checks the start folder, the proposed name and the single ZIP filter, then
        // cancels. The cancelled dialog is the only one shown.
        driver.then(controllertest::rejectFileDialog([&](QFileDialog* dialog) {
            EXPECT_EQ(QDir(dialog->directory()).absolutePath(), QDir(downloads).absolutePath());
            EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text(), each.proposed);
            EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("ZIP (*.zip)")});
        }));
        controller->handleExportSeriesClicked();
        EXPECT_EQ(driver.shown.size(), 1); // cancelled: no message
    }

    // A typed name without the suffix gets it; the archive holds the series' one file.
    clickRow(QStringLiteral("1.2.826.0.1.3680043.10.544.1"));
    QTemporaryDir target;
    const QString zipPath = target.filePath(QStringLiteral("chest.zip"));
    {
        ModalDriver driver;
        // The typed name has no suffix, so the archive is written as chest.zip. The message
        // reports one file and that path.
        driver.then(controllertest::typeIntoFileDialog(target.filePath(QStringLiteral("chest"))));
        driver.then(controllertest::confirm());
        controller->handleExportSeriesClicked();
        ASSERT_TRUE(waitUntil([&] { return driver.idle(); }, 30000));
        ASSERT_EQ(driver.shown.size(), 2);
        EXPECT_EQ(driver.shown[1].title, text("dialog.message.exportSeries"));
        EXPECT_EQ(driver.shown[1].message,
                  services::LanguageService::instance().formatCountText(
                      QStringLiteral("dialog.message.dicomFilesExported"), 1, {QStringLiteral("1"), zipPath}));
    }
    // The system Python opens the archive and counts its entries, checking that it is a readable
    // ZIP with exactly one member.
    const importtest::ProcessOutput listing = importtest::runTool(
        testsupport::systemPython(),
        {QStringLiteral("-c"), QStringLiteral("import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).namelist()))"),
         zipPath});
    EXPECT_EQ(listing.exitCode, 0) << listing.err.toStdString();
    EXPECT_EQ(listing.out.trimmed(), "1");

    // A folder already where the archive should go: the error text of the code, with the path.
    ASSERT_TRUE(QDir().mkpath(target.filePath(QStringLiteral("taken.zip"))));
    {
        ModalDriver driver;
        driver.then(controllertest::typeIntoFileDialog(target.filePath(QStringLiteral("taken"))));
        driver.then(controllertest::confirm());
        controller->handleExportSeriesClicked();
        ASSERT_TRUE(waitUntil([&] { return driver.idle(); }, 30000));
        ASSERT_EQ(driver.shown.size(), 2);
        const QString takenPath = target.filePath(QStringLiteral("taken.zip"));
        const QStringList possible = {
            formatText("dialog.exportSeries.error.createZipFileFailed", {takenPath}),
            formatText("dialog.exportSeries.error.saveZipFileFailed", {takenPath}),
        };
        EXPECT_TRUE(possible.contains(driver.shown[1].message)) << driver.shown[1].message.toStdString();
    }
}

TEST_F(StandaloneAppControllerImportExportTest, DeletingASeriesAsksAboutItsMeasurementsAndTakesThemAndItsSegmentation)
{
    // At least three series are needed: the deleted one, the one that takes over the selection,
    // and more beyond.
    const QList<DisplaySet> series = usableInOrder(leftpaneltest::importFixtureLibrary());
    ASSERT_GE(series.size(), 3);
    const QString target = series[0].seriesInstanceUid;
    // Each series gets its own stored segmentation, so the test can check that deletion removes
    // only the target's.
    const QString labelmap = storeSegmentationWithFile(QStringLiteral("seg-of-deleted"), target);
    const QString otherLabelmap = storeSegmentationWithFile(QStringLiteral("seg-of-other"), series[1].seriesInstanceUid);
    launch();
    ASSERT_EQ(cellSeries(1, 1), target);
    ASSERT_EQ(services::SegmentationService::instance().segmentations().size(), 2);
    // Both lengths are drawn on cell 1-1, which shows the target series.
    drawLength(-60);
    drawLength(40);

    // Cancelled: nothing changes.
    {
        ModalDriver driver;
        driver.then(controllertest::cancel());
        deleteRow(target);
        ASSERT_EQ(driver.shown.size(), 1);
        EXPECT_EQ(driver.shown[0].title, text("dialog.message.deleteSeries"));
        // The question names its impact, the two measurements, through the same summary function
        // the controller uses.
        EXPECT_EQ(driver.shown[0].message,
                  formatText("dialog.message.deleteSeriesConfirmWithImpact",
                             {app::standalone::controllers::localizedImpactSummary(QStringLiteral("2 条测量记录"))}));
    }
    EXPECT_TRUE(holdsSeries(controller->library(), target));
    EXPECT_EQ(measurements().data().records.size(), 2);

    // Confirming deletes the series, its measurements (in memory, in the annotations and in the
    // database table) and its segmentation.
    ModalDriver driver;
    driver.then(controllertest::confirm());
    deleteRow(target);
    ASSERT_TRUE(waitUntil([&] { return !holdsSeries(controller->library(), target); }, 30000));
    EXPECT_TRUE(driver.idle());
    EXPECT_EQ(measurements().data().records.size(), 0);
    EXPECT_TRUE(render::tools::stateManagement::getAllAnnotations().isEmpty());
    EXPECT_EQ(dbtest::sqliteValue(QStringLiteral("SELECT count(*) FROM standalone_measurements")), "0");

    // Its segmentation is gone from memory, the library and the disk; the other series' stays.
    const auto segmentations = services::SegmentationService::instance().segmentations();
    ASSERT_EQ(segmentations.size(), 1);
    EXPECT_EQ(segmentations.first().segmentationId, QStringLiteral("seg-of-other"));
    EXPECT_FALSE(QFileInfo::exists(labelmap));
    EXPECT_TRUE(QFileInfo::exists(otherLabelmap));
    // group_concat returns the ids of all remaining rows, so a single "seg-of-other" means the
    // target's row is gone.
    EXPECT_EQ(dbtest::sqliteValue(QStringLiteral("SELECT group_concat(segmentation_id) FROM standalone_segmentations")),
              QStringLiteral("seg-of-other"));

    // The selection moves to the first series left, shown in the selected cell.
    ASSERT_TRUE(controller->selectedSeries().has_value());
    EXPECT_EQ(controller->selectedSeries()->seriesInstanceUid, series[1].seriesInstanceUid);
    EXPECT_EQ(cellSeries(1, 1), series[1].seriesInstanceUid);
    uitest::saveGrab(&window(), QStringLiteral("app-series-deleted"));
}

TEST_F(StandaloneAppControllerImportExportTest, FailedDeletionsAreShownAndAGroupDeleteTakesEverySeriesOfTheGroup)
{
    const QList<DisplaySet> series = usableInOrder(leftpaneltest::importFixtureLibrary());
    launch();
    const QString brainT1 = leftpaneltest::kSeriesBrainT1;
    const QString brainT2 = leftpaneltest::kSeriesBrainT2;
    // The trigger aborts every delete on standalone_series, so each deletion below fails inside
    // the database.
    dbtest::sqlite(QStringLiteral(
        "CREATE TRIGGER keep_series BEFORE DELETE ON standalone_series BEGIN SELECT RAISE(ABORT, 'kept'); END;"));

    {
        ModalDriver driver;
        driver.then(controllertest::confirm());
        // A series without measurements or a note gets no question, so the one confirm step
        // answers the failure message.
        deleteRow(brainT2); // no measurements and no note: no question
        ASSERT_TRUE(waitUntil([&] { return driver.idle() && driver.shown.size() == 1; }, 30000));
        EXPECT_EQ(driver.shown[0].title, text("dialog.message.deleteSeries"));
        EXPECT_EQ(driver.shown[0].message, text("dialog.deleteSeries.failed"));
        EXPECT_TRUE(holdsSeries(controller->library(), brainT2));
    }
    {
        ModalDriver driver;
        driver.then(controllertest::confirm());
        // The group delete asks no question either. Its message reports 2 series not deleted,
        // which shows the group holds both brain series.
        deleteGroupOf(brainT1);
        ASSERT_TRUE(waitUntil([&] { return driver.idle() && driver.shown.size() == 1; }, 30000));
        EXPECT_EQ(driver.shown[0].title, text("dialog.message.deleteGroup"));
        EXPECT_EQ(driver.shown[0].message, formatText("dialog.deleteGroup.seriesNotDeleted", {2}));
        EXPECT_TRUE(holdsSeries(controller->library(), brainT1));
    }

    dbtest::sqlite(QStringLiteral("DROP TRIGGER keep_series;"));
    // Selecting T1 first puts it in cell 1-1, so the group delete must replace a shown series.
    clickRow(brainT1);
    ASSERT_EQ(cellSeries(1, 1), brainT1);
    // A driver with no steps would fail on any dialog. An empty shown list proves the group delete
    // asked nothing and reported nothing.
    ModalDriver driver;
    deleteGroupOf(brainT1);
    ASSERT_TRUE(waitUntil([&] {
        return !holdsSeries(controller->library(), brainT1) && !holdsSeries(controller->library(), brainT2);
    }, 30000));
    EXPECT_TRUE(driver.shown.isEmpty());
    // Exactly the group's two series are gone from the library.
    EXPECT_EQ(usableInOrder(controller->library()).size(), series.size() - 2);
    EXPECT_FALSE(left()->list()->rowForSeriesId(brainT1).isValid());
    EXPECT_NE(cellSeries(1, 1), brainT1);
    // The deleted selection moves to the first series left.
    ASSERT_TRUE(controller->selectedSeries().has_value());
    EXPECT_EQ(controller->selectedSeries()->seriesInstanceUid, usableInOrder(controller->library()).first().seriesInstanceUid);
    EXPECT_EQ(cellSeries(1, 1), controller->selectedSeries()->seriesInstanceUid);
}

TEST_F(StandaloneAppControllerImportExportTest, ClearingAllDataEmptiesTheWindowTheLibraryAndTheLabelmapFiles)
{
    const QList<DisplaySet> series = usableInOrder(leftpaneltest::importFixtureLibrary());
    // A stored segmentation and a stray labelmap unknown to the database are placed in the
    // segmentation folder. Clearing must remove both.
    const QString labelmap = storeSegmentationWithFile(QStringLiteral("seg-cleared"), series[0].seriesInstanceUid);
    const QString segmentationFolder = QFileInfo(labelmap).absolutePath();
    ASSERT_TRUE(importtest::writeFile(segmentationFolder + QStringLiteral("/left-behind.nii.gz"), "old labelmap"));
    launch();
    drawLength(0);

    window().showSettingsPage();
    // The clear button sits in section 3 of the settings page.
    window().settingsPage()->selectSection(3);
    auto* clearButton = window().settingsPage()->findChild<QPushButton*>(QStringLiteral("settingsSecondaryActionButton"));
    ASSERT_NE(clearButton, nullptr);

    // The database refuses: the data and the window stay as they were.
    dbtest::sqlite(QStringLiteral(
        "CREATE TRIGGER keep_studies BEFORE DELETE ON standalone_studies BEGIN SELECT RAISE(ABORT, 'kept'); END;"));
    {
        ModalDriver driver;
        driver.then(controllertest::confirm());
        driver.then(controllertest::confirm());
        QTest::mouseClick(clearButton, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return driver.idle() && driver.shown.size() == 2; }, 30000));
        EXPECT_EQ(driver.shown[0].title, text("dialog.message.clearData"));
        EXPECT_EQ(driver.shown[0].message, text("dialog.message.clearDataConfirm"));
        EXPECT_EQ(driver.shown[1].message, text("dialog.message.databaseCleanupFailed"));
    }
    // After the refusal, every series, the one measurement and the labelmap file are still
    // present.
    EXPECT_EQ(usableInOrder(controller->library()).size(), series.size());
    EXPECT_EQ(measurements().data().records.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(labelmap));
    dbtest::sqlite(QStringLiteral("DROP TRIGGER keep_studies;"));

    // The successful clear shows only its question. Afterwards nothing is selected and the
    // selected row is 0.
    ModalDriver driver;
    driver.then(controllertest::confirm());
    QTest::mouseClick(clearButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return controller->library().isEmpty(); }, 30000));
    EXPECT_EQ(driver.shown.size(), 1); // no message after a clear without failures
    EXPECT_FALSE(controller->selectedSeries().has_value());
    EXPECT_EQ(controller->selectedRow(), 0);
    EXPECT_TRUE(render::tools::stateManagement::getAllAnnotations().isEmpty());
    EXPECT_TRUE(services::SegmentationService::instance().segmentations().isEmpty());
    // Both the segmentation folder and the managed store must be left with no files at all.
    EXPECT_TRUE(filesIn(segmentationFolder).isEmpty()) << filesIn(segmentationFolder).join(' ').toStdString();
    EXPECT_TRUE(filesIn(importtest::managedRoot()).isEmpty());

    // Back on the browser page, the left panel is on its empty page and both cells are blank.
    window().showBrowserPage();
    EXPECT_EQ(left()->currentPage(), 0);
    EXPECT_TRUE(cellSeries(1, 1).isEmpty());
    EXPECT_TRUE(cellSeries(1, 2).isEmpty());
    uitest::saveGrab(&window(), QStringLiteral("app-storage-cleared"));
}

// Another program reading the library keeps the cleared file from being rebuilt: the rows
// and files are gone and the window is emptied, but the user is told that deleted records
// may remain in the file instead of being told all is clean.
TEST_F(StandaloneAppControllerImportExportTest, ClearingThatCannotRebuildTheFileSaysSo)
{
    const QList<DisplaySet> series = usableInOrder(leftpaneltest::importFixtureLibrary());
    launch();
    window().showSettingsPage();
    window().settingsPage()->selectSection(3);
    auto* clearButton = window().settingsPage()->findChild<QPushButton*>(QStringLiteral("settingsSecondaryActionButton"));
    ASSERT_NE(clearButton, nullptr);

    const QString connection = QStringLiteral("clear-reader");
    {
        // A second SQLite connection opens the same library file. BEGIN followed by a read leaves
        // a read transaction open even after finish() releases the statement.
        QSqlDatabase reader = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        reader.setDatabaseName(dbtest::db().databasePath());
        ASSERT_TRUE(reader.open());
        QSqlQuery hold(reader);
        ASSERT_TRUE(hold.exec(QStringLiteral("BEGIN")));
        ASSERT_TRUE(hold.exec(QStringLiteral("SELECT COUNT(*) FROM standalone_series")) && hold.next());
        hold.finish();

        ModalDriver driver;
        driver.then(controllertest::confirm());
        // The second dialog is the warning that deleted records may remain. It is grabbed before
        // being confirmed.
        driver.then([](QDialog* dialog) {
            uitest::saveGrab(dialog, QStringLiteral("app-storage-clear-not-rebuilt"));
            controllertest::confirm()(dialog);
        });
        QTest::mouseClick(clearButton, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return driver.idle() && driver.shown.size() == 2; }, 30000));
        EXPECT_EQ(driver.shown[1].title, text("dialog.message.clearData"));
        EXPECT_EQ(driver.shown[1].message, text("dialog.message.databaseScrubFailed"));
        // The transaction is rolled back and the connection closed inside the block. The
        // QSqlDatabase handle goes out of scope before removeDatabase, which Qt requires.
        hold.exec(QStringLiteral("ROLLBACK"));
        reader.close();
    }
    QSqlDatabase::removeDatabase(connection);
    // Even without the rebuild, the library, the managed files and the series rows are all
    // emptied.
    EXPECT_TRUE(controller->library().isEmpty());
    EXPECT_TRUE(filesIn(importtest::managedRoot()).isEmpty());
    EXPECT_EQ(dbtest::sqliteValue("SELECT COUNT(*) FROM standalone_series"), "0");

    // With the reader gone, clearing again rebuilds the file and reports nothing.
    ModalDriver driver;
    driver.then(controllertest::confirm());
    QTest::mouseClick(clearButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return driver.idle() && driver.shown.size() == 1; }, 30000));
    // The wait covers the clearing task on the library pool. Draining events lets any late message
    // reach the driver before the count is checked.
    ASSERT_TRUE(services::standalone::libraryTaskPool()->waitForDone(30000)); // the clearing task
    testsupport::drainEvents();
    EXPECT_EQ(driver.shown.size(), 1);
    // A freelist count of 0 shows that the rebuild left no free pages in the file.
    EXPECT_EQ(dbtest::sqliteValue("PRAGMA freelist_count"), "0");
}

// A task whose future holds an exception shows the masked failure and does not end the program.
TEST_F(StandaloneAppControllerImportExportTest, AFailedTaskShowsTheMaskedFailureInsteadOfEndingTheProgram)
{
    QWidget parent;
    // The parent is shown so the failure message has a visible window to open over.
    showWindow(&parent);
    // Builds a future that has already finished and holds the given exception, as a failed
    // background task would leave it.
    const auto failed = [](std::exception_ptr error) {
        QPromise<int> promise;
        promise.start();
        promise.setException(error);
        promise.finish();
        return promise.future();
    };
    const struct {
        std::exception_ptr error;
        const char* expectedKey;
    } cases[] = {
        {std::make_exception_ptr(std::runtime_error("vtkZipWriter: stream closed")),
         "dialog.message.operationFailedTryAgain"},
        {std::make_exception_ptr(42), "dialog.message.exportFailed"},
    };
    for (const auto& each : cases) {
        ModalDriver driver;
        driver.then(controllertest::confirm());
        int value = 7;
        // takeTaskResult returns false and does not write to value, so it keeps its 7. Exactly one
        // message is shown, under the export title.
        EXPECT_FALSE(app::standalone::controllers::takeTaskResult(failed(each.error), value, &parent,
                                                                 QStringLiteral("导出序列"), QStringLiteral("导出失败。")));
        EXPECT_EQ(value, 7);
        ASSERT_EQ(driver.shown.size(), 1);
        EXPECT_EQ(driver.shown[0].title, text("dialog.message.exportSeries"));
        EXPECT_EQ(driver.shown[0].message, text(each.expectedKey));
    }
}
