// The clean-up of what killed imports and deletions left, clearing and deletion, against a library
// folder that holds links, odd files and hostile journals: nothing outside the library is touched,
// no file a row names goes, and the start's clean-up finishes.
#include "services/standalone/StandaloneDicomImportService.h"

#include "common/utils/NoFollowRemoval.h"
#include "data/dicom/cache/DiskCache.h"
#include "services/standalone/StandaloneDicomDatabase.h"
#include "services/standalone/StandaloneDicomImportJournal.h"
#include "tests/render/StackViewportTestSupport.h"
#include "tests/services/StandaloneDicomImportTestSupport.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace importtest;
namespace importing = services::standalone::importing;

namespace {

// A study and series used only here. SetUp stores three files of the series and keeps their paths
// in referenced.
const QString kCleanUpStudy = QStringLiteral("1.2.826.0.1.3680043.8.498.710");
const QString kCleanUpSeries = kCleanUpStudy + QStringLiteral(".1");

// Every entry below a folder as the file system holds it, links unfollowed: its kind and its
// bytes or link target.
QMap<QString, QByteArray> treeOf(const QString& folder)
{
    // Keys are paths relative to folder, so trees taken before and after a step compare by plain
    // QMap equality.
    QMap<QString, QByteArray> tree;
    // System is included so FIFOs are listed. Without FollowSymlinks the iterator does not descend
    // through a linked folder, so a link appears as one entry and nothing it leads to is walked.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QByteArray native = QFile::encodeName(path);
        struct stat status {};
        // lstat reports the link itself, not its target. An entry that vanished between listing
        // and lstat is left out.
        if (::lstat(native.constData(), &status) != 0) continue;
        QByteArray what;
        if (S_ISLNK(status.st_mode)) {
            what = "link " + QFile::encodeName(QFileInfo(path).symLinkTarget());
        } else if (S_ISREG(status.st_mode)) {
            // Regular files are compared by the SHA-1 of their bytes, so any rewrite shows up as a
            // changed value.
            what = "file " + QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha1).toHex();
        } else if (S_ISDIR(status.st_mode)) {
            what = "folder";
        } else {
            // Anything else, such as the FIFO, is recorded by its mode in octal. Its bytes are
            // never read, since opening a FIFO with no writer would block.
            what = "other " + QByteArray::number(status.st_mode, 8);
        }
        tree.insert(QDir(folder).relativeFilePath(path), what);
    }
    return tree;
}

// Takes the target as raw bytes and stores it as given, so a relative target such as . or ..
// resolves from the link's own folder. Parent folders are made first. The call fails when anything
// already sits at the link path.
bool makeLink(const QByteArray& target, const QString& link)
{
    QDir().mkpath(QFileInfo(link).absolutePath());
    return ::symlink(target.constData(), QFile::encodeName(link).constData()) == 0;
}

