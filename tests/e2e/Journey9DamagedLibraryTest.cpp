// Journey 9: a library that went wrong between two starts. A stored file removed by hand: the
// window names it and the series shows the images that are left. A sound file whose instance
// table was dropped; one whose pages were overwritten, first with the committed frames of a
// killed writer still in its write-ahead log, then without a log; one that is no database at all;
// a folder in its place: the window names the file, shows what it can, refuses to import into it
// or clear it, and leaves the file, its log and its shared memory exactly as they were. A library
// with a painted segmentation whose study rows were then lost: the series is listed, and a brush
// stroke and a new segmentation stay in memory, marked as not saved, the stored segmentation is
// not deleted, and nothing under the library folder changes.
#include "render/core/stack/StackViewport.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"
#include "services/language/TextTable.h"
#include "services/segmentation/SegmentationService.h"
#include "services/standalone/StandaloneDicomImportService.h"
#include "tests/e2e/E2eShownTexts.h"
#include "tests/support/FileHashes.h"
#include "tests/e2e/E2eData.h"
#include "tests/e2e/E2eDriver.h"
#include "tests/e2e/E2eSession.h"
#include "tests/e2e/E2eSteps.h"
#include "tests/support/TestEnvironment.h"
#include "ui/center/CenterViewPanel.h"
#include "ui/leftpanel/StandaloneLeftPanel.h"
#include "ui/leftpanel/StudyListRecords.h"
#include "ui/leftpanel/StudySeriesListWidget.h"
#include "ui/mainwindow/StandaloneBrowserWindow.h"
#include "ui/topbar/TopBarButtonIds.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QMap>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QRandomGenerator>

#include <csignal>

#include <unistd.h>

using e2e::Driver;

using testsupport::fileHash;
using testsupport::filesAndHashes;
using e2e::noticeText;

namespace {

bool overwrite(const QString& path, qint64 offset, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.seek(offset)) return false;
    return file.write(bytes) == bytes.size();
}

QByteArray garbage(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(8);
    for (char& byte : bytes) byte = char(generator.bounded(256));
    return bytes;
}

// Segmentations whose card says they are not saved.
int notSavedCards(Driver& driver)
{
    int marked = 0;
    for (QWidget* card : e2e::segmentationCards(driver)) {
        if (card->findChild<QLabel*>(QStringLiteral("segmentationNotStoredBadge"))) ++marked;
    }
    return marked;
}

int paintedVoxels(const QString& segmentationId)
{
    const QList<int>* voxels =
        render::tools::stateManagement::segmentation::SegmentationStateManager::instance().volumeLabelmapScalarData(
            segmentationId);
    return voxels ? int(std::count_if(voxels->cbegin(), voxels->cend(), [](int value) { return value != 0; })) : 0;
}

// Answers the library notice (reported under key) and records what the window then shows.
void readLibraryNotice(Driver& driver, const QString& key)
{
    e2e::confirmNextMessageDialog(driver, key, 60000);
    ASSERT_TRUE(Driver::waitFor([&] { return driver.hasReported(key); }, 60000)) << "no notice about the library";
    Driver::settle();
    driver.report(QStringLiteral("page"), driver.window()->leftPanel()->currentPage());
}

} // namespace

// A previous session of the user: the generated CT imported.
E2E_PHASE(journey9_fill_library)
{
    const auto result = services::standalone::StandaloneDicomImportService::runImport({e2e::generatedCtFolder()});
    driver.report(QStringLiteral("imported"), result.importedFileCount);
}

E2E_PHASE(journey9_missing_file)
{
    readLibraryNotice(driver, QStringLiteral("notice"));
    ASSERT_TRUE(Driver::waitFor([&] { return e2e::studyListShows(driver, e2e::kCtSeriesUid); }));
    const QModelIndex row = driver.window()->leftPanel()->list()->rowForSeriesId(e2e::kCtSeriesUid);
    driver.report(QStringLiteral("images"), row.data(ImageCountRole).toInt());
    ASSERT_TRUE(driver.waitForImage(1, 1)) << "the series' remaining images are not shown";
    driver.shot(QStringLiteral("missing-file-listed"));
}

