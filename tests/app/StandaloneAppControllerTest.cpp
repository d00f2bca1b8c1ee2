// The application controller launched under Xvfb on a library filled by the import service:
// the window shown centred, the first series in cell 1-1 and the following ones in the other
// cells, thumbnails one step at a time, prefetch progress, selection by real clicks, and the
// start on an empty library, on one whose files were deleted behind its back and while another
// program holds the store; background work after the first painted image, with no thumbnail
// window on screen.
#include "app/controllers/StandaloneAppController.h"
#include "common/utils/NoFollowRemoval.h"
#include "render/core/stack/StackViewport.h"
#include "services/settings/SettingService.h"
#include "services/settings/StandaloneUiState.h"
#include "services/standalone/StandaloneDicomDatabase.h"
#include "services/standalone/StandaloneDicomImportJournal.h"
#include "services/standalone/StandaloneDicomImportService.h"
#include "render/core/RenderingEngine.h"
#include "render/events/RenderEvents.h"
#include "tests/app/ControllerUiTest.h"
#include "tests/support/MessageCapture.h"
#include "tests/render/StackViewportTestSupport.h"
#include "tests/ui/LeftPanelLibraryFixture.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/center/CenterViewPanel.h"
#include "ui/center/defaultView/DefaultModeView.h"
#include "ui/center/stack/StackViewportWidget.h"
#include "ui/leftpanel/StandaloneLeftPanel.h"
#include "ui/leftpanel/StudySeriesListWidget.h"
#include "ui/rightPanel/StandaloneInfoPanelWidgets.h"
#include "ui/rightPanel/StandaloneRightPanel.h"
#include "ui/topbar/StandaloneTopPanelController.h"
#include "ui/topbar/TopNavToolButton.h"
#include "ui/topbar/TopPanel.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTreeView>
#include <QWindow>

#include <sys/stat.h>
#include <unistd.h>

using app::standalone::controllers::StandaloneAppController;
using services::models::DisplaySet;
using services::models::StudyDisplaySetGroup;
using controllertest::usableInOrder;
using stacktest::waitUntil;

namespace {

// launch() leaves showing the window to the controller, whose start these tests check.
class StandaloneAppControllerTest : public controllertest::ControllerUiTest {
protected:
    StandaloneAppControllerTest() : ControllerUiTest({.primaryToolButtonId = {}, .activateWindow = false}) {}

    void SetUp() override
    {
        ControllerUiTest::SetUp();
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Serevin"));
    }

    void afterControllerLaunch() override
    {
        requestsAtLaunchEnd = controller->thumbnailRequestCount();
        if (atLaunchEnd) atLaunchEnd();
    }

    // The series name row of the information tab.
    QString shownSeriesName()
    {
        const QList<InfoValueLabel*> values = window().rightPanel()->findChildren<InfoValueLabel*>();
        return values.isEmpty() ? QString() : values.first()->fullText();
    }
    QModelIndex rowOf(const QString& seriesUid) { return window().leftPanel()->list()->rowForSeriesId(seriesUid); }

    int requestsAtLaunchEnd = -1;
    // Runs as launch returns, in the same turn: before the window's first paint.
    std::function<void()> atLaunchEnd;
};

// Native windows put on screen while it lives, as the application sees them.
class ShownNativeWindows : public QObject {
public:
    ShownNativeWindows() { qApp->installEventFilter(this); }
    ~ShownNativeWindows() override { qApp->removeEventFilter(this); }
    // Class names of the shown windows other than the given one.
    QStringList besides(const QWindow* expected) const
    {
        QStringList names;
        for (const auto& [window, name] : shown) {
            if (window != expected) names.append(name);
        }
        return names;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* window = qobject_cast<QWindow*>(watched)) {
                shown.append({window, QString::fromLatin1(window->metaObject()->className())});
            }
        }
        return false;
    }

private:
    QList<std::pair<const QWindow*, QString>> shown;
};

} // namespace