// Makes a named pipe with mode 0600, creating its parent folders first.
bool makeFifo(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// Writes through a native byte path, so names that are not valid UTF-8 can be created exactly.
// Returns true only when every byte was written and close succeeded; close runs either way.
bool writeNative(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && written;
}

// Uses lstat, so a link counts as existing even when its target is gone.
bool existsNative(const QByteArray& path)
{
    struct stat status {};
    return ::lstat(path.constData(), &status) == 0;
}

// Removes what a case left in the library folder without following any link in it.
void removeEntry(const QString& path)
{
    // Opens the parent folder and removes the last path component relative to it with the
    // no-follow helpers. If the parent cannot be opened, nothing is done. The removal counts are
    // discarded.
    const QFileInfo info(path);
    const int folder = common::utils::openFolder(info.absolutePath());
    if (folder < 0) return;
    common::utils::RemovedEntries removed;
    common::utils::removeEntryAt(folder, QFile::encodeName(info.fileName()), removed);
    ::close(folder);
}

// SetUp and TearDown are also called by hand between the cases of one test, so each call first
// removes what the previous case left behind.
class StandaloneStoreCleanUpTest : public LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // Journals and set-aside names from an earlier case are cleared before anything is laid
        // out.
        removeEntry(journals());
        importing::takeJournalsSetAside();
        victim = path(QStringLiteral("victim"));
        // The victim folder is made afresh each time. Its files carry names like those the library
        // writes: a journal, a partial-copy name, .dcm files and a FIFO.
        removeEntry(victim);
        // A user's folder outside the library, with files the library writes names like.
        ASSERT_TRUE(writeFile(victim + QStringLiteral("/notes.txt"), "the user's own"));
        ASSERT_TRUE(writeFile(victim + QStringLiteral("/sub/scan.dcm"), "a file of the user's"));
        ASSERT_TRUE(writeFile(victim + QStringLiteral("/mine.journal"), "1.2.3/4.5.6/7.dcm\n"));
        ASSERT_TRUE(writeFile(victim + QStringLiteral("/.x.dcm.0123abcd.part"), "a partial look-alike"));
        ASSERT_TRUE(writeFile(victim + QStringLiteral("/x.dcm"), "a stored look-alike"));
        ASSERT_TRUE(makeFifo(victim + QStringLiteral("/pipe")));
        // referenced holds the stored paths of the 3 files that rows name; every case checks that
        // they survive.
        referenced = storeLinkedSeries(work.path(), kCleanUpStudy, kCleanUpSeries, 3);
        seriesFolder = managedRoot() + QLatin1Char('/') + kCleanUpStudy + QLatin1Char('/') + kCleanUpSeries;
    }

    void TearDown() override
    {
        // Removes, in order, the journal folder, the set-aside journals beside it and the store,
        // each without following links. It then drops the set-aside names so the next case sees
        // none.
        removeEntry(journals());
        const QDir dataFolder(QFileInfo(journals()).absolutePath());
        for (const QString& name : dataFolder.entryList({QStringLiteral("import-journals.set-aside*")},
                                                        QDir::AllEntries | QDir::System | QDir::Hidden)) {
            removeEntry(dataFolder.absoluteFilePath(name));
        }
        removeEntry(managedRoot());
        importing::takeJournalsSetAside();
    }

    // The journal folder is derived from the store root, so it follows the store when the store is
    // moved.
    static QString journals() { return importing::importJournalFolder(managedRoot()); }
    static QString journal(const QString& name) { return journals() + QLatin1Char('/') + name; }
    // A stored path relative to the store root, in native bytes: the form that journal lines use.
    static QByteArray relative(const QString& storedPath)
    {
        return QFile::encodeName(QDir(managedRoot()).relativeFilePath(storedPath));
    }

    // The start's clean-up, as the window starts: it must end, whatever the folder holds.
    void startAndSweep()
    {
        services::standalone::StandaloneLibraryProblems problems;
        // Loading the groups starts the clean-up and hands back its handle in problems. Exactly
        // one group, the stored series, must remain.
        const auto groups = StandaloneDicomImportService::instance().loadStudyDisplaySetGroups(&problems);
        EXPECT_EQ(groups.size(), 1);
        ASSERT_TRUE(problems.cleanUp.isValid());
        // Waits up to 60000 ms. A journal that blocks or never ends, such as a FIFO or /dev/zero,
        // would time out here.
        ASSERT_TRUE(stacktest::waitUntil([&] { return problems.cleanUp.isFinished(); }, 60000))
            << "the clean-up did not end";
        // No referenced file may be reported missing after the clean-up.
        EXPECT_TRUE(problems.missingFilePaths.isEmpty());
    }

    void expectReferencedFilesKept()
    {
        // Each referenced file must still equal the CT_small.dcm sample byte for byte.
        for (const QString& file : std::as_const(referenced)) {
            EXPECT_TRUE(sameBytes(file, testsupport::pydicomFile(QStringLiteral("CT_small.dcm")))) << file.toStdString();
        }
    }