// A writer killed after its commit: the series imported again, then the program ends at once,
// so the committed frames stay in the write-ahead log.
E2E_PHASE(journey9_import_and_kill)
{
    const auto result = services::standalone::StandaloneDicomImportService::runImport({e2e::generatedCtFolder()});
    driver.report(QStringLiteral("imported"), result.importedFileCount);
    ::kill(::getpid(), SIGKILL);
}

E2E_PHASE(journey9_damaged_database)
{
    readLibraryNotice(driver, QStringLiteral("notice"));
    driver.shot(QStringLiteral("damaged-library"));
    // Import is refused at once, naming the file, before any dialog asks for files.
    e2e::confirmNextMessageDialog(driver, QStringLiteral("importRefused"));
    driver.clickTopButton(ui::topbar::kImportButtonId);
    ASSERT_TRUE(Driver::waitFor([&] { return driver.hasReported(QStringLiteral("importRefused")); }))
        << "no word that the library is read-only";

    // So is clearing, from the settings page's storage section, before any question.
    QPushButton* clear = e2e::openStorageClearButton(driver);
    ASSERT_NE(clear, nullptr);
    e2e::confirmNextMessageDialog(driver, QStringLiteral("clearRefused"));
    Driver::click(clear);
    ASSERT_TRUE(Driver::waitFor([&] { return driver.hasReported(QStringLiteral("clearRefused")); }))
        << "no word that the library is read-only";
}

// A segmentation painted on the series, kept when the program closes.
E2E_PHASE(journey9_segment_library)
{
    ASSERT_TRUE(driver.waitForImage(1, 1));
    e2e::clickStudyListRow(driver, e2e::kCtSeriesUid);
    ASSERT_TRUE(e2e::waitForSeriesInCell(driver, e2e::kCtSeriesUid));
    driver.report(QStringLiteral("segmentationId"), e2e::createSegmentationAndPaint(driver, 1));
}