TEST_F(StandaloneAppControllerTest, LaunchShowsTheWindowAndOpensTheLibraryInTheGrid)
{
    const QList<DisplaySet> series = usableInOrder(leftpaneltest::importFixtureLibrary());
    ASSERT_EQ(series.size(), 7);
    QElapsedTimer clock;
    clock.start();
    launch();

    // Shown centred at 1280 x 820 with the display name as title.
    StandaloneBrowserWindow& shown = window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    EXPECT_EQ(shown.size(), QSize(1280, 820));
    // The window sets no title of its own; the window system shows the display name.
    EXPECT_TRUE(shown.windowTitle().isEmpty());
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(shown.winId()), QStringLiteral("_NET_WM_NAME")});
    ASSERT_TRUE(xprop.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(xprop.readAllStandardOutput()).trimmed(),
              QStringLiteral("_NET_WM_NAME(UTF8_STRING) = \"Serevin\""));
    const QRect available = shown.screen()->availableGeometry();
    EXPECT_EQ(shown.geometry().left(), available.left() + (available.width() - 1280) / 2);
    EXPECT_EQ(shown.geometry().top(), available.top() + (available.height() - 820) / 2);
    EXPECT_FALSE(controller->isRestoringUiState());

    // Thumbnails start only after the window is up and the first series was asked for.
    EXPECT_EQ(requestsAtLaunchEnd, 0);
    EXPECT_EQ(controller->library().size(), 5);
    EXPECT_EQ(center()->getDefaultModeViewportSeriesId(1, 1), series[0].seriesInstanceUid);
    EXPECT_EQ(center()->getDefaultModeViewportSeriesId(1, 2), series[1].seriesInstanceUid);
    EXPECT_EQ(controller->selectedRow(), 1);
    EXPECT_EQ(controller->selectedColumn(), 1);
    ASSERT_TRUE(controller->selectedSeries().has_value());
    EXPECT_EQ(controller->selectedSeries()->seriesInstanceUid, series[0].seriesInstanceUid);

    // One thumbnail request per 16 ms step: not all at once.
    EXPECT_LT(controller->thumbnailRequestCount(), 7);
    const qint64 firstStep = clock.elapsed();
    ASSERT_TRUE(waitUntil([&] { return controller->thumbnailRequestCount() == 7; }, 30000));
    EXPECT_GE(clock.elapsed() - firstStep, 5 * 16);
    EXPECT_EQ(controller->pendingThumbnailCount(), 0);
    for (const DisplaySet& set : series) {
        SCOPED_TRACE(set.seriesInstanceUid.toStdString());
        ASSERT_TRUE(waitUntil([&] { return !rowOf(set.seriesInstanceUid).data(ThumbnailRole).value<QImage>().isNull(); },
                              30000));
        ASSERT_TRUE(waitUntil([&] { return rowOf(set.seriesInstanceUid).data(CachedPercentRole).toInt() == 100; },
                              60000));
    }
    ASSERT_TRUE(waitUntil(
        [&] {
            StackViewportWidget* cell = center()->defaultPage()->findViewportWidgetByRowCol(1, 1);
            return cell && cell->renderViewport() && cell->renderViewport()->currentImageId() == series[0].imageIds.first();
        },
        30000));
    uitest::saveGrab(&shown, QStringLiteral("app-launched"));
}

// The window is painted in a later turn than the one that shows it; what it shows then is laid
// out by the time launch returns: every top-bar button in a place where it is seen, and every
// study header in view made and in its row.
TEST_F(StandaloneAppControllerTest, LaunchLaysOutTheWholeWindowForItsFirstPaint)
{
    leftpaneltest::importFixtureLibrary();
    QStringList unseen;
    QImage firstPaint;
    atLaunchEnd = [&] {
        StandaloneBrowserWindow& shown = window();
        for (TopNavToolButton* button : shown.topPanel()->findChildren<TopNavToolButton*>()) {
            if (button->isVisible() && button->visibleRegion().isEmpty()) unseen << "top bar button " + button->id();
        }
        QTreeView* tree = shown.leftPanel()->list()->tree();
        for (int group = 0; group < tree->model()->rowCount(); ++group) {
            const QModelIndex index = tree->model()->index(group, 0);
            const QRect row = tree->visualRect(index);
            if (!row.intersects(tree->viewport()->rect())) continue;
            const QWidget* header = tree->indexWidget(index);
            if (!header || !header->isVisible() || header->y() != row.y() || header->height() != row.height()) {
                unseen << QStringLiteral("study header %1").arg(group + 1);
            }
        }
        firstPaint = shown.grab().toImage();
    };
    launch();
    EXPECT_TRUE(unseen.isEmpty()) << unseen.join(QStringLiteral(", ")).toStdString();
    // The window as launch left it, without the pending events that saveGrab lets through first.
    const QString folder = QStringLiteral(SEREVIN_TEST_BINARY_DIR) + QStringLiteral("/ui-grabs");
    QDir().mkpath(folder);
    firstPaint.save(folder + QStringLiteral("/app-first-paint.png"));
}

