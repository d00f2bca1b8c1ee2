#include "services/standalone/StandaloneDicomImportJournal.h"

#include "common/utils/NoFollowRemoval.h"
#include "services/standalone/StandaloneDicomDatabase.h"
#include "services/standalone/StandaloneDicomImportSupport.h"
#include "services/standalone/StandaloneDicomImportWalk.h"
#include "services/standalone/StandaloneStoreTree.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutexLocker>
#include <QPromise>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>
#include <QWaitCondition>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace services::standalone::importing {
namespace {

const QByteArray kJournalSuffix = QByteArrayLiteral(".journal");
const QByteArray kLinksSuffix = QByteArrayLiteral(".links");
const QByteArray kLockName = QByteArrayLiteral("store.lock");

// Lines of a journal are paths below the store; a longer line is no journal's.
constexpr qsizetype kMaxLineBytes = 4096;
// Lines looked at, and files removed, together; what a sweep holds in memory is bounded by it.
constexpr qsizetype kLinesPerBatch = 512;

QString decoded(const QByteArray& name)
{
    return QFile::decodeName(name);
}

// What was set aside and not yet handed out by takeJournalsSetAside().
QMutex& setAsideMutex()
{
    static QMutex mutex;
    return mutex;
}

QStringList& setAsideUntold()
{
    static QStringList paths;
    return paths;
}

// Renames the entry of the folder to "<name>.set-aside" (or "-2", "-3", ...), never replacing
// anything; a link is renamed as a link. Returns its new path, empty when it could not be moved.
QString setAside(int folderFd, const QString& folderPath, const QByteArray& name, const char* why)
{
    for (int attempt = 1; attempt < 100; ++attempt) {
        const QByteArray target =
            name + ".set-aside" + (attempt == 1 ? QByteArray() : '-' + QByteArray::number(attempt));
        if (::renameat2(folderFd, name.constData(), folderFd, target.constData(), RENAME_NOREPLACE) == 0) {
            const QString path = folderPath + QLatin1Char('/') + decoded(target);
            qWarning() << "影像库清理日志无法使用，已改名保留" << "path=" << path << "reason=" << why;
            QMutexLocker locker(&setAsideMutex());
            setAsideUntold().append(path);
            return path;
        }
        if (errno != EEXIST) break;
    }
    qWarning() << "影像库清理日志无法使用，也无法改名保留" << "path=" << (folderPath + QLatin1Char('/') + decoded(name))
               << "reason=" << why << std::strerror(errno);
    return {};
}

// The journal folder, opened without following a link in its place: a link, or anything else
// that is no folder there, is set aside first, so nothing the library writes or removes through
// it lies outside the library. -1 when it is missing (and not to be made) or cannot be opened.
int openJournalFolder(const QString& journalFolder, bool create)
{
    const QFileInfo info(journalFolder);
    const QString parentPath = info.absolutePath();
    const QByteArray name = QFile::encodeName(info.fileName());
    if (create) QDir().mkpath(parentPath);
    const int parent = ::open(QFile::encodeName(parentPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return -1;
    int fd = -1;
    for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
        fd = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) break;
        if (errno == ELOOP || errno == ENOTDIR) {
            if (setAside(parent, parentPath, name, "no folder in the journal folder's place").isEmpty()) break;
        } else if (errno != ENOENT || !create) {
            break;
        }
        if (::mkdirat(parent, name.constData(), 0700) != 0 && errno != EEXIST) break;
    }
    ::close(parent);
    return fd;
}

// fd locked, or -1 with errno set (EWOULDBLOCK: held by another); fd is closed on failure.
int lockOrClose(int fd, int lockMode)
{
    if (fd < 0) return -1;
    int locked;
    do {
        locked = ::flock(fd, lockMode);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// A new journal in the folder, locked; the caller holds the store lock, so no sweep takes it
// for abandoned before it is locked. name receives its name without the suffix.
int createJournal(int folderFd, const QString& folderPath, QByteArray& name)
{
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        name = QByteArray::number(::getpid()) + '-'
             + QByteArray::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, '0');
        fd = lockOrClose(::openat(folderFd, (name + kJournalSuffix).constData(),
                                  O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600),
                         LOCK_EX | LOCK_NB);
    }
    if (fd < 0) {
        qWarning() << "DICOM 导入日志文件创建失败" << "path=" << folderPath << "reason=" << std::strerror(errno);
    }
    return fd;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += written;
    }
    return true;
}

