// Journey 9: a library that went wrong between two starts. A stored file removed by hand: the
// window names it and the series shows the images that are left. A database file whose pages
// were overwritten, then one that is no database at all: the window names the file, shows what
// it can, and leaves the file exactly as it was.
#include "services/language/TextTable.h"
#include "services/standalone/StandaloneDicomImportService.h"
#include "tests/e2e/E2eData.h"
#include "tests/e2e/E2eDriver.h"
#include "tests/e2e/E2eSession.h"
#include "tests/e2e/E2eSteps.h"
#include "tests/support/TestEnvironment.h"
#include "ui/leftpanel/StandaloneLeftPanel.h"
#include "ui/leftpanel/StudyListRecords.h"
#include "ui/leftpanel/StudySeriesListWidget.h"
#include "ui/mainwindow/StandaloneBrowserWindow.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

using e2e::Driver;

namespace {

QByteArray fileHash(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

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

// The notice's title and text as the program shows them in its starting language, Simplified
// Chinese.
QString noticeText(const QString& key, const QStringList& arguments)
{
    QString title;
    QString message;
    for (const services::TextTableRow& row : services::buildTextTable()) {
        if (row.key == QLatin1String("dialog.message.localLibrary")) title = row.zhHans;
        if (row.key == key) message = row.zhHans;
    }
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        message.replace(QLatin1Char('%') + QString::number(i + 1), arguments.at(i));
    }
    return title + QLatin1Char('\n') + message;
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

E2E_PHASE(journey9_damaged_database)
{
    readLibraryNotice(driver, QStringLiteral("notice"));
    driver.shot(QStringLiteral("damaged-library"));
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

    // Pages overwritten behind the file's first one, then a file that is no database at all.
    const QString database = session.databasePath();
    session.sql(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) QFile::remove(database + suffix);
    const qint64 size = QFileInfo(database).size();
    ASSERT_GT(size, 8192);
    ASSERT_TRUE(overwrite(database, 4096, garbage(size - 4096)));
    struct Damage {
        const char* name;
        std::function<bool()> make;
    };
    const Damage damages[] = {
        {"garbage body", [] { return true; }},
        {"not a database", [&] { return overwrite(database, 0, garbage(size)); }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        ASSERT_TRUE(damage.make());
        const QByteArray before = fileHash(database);
        const e2e::StartResult started = session.start(QStringLiteral("journey9_damaged_database"));
        E2E_EXPECT_STARTED_WELL(started);
        EXPECT_EQ(started.report.value(QStringLiteral("notice")).toString(),
                  noticeText(QStringLiteral("dialog.message.libraryDatabaseDamaged"), {database}));
        EXPECT_EQ(started.report.value(QStringLiteral("page")).toInt(), 0) << "nothing readable is left to list";
        EXPECT_EQ(fileHash(database), before) << "the damaged file was changed";
    }
}