// A click on a cell selects it and its series in the list; a click on a series in the list
// shows it in the selected cell, and the selection follows.
TEST_F(StandaloneAppControllerTest, RealClicksSelectCellsAndSeries)
{
    const QList<DisplaySet> series = usableInOrder(leftpaneltest::importFixtureLibrary());
    launch();
    showWindow(&window());
    StackViewportWidget* cell12 = center()->defaultPage()->findViewportWidgetByRowCol(1, 2);
    ASSERT_NE(cell12, nullptr);
    QWidget* target = cell12->renderViewport();
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    ASSERT_TRUE(waitUntil([&] { return controller->selectedColumn() == 2; }, 5000));
    EXPECT_EQ(controller->selectedRow(), 1);
    ASSERT_TRUE(controller->selectedSeries().has_value());
    EXPECT_EQ(controller->selectedSeries()->seriesInstanceUid, series[1].seriesInstanceUid);
    QTreeView* tree = window().leftPanel()->list()->tree();
    EXPECT_EQ(tree->currentIndex(), rowOf(series[1].seriesInstanceUid));
    EXPECT_EQ(shownSeriesName(), series[1].seriesDescription.trimmed());

    const QString picked = series[4].seriesInstanceUid;
    tree->scrollTo(rowOf(picked));
    const QRect rowRect = tree->visualRect(rowOf(picked));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rowRect.center() - QPoint(60, 0));
    ASSERT_TRUE(waitUntil([&] { return center()->getDefaultModeViewportSeriesId(1, 2) == picked; }, 5000));
    EXPECT_EQ(center()->getDefaultModeViewportSeriesId(1, 1), series[0].seriesInstanceUid);
    EXPECT_EQ(controller->selectedSeries()->seriesInstanceUid, picked);
    EXPECT_EQ(shownSeriesName(), series[4].seriesDescription.trimmed());
    uitest::saveGrab(&window(), QStringLiteral("app-selected"));
}

// A prefetch larger than one slice of requests is queued over several turns of the event
// loop, after the first series is in its cell, and every series still ends at 100 %, the one
// that straddles two slices too. The files are missing, so every load fails,
// and failures count as done.
TEST_F(StandaloneAppControllerTest, LargePrefetchIsQueuedAfterTheFirstSeriesAndCompletesEverySeries)
{
    importtest::resetLibrary();
    const QString root = services::standalone::StandaloneDicomImportService::instance().managedDicomDir();
    QList<services::standalone::StandaloneDicomInstanceRecord> records;
    const QString studyUid = QStringLiteral("1.2.826.0.1.3680043.8.498.71");
    for (int series = 1; series <= 3; ++series) {
        const QString seriesUid = QStringLiteral("%1.%2").arg(studyUid).arg(series);
        for (int instance = 1; instance <= 250; ++instance) {
            services::standalone::StandaloneDicomInstanceRecord record;
            record.studyInstanceUid = studyUid;
            record.seriesInstanceUid = seriesUid;
            record.modality = QStringLiteral("CT");
            record.seriesNumber = QString::number(series);
            record.sopInstanceUid = QStringLiteral("%1.%2").arg(seriesUid).arg(instance);
            record.instanceNumber = QString::number(instance);
            // Files that are there but hold no image: every load fails at once.
            record.filePath = QStringLiteral("%1/unreadable/%2.dcm").arg(root, record.sopInstanceUid);
            record.fileUri = QStringLiteral("file://") + record.filePath;
            records.append(record);
        }
    }
    ASSERT_EQ(services::standalone::StandaloneDicomDatabase::instance().upsertInstances(records), 750);
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/unreadable")));
    for (const auto& record : records) ASSERT_TRUE(QFile(record.filePath).open(QIODevice::WriteOnly));

    launch();
    const QList<DisplaySet> series = usableInOrder(controller->library());
    ASSERT_EQ(series.size(), 3);
    EXPECT_EQ(center()->getDefaultModeViewportSeriesId(1, 1), series[0].seriesInstanceUid);
    // The first-series step has run; thumbnails and the prefetch come on the turn after it.
    EXPECT_EQ(controller->thumbnailRequestCount(), 0);
    for (const DisplaySet& set : series) {
        SCOPED_TRACE(set.seriesInstanceUid.toStdString());
        ASSERT_TRUE(waitUntil([&] { return rowOf(set.seriesInstanceUid).data(CachedPercentRole).toInt() == 100; },
                              60000));
    }
}

