#pragma once

#include <QByteArray>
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
// told not to wait: then it is busy when another holds it.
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
    QString base_; // journal path without its suffix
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
    QString path_;
    QStringList noted_;
    int fd_ = -1;
};

// Removes what imports and deletions that ended without finishing left behind: the files they
// noted that no row references (and partial copies of them), and their links. Journals of
// running imports and deletions are left alone, and nothing is removed while the library's rows
// cannot be read or the library is read-only. Waits for the store lock. Returns the number of
// stored files removed.
int removeAbandonedImportFiles(const QString& managedRoot);

// The same without ever waiting for the store: nothing when this program or another holds it.
std::optional<int> tryRemoveAbandonedImportFiles(const QString& managedRoot);

// For the start of the program: sweeps at once when the store is free, else on a thread of its
// own as soon as it is, so the caller never waits for another program's import, deletion or
// clearing. The later sweep holds the store as any sweep does, so it never runs inside an
// import or deletion of this program. Returns whether the sweep is left for later.
bool removeAbandonedImportFilesWhenStoreIsFree(const QString& managedRoot);

// Whether a sweep left for later has not run yet.
bool abandonedImportFilesSweepPending();

// Ends a sweep left for later: one that still waits for the store is dropped (the next start or
// import sweeps), one that runs is waited for. Called as the application object goes.
void stopAbandonedImportFilesSweep();

} // namespace services::standalone::importing