public:
    QString victim;
    QString seriesFolder;
    QStringList referenced;
};

} // namespace

TEST_F(StandaloneStoreCleanUpTest, NothingOutsideTheLibraryNorAnythingARowNamesGoesWhateverTheFolderHolds)
{
    // Each case lays problem contents into the library. setsAside says whether the clean-up must
    // report something it set aside instead of acting on it.
    struct Case {
        const char* name;
        std::function<void(StandaloneStoreCleanUpTest&)> lay;
        bool setsAside; // the journal (or folder) is set aside and named
    };
    // Writes one newline-terminated line per entry, so an empty list makes an empty journal.
    const auto journalNaming = [](const QString& journalName, const QList<QByteArray>& lines) {
        QByteArray bytes;
        for (const QByteArray& line : lines) bytes += line + '\n';
        EXPECT_TRUE(writeFile(journal(journalName), bytes));
    };
    const Case cases[] = {
        {"an empty journal beside a link in its links folder's place",
         [&](StandaloneStoreCleanUpTest& t) {
             // An empty journal is not set aside. Its links folder is a link to the victim, which
             // the clean-up must not enter.
             journalNaming(QStringLiteral("77-00000000000000aa.journal"), {});
             EXPECT_TRUE(makeLink(QFile::encodeName(t.victim), journal(QStringLiteral("77-00000000000000aa.links"))));
         },
         false},
        {"lines that spell stored files through a link to the store itself",
         [&](StandaloneStoreCleanUpTest& t) {
             // alias resolves to the store root, so each line names a referenced file by another
             // path. Removing it would lose a file that a row still names.
             EXPECT_TRUE(makeLink(".", managedRoot() + QStringLiteral("/alias")));
             QList<QByteArray> lines;
             for (const QString& file : std::as_const(t.referenced)) lines.append("alias/" + relative(file));
             journalNaming(QStringLiteral("78-00000000000000ab.journal"), lines);
         },
         true},
        {"lines through a link that leads up out of the store",
         [&](StandaloneStoreCleanUpTest& t) {
             // up leads to the store's parent, so up/managed-dicom/... comes back to the
             // referenced files when the store folder bears that name.
             EXPECT_TRUE(makeLink("..", managedRoot() + QStringLiteral("/up")));
             QList<QByteArray> lines;
             for (const QString& file : std::as_const(t.referenced)) lines.append("up/managed-dicom/" + relative(file));
             journalNaming(QStringLiteral("79-00000000000000ac.journal"), lines);
         },
         true},
        {"lines through a link to a folder outside, with a partial copy there",
         [&](StandaloneStoreCleanUpTest& t) {
             // The lines name the victim's own files through out. The victim also holds a .part
             // look-alike beside x.dcm.
             EXPECT_TRUE(makeLink(QFile::encodeName(t.victim), managedRoot() + QStringLiteral("/out")));
             journalNaming(QStringLiteral("80-00000000000000ad.journal"),
                           {"out/notes.txt", "out/sub/scan.dcm", "out/x.dcm"});
         },
         true},
        {"absolute and dot-dot lines",
         [&](StandaloneStoreCleanUpTest& t) {
             // An absolute path into the victim, a path climbing out of the store, and one that
             // climbs from the first referenced file to the last, naming a referenced file through
             // .. .
             journalNaming(QStringLiteral("81-00000000000000ae.journal"),
                           {QFile::encodeName(t.victim) + "/notes.txt", "../../victim/x.dcm",
                            relative(t.referenced.first()) + "/../" + QFileInfo(t.referenced.last()).fileName().toUtf8()});
         },
         true},
        {"the journal folder a link to a user's folder",
         [&](StandaloneStoreCleanUpTest& t) {
             // The whole journal folder is replaced by a link to the victim, whose mine.journal
             // must be left as it is.
             EXPECT_TRUE(makeLink(QFile::encodeName(t.victim), journals()));
         },
         true},
        {"a journal that is a link to a FIFO",
         [&](StandaloneStoreCleanUpTest& t) {
             // Opening a FIFO with no writer blocks, and /dev/zero never reaches a line end. The
             // clean-up must still finish, and each of these journals is set aside.
             EXPECT_TRUE(makeLink(QFile::encodeName(t.victim + QStringLiteral("/pipe")),
                                  journal(QStringLiteral("82-00000000000000af.journal"))));
         },
         true},
        {"a journal that is a link to an endless device",
         [&](StandaloneStoreCleanUpTest&) {
             EXPECT_TRUE(makeLink("/dev/zero", journal(QStringLiteral("83-00000000000000b0.journal"))));
         },
         true},
        {"a journal that is a FIFO",
         [&](StandaloneStoreCleanUpTest&) { EXPECT_TRUE(makeFifo(journal(QStringLiteral("84-00000000000000b1.journal")))); },
         true},
        {"a journal of 100 MB without a line end",
         [&](StandaloneStoreCleanUpTest&) {
             // resize extends the new file with zero bytes to 100 << 20 = 104857600 bytes, none of
             // them a newline.
             QDir().mkpath(journals());
             QFile big(journal(QStringLiteral("85-00000000000000b2.journal")));
             EXPECT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(100 << 20));
         },
         true},
        {"the store lock a link to a user's file",
         [&](StandaloneStoreCleanUpTest& t) {
             // store.lock in the journal folder is a link to a victim path that does not exist.
             // The case passes only if that target is never created.
             journalNaming(QStringLiteral("86-00000000000000b3.journal"), {});
             EXPECT_TRUE(makeLink(QFile::encodeName(t.victim + QStringLiteral("/lock-target")),
                                  journal(QStringLiteral("store.lock"))));
         },
         true},
    };

    for (const Case& c : cases) {
        // Every case runs between a hand-called SetUp and TearDown, since all cases share this one
        // test's fixture object.
        SCOPED_TRACE(c.name);
        SetUp();
        c.lay(*this);
        // Snapshot of the victim before the clean-up. It must be non-empty, or the comparisons
        // would prove nothing.
        const QMap<QString, QByteArray> victimBefore = treeOf(victim);
        ASSERT_FALSE(victimBefore.isEmpty());

        startAndSweep();

        EXPECT_EQ(treeOf(victim), victimBefore) << "the user's folder changed";
        // Taking the store lock through the store.lock link would create this file.
        EXPECT_FALSE(QFileInfo::exists(victim + QStringLiteral("/lock-target")));
        expectReferencedFilesKept();
        // takeJournalsSetAside hands back the set-aside names and empties the list, so the second
        // call must return none.
        const QStringList setAside = importing::takeJournalsSetAside();
        EXPECT_EQ(!setAside.isEmpty(), c.setsAside) << setAside.join(' ').toStdString();
        for (const QString& kept : setAside) {
            // A set-aside entry may be a link, even a dangling one. isSymLink is therefore checked
            // alongside exists, which follows links.
            EXPECT_TRUE(QFileInfo(kept).isSymLink() || QFileInfo::exists(kept)) << kept.toStdString();
        }
        EXPECT_EQ(importing::takeJournalsSetAside(), QStringList()) << "each is named once";
        // Nothing named is swept again at the next start.
        startAndSweep();
        EXPECT_EQ(importing::takeJournalsSetAside(), QStringList());
        EXPECT_EQ(treeOf(victim), victimBefore);
        TearDown();
    }
}