void syncFolder(int folderFd)
{
    if (folderFd >= 0) ::fsync(folderFd);
}

// The lines of a journal, read as a stream: at most one buffer and one line are held at once.
class JournalLines {
public:
    explicit JournalLines(int fd) : fd_(fd) {}

    // The next line, without its end; false at the end of the file, or when it cannot be read
    // or holds a line longer than any journal writes (then failed() tells).
    bool next(QByteArray& line)
    {
        while (true) {
            const qsizetype end = carry_.indexOf('\n', scanned_);
            if (end >= 0) {
                line = carry_.left(end);
                carry_.remove(0, end + 1);
                scanned_ = 0;
                return true;
            }
            scanned_ = carry_.size();
            if (carry_.size() > kMaxLineBytes) return fail();
            if (ended_) {
                if (carry_.isEmpty()) return false;
                line = carry_; // a last line without its end
                carry_.clear();
                scanned_ = 0;
                return true;
            }
            char buffer[65536];
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return fail();
            if (got == 0) ended_ = true;
            carry_.append(buffer, got);
        }
    }
    bool failed() const { return failed_; }

private:
    bool fail()
    {
        failed_ = true;
        return false;
    }

    int fd_;
    QByteArray carry_;
    qsizetype scanned_ = 0;
    bool ended_ = false;
    bool failed_ = false;
};

// The files that rows name, as what their paths resolve to: a noted file is kept when a row
// names it, however the row spells its path. Read once per sweep, when the first noted file is
// found; only rows that name the same file system object (a hard link of it too) are resolved.
class ReferencedFiles {
public:
    // Whether a row names the file that resolvedPath names; nothing when the rows cannot be read.
    std::optional<bool> contains(const QByteArray& resolvedPath, const FileIdentity& identity)
    {
        if (!loaded_) {
            const std::optional<QStringList> paths = StandaloneDicomDatabase::instance().loadAllStoredFilePaths();
            if (!paths) return std::nullopt;
            for (const QString& path : *paths) {
                const QByteArray native = QFile::encodeName(path);
                struct stat status {};
                // As the viewer opens them: through whatever links their paths hold.
                if (::stat(native.constData(), &status) == 0) rowsByIdentity_[{status.st_dev, status.st_ino}].append(native);
            }
            loaded_ = true;
        }
        const auto rows = rowsByIdentity_.find(identity);
        if (rows == rowsByIdentity_.end()) return false;
        for (QByteArray& row : rows.value()) {
            if (!resolved_.contains(row)) {
                char* real = ::realpath(row.constData(), nullptr);
                resolved_.insert(row, real ? QByteArray(real) : QByteArray());
                ::free(real);
            }
            if (resolved_.value(row) == resolvedPath) return true;
        }
        return false;
    }

private:
    bool loaded_ = false;
    QHash<FileIdentity, QList<QByteArray>> rowsByIdentity_;
    QHash<QByteArray, QByteArray> resolved_;
};

enum class JournalOutcome {
    Done,           // everything it noted is handled: the journal goes
    Keep,           // try again later: a file could not be looked at or removed
    RowsUnreadable, // try again later: which files rows name cannot be told now
    SetAside,       // it cannot be read, or names what no journal of ours would
};

struct SweepContext {
    StoreTree& store;
    ReferencedFiles& referenced;
    const std::function<bool()>& stopping;
    int removed = 0;
};