// Thumbnails and the prefetch wait until cell 1-1 has painted its first image (which is logged
// at debug level), and the thumbnails are drawn off screen: while they are rendered, nothing
// appears on the screen outside the main window.
TEST_F(StandaloneAppControllerTest, BackgroundWorkWaitsForTheFirstImageAndThumbnailsStayOffScreen)
{
    const QList<DisplaySet> series = usableInOrder(leftpaneltest::importFixtureLibrary());
    QScreen* screen = QGuiApplication::primaryScreen();
    const QImage before = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    QLoggingCategory::setFilterRules(QStringLiteral("serevin.launch.debug=true"));
    const std::unique_ptr<void, void (*)(void*)> rulesReset(this, [](void*) { QLoggingCategory::setFilterRules({}); });
    testsupport::MessageCapture messages;

    // Thumbnails and the prefetch are started together: no thumbnail request, no prefetch.
    int thumbnailsAtFirstImage = -1;
    auto firstImage = render::core::RenderingEngine::instance()->eventTarget().addEventListener<
        render::events::ImageRenderedEvent>([&](const render::events::ImageRenderedEvent& event) {
        if (event.viewportId != QStringLiteral("stack-1-1") || thumbnailsAtFirstImage >= 0) return;
        thumbnailsAtFirstImage = controller->thumbnailRequestCount();
    });
    const ShownNativeWindows shownWindows;
    launch();
    ASSERT_TRUE(waitUntil([&] { return thumbnailsAtFirstImage >= 0; }, 30000));
    EXPECT_EQ(thumbnailsAtFirstImage, 0);
    ASSERT_TRUE(waitUntil([&] { return messages.count(QStringLiteral("first image painted: stack-1-1")) == 1; }, 30000));

    // While the thumbnails are drawn no other window is shown, and in every grab the screen
    // outside the main window is as it was.
    const QRect shown = window().frameGeometry();
    int grabs = 0;
    int strayPixels = 0;
    const auto allThumbnails = [&] {
        const QImage now = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        ++grabs;
        for (int y = 0; y < now.height(); ++y) {
            for (int x = 0; x < now.width(); ++x) {
                if (!shown.contains(x, y) && now.pixel(x, y) != before.pixel(x, y)) ++strayPixels;
            }
        }
        for (const DisplaySet& set : series) {
            if (rowOf(set.seriesInstanceUid).data(ThumbnailRole).value<QImage>().isNull()) return false;
        }
        return true;
    };
    ASSERT_TRUE(waitUntil(allThumbnails, 30000));
    EXPECT_GE(grabs, 2);
    EXPECT_EQ(strayPixels, 0) << "a picture appeared outside the main window";
    const QStringList others = shownWindows.besides(window().windowHandle());
    EXPECT_TRUE(others.isEmpty()) << "windows shown besides the main one: " << others.join(u',').toStdString();
}

TEST_F(StandaloneAppControllerTest, EmptyLibraryShowsTheEmptyStateAndStartsNothing)
{
    importtest::resetLibrary();
    launch();
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(window().leftPanel()->currentPage(), 0);
    EXPECT_TRUE(center()->getDefaultModeViewportSeriesId(1, 1).isEmpty());
    EXPECT_FALSE(controller->selectedSeries().has_value());
    EXPECT_EQ(controller->thumbnailRequestCount(), 0);
    EXPECT_EQ(controller->pendingThumbnailCount(), 0);
    uitest::saveGrab(&window(), QStringLiteral("app-empty-library"));
}