// What a sound journal names is still removed: files no row names (by their bytes, however odd)
// and their partial copies, also through a store that is itself a link to another disk.
TEST_F(StandaloneStoreCleanUpTest, WhatNoRowNamesGoesByItsOwnBytesAlsoInAStoreMovedBehindALink)
{
    // Runs the same checks with the store in place, and with the store moved to another folder and
    // replaced by a link to it.
    for (const bool movedStore : {false, true}) {
        SCOPED_TRACE(movedStore ? "store behind a link" : "store in place");
        SetUp();
        if (movedStore) {
            const QString disk = path(QStringLiteral("other-disk/store"));
            QDir().mkpath(QFileInfo(disk).absolutePath());
            const QString root = managedRoot(); // which would make the folder again once moved
            ASSERT_TRUE(QDir().rename(root, disk));
            ASSERT_TRUE(makeLink(QFile::encodeName(disk), root));
        }
        const QByteArray folder = QFile::encodeName(seriesFolder);
        // latin1 ends in a byte that is not valid UTF-8, so its name survives only as raw bytes.
        // partial is a .part name built from it.
        const QByteArray latin1 = folder + "/stray\xff.dcm";
        const QByteArray replaced = folder + "/stray\xef\xbf\xbd.dcm"; // what a lossy decoding would name
        const QByteArray partial = folder + "/.stray\xff.dcm.0123abcd.part";
        // A hard link of a referenced file under another name is another entry, not the referenced one.
        const QString hardLinked = seriesFolder + QStringLiteral("/copy.dcm");
        for (const QByteArray& file : {latin1, replaced, partial}) ASSERT_TRUE(writeNative(file, "stray"));
        // ::link makes a hard link: the same inode and bytes as the first referenced file, under a
        // new name.
        ASSERT_EQ(::link(QFile::encodeName(referenced.first()).constData(), QFile::encodeName(hardLinked).constData()),
                  0);
        // Three journal lines: the first referenced file, which a row names and which must stay;
        // the invalid-byte name in raw bytes; and the hard link, which no row names.
        QByteArray lines = relative(referenced.first()) + '\n';
        lines += QFile::encodeName(QDir(managedRoot()).relativeFilePath(seriesFolder)) + "/stray\xff.dcm\n";
        lines += relative(hardLinked) + '\n';
        ASSERT_TRUE(writeFile(journal(QStringLiteral("90-00000000000000c0.journal")), lines));

        startAndSweep();

        // The invalid-byte file and its partial copy go, matched by their raw bytes. The
        // replacement-character file differs in its bytes and stays.
        EXPECT_FALSE(existsNative(latin1));
        EXPECT_FALSE(existsNative(partial));
        EXPECT_TRUE(existsNative(replaced)) << "a file the journal does not name stays";
        // The hard link goes, while the referenced file that shares its inode is kept.
        EXPECT_FALSE(QFileInfo::exists(hardLinked));
        expectReferencedFilesKept();
        // A journal that reads cleanly is removed once handled, not set aside.
        EXPECT_FALSE(QFileInfo::exists(journal(QStringLiteral("90-00000000000000c0.journal"))));
        EXPECT_EQ(importing::takeJournalsSetAside(), QStringList());
        EXPECT_EQ(QFileInfo(managedRoot()).isSymLink(), movedStore);
        TearDown();
    }
}

