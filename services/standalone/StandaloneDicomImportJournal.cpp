#include "services/standalone/StandaloneDicomImportJournal.h"

#include "services/standalone/StandaloneDicomDatabase.h"
#include "services/standalone/StandaloneDicomImportSupport.h"
#include "services/standalone/StandaloneDicomImportWalk.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>
#include <QWaitCondition>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace services::standalone::importing {
namespace {

const QString kJournalSuffix = QStringLiteral(".journal");
const QString kLinksSuffix = QStringLiteral(".links");

// The file opened and locked; -1 with errno set when either failed (EWOULDBLOCK: held by another).
int openLocked(const QString& path, int flags, int lockMode)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, 0600);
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
// for abandoned before it is locked. base receives its path without the suffix.
int createJournal(const QString& folder, QString& base)
{
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        base = QStringLiteral("%1/%2-%3")
                   .arg(folder)
                   .arg(::getpid())
                   .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        fd = openLocked(base + kJournalSuffix, O_RDWR | O_CREAT | O_EXCL | O_APPEND, LOCK_EX | LOCK_NB);
    }
    if (fd < 0) {
        qWarning() << "DICOM 导入日志文件创建失败" << "path=" << folder << "reason=" << std::strerror(errno);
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

QByteArray readAll(int fd)
{
    QByteArray bytes;
    char buffer[16384];
    ::lseek(fd, 0, SEEK_SET);
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        bytes.append(buffer, got);
    }
    return bytes;
}

// Partial copies of the stored files: ".<name>.<random>.part" beside each; each folder is listed once.
void removePartialCopies(const QStringList& storedPaths)
{
    QHash<QString, QSet<QString>> namesByFolder;
    for (const QString& path : storedPaths) {
        const QFileInfo stored(path);
        namesByFolder[stored.absolutePath()].insert(stored.fileName());
    }
    const QString partSuffix = QStringLiteral(".part");
    for (auto it = namesByFolder.cbegin(); it != namesByFolder.cend(); ++it) {
        const QDir folder(it.key());
        const QStringList partials =
            folder.entryList({QStringLiteral(".*") + partSuffix}, QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& partial : partials) {
            const QString named = partial.mid(1, partial.size() - 1 - partSuffix.size()); // "<name>.<random>"
            const qsizetype random = named.lastIndexOf(QLatin1Char('.'));
            if (random > 0 && it.value().contains(named.left(random))) QFile::remove(folder.absoluteFilePath(partial));
        }
    }
}

// The abandoned journal at path, already locked by the caller through fd.
int clearAbandonedJournal(const QString& journalPath, int fd, const QString& managedRoot)
{
    QStringList noted;
    for (const QByteArray& line : readAll(fd).split('\n')) {
        if (line.isEmpty()) continue;
        const QString path = QDir::cleanPath(managedRoot + QLatin1Char('/') + QString::fromUtf8(line));
        if (isInsideDirectory(path, managedRoot)) noted.append(path);
    }
    noted.removeDuplicates();
    int removed = 0;
    if (!noted.isEmpty()) {
        const std::optional<QSet<QString>> referenced =
            StandaloneDicomDatabase::instance().loadReferencedFilePaths(noted);
        if (!referenced) return 0; // the rows cannot be read: keep the journal for later
        QStringList unreferenced;
        QStringList present;
        for (const QString& path : noted) {
            if (referenced->contains(path)) continue;
            unreferenced.append(path);
            if (QFileInfo::exists(path)) present.append(path);
        }
        removePartialCopies(unreferenced);
        int failed = 0;
        removeStoredFiles(present, managedRoot, removed, failed);
        if (failed > 0) return removed; // tried again next time
    }
    const QString base = journalPath.chopped(kJournalSuffix.size());
    QDir(base + kLinksSuffix).removeRecursively();
    QFile::remove(journalPath);
    return removed;
}

} // namespace

QString importJournalFolder(const QString& managedRoot)
{
    return QDir::cleanPath(managedRoot + QStringLiteral("/../import-journals"));
}