// The study rows lost: the series is still listed and shows its stored segmentation; a stroke
// on it and a new segmentation made with "+" are kept in memory and marked as not saved.
E2E_PHASE(journey9_segment_read_only)
{
    readLibraryNotice(driver, QStringLiteral("notice"));
    ASSERT_TRUE(Driver::waitFor([&] { return e2e::studyListShows(driver, e2e::kCtSeriesUid); }))
        << "the series of the lost study row is not listed";
    driver.shot(QStringLiteral("study-row-lost"));
    e2e::clickStudyListRow(driver, e2e::kCtSeriesUid);
    ASSERT_TRUE(e2e::waitForSeriesInCell(driver, e2e::kCtSeriesUid));
    const QString stored = driver.parameter(QStringLiteral("segmentationId"));
    const QString viewportId = driver.window()->centerViewPanel()->getDefaultModeViewportId(1, 1);
    ASSERT_TRUE(Driver::waitFor([&] {
        const auto active =
            render::tools::stateManagement::segmentation::SegmentationStateManager::instance().getActiveSegmentation(
                viewportId);
        return active && active->visible && active->segmentationId == stored && paintedVoxels(stored) > 0;
    }, 30000)) << "the stored segmentation is not shown";

    // A stroke on another slice of the stored segmentation.
    e2e::openSegmentationTab(driver);
    e2e::chooseStripTool(driver, QStringLiteral("brush"));
    render::core::StackViewport* viewport = driver.cellViewport(1, 1);
    const QPoint centre = viewport->rect().center();
    const int index = viewport->getCurrentImageIdIndex();
    const int before = paintedVoxels(stored);
    Driver::wheel(viewport, centre, -4);
    ASSERT_TRUE(Driver::waitFor([&] { return viewport->getCurrentImageIdIndex() != index; }));
    Driver::drag(viewport, Qt::LeftButton, centre - QPoint(50, 0), centre + QPoint(50, 0), {}, 10);
    ASSERT_TRUE(Driver::waitFor([&] { return paintedVoxels(stored) > before && notSavedCards(driver) == 1; }))
        << "painted: " << paintedVoxels(stored) << " marked: " << notSavedCards(driver);

    // "+" and a stroke on the new segmentation.
    const QString created = e2e::createSegmentationAndPaint(driver, 1);
    ASSERT_FALSE(created.isEmpty());
    ASSERT_TRUE(Driver::waitFor([&] { return paintedVoxels(created) > 0 && notSavedCards(driver) == 2; }))
        << "painted: " << paintedVoxels(created) << " marked: " << notSavedCards(driver);
    Driver::settle();
    EXPECT_EQ(Driver::shownWindow<QDialog>(), nullptr) << "a dialog answered the edits";
    driver.shot(QStringLiteral("segmentations-not-saved"));

    // Deleting the stored segmentation is refused: the library would bring it back.
    QString storedLabel;
    for (const auto& item : services::SegmentationService::instance().segmentations()) {
        if (item.segmentationId == stored) storedLabel = item.label;
    }
    QWidget* storedCard = nullptr;
    for (QWidget* card : e2e::segmentationCards(driver)) {
        const auto* name = card->findChild<QLabel*>(QStringLiteral("segmentationNameLabel"));
        if (name && name->toolTip() == storedLabel) storedCard = card;
    }
    ASSERT_NE(storedCard, nullptr) << "no card of " << storedLabel.toStdString();
    const auto visibleCardButton = [](QWidget* card, const QString& name) -> QPushButton* {
        for (QPushButton* button : card->findChildren<QPushButton*>(name)) {
            if (button->isVisible()) return button;
        }
        return nullptr;
    };
    QPushButton* remove = visibleCardButton(storedCard, QStringLiteral("segmentationDeleteButton"));
    ASSERT_NE(remove, nullptr);
    Driver::click(remove);
    QPushButton* confirm = nullptr;
    ASSERT_TRUE(Driver::waitFor([&] {
        for (QWidget* card : e2e::segmentationCards(driver)) {
            if (QPushButton* button = visibleCardButton(card, QStringLiteral("segmentationDeleteConfirmButton"))) {
                confirm = button;
            }
        }
        return confirm != nullptr;
    })) << "the deletion asks for no confirmation";
    e2e::confirmNextMessageDialog(driver, QStringLiteral("deleteRefused"));
    Driver::click(confirm);
    ASSERT_TRUE(Driver::waitFor([&] { return driver.hasReported(QStringLiteral("deleteRefused")); }))
        << "no word that the library is read-only";
    driver.report(QStringLiteral("segmentations"), int(services::SegmentationService::instance().segmentations().size()));
    // Closing asks about the segmentations that are not saved; they are discarded.
    e2e::answerNextMessageDialog(driver, QStringLiteral("closeQuestion"),
                                 QStringLiteral("standaloneMessageDialogAlternativeButton"));
}