// Another program holds the store as the window starts (its import, deletion or clearing runs):
// the window comes up with the library without waiting for it, and the copy that a killed import
// left is removed once the store is free.
TEST_F(StandaloneAppControllerTest, TheWindowStartsWhileAnotherProgramHoldsTheStoreAndSweepsOnceItIsFree)
{
    namespace importing = services::standalone::importing;
    const QList<DisplaySet> series = usableInOrder(leftpaneltest::importFixtureLibrary());
    const QString root = importtest::managedRoot();
    const QString stray = root + QStringLiteral("/1.2.826.0.1.3680043.8.498.900/1.2.826.0.1.3680043.8.498.900.1/1.dcm");
    QDir().mkpath(QFileInfo(stray).absolutePath());
    ASSERT_TRUE(QFile::copy(testsupport::pydicomFile(QStringLiteral("CT_small.dcm")), stray));
    const QString journal = importing::importJournalFolder(root) + QStringLiteral("/1-00000000deadbeef.journal");
    ASSERT_TRUE(importtest::writeFile(journal, QDir(root).relativeFilePath(stray).toUtf8() + '\n'));

    importtest::StoreLockHolder holder(root);
    ASSERT_TRUE(holder.holding());
    launch();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    EXPECT_TRUE(holder.holding()) << "the window came up only after the other program let go";
    EXPECT_EQ(controller->library().size(), 5);
    EXPECT_EQ(center()->getDefaultModeViewportSeriesId(1, 1), series[0].seriesInstanceUid);
    EXPECT_TRUE(QFileInfo::exists(stray));
    EXPECT_TRUE(importing::abandonedImportFilesSweepPending());
    ASSERT_TRUE(waitUntil(
        [&] {
            StackViewportWidget* cell = center()->defaultPage()->findViewportWidgetByRowCol(1, 1);
            return cell && cell->renderViewport() && cell->renderViewport()->currentImageId() == series[0].imageIds.first();
        },
        30000));
    uitest::saveGrab(&window(), QStringLiteral("app-launched-store-held"));

    holder.release();
    ASSERT_TRUE(waitUntil([&] { return !importing::abandonedImportFilesSweepPending(); }, 30000));
    EXPECT_FALSE(QFileInfo::exists(stray));
    EXPECT_FALSE(QFileInfo::exists(journal));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/1.2.826.0.1.3680043.8.498.900")));
    for (const DisplaySet& set : series) {
        for (const QString& path :
             services::standalone::StandaloneDicomDatabase::instance().loadSeriesFilePaths(set.seriesInstanceUid)) {
            EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
        }
    }
}

// Clean-up journals that cannot be read (a link to a FIFO, whose read would block the start) or
// that spell stored files through a link: the window comes up with the whole library, the
// journals are set aside and named once over it, and the files they spelled stay.
TEST_F(StandaloneAppControllerTest, UnreadableCleanUpJournalsAreSetAsideAndNamedOnceOverTheWindow)
{
    namespace importing = services::standalone::importing;
    const QList<DisplaySet> series = usableInOrder(leftpaneltest::importFixtureLibrary());
    const QString root = importtest::managedRoot();
    const QString journals = importing::importJournalFolder(root);
    const QString fifo = journals + QStringLiteral("/pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString fifoJournal = journals + QStringLiteral("/1-00000000000000f1.journal");
    ASSERT_EQ(::symlink("pipe", QFile::encodeName(fifoJournal).constData()), 0);
    ASSERT_EQ(::symlink(".", QFile::encodeName(root + QStringLiteral("/alias")).constData()), 0);
    const QStringList stored =
        services::standalone::StandaloneDicomDatabase::instance().loadSeriesFilePaths(series.first().seriesInstanceUid);
    QByteArray throughLink;
    for (const QString& file : stored) throughLink += "alias/" + QDir(root).relativeFilePath(file).toUtf8() + '\n';
    const QString linkJournal = journals + QStringLiteral("/1-00000000000000f2.journal");
    ASSERT_TRUE(importtest::writeFile(linkJournal, throughLink));

    QStringList notices;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        if (auto* message = dialog->findChild<QLabel*>(QStringLiteral("standaloneMessageDialogMessage"))) {
            notices.append(message->text().remove(QChar(0x200B)));
        }
        uitest::saveGrab(dialog, QStringLiteral("app-journals-set-aside"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("standaloneMessageDialogConfirmButton")),
                          Qt::LeftButton);
    });
    watch.start();
    launch();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    EXPECT_EQ(controller->library().size(), 5);
    ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }, 30000)) << "nothing told of the journals";
    ASSERT_TRUE(waitUntil([&] { return !importing::abandonedImportFilesSweepPending(); }, 30000));
    QApplication::processEvents();
    watch.stop();
    ASSERT_EQ(notices.size(), 1) << notices.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(notices.first().contains(fifoJournal + QStringLiteral(".set-aside"))) << notices.first().toStdString();
    EXPECT_TRUE(notices.first().contains(linkJournal + QStringLiteral(".set-aside"))) << notices.first().toStdString();
    EXPECT_FALSE(QFileInfo(fifoJournal).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(linkJournal));
    for (const QString& file : stored) EXPECT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
    ::unlink(QFile::encodeName(root + QStringLiteral("/alias")).constData());
    common::utils::removeFolderContents(journals);
}