StoreWriteLock::StoreWriteLock(const QString& journalFolder, bool wait)
{
    QDir().mkpath(journalFolder);
    fd_ = openLocked(journalFolder + QStringLiteral("/store.lock"), O_RDWR | O_CREAT, wait ? LOCK_EX : LOCK_EX | LOCK_NB);
    busy_ = fd_ < 0 && errno == EWOULDBLOCK;
}

StoreWriteLock::~StoreWriteLock()
{
    if (fd_ >= 0) ::close(fd_);
}

ImportJournal::ImportJournal(const QString& managedRoot)
    : root_(managedRoot)
{
    const QString folder = importJournalFolder(managedRoot);
    // Created under the store lock, so no removal takes it for abandoned before it is locked.
    StoreWriteLock lock(folder);
    fd_ = createJournal(folder, base_);
}

ImportJournal::~ImportJournal()
{
    if (fd_ < 0) return;
    QDir(base_ + kLinksSuffix).removeRecursively();
    if (kept_) {
        qWarning() << "DICOM 导入日志已保留：部分存储文件的记录未能写入，将在之后清除" << "path=" << base_;
    } else {
        QFile::remove(base_ + kJournalSuffix);
    }
    ::close(fd_);
}

bool ImportJournal::notePending(const QStringList& storedPaths)
{
    if (fd_ < 0) return false;
    QByteArray lines;
    const QDir root(root_);
    for (const QString& path : storedPaths) lines += root.relativeFilePath(path).toUtf8() + '\n';
    return writeAll(fd_, lines);
}

void ImportJournal::settlePending(bool allCommitted)
{
    if (!allCommitted) kept_ = true;
    if (fd_ < 0 || kept_) return;
    if (::ftruncate(fd_, 0) != 0) {
        qWarning() << "DICOM 导入日志清空失败" << "path=" << base_ << "reason=" << std::strerror(errno);
    }
}

QString ImportJournal::readablePath(const QByteArray& nativePath, QString* reason)
{
    const QString decoded = decodedPathIfExact(nativePath);
    if (!decoded.isEmpty()) return decoded;
    if (fd_ < 0) {
        if (reason) *reason = QStringLiteral("文件名不是有效的 UTF-8，且无法建立读取链接");
        return {};
    }
    const QString folder = base_ + kLinksSuffix;
    QDir().mkpath(folder);
    const QString link = QStringLiteral("%1/%2.dcm").arg(folder).arg(linkCount_++);
    if (::symlink(nativePath.constData(), QFile::encodeName(link).constData()) != 0) {
        if (reason) *reason = QString::fromStdString(std::system_category().message(errno));
        return {};
    }
    return link;
}

RemovalJournal::RemovalJournal(const QString& managedRoot)
    : root_(managedRoot)
{
    const QString folder = importJournalFolder(managedRoot);
    QDir().mkpath(folder);
    QString base;
    fd_ = createJournal(folder, base);
    if (fd_ < 0) return;
    path_ = base + kJournalSuffix;
    // The journal's name reaches the disk with the folder.
    const int folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
}

RemovalJournal::~RemovalJournal()
{
    if (fd_ >= 0) ::close(fd_);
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
        lines += root.relativeFilePath(path).toUtf8() + '\n';
    }
    if (!writeAll(fd_, lines) || ::fdatasync(fd_) != 0) {
        qWarning() << "存储文件删除日志写入失败" << "path=" << path_ << "reason=" << std::strerror(errno);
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
        qWarning() << "存储文件删除日志已保留：部分文件未能删除，将在之后清除" << "path=" << path_;
    } else {
        QFile::remove(path_);
    }
    ::close(fd_);
    fd_ = -1;
}

