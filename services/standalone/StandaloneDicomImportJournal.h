#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QStringList>

#include <optional>

// What a running import or deletion owns outside the library's rows, kept so that one that is
// killed leaves nothing behind for long: the stored files an import is writing before their rows
// are committed, the links through which it reads files whose names are not valid UTF-8, and the
// stored files a deletion or clearing is about to remove once their rows are gone.
namespace services::standalone::importing {

// The folder beside the managed store where imports keep their journals.
QString importJournalFolder(const QString& managedRoot);

// Held, across processes, by an import while it writes a batch of files and their rows, by a
// deletion or clearing from its first row change until its files are removed, and by the
// removal of abandoned files, so none sees another half done. Blocks until it is free, unless
// told not to wait: then it is busy when another holds it. The lock file is reached without
// passing a link: a link or anything else that is no folder in the journal folder's place, or
// no file in the lock file's, is set aside (renamed) first.
class StoreWriteLock {
public:
    explicit StoreWriteLock(const QString& journalFolder, bool wait = true);
    ~StoreWriteLock();
    StoreWriteLock(const StoreWriteLock&) = delete;
    StoreWriteLock& operator=(const StoreWriteLock&) = delete;

    bool busy() const { return busy_; }

private:
    int fd_ = -1;
    bool busy_ = false;
};

// One running import's journal: a file locked for as long as the import runs (the lock ends
// with the process, however it ends), listing the stored files it is about to write.
class ImportJournal {
public:
    explicit ImportJournal(const QString& managedRoot);
    ~ImportJournal();
    ImportJournal(const ImportJournal&) = delete;
    ImportJournal& operator=(const ImportJournal&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // Notes files in the store before they are written; false when they could not be noted.
    bool notePending(const QStringList& storedPaths);
    // Called once the rows of the noted files were written. When each noted file is referenced
    // by a committed row now, or was not written, the journal is emptied. Otherwise it keeps
    // what it lists from then on and is left behind when the import ends, so that a later
    // sweep removes the copies that no row references.
    void settlePending(bool allCommitted);
    // A path that opens the file named by the native bytes: the path itself when its name is
    // valid UTF-8, else a link owned by this import. Empty, with the reason, when none can be made.
    QString readablePath(const QByteArray& nativePath, QString* reason);

private:
    QString root_;
    QString folder_;
    QByteArray name_;   // journal name without its suffix
    int folderFd_ = -1; // the journal folder
    int linksFd_ = -1;  // the folder of the links, once made
    int fd_ = -1;
    int linkCount_ = 0;
    bool kept_ = false; // a copy's rows were not committed: the journal stays for a sweep
};

// What a deletion or clearing is about to remove from the store, noted durably before its rows
// go: a journal like an import's, locked while the removal runs, so that one killed between its
// commit and its last file removal is finished by the next sweep, which removes only the noted
// files that no row references. Made and used while the store lock is held.
class RemovalJournal {
public:
    explicit RemovalJournal(const QString& managedRoot);
    // Left for a sweep when finish() was not called.
    ~RemovalJournal();
    RemovalJournal(const RemovalJournal&) = delete;
    RemovalJournal& operator=(const RemovalJournal&) = delete;

    // Notes stored files and waits until the note is on disk; false when it could not be noted.
    bool note(const QStringList& storedPaths);
    // Called once the removal is over. The journal goes unless rows were removed and a noted
    // file is still there, which a sweep then removes when no row references it.
    void finish(bool rowsRemoved);

private:
    QString root_;
    QByteArray name_;
    QStringList noted_;
    int folderFd_ = -1;
    int fd_ = -1;
};

// Removes what imports and deletions that ended without finishing left behind: the files they
// noted that no row references (and partial copies of them), and their links. A noted file is
// reached below the store without passing a link, and kept when any row names the same file,
// however spelled. Journals are read only when they are regular files, as a stream; one that
// cannot be read or names what no journal of this program would is set aside (renamed, kept)
// and named in the log and by takeJournalsSetAside(). Journals of running imports and
// deletions are left alone, and nothing is removed while the library's rows cannot be read or
// the library is read-only. Waits for the store lock. Returns the number of stored files removed.
int removeAbandonedImportFiles(const QString& managedRoot);

// The same without ever waiting for the store: nothing when this program or another holds it.
std::optional<int> tryRemoveAbandonedImportFiles(const QString& managedRoot);

// For the start of the program: sweeps on a thread of its own, at once when the store is free,
// else as soon as it is, so the caller waits neither for the sweep nor for another program's
// import, deletion or clearing. The sweep holds the store as any sweep does, so it never runs
// inside an import or deletion of this program. Without an application object (no program's
// start) it sweeps before returning. The future ends when the sweep has run or was dropped;
// its result, when it ran, is the number of stored files removed.
QFuture<int> removeAbandonedImportFilesWhenStoreIsFree(const QString& managedRoot);

// Whether a sweep started by the call above has not ended yet.
bool abandonedImportFilesSweepPending();

// Ends the sweep started at the start: one that still waits for the store is dropped (the next
// start or import sweeps), one that runs stops after its current batch, leaving the rest for
// later. Called as the application object goes.
void stopAbandonedImportFilesSweep();

// The journals (and what stood in the journal folder's or lock file's place) that were set aside
// since the last call, as they are named now; each is handed out once.
QStringList takeJournalsSetAside();

} // namespace services::standalone::importing