// Clearing empties the store and the caches below them without following a link out; a store
// moved behind a link is emptied and stays in place. Deleting a series whose folder was replaced
// by a link to a user's folder removes its rows and nothing of that folder.
TEST_F(StandaloneStoreCleanUpTest, ClearingAndDeletionNeverFollowALinkOutOfTheStore)
{
    // Frames other tests cached would count among the removed files.
    ASSERT_TRUE(data::dicom::cache::DiskCache::instance()->purge());
    // Victim snapshot taken before links to it are planted in the store and in the tool output
    // folder.
    const QMap<QString, QByteArray> victimBefore = treeOf(victim);
    // Three links lead out: out in the store root, n.dcm in the series folder pointing at a victim
    // file, and run in the output folder.
    ASSERT_TRUE(makeLink(QFile::encodeName(victim), managedRoot() + QStringLiteral("/out")));
    ASSERT_TRUE(makeLink(QFile::encodeName(victim + QStringLiteral("/notes.txt")), seriesFolder + QStringLiteral("/n.dcm")));
    const QString aiOutput = StandaloneDicomImportService::instance().aiSegmentationOutputDir();
    ASSERT_TRUE(makeLink(QFile::encodeName(victim), aiOutput + QStringLiteral("/run")));
    ASSERT_TRUE(writeFile(aiOutput + QStringLiteral("/mask.nii.gz"), "mask"));

    const auto cleared = resultOf(StandaloneDicomImportService::instance().clearAllLocalData());
    EXPECT_TRUE(cleared.success);
    EXPECT_EQ(cleared.failedFileCount, 0);
    // Each link counts as one removed entry, and its target stays untouched.
    EXPECT_EQ(cleared.removedFileCount, 3 + 2 + 2) << "the stored files, the links and the output";
    EXPECT_EQ(treeOf(victim), victimBefore);
    // The store and output folders end with no entries at all.
    EXPECT_EQ(treeOf(managedRoot()), (QMap<QString, QByteArray>()));
    EXPECT_EQ(treeOf(aiOutput), (QMap<QString, QByteArray>()));

    // The store behind a link: emptied, the link stays.
    const QString disk = path(QStringLiteral("other-disk/store"));
    QDir().mkpath(QFileInfo(disk).absolutePath());
    const QString root = managedRoot();
    // The store is moved to other-disk/store with a link left at its path, and 3 files are stored
    // again through the link.
    ASSERT_TRUE(QDir().rename(root, disk));
    ASSERT_TRUE(makeLink(QFile::encodeName(disk), root));
    referenced = storeLinkedSeries(work.path(), kCleanUpStudy, kCleanUpSeries, 3);
    const auto movedCleared = resultOf(StandaloneDicomImportService::instance().clearAllLocalData());
    EXPECT_TRUE(movedCleared.success);
    // Only the 3 files are counted. The link is not counted and stays, while the folder it leads
    // to is emptied.
    EXPECT_EQ(movedCleared.removedFileCount, 3);
    EXPECT_EQ(movedCleared.failedFileCount, 0);
    EXPECT_TRUE(QFileInfo(managedRoot()).isSymLink());
    EXPECT_EQ(treeOf(disk), (QMap<QString, QByteArray>()));
    // Removes the store link itself.
    removeEntry(managedRoot());
    // The returned path is dropped; the call is made for its effect on the store folder, whose
    // link was just removed.
    StandaloneDicomImportService::instance().managedDicomDir();

    // A series folder replaced by a link to the user's folder, which holds files of its names.
    referenced = storeLinkedSeries(work.path(), kCleanUpStudy, kCleanUpSeries, 2);
    // Copies of the stored files go into the victim under the same names, so a deletion that
    // followed the link would find files to remove there.
    for (const QString& file : std::as_const(referenced)) {
        ASSERT_TRUE(QFile::copy(file, victim + QLatin1Char('/') + QFileInfo(file).fileName()));
    }
    const QMap<QString, QByteArray> victimWithCopies = treeOf(victim);
    // The series folder is removed and replaced by a link to the victim.
    removeEntry(seriesFolder);
    ASSERT_TRUE(makeLink(QFile::encodeName(victim), seriesFolder));
    const auto deleted = resultOf(StandaloneDicomImportService::instance().deleteSeries(kCleanUpSeries));
    EXPECT_TRUE(deleted.success);
    // Both files count as failed, nothing is removed from the victim, and the series' rows are
    // gone.
    EXPECT_EQ(deleted.deletedFileCount, 0);
    EXPECT_EQ(deleted.failedFileCount, 2);
    EXPECT_EQ(treeOf(victim), victimWithCopies);
    EXPECT_EQ(StandaloneDicomDatabase::instance().loadSeriesFilePaths(kCleanUpSeries), QStringList());
}