namespace {

bool hasJournals(const QString& folder)
{
    return !QDir(folder).entryList({QLatin1Char('*') + kJournalSuffix}, QDir::Files | QDir::Hidden).isEmpty();
}

// The sweep itself; the caller holds the store in this program and across programs.
int sweepHeldStore(const QString& managedRoot)
{
    const QString folder = importJournalFolder(managedRoot);
    const QStringList journals =
        QDir(folder).entryList({QLatin1Char('*') + kJournalSuffix}, QDir::Files | QDir::Hidden, QDir::Name);
    int removed = 0;
    for (const QString& name : journals) {
        const QString path = folder + QLatin1Char('/') + name;
        // A journal whose lock is free belongs to an import or deletion that ended without removing it.
        const int fd = openLocked(path, O_RDWR, LOCK_EX | LOCK_NB);
        if (fd < 0) continue;
        removed += clearAbandonedJournal(path, fd, managedRoot);
        ::close(fd);
    }
    if (removed > 0) qInfo() << "已清除中断导入留下的存储文件" << "count=" << removed << "path=" << managedRoot;
    return removed;
}

// A sweep left for later by the start, on a thread of its own.
struct LaterSweep {
    QMutex mutex;
    QWaitCondition wake;
    QString managedRoot;
    bool pending = false;
    bool stop = false;
    std::unique_ptr<QThread> thread;
};

LaterSweep& laterSweep()
{
    static LaterSweep sweep;
    return sweep;
}

// How often a later sweep looks whether the store has become free.
constexpr unsigned long kLaterSweepRetryMs = 100;

void runLaterSweep()
{
    LaterSweep& sweep = laterSweep();
    QMutexLocker locker(&sweep.mutex);
    while (!sweep.stop) {
        const QString root = sweep.managedRoot;
        locker.unlock();
        const bool swept = tryRemoveAbandonedImportFiles(root).has_value();
        locker.relock();
        if (swept) break;
        sweep.wake.wait(&sweep.mutex, kLaterSweepRetryMs);
    }
    sweep.pending = false;
}

} // namespace

int removeAbandonedImportFiles(const QString& managedRoot)
{
    // A read-only library cannot tell which files its rows hold.
    if (!hasJournals(importJournalFolder(managedRoot)) || StandaloneDicomDatabase::instance().isReadOnly()) return 0;
    QMutexLocker storeLock(&managedStoreMutex());
    StoreWriteLock lock(importJournalFolder(managedRoot));
    return sweepHeldStore(managedRoot);
}

std::optional<int> tryRemoveAbandonedImportFiles(const QString& managedRoot)
{
    if (!hasJournals(importJournalFolder(managedRoot)) || StandaloneDicomDatabase::instance().isReadOnly()) return 0;
    const std::unique_lock<QMutex> storeLock(managedStoreMutex(), std::try_to_lock);
    if (!storeLock.owns_lock()) return std::nullopt;
    StoreWriteLock lock(importJournalFolder(managedRoot), false);
    if (lock.busy()) return std::nullopt;
    return sweepHeldStore(managedRoot);
}

bool removeAbandonedImportFilesWhenStoreIsFree(const QString& managedRoot)
{
    // Without an application object nothing would end a waiting thread: the caller is no
    // program's start, and waits.
    if (!QCoreApplication::instance()) {
        removeAbandonedImportFiles(managedRoot);
        return false;
    }
    if (tryRemoveAbandonedImportFiles(managedRoot)) return false;

    LaterSweep& sweep = laterSweep();
    QMutexLocker locker(&sweep.mutex);
    sweep.managedRoot = managedRoot;
    if (sweep.pending) return true;
    if (sweep.thread) sweep.thread->wait(); // the last one has ended
    static const bool stopsWithTheApplication = [] {
        qAddPostRoutine(stopAbandonedImportFilesSweep);
        return true;
    }();
    Q_UNUSED(stopsWithTheApplication);
    qInfo() << "影像库存储正被占用，中断导入留下的文件将在其空闲后清除" << "path=" << managedRoot;
    sweep.pending = true;
    sweep.stop = false;
    sweep.thread.reset(QThread::create(runLaterSweep));
    sweep.thread->setObjectName(QStringLiteral("AbandonedStoreSweep"));
    sweep.thread->start(QThread::LowPriority);
    return true;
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

} // namespace services::standalone::importing
