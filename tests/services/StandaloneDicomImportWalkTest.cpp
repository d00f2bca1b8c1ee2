// What an import finds and what it leaves: files whose names are not UTF-8, entries it cannot
// read, and the stored files of an import that ended before its rows were committed.
#include "services/standalone/StandaloneDicomImportService.h"

#include "services/standalone/StandaloneDicomDatabase.h"
#include "services/standalone/StandaloneDicomImportJournal.h"
#include "services/standalone/StandaloneDicomImportWalk.h"
#include "tests/services/StandaloneDicomImportTestSupport.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFileInfo>

#include <thread>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace importtest;
using services::standalone::StandaloneDicomImportResult;
namespace importing = services::standalone::importing;

namespace {

// Both tests import into this study and series, so stored files land under root/study/series and
// are named "<series>.<n>.dcm", the SOP UID that generateSeries gives slice n-1.
const QString kWalkStudy = QStringLiteral("1.2.826.0.1.3680043.8.498.900");
const QString kWalkSeries = kWalkStudy + QStringLiteral(".1");

// Runs fn on a thread of its own that, even as root, is held to the files' permission bits
// (capabilities belong to a thread, so the rest of the process keeps its own).
template <typename Fn>
void runHeldToPermissions(Fn fn)
{
    // Capturing fn by reference holds because the thread is joined before this function returns.
    std::thread worker([&fn] {
        // Pid 0 names the calling thread. Version 3 takes two data words: capabilities 0–31 sit in
        // data[0] and 32–63 in data[1].
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) == 0) {
            // Only the effective bits are cleared. For example, CAP_DAC_OVERRIDE (1) is bit 1 of
            // data[0] and CAP_DAC_READ_SEARCH (2) is bit 2. Without them, even root is refused a
            // file with no permission bits. If capget fails, fn runs with the thread's
            // capabilities unchanged.
            for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
                data[capability / 32].effective &= ~(1u << (capability % 32));
            }
            ::syscall(SYS_capset, &header, data);
        }
        fn();
    });
    worker.join();
}

// Opens the target with POSIX calls so the path is used as raw bytes and never passes through
// QString. It returns false if the open fails, and true only when every byte was written and close
// succeeded.
bool copyToNativeName(const QString& source, const QByteArray& nativeTarget)
{
    const QByteArray bytes = readAll(source);
    const int fd = ::open(nativeTarget.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    // A failed write returns -1, which never equals the size, so written is false.
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && written;
}

// Reads a path given as raw bytes in 64 KiB chunks until end of file or an error. It returns an
// empty array if the open fails.
QByteArray readNative(const QByteArray& nativePath)
{
    QByteArray bytes;
    const int fd = ::open(nativePath.constData(), O_RDONLY);
    if (fd < 0) return bytes;
    char buffer[65536];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, got);
    ::close(fd);
    return bytes;
}

// Gathers every file below folder, hidden ones included, as paths relative to folder. Sorting
// makes list comparisons independent of directory order.
QStringList filesIn(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

class StandaloneDicomImportWalkTest : public LibraryFixture {};

} // namespace

