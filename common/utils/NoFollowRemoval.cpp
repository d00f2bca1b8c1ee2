/*
 * Deletes folder trees through file descriptors relative to an open parent, never following a
 * symbolic link below the starting folder. removeEntryAtDepth and removeContentsAtDepth recurse
 * into each other. An entry is inspected without following links; non-folders are unlinked, and
 * real folders are opened with O_NOFOLLOW, emptied and then removed. Results go into a
 * RemovedEntries tally passed in by the caller, counting removed non-folders and failures; entries
 * already gone count as neither.
 */
#include "common/utils/NoFollowRemoval.h"

#include <QFile>
#include <QList>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace common::utils {
namespace {

// Deeper trees than any the application writes are left rather than opened one fd per level.
constexpr int kMaxDepth = 64;

// Forward declaration, needed because the two depth functions call each other.
void removeContentsAtDepth(int folderFd, RemovedEntries& removed, int depth);

void removeEntryAtDepth(int folderFd, const QByteArray& name, RemovedEntries& removed, int depth)
{
    struct stat status {};
    // AT_SYMLINK_NOFOLLOW inspects a link itself, so a link to a folder is unlinked as a
    // non-folder. An entry already gone (ENOENT) is not counted.
    if (::fstatat(folderFd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) ++removed.failed;
        return;
    }
    if (!S_ISDIR(status.st_mode)) {
        if (::unlinkat(folderFd, name.constData(), 0) == 0) {
            ++removed.files;
        } else if (errno != ENOENT) {
            ++removed.failed;
        }
        return;
    }
    // A folder at the depth limit is left in place with everything below it and counted as one
    // failure.
    if (depth >= kMaxDepth) {
        ++removed.failed;
        return;
    }
    // O_NOFOLLOW: a link put in the folder's place since the look above is not entered.
    const int inner = ::openat(folderFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner < 0) {
        ++removed.failed;
        return;
    }
    removeContentsAtDepth(inner, removed, depth + 1);
    ::close(inner);
    // The folder is removed after its contents. If anything inside it remained, this call fails
    // and adds one more failure.
    if (::unlinkat(folderFd, name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT) ++removed.failed;
}

void removeContentsAtDepth(int folderFd, RemovedEntries& removed, int depth)
{
    // The names first: the listing is not changed while it is read.
    QList<QByteArray> names;
    // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate is
    // handed over and the caller's folderFd stays open for the removals.
    const int listed = ::dup(folderFd);
    if (listed < 0) {
        ++removed.failed;
        return;
    }
    DIR* dir = ::fdopendir(listed);
    if (!dir) {
        ::close(listed);
        ++removed.failed;
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") names.append(name);
    }
    ::closedir(dir);
    // Every entry of this folder is handled at the same depth. Each folder it opens passes depth +
    // 1 to its own contents.
    for (const QByteArray& name : std::as_const(names)) removeEntryAtDepth(folderFd, name, removed, depth);
}

} // namespace

void removeEntryAt(int folderFd, const QByteArray& name, RemovedEntries& removed)
{
    removeEntryAtDepth(folderFd, name, removed, 0);
}

void removeContentsAt(int folderFd, RemovedEntries& removed)
{
    removeContentsAtDepth(folderFd, removed, 0);
}

int openFolder(const QString& folder)
{
    // An empty path returns -1 without calling open.
    if (folder.isEmpty()) return -1;
    return ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

RemovedEntries removeFolderContents(const QString& folder)
{
    RemovedEntries removed;
    const int fd = openFolder(folder);
    if (fd < 0) {
        // A missing folder has nothing to remove and is no failure. Any other open error counts as
        // one.
        if (errno != ENOENT) ++removed.failed;
        return removed;
    }
    removeContentsAt(fd, removed);
    ::close(fd);
    return removed;
}

} // namespace common::utils