// Files deleted from the managed store behind the library's back: the window names them, the
// list shows the images that are left (a series left without any is not listed), and caching of
// what is listed ends at 100 %.
TEST_F(StandaloneAppControllerTest, DeletedManagedFilesAreNamedAndLeftOut)
{
    const QList<DisplaySet> series = usableInOrder(leftpaneltest::importFixtureLibrary());
    auto& database = services::standalone::StandaloneDicomDatabase::instance();
    const QStringList chest = database.loadSeriesFilePaths(leftpaneltest::kSeriesChestCt);
    const QStringList brainT2 = database.loadSeriesFilePaths(leftpaneltest::kSeriesBrainT2);
    ASSERT_EQ(chest.size(), 3);
    ASSERT_EQ(brainT2.size(), 1);
    ASSERT_TRUE(QFile::remove(chest.at(1)));
    ASSERT_TRUE(QFile::remove(brainT2.first()));

    // The notice comes over the window as it is shown.
    QString notice;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        watch.stop();
        if (auto* message = dialog->findChild<QLabel*>(QStringLiteral("standaloneMessageDialogMessage"))) {
            notice = message->text().remove(QChar(0x200B));
        }
        uitest::saveGrab(dialog, QStringLiteral("app-missing-files-notice"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("standaloneMessageDialogConfirmButton")),
                          Qt::LeftButton);
    });
    watch.start();
    launch();
    ASSERT_TRUE(waitUntil([&] { return !notice.isEmpty(); }, 10000)) << "no notice about the missing files";
    EXPECT_TRUE(notice.contains(chest.at(1))) << notice.toStdString();
    EXPECT_TRUE(notice.contains(brainT2.first())) << notice.toStdString();

    EXPECT_EQ(rowOf(leftpaneltest::kSeriesChestCt).data(ImageCountRole).toInt(), 2);
    EXPECT_FALSE(rowOf(leftpaneltest::kSeriesBrainT2).isValid());
    for (const DisplaySet& set : series) {
        if (set.seriesInstanceUid == leftpaneltest::kSeriesBrainT2) continue;
        SCOPED_TRACE(set.seriesInstanceUid.toStdString());
        ASSERT_TRUE(waitUntil([&] { return rowOf(set.seriesInstanceUid).data(CachedPercentRole).toInt() == 100; },
                              60000));
    }
    uitest::saveGrab(&window(), QStringLiteral("app-missing-files"));
}

// The saved grid size is clamped before use; the saved panel state is applied without a slide
// before the window is shown; nothing is written back while launch restores it.
TEST_F(StandaloneAppControllerTest, SavedStateIsClampedAndAppliedAtOnce)
{
    importtest::resetLibrary();
    services::SettingService::instance().saveStandaloneLeftPanelVisible(false);
    launch();
    StandaloneBrowserWindow& shown = window();
    EXPECT_FALSE(shown.leftPanel()->isVisible());
    EXPECT_EQ(shown.leftPanelRail()->width(), 8);
    EXPECT_EQ(shown.runningLeftPanelAnimation(), nullptr);
    EXPECT_FALSE(services::SettingService::instance().savedStandaloneUiState().leftPanelVisible);

    services::StandaloneUiState state;
    state.defaultGridRows = 0;
    state.defaultGridCols = 5;
    controller->applyStandaloneUiStateImmediately(state);
    EXPECT_FALSE(center()->getDefaultModeViewportId(1, 3).isEmpty());
    EXPECT_TRUE(center()->getDefaultModeViewportId(1, 4).isEmpty());
    EXPECT_TRUE(center()->getDefaultModeViewportId(2, 1).isEmpty());
}

