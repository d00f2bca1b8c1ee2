/*
 * Finds and removes stored files below a store root through descriptors relative to the open root,
 * never following a link on the way. relativePath turns an absolute path into bytes below the
 * cleaned root. find splits those bytes, opens the folder part by part and records the entry's
 * device and inode. remove checks that identity again before unlinking and notes the folder it
 * touched. removeEmptiedFolders then tries those folders deepest first, climbing to their parents.
 * Open folder descriptors are cached by relative folder; when the root cannot be opened or
 * resolved, lookups of plain paths report Failed.
 */
#include "services/standalone/StandaloneStoreTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace services::standalone::importing {
namespace {

// No stored file lies deeper, nor has a longer path; such names are refused unread.
constexpr int kMaxParts = 16;
constexpr qsizetype kMaxPathBytes = 4096;
constexpr qsizetype kMaxNameBytes = 255;
// Folders kept open at once; more are closed and opened again when needed.
constexpr qsizetype kMaxOpenFolders = 128;

// The parts of a plain relative path: no empty part, no "." or "..", no NUL; empty when it is none.
QList<QByteArray> plainParts(const QByteArray& relative)
{
    // A NUL would cut the name short in the system calls, so it is refused. For example,
    // "a/b/c.dcm" gives three parts, while "a//b" or "a/../b" gives none.
    if (relative.isEmpty() || relative.size() > kMaxPathBytes || relative.contains('\0')) return {};
    const QList<QByteArray> parts = relative.split('/');
    if (parts.size() > kMaxParts) return {};
    for (const QByteArray& part : parts) {
        if (part.isEmpty() || part == "." || part == ".." || part.size() > kMaxNameBytes) return {};
    }
    return parts;
}

// ELOOP comes from O_NOFOLLOW meeting a link, and ENOTDIR from a file standing where a folder part
// is expected.
StoreTree::Look lookOfError(int error)
{
    switch (error) {
    case ENOENT:
        return StoreTree::Look::Missing;
    case ELOOP:   // a link, which is never followed
    case ENOTDIR: // no folder
        return StoreTree::Look::Refused;
    default:
        return StoreTree::Look::Failed;
    }
}

// "a/b" gives "a", and "a" gives an empty folder, which folderFd takes as the root.
QByteArray parentOf(const QByteArray& folder)
{
    const qsizetype slash = folder.lastIndexOf('/');
    return slash < 0 ? QByteArray() : folder.left(slash);
}

// With no slash, lastIndexOf gives -1, so the whole name is returned.
QByteArray leafOf(const QByteArray& folder)
{
    return folder.mid(folder.lastIndexOf('/') + 1);
}

} // namespace

StoreTree::StoreTree(const QString& root)
    : root_(root)
{
    // The trailing slash keeps "/store2/x" from passing the prefix test for "/store".
    cleanRoot_ = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    if (!cleanRoot_.endsWith(QLatin1Char('/'))) cleanRoot_ += QLatin1Char('/');
    // The root itself is opened following links, so a root that is a link to another disk still
    // works.
    rootFd_ = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd_ < 0) return;
    // On failure the descriptor is closed, so later lookups report Failed instead of using a root
    // without a resolved form.
    char* resolved = ::realpath(QFile::encodeName(root).constData(), nullptr);
    if (!resolved) {
        ::close(rootFd_);
        rootFd_ = -1;
        return;
    }
    resolvedRoot_ = resolved;
    ::free(resolved);
    if (!resolvedRoot_.endsWith('/')) resolvedRoot_ += '/';
}

StoreTree::~StoreTree()
{
    releaseFolders();
    if (rootFd_ >= 0) ::close(rootFd_);
}

QByteArray StoreTree::relativePath(const QString& absolutePath) const
{
    if (absolutePath.isEmpty()) return {};
    const QString clean = QDir::cleanPath(QFileInfo(absolutePath).absoluteFilePath());
    // This rejects the root itself: "/store" is shorter than "/store/".
    if (clean.size() <= cleanRoot_.size() || !clean.startsWith(cleanRoot_)) return {};
    return QFile::encodeName(clean.mid(cleanRoot_.size()));
}

QByteArray StoreTree::resolvedPath(const Entry& entry) const
{
    return resolvedRoot_ + (entry.folder.isEmpty() ? entry.name : entry.folder + '/' + entry.name);
}

void StoreTree::releaseFolders()
{
    // Only cached folders are closed; the root descriptor stays open until destruction.
    for (const int fd : std::as_const(folders_)) ::close(fd);
    folders_.clear();
}