TEST(Journey9, SegmentationsOnADamagedLibraryAreKeptInMemoryAndNothingIsWritten)
{
    testsupport::ScopedHome home;
    e2e::Session session(QStringLiteral("journey9-read-only-segmentation"));
    const e2e::StartResult filled = session.start(QStringLiteral("journey9_fill_library"));
    E2E_EXPECT_STARTED_WELL(filled);
    ASSERT_EQ(filled.report.value(QStringLiteral("imported")).toInt(), e2e::kCtSlices);
    const e2e::StartResult segmented = session.start(QStringLiteral("journey9_segment_library"));
    E2E_EXPECT_STARTED_WELL(segmented);
    const QString id = segmented.report.value(QStringLiteral("segmentationId")).toString();
    ASSERT_FALSE(id.isEmpty());
    ASSERT_EQ(session.sqlValue(QStringLiteral("SELECT COUNT(*) FROM standalone_segmentations WHERE labelmap_path <> ''")),
              QStringLiteral("1"));

    // The page of the study rows overwritten, the log folded in and removed first.
    const QString database = session.databasePath();
    const QStringList page = session.sql(QStringLiteral(
        "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master WHERE name = 'standalone_studies'"));
    ASSERT_EQ(page.size(), 1);
    const qint64 pageSize = page.first().section(u'|', 1).toLongLong();
    ASSERT_TRUE(overwrite(database, (page.first().section(u'|', 0, 0).toLongLong() - 1) * pageSize,
                          garbage(pageSize)));
    ASSERT_FALSE(QFileInfo::exists(database + QStringLiteral("-wal")));

    const QString libraryFolder = QFileInfo(database).absolutePath();
    const QMap<QString, QByteArray> before = filesAndHashes(libraryFolder);
    const e2e::StartResult started =
        session.start(QStringLiteral("journey9_segment_read_only"), {{QStringLiteral("segmentationId"), id}});
    E2E_EXPECT_STARTED_WELL(started);
    EXPECT_EQ(started.report.value(QStringLiteral("notice")).toString(),
              noticeText(QStringLiteral("dialog.message.libraryDatabaseDamaged"), {database}));
    EXPECT_EQ(started.report.value(QStringLiteral("segmentations")).toInt(), 2);
    EXPECT_TRUE(started.report.value(QStringLiteral("closeQuestion"))
                    .toString()
                    .endsWith(noticeText(QStringLiteral("dialog.message.unsavedSegmentationsOnClose"), {QStringLiteral("2")})
                                  .section(u'\n', 1)))
        << started.report.value(QStringLiteral("closeQuestion")).toString().toStdString();
    EXPECT_TRUE(started.report.value(QStringLiteral("deleteRefused"))
                    .toString()
                    .endsWith(noticeText(QStringLiteral("dialog.message.libraryReadOnly"), {database}).section(u'\n', 1)))
        << started.report.value(QStringLiteral("deleteRefused")).toString().toStdString();
    const QMap<QString, QByteArray> after = filesAndHashes(libraryFolder);
    EXPECT_EQ(after.keys(), before.keys()) << "files were added or removed under the library folder";
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        EXPECT_EQ(after.value(it.key()), it.value()) << "changed: " << it.key().toStdString();
    }
}