// Turns the three slices into three cases: slice0000 moved to a non-UTF-8 name, slice0001 with no
// permission bits, and a copy of slice0002 inside a folder with no permission bits. The readable
// slice0002 itself stays where it was.
TEST_F(StandaloneDicomImportWalkTest, NamesThatAreNotUtf8AreImportedAndUnreadableEntriesAreRefused)
{
    const QString folder = path(QStringLiteral("input"));
    generateSeries(folder, kWalkStudy, kWalkSeries, 3);
    // slice0000 under a Latin-1 name, which no UTF-8 text names exactly.
    const QByteArray latin1Name = QFile::encodeName(folder) + "/sch\xe4" "del-\xff.dcm";
    ASSERT_TRUE(copyToNativeName(folder + QStringLiteral("/slice0000.dcm"), latin1Name));
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/slice0000.dcm")));
    // An empty permission set clears every bit, so the file cannot be opened once the permission
    // override is dropped.
    ASSERT_TRUE(QFile::setPermissions(folder + QStringLiteral("/slice0001.dcm"), QFileDevice::Permissions()));
    const QString closedFolder = folder + QStringLiteral("/closed");
    ASSERT_TRUE(QDir().mkpath(closedFolder));
    ASSERT_TRUE(QFile::copy(folder + QStringLiteral("/slice0002.dcm"), closedFolder + QStringLiteral("/inside.dcm")));
    ASSERT_TRUE(QFile::setPermissions(closedFolder, QFileDevice::Permissions()));

    importing::CandidateWalk walk;
    StandaloneDicomImportResult result;
    // The walk and the import both run on the restricted thread. Run as root with full
    // capabilities, they would read everything and refuse nothing.
    runHeldToPermissions([&] {
        walk = importing::walkCandidates({folder});
        result = StandaloneDicomImportService::runImport({folder});
    });
    // Owner permissions are given back so the temporary work folder can enter and delete these
    // entries when it is removed.
    for (const QString& entry : {closedFolder, folder + QStringLiteral("/slice0001.dcm")}) {
        QFile::setPermissions(entry, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // The walk's file list holds native byte paths, so the Latin-1 name is matched byte for byte.
    EXPECT_TRUE(walk.files.contains(latin1Name));
    QStringList refused;
    for (const importing::RefusedEntry& entry : walk.refused) {
        refused << QFileInfo(entry.path).fileName();
        EXPECT_FALSE(entry.reason.isEmpty());
    }
    refused.sort();
    EXPECT_EQ(refused, (QStringList{QStringLiteral("closed"), QStringLiteral("slice0001.dcm")}));

    // The Latin-1 file and slice0002 are imported; the unreadable file and folder are counted.
    EXPECT_EQ(result.totalFileCount, 4);
    EXPECT_EQ(result.importedFileCount, 2);
    EXPECT_EQ(result.failedFileCount, 2);
    // SOP UID "<series>.1" belonged to slice0000, which now exists only under the Latin-1 name, so
    // this stored file must hold that file's bytes.
    const QString stored = QStringLiteral("%1/%2/%3/%3.1.dcm").arg(managedRoot(), kWalkStudy, kWalkSeries);
    const QByteArray storedBytes = readAll(stored);
    EXPECT_FALSE(storedBytes.isEmpty());
    EXPECT_EQ(storedBytes, readNative(latin1Name)) << "the stored copy is the Latin-1 file's own bytes";
    // The two rows are "<series>.1" from the Latin-1 file and "<series>.3" from slice0002.
    EXPECT_EQ(StandaloneDicomDatabase::instance().loadSeriesFilePaths(kWalkSeries).size(), 2);
    // Its link went with the import.
    EXPECT_EQ(filesIn(importing::importJournalFolder(managedRoot())), QStringList{QStringLiteral("store.lock")});
}

// Imports two slices, then places stray copies of a referenced file inside and outside the store
// for the start-up clean-up to sort out.
TEST_F(StandaloneDicomImportWalkTest, AbandonedFilesGoAndEverythingElseStays)
{
    const QString folder = path(QStringLiteral("input"));
    generateSeries(folder, kWalkStudy, kWalkSeries, 2);
    ASSERT_EQ(resultOf(StandaloneDicomImportService::instance().importPaths({folder})).importedFileCount, 2);
    const QString root = managedRoot();
    const QString journals = importing::importJournalFolder(root);
    const QString seriesFolder = QStringLiteral("%1/%2/%3").arg(root, kWalkStudy, kWalkSeries);
    const QString referenced = seriesFolder + QStringLiteral("/") + kWalkSeries + QStringLiteral(".1.dcm");
    const QString abandoned = seriesFolder + QStringLiteral("/abandoned.dcm");
    // A hidden name ending in ".part" has the shape of an interrupted copy. It goes even though no
    // journal lists it.
    const QString partial = seriesFolder + QStringLiteral("/.abandoned.dcm.0123abcd.part");
    const QString abandonedStudy = root + QStringLiteral("/study-of-abandoned/series/lone.dcm");
    const QString outside = path(QStringLiteral("outside.dcm"));
    const QString runningsOwn = seriesFolder + QStringLiteral("/being-written.dcm");
    for (const QString& file : {abandoned, partial, abandonedStudy, outside, runningsOwn}) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        ASSERT_TRUE(QFile::copy(referenced, file));
    }

    // A running import's journal (locked) and one left by an import that was killed (not locked).
    importing::ImportJournal running(root);
    ASSERT_TRUE(running.isOpen());
    ASSERT_TRUE(running.notePending({runningsOwn}));
    // The dead journal lists paths relative to the root, including "../" paths for files outside
    // it. The referenced and outside files are listed yet are expected to stay.
    QFile left(journals + QStringLiteral("/4242-dead.journal"));
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    for (const QString& file : {referenced, abandoned, abandonedStudy, outside}) {
        left.write(QDir(root).relativeFilePath(file).toUtf8() + '\n');
    }
    left.close();
    ASSERT_TRUE(QDir().mkpath(journals + QStringLiteral("/4242-dead.links")));

    // At start-up, as the next import would.
    services::standalone::StandaloneLibraryProblems problems;
    // Loading the library starts the clean-up as a future in problems.cleanUp. Waiting on it lets
    // the checks below see its finished state.
    StandaloneDicomImportService::instance().loadStudyDisplaySetGroups(&problems);
    problems.cleanUp.waitForFinished();

    struct Case {
        const char* name;
        QString file;
        bool stays;
    };
    const Case cases[] = {
        {"a file a row references", referenced, true},
        {"a file no row references", abandoned, false},
        {"its partial copy", partial, false},
        {"a file in a folder of its own", abandonedStudy, false},
        {"a file outside the store", outside, true},
        {"a file of a running import", runningsOwn, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QFileInfo::exists(c.file), c.stays);
    }
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/study-of-abandoned"))) << "emptied folders go too";
    EXPECT_FALSE(filesIn(journals).contains(QStringLiteral("4242-dead.journal")));
    EXPECT_FALSE(QFileInfo::exists(journals + QStringLiteral("/4242-dead.links")));
    // The clean-up removes no rows: both imported instances are still listed.
    EXPECT_EQ(StandaloneDicomDatabase::instance().loadSeriesFilePaths(kWalkSeries).size(), 2);
}