int StoreTree::folderFd(const QByteArray& folder, Look& look)
{
    if (rootFd_ < 0) {
        look = Look::Failed;
        return -1;
    }
    // The root descriptor is never cached, so neither releaseFolders nor removeEmptiedFolders
    // closes it.
    if (folder.isEmpty()) return rootFd_;
    const auto kept = folders_.constFind(folder);
    if (kept != folders_.cend()) return kept.value();
    // Every cached descriptor is closed here, so a caller must finish with a returned descriptor
    // before its next folderFd call.
    if (folders_.size() >= kMaxOpenFolders) releaseFolders();

    int fd = rootFd_;
    for (const QByteArray& part : folder.split('/')) {
        // O_NOFOLLOW with O_DIRECTORY: a link in a folder's place fails with ELOOP.
        const int inner = ::openat(fd, part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // errno is saved before close, which may change it.
        const int error = errno;
        if (fd != rootFd_) ::close(fd);
        if (inner < 0) {
            look = lookOfError(error);
            return -1;
        }
        fd = inner;
    }
    folders_.insert(folder, fd);
    return fd;
}

StoreTree::Look StoreTree::find(const QByteArray& relative, Entry& entry)
{
    const QList<QByteArray> parts = plainParts(relative);
    if (parts.isEmpty()) return Look::Refused;
    entry.name = parts.last();
    // For "s/t/u.dcm" the name is "u.dcm" and the folder is the first 9 - 5 - 1 = 3 bytes, "s/t".
    entry.folder = parts.size() > 1 ? relative.left(relative.size() - entry.name.size() - 1) : QByteArray();
    entry.isLink = false;
    Look look = Look::Found;
    const int fd = folderFd(entry.folder, look);
    if (fd < 0) return look;
    struct stat status {};
    // A link is found as itself: its own identity is recorded and isLink is set.
    if (::fstatat(fd, entry.name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) return lookOfError(errno);
    if (S_ISDIR(status.st_mode)) return Look::Refused;
    entry.identity = {status.st_dev, status.st_ino};
    entry.isLink = S_ISLNK(status.st_mode);
    return Look::Found;
}

bool StoreTree::remove(const Entry& entry)
{
    Look look = Look::Found;
    const int fd = folderFd(entry.folder, look);
    // A folder that is gone means the file is gone too, which counts as removed.
    if (fd < 0) return look == Look::Missing;
    struct stat status {};
    if (::fstatat(fd, entry.name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    // Another file put in its place since it was found is not the one to remove.
    if (S_ISDIR(status.st_mode) || FileIdentity{status.st_dev, status.st_ino} != entry.identity) return false;
    if (::unlinkat(fd, entry.name.constData(), 0) != 0) return errno == ENOENT;
    // Each folder is noted once, and the root never, for removeEmptiedFolders.
    if (!entry.folder.isEmpty() && !emptiedSeen_.contains(entry.folder)) {
        emptiedSeen_.insert(entry.folder);
        emptiedFolders_.append(entry.folder);
    }
    return true;
}

void StoreTree::removePartialCopies(const QByteArray& folder, const QSet<QByteArray>& names)
{
    if (names.isEmpty()) return;
    Look look = Look::Found;
    const int fd = folderFd(folder, look);
    if (fd < 0) return;
    // closedir closes the descriptor it was given, so a duplicate is listed and the cached
    // descriptor stays usable.
    const int listed = ::dup(fd);
    if (listed < 0) return;
    DIR* dir = ::fdopendir(listed);
    if (!dir) {
        ::close(listed);
        return;
    }
    QList<QByteArray> partials;
    while (const dirent* item = ::readdir(dir)) {
        const QByteArray name(item->d_name);
        if (!name.startsWith('.') || !name.endsWith(".part")) continue;
        // ".x.dcm.Ab12.part" becomes "x.dcm.Ab12", whose part before the last dot, "x.dcm", must
        // be one of names.
        const QByteArray named = name.mid(1, name.size() - 1 - 5); // "<name>.<random>"
        const qsizetype random = named.lastIndexOf('.');
        // random > 0 requires a non-empty name before the random part.
        if (random > 0 && names.contains(named.left(random))) partials.append(name);
    }
    ::closedir(dir);
    for (const QByteArray& name : std::as_const(partials)) {
        struct stat status {};
        // A folder of that name is no partial copy; a link goes as a link.
        if (::fstatat(fd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(status.st_mode)) {
            ::unlinkat(fd, name.constData(), 0);
        }
    }
}

void StoreTree::removeEmptiedFolders()
{
    // The deepest first, so that a study folder is tried after its series folders.
    QList<QByteArray> pending = emptiedFolders_;
    // A parent reached from several removed children is tried only once.
    QSet<QByteArray> tried;
    emptiedFolders_.clear();
    emptiedSeen_.clear();
    while (!pending.isEmpty()) {
        std::stable_sort(pending.begin(), pending.end(),
                         [](const QByteArray& a, const QByteArray& b) { return a.count('/') > b.count('/'); });
        QList<QByteArray> parents;
        for (const QByteArray& folder : std::as_const(pending)) {
            if (folder.isEmpty() || tried.contains(folder)) continue;
            tried.insert(folder);
            Look look = Look::Found;
            const QByteArray parent = parentOf(folder);
            const int parentFd = folderFd(parent, look);
            if (parentFd < 0) continue;
            // The descriptor cached for the folder is dropped first, so that it is not reused if a
            // folder of the same name is made again.
            const auto kept = folders_.find(folder);
            if (kept != folders_.end()) {
                ::close(kept.value());
                folders_.erase(kept);
            }
            // Fails, as it should, on a folder that still holds anything, and on a link.
            if (::unlinkat(parentFd, leafOf(folder).constData(), AT_REMOVEDIR) == 0 && !parent.isEmpty()) {
                parents.append(parent);
            }
        }
        // The parents become the next round; for example, removing "study/series" makes "study"
        // the next folder tried.
        pending = parents;
    }
}

} // namespace services::standalone::importing