TEST(Journey9, ADamagedLibraryIsToldInTheWindowAndItsFileKeptAsItIs)
{
    testsupport::ScopedHome home; // a library of its own, whatever ran before in this process
    e2e::Session session(QStringLiteral("journey9-damaged-library"));
    const e2e::StartResult filled = session.start(QStringLiteral("journey9_fill_library"));
    E2E_EXPECT_STARTED_WELL(filled);
    ASSERT_EQ(filled.report.value(QStringLiteral("imported")).toInt(), e2e::kCtSlices);

    // A stored file removed by hand.
    const QString removed =
        session.sqlValue(QStringLiteral("SELECT file_path FROM standalone_instances WHERE series_instance_uid = '%1' "
                                        "ORDER BY CAST(instance_number AS INTEGER) LIMIT 1 OFFSET 5")
                             .arg(e2e::kCtSeriesUid));
    ASSERT_TRUE(QFile::remove(removed)) << removed.toStdString();
    const e2e::StartResult missing = session.start(QStringLiteral("journey9_missing_file"));
    E2E_EXPECT_STARTED_WELL(missing);
    // Line-break opportunities in the path aside.
    EXPECT_EQ(missing.report.value(QStringLiteral("notice")).toString().remove(QChar(0x200B)),
              noticeText(QStringLiteral("dialog.message.libraryFilesMissing"), {QStringLiteral("1"), removed}));
    EXPECT_EQ(missing.report.value(QStringLiteral("images")).toInt(), e2e::kCtSlices - 1);
    EXPECT_EQ(session.sqlValue(QStringLiteral("SELECT COUNT(*) FROM standalone_instances")),
              QString::number(e2e::kCtSlices))
        << "the row of the missing file is kept";

    // States the program must only read: the instance table dropped from a sound file; pages
    // overwritten behind the file's first one, first while a killed writer's committed frames are
    // still in the log, then without a log; a file that is no database at all; a folder in the
    // file's place.
    const QString database = session.databasePath();
    const QStringList suffixes = {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")};
    const auto removeLog = [&] {
        for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) QFile::remove(database + suffix);
    };
    const auto overwriteBody = [&database] {
        const qint64 size = QFileInfo(database).size();
        return size > 8192 && overwrite(database, 4096, garbage(size - 4096));
    };
    const QString sound = session.outputDir() + QStringLiteral("/sound-library.sqlite");
    struct Damage {
        const char* name;
        std::function<bool()> make;
        const char* noticeKey;
        bool nothingListed;
    };
    const Damage damages[] = {
        {"instance table dropped",
         [&] {
             session.sql(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
             removeLog();
             QFile::remove(sound);
             return QFile::copy(database, sound)
                 && session.sql(QStringLiteral("DROP TABLE standalone_instances")).isEmpty();
         },
         "dialog.message.libraryDatabaseDamaged", true},
        {"garbage body, log left by a killed writer",
         [&] {
             removeLog();
             QFile::remove(database);
             if (!QFile::copy(sound, database)) return false;
             const e2e::StartResult killed = session.start(QStringLiteral("journey9_import_and_kill"));
             return killed.report.value(QStringLiteral("imported")).toInt() == e2e::kCtSlices
                 && QFileInfo(database + QStringLiteral("-wal")).size() > 0
                 && QFileInfo::exists(database + QStringLiteral("-shm")) && overwriteBody();
         },
         "dialog.message.libraryDatabaseDamaged", false},
        {"garbage body",
         [&] {
             session.sql(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
             removeLog();
             return overwriteBody();
         },
         "dialog.message.libraryDatabaseDamaged", true},
        {"not a database", [&] { return overwrite(database, 0, garbage(QFileInfo(database).size())); },
         "dialog.message.libraryDatabaseDamaged", true},
        {"a folder in the file's place", [&] { return QFile::remove(database) && QDir().mkdir(database); },
         "dialog.message.libraryDatabaseUnopened", true},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        ASSERT_TRUE(damage.make());
        QList<QByteArray> before;
        for (const QString& suffix : suffixes) before << fileHash(database + suffix);
        const QStringList stored = e2e::Session::filesUnder(session.managedDicomDir());
        const e2e::StartResult started = session.start(QStringLiteral("journey9_damaged_database"));
        E2E_EXPECT_STARTED_WELL(started);
        EXPECT_EQ(started.report.value(QStringLiteral("notice")).toString(),
                  noticeText(QString::fromLatin1(damage.noticeKey), {database}));
        EXPECT_EQ(started.report.value(QStringLiteral("importRefused")).toString(),
                  noticeText(QStringLiteral("dialog.message.libraryReadOnly"), {database},
                             QStringLiteral("dialog.importDicom.title")));
        EXPECT_EQ(started.report.value(QStringLiteral("clearRefused")).toString(),
                  noticeText(QStringLiteral("dialog.message.libraryReadOnly"), {database},
                             QStringLiteral("dialog.message.clearData")));
        if (damage.nothingListed) {
            EXPECT_EQ(started.report.value(QStringLiteral("page")).toInt(), 0) << "nothing readable is left to list";
        }
        for (qsizetype i = 0; i < suffixes.size(); ++i) {
            EXPECT_EQ(fileHash(database + suffixes.at(i)), before.at(i))
                << "changed: the library file" << suffixes.at(i).toStdString();
        }
        EXPECT_EQ(e2e::Session::filesUnder(session.managedDicomDir()), stored) << "the store was changed";
    }
    EXPECT_TRUE(QDir(database).isEmpty());
}