// Starting thumbnails twice while a chain runs adds nothing that is already waiting; a series
// deleted while it waits is skipped.
TEST_F(StandaloneAppControllerTest, ThumbnailChainIsNotDuplicatedAndSkipsDeletedSeries)
{
    const QList<DisplaySet> series = usableInOrder(leftpaneltest::importFixtureLibrary());
    launch();
    // The launch's own chain starts once the first image is painted, and is let finish first.
    ASSERT_TRUE(waitUntil(
        [&] { return controller->thumbnailRequestCount() > 0 && controller->pendingThumbnailCount() == 0; }, 30000));
    const int before = controller->thumbnailRequestCount();

    // The first start renders the first series at once and queues the other six; the second
    // adds only the one that is no longer waiting.
    controller->startDisplaySetThumbnailRender(std::nullopt);
    EXPECT_EQ(controller->thumbnailRequestCount(), before + 1);
    EXPECT_EQ(controller->pendingThumbnailCount(), 6);
    controller->startDisplaySetThumbnailRender(std::nullopt);
    EXPECT_EQ(controller->thumbnailRequestCount(), before + 1);
    EXPECT_EQ(controller->pendingThumbnailCount(), 7);

    // The last series goes from the library while it waits in the chain.
    const auto deleted = importtest::resultOf(
        services::standalone::StandaloneDicomImportService::instance().deleteSeries(series.last().seriesInstanceUid));
    ASSERT_TRUE(deleted.success);
    controller->refreshStudyDisplaySetGroups();
    ASSERT_TRUE(waitUntil([&] { return controller->pendingThumbnailCount() == 0; }, 30000));
    EXPECT_EQ(controller->thumbnailRequestCount(), before + 7);

    // A given but empty filter renders nothing.
    controller->startDisplaySetThumbnailRender(QSet<QString>());
    EXPECT_EQ(controller->thumbnailRequestCount(), before + 7);
    EXPECT_EQ(controller->pendingThumbnailCount(), 0);
}

TEST(StandaloneAppControllerLookupTest, PreviewKeyAndSeriesLookups)
{
    DisplaySet five;
    five.seriesInstanceUid = QStringLiteral("1.2.3");
    five.imageIds = {"a", "b", "c", "d", "e"};
    DisplaySet none;
    none.seriesInstanceUid = QStringLiteral("1.2.4");
    EXPECT_EQ(StandaloneAppController::previewImageIdForDisplaySet(five), QStringLiteral("c"));
    EXPECT_EQ(StandaloneAppController::previewImageIdForDisplaySet(none), QString());
    DisplaySet four = five;
    four.imageIds.removeLast();
    EXPECT_EQ(StandaloneAppController::previewImageIdForDisplaySet(four), QStringLiteral("c"));
    EXPECT_EQ(StandaloneAppController::displaySetListKey(five), QStringLiteral("a"));
    EXPECT_EQ(StandaloneAppController::displaySetListKey(none), QStringLiteral("1.2.4"));
    EXPECT_FALSE(StandaloneAppController::isUsable(none));

    StudyDisplaySetGroup study;
    study.displaySets = {none, five};
    const QList<StudyDisplaySetGroup> groups = {study};
    EXPECT_EQ(StandaloneAppController::findDisplaySetBySeriesId(groups, "a")->seriesInstanceUid, "1.2.3");
    EXPECT_EQ(StandaloneAppController::findDisplaySetBySeriesId(groups, "1.2.4")->seriesInstanceUid, "1.2.4");
    EXPECT_FALSE(StandaloneAppController::findDisplaySetBySeriesId(groups, "").has_value());
    EXPECT_FALSE(StandaloneAppController::findDisplaySetBySeriesId(groups, "A").has_value());
    EXPECT_EQ(StandaloneAppController::mprViewportIds(),
              (QList<QString>{"mpr-1-1", "mpr-2-1", "mpr-1-2"}));
}