// Handles one batch of a journal's lines.
JournalOutcome clearBatch(SweepContext& context, const QList<QByteArray>& lines, int& refusedLines)
{
    StoreTree& store = context.store;
    QList<StoreTree::Entry> found;
    QHash<QByteArray, QSet<QByteArray>> partialNames; // folder -> names whose partial copies go
    bool failed = false;
    for (const QByteArray& line : lines) {
        if (line.isEmpty()) continue;
        StoreTree::Entry entry;
        switch (store.find(line, entry)) {
        case StoreTree::Look::Found:
            found.append(entry);
            break;
        case StoreTree::Look::Missing:
            if (!entry.name.isEmpty()) partialNames[entry.folder].insert(entry.name);
            break;
        case StoreTree::Look::Refused:
            if (refusedLines++ == 0) {
                qWarning() << "影像库清理日志中的路径被拒绝：不是存储区内不经链接的文件" << "path=" << decoded(line);
            }
            break;
        case StoreTree::Look::Failed:
            qWarning() << "影像库清理无法查看存储文件" << "path=" << decoded(line) << "reason=" << std::strerror(errno);
            failed = true;
            break;
        }
    }
    for (const StoreTree::Entry& entry : std::as_const(found)) {
        // No import stores a link: one found in a noted file's place is not the sweep's to remove.
        if (entry.isLink) continue;
        const std::optional<bool> isReferenced = context.referenced.contains(store.resolvedPath(entry), entry.identity);
        if (!isReferenced) return JournalOutcome::RowsUnreadable;
        if (*isReferenced) continue;
        partialNames[entry.folder].insert(entry.name);
        if (store.remove(entry)) {
            ++context.removed;
        } else {
            qWarning() << "影像库清理未能删除存储文件" << "path="
                       << decoded(entry.folder + '/' + entry.name) << "reason=" << std::strerror(errno);
            failed = true;
        }
    }
    for (auto it = partialNames.cbegin(); it != partialNames.cend(); ++it) store.removePartialCopies(it.key(), it.value());
    store.releaseFolders();
    return failed ? JournalOutcome::Keep : JournalOutcome::Done;
}

// The abandoned journal open and locked as fd.
JournalOutcome clearAbandonedJournal(SweepContext& context, int fd, const QString& journalPath)
{
    JournalLines reader(fd);
    QList<QByteArray> batch;
    batch.reserve(kLinesPerBatch);
    int refusedLines = 0;
    JournalOutcome outcome = JournalOutcome::Done;
    QByteArray line;
    bool more = true;
    while (more) {
        more = reader.next(line);
        if (more) batch.append(line);
        if (batch.size() < kLinesPerBatch && more) continue;
        const JournalOutcome batchOutcome = clearBatch(context, batch, refusedLines);
        batch.clear();
        if (batchOutcome == JournalOutcome::RowsUnreadable) {
            qWarning() << "影像库清理日志已保留：无法读取影像库记录" << "path=" << journalPath;
            return JournalOutcome::Keep;
        }
        if (batchOutcome == JournalOutcome::Keep) outcome = JournalOutcome::Keep;
        if (more && context.stopping()) return JournalOutcome::Keep;
    }
    context.store.removeEmptiedFolders();
    if (reader.failed()) {
        qWarning() << "影像库清理日志无法读取：读取失败或行过长" << "path=" << journalPath;
        return JournalOutcome::SetAside;
    }
    if (refusedLines > 0) {
        qWarning() << "影像库清理日志中有路径被拒绝" << "count=" << refusedLines << "path=" << journalPath;
        return JournalOutcome::SetAside;
    }
    if (outcome == JournalOutcome::Keep) qWarning() << "影像库清理日志已保留，将在之后重试" << "path=" << journalPath;
    return outcome;
}

// The names in the folder that end as journals do.
QList<QByteArray> journalNames(int folderFd)
{
    QList<QByteArray> names;
    const int listed = ::dup(folderFd);
    if (listed < 0) return names;
    DIR* dir = ::fdopendir(listed);
    if (!dir) {
        ::close(listed);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name.size() > kJournalSuffix.size() && name.endsWith(kJournalSuffix)) names.append(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// The journal's links, as links: they lead to files the import read, which are not the store's.
void removeLinksOf(int folderFd, const QByteArray& journalName)
{
    common::utils::RemovedEntries removed;
    common::utils::removeEntryAt(folderFd, journalName.chopped(kJournalSuffix.size()) + kLinksSuffix, removed);
}

// The sweep itself; the caller holds the store in this program and across programs.
int sweepHeldStore(const QString& managedRoot, const std::function<bool()>& stopping)
{
    const QString folderPath = importJournalFolder(managedRoot);
    const int folderFd = openJournalFolder(folderPath, false);
    if (folderFd < 0) return 0;
    StoreTree store(managedRoot);
    ReferencedFiles referenced;
    SweepContext context{store, referenced, stopping};
    for (const QByteArray& name : journalNames(folderFd)) {
        if (stopping()) break;
        const QString path = folderPath + QLatin1Char('/') + decoded(name);
        struct stat before {};
        if (::fstatat(folderFd, name.constData(), &before, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // Only a regular file is opened: never a link, a FIFO (whose read would block) or a device.
        if (!S_ISREG(before.st_mode)) {
            if (!setAside(folderFd, folderPath, name, "no regular file").isEmpty()) removeLinksOf(folderFd, name);
            continue;
        }
        const int opened = ::openat(folderFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat after {};
        if (opened < 0 || ::fstat(opened, &after) != 0 || !S_ISREG(after.st_mode) || after.st_ino != before.st_ino ||
            after.st_dev != before.st_dev) {
            if (opened >= 0) ::close(opened);
            continue; // changed since it was looked at: the next sweep looks again
        }
        // A journal whose lock is free belongs to an import or deletion that ended without removing it.
        const int fd = lockOrClose(opened, LOCK_EX | LOCK_NB);
        if (fd < 0) continue;
        if (!store.isOpen()) {
            ::close(fd);
            break;
        }
        switch (clearAbandonedJournal(context, fd, path)) {
        case JournalOutcome::Done:
            removeLinksOf(folderFd, name);
            ::unlinkat(folderFd, name.constData(), 0);
            break;
        case JournalOutcome::SetAside:
            removeLinksOf(folderFd, name);
            setAside(folderFd, folderPath, name, "unreadable or refused lines");
            break;
        case JournalOutcome::Keep:
        case JournalOutcome::RowsUnreadable:
            break;
        }
        ::close(fd);
    }
    ::close(folderFd);
    if (context.removed > 0) {
        qInfo() << "已清除中断导入留下的存储文件" << "count=" << context.removed << "path=" << managedRoot;
    }
    return context.removed;
}

bool neverStopping()
{
    return false;
}

// Whether the journal folder holds anything a sweep handles: a journal, or no folder in its place.
bool needsSweep(const QString& folderPath)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(folderPath).constData(), &status) != 0) return false;
    if (!S_ISDIR(status.st_mode)) return true;
    const int fd = ::open(QFile::encodeName(folderPath).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const bool has = !journalNames(fd).isEmpty();
    ::close(fd);
    return has;
}

// The sweep started at the start, on a thread of its own.
struct LaterSweep {
    QMutex mutex;
    QWaitCondition wake;
    QString managedRoot;
    bool pending = false;
    bool stop = false;
    std::unique_ptr<QThread> thread;
    QFuture<int> future;
};

LaterSweep& laterSweep()
{
    static LaterSweep sweep;
    return sweep;
}

bool laterSweepStopping()
{
    LaterSweep& sweep = laterSweep();
    QMutexLocker locker(&sweep.mutex);
    return sweep.stop;
}

// How often a later sweep looks whether the store has become free.
constexpr unsigned long kLaterSweepRetryMs = 100;

std::optional<int> trySweep(const QString& managedRoot, const std::function<bool()>& stopping)
{
    if (!needsSweep(importJournalFolder(managedRoot)) || StandaloneDicomDatabase::instance().isReadOnly()) return 0;
    const std::unique_lock<QMutex> storeLock(managedStoreMutex(), std::try_to_lock);
    if (!storeLock.owns_lock()) return std::nullopt;
    StoreWriteLock lock(importJournalFolder(managedRoot), false);
    if (lock.busy()) return std::nullopt;
    return sweepHeldStore(managedRoot, stopping);
}

void runLaterSweep(const std::shared_ptr<QPromise<int>>& promise)
{
    LaterSweep& sweep = laterSweep();
    QMutexLocker locker(&sweep.mutex);
    while (!sweep.stop) {
        const QString root = sweep.managedRoot;
        locker.unlock();
        const std::optional<int> swept = trySweep(root, laterSweepStopping);
        locker.relock();
        if (swept) {
            promise->addResult(*swept);
            break;
        }
        sweep.wake.wait(&sweep.mutex, kLaterSweepRetryMs);
    }
    sweep.pending = false;
    locker.unlock();
    promise->finish();
}

QFuture<int> finishedFuture(std::optional<int> result)
{
    QPromise<int> promise;
    promise.start();
    if (result) promise.addResult(*result);
    promise.finish();
    return promise.future();
}

} // namespace

QString importJournalFolder(const QString& managedRoot)
{
    return QDir::cleanPath(managedRoot + QStringLiteral("/../import-journals"));
}

StoreWriteLock::StoreWriteLock(const QString& journalFolder, bool wait)
{
    const int folderFd = openJournalFolder(journalFolder, true);
    if (folderFd < 0) return;
    for (int attempt = 0; attempt < 3 && fd_ < 0; ++attempt) {
        // Only a regular file is opened: a link, FIFO, device or folder in its place is set aside unopened.
        struct stat status {};
        if (::fstatat(folderFd, kLockName.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(status.st_mode)) {
            if (setAside(folderFd, journalFolder, kLockName, "no file in the store lock's place").isEmpty()) break;
            continue;
        }
        fd_ = ::openat(folderFd, kLockName.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd_ >= 0 && ::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode)) break;
        // Something else was put in its place since the look: look again.
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    ::close(folderFd);
    if (fd_ < 0) return;
    fd_ = lockOrClose(fd_, wait ? LOCK_EX : LOCK_EX | LOCK_NB);
    busy_ = fd_ < 0 && errno == EWOULDBLOCK;
}

StoreWriteLock::~StoreWriteLock()
{
    if (fd_ >= 0) ::close(fd_);
}

ImportJournal::ImportJournal(const QString& managedRoot)
    : root_(managedRoot), folder_(importJournalFolder(managedRoot))
{
    // Created under the store lock, so no removal takes it for abandoned before it is locked.
    StoreWriteLock lock(folder_);
    folderFd_ = openJournalFolder(folder_, true);
    if (folderFd_ >= 0) fd_ = createJournal(folderFd_, folder_, name_);
}

ImportJournal::~ImportJournal()
{
    if (linksFd_ >= 0) ::close(linksFd_);
    if (fd_ >= 0) {
        removeLinksOf(folderFd_, name_ + kJournalSuffix);
        if (kept_) {
            qWarning() << "DICOM 导入日志已保留：部分存储文件的记录未能写入，将在之后清除"
                       << "path=" << (folder_ + QLatin1Char('/') + decoded(name_));
        } else {
            ::unlinkat(folderFd_, (name_ + kJournalSuffix).constData(), 0);
        }
        ::close(fd_);
    }
    if (folderFd_ >= 0) ::close(folderFd_);
}

bool ImportJournal::notePending(const QStringList& storedPaths)
{
    if (fd_ < 0) return false;
    QByteArray lines;
    const QDir root(root_);
    for (const QString& path : storedPaths) lines += QFile::encodeName(root.relativeFilePath(path)) + '\n';
    return writeAll(fd_, lines);
}

void ImportJournal::settlePending(bool allCommitted)
{
    if (!allCommitted) kept_ = true;
    if (fd_ < 0 || kept_) return;
    if (::ftruncate(fd_, 0) != 0) {
        qWarning() << "DICOM 导入日志清空失败" << "path=" << (folder_ + QLatin1Char('/') + decoded(name_))
                   << "reason=" << std::strerror(errno);
    }
}

QString ImportJournal::readablePath(const QByteArray& nativePath, QString* reason)
{
    const QString decodedPath = decodedPathIfExact(nativePath);
    if (!decodedPath.isEmpty()) return decodedPath;
    const QByteArray linksName = name_ + kLinksSuffix;
    if (fd_ >= 0 && linksFd_ < 0) {
        if (::mkdirat(folderFd_, linksName.constData(), 0700) == 0 || errno == EEXIST) {
            linksFd_ = ::openat(folderFd_, linksName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
    }
    if (linksFd_ < 0) {
        if (reason) *reason = QStringLiteral("文件名不是有效的 UTF-8，且无法建立读取链接");
        return {};
    }
    const QByteArray link = QByteArray::number(linkCount_++) + ".dcm";
    if (::symlinkat(nativePath.constData(), linksFd_, link.constData()) != 0) {
        if (reason) *reason = QString::fromStdString(std::system_category().message(errno));
        return {};
    }
    return folder_ + QLatin1Char('/') + decoded(linksName) + QLatin1Char('/') + decoded(link);
}

RemovalJournal::RemovalJournal(const QString& managedRoot)
    : root_(managedRoot)
{
    const QString folder = importJournalFolder(managedRoot);
    folderFd_ = openJournalFolder(folder, true);
    if (folderFd_ < 0) return;
    fd_ = createJournal(folderFd_, folder, name_);
    // The journal's name reaches the disk with the folder.
    if (fd_ >= 0) syncFolder(folderFd_);
}

RemovalJournal::~RemovalJournal()
{
    if (fd_ >= 0) ::close(fd_);
    if (folderFd_ >= 0) ::close(folderFd_);
}

bool RemovalJournal::note(const QStringList& storedPaths)
{
    if (fd_ < 0) return false;
    QByteArray lines;
    const QDir root(root_);
    QStringList inside;
    for (const QString& path : storedPaths) {
        // A sweep removes nothing outside the store.
        if (!isInsideDirectory(path, root_)) continue;
        inside.append(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
        lines += QFile::encodeName(root.relativeFilePath(path)) + '\n';
    }
    if (!writeAll(fd_, lines) || ::fdatasync(fd_) != 0) {
        qWarning() << "存储文件删除日志写入失败" << "path=" << decoded(name_) << "reason=" << std::strerror(errno);
        return false;
    }
    noted_ += inside;
    return true;
}

void RemovalJournal::finish(bool rowsRemoved)
{
    if (fd_ < 0) return;
    bool left = false;
    if (rowsRemoved) {
        for (const QString& path : std::as_const(noted_)) {
            if (QFileInfo::exists(path)) {
                left = true;
                break;
            }
        }
    }
    if (left) {
        qWarning() << "存储文件删除日志已保留：部分文件未能删除，将在之后清除" << "path=" << decoded(name_);
    } else {
        ::unlinkat(folderFd_, (name_ + kJournalSuffix).constData(), 0);
    }
    ::close(fd_);
    fd_ = -1;
}

int removeAbandonedImportFiles(const QString& managedRoot)
{
    // A read-only library cannot tell which files its rows hold.
    if (!needsSweep(importJournalFolder(managedRoot)) || StandaloneDicomDatabase::instance().isReadOnly()) return 0;
    QMutexLocker storeLock(&managedStoreMutex());
    StoreWriteLock lock(importJournalFolder(managedRoot));
    return sweepHeldStore(managedRoot, neverStopping);
}

std::optional<int> tryRemoveAbandonedImportFiles(const QString& managedRoot)
{
    return trySweep(managedRoot, neverStopping);
}

QFuture<int> removeAbandonedImportFilesWhenStoreIsFree(const QString& managedRoot)
{
    // Without an application object nothing would end a waiting thread: the caller is no
    // program's start, and waits.
    if (!QCoreApplication::instance()) return finishedFuture(removeAbandonedImportFiles(managedRoot));
    if (!needsSweep(importJournalFolder(managedRoot))) return finishedFuture(0);

    LaterSweep& sweep = laterSweep();
    QMutexLocker locker(&sweep.mutex);
    sweep.managedRoot = managedRoot;
    if (sweep.pending) return sweep.future;
    if (sweep.thread) sweep.thread->wait(); // the last one has ended
    static const bool stopsWithTheApplication = [] {
        qAddPostRoutine(stopAbandonedImportFilesSweep);
        return true;
    }();
    Q_UNUSED(stopsWithTheApplication);
    auto promise = std::make_shared<QPromise<int>>();
    promise->start();
    sweep.future = promise->future();
    sweep.pending = true;
    sweep.stop = false;
    sweep.thread.reset(QThread::create(runLaterSweep, promise));
    sweep.thread->setObjectName(QStringLiteral("AbandonedStoreSweep"));
    sweep.thread->start(QThread::LowPriority);
    return sweep.future;
}

bool abandonedImportFilesSweepPending()
{
    LaterSweep& sweep = laterSweep();
    QMutexLocker locker(&sweep.mutex);
    return sweep.pending;
}

void stopAbandonedImportFilesSweep()
{
    LaterSweep& sweep = laterSweep();
    std::unique_ptr<QThread> thread;
    {
        QMutexLocker locker(&sweep.mutex);
        sweep.stop = true;
        sweep.wake.wakeAll();
        thread = std::move(sweep.thread);
    }
    if (thread) thread->wait();
}

QStringList takeJournalsSetAside()
{
    QMutexLocker locker(&setAsideMutex());
    return std::exchange(setAsideUntold(), {});
}

} // namespace services::standalone::importing
