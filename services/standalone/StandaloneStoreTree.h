#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <sys/types.h>

namespace services::standalone::importing {

// A file as the file system knows it, whatever path names it.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

inline size_t qHash(const FileIdentity& identity, size_t seed = 0)
{
    return ::qHash(quint64(identity.inode), seed) ^ ::qHash(quint64(identity.device));
}

// The managed store, reached one folder at a time below its root and never through a link:
// whatever links or odd names the folder holds, nothing outside it is found or removed through
// it. The root itself may be a link (a store moved to another disk); it is followed once, when
// the tree is opened.
class StoreTree {
public:
    explicit StoreTree(const QString& root);
    ~StoreTree();
    StoreTree(const StoreTree&) = delete;
    StoreTree& operator=(const StoreTree&) = delete;

    bool isOpen() const { return rootFd_ >= 0; }
    const QString& root() const { return root_; }

    enum class Look {
        Found,
        Missing, // the entry, or a folder on its way, does not exist
        Refused, // not a plain relative name, a folder on its way is a link or no folder, or it is a folder
        Failed,  // the file system would not tell (permissions, input/output errors)
    };
    struct Entry {
        QByteArray folder; // below the root, "" for the root itself
        QByteArray name;
        FileIdentity identity;
        bool isLink = false;
    };

    // Finds the file at relative, a path below the root as bytes. folder and name are filled in
    // whenever the path is a plain one, so that a missing file's folder can still be cleaned.
    Look find(const QByteArray& relative, Entry& entry);
    // The path below the root of an absolute path spelled from the root's own path; empty when
    // it is spelled otherwise.
    QByteArray relativePath(const QString& absolutePath) const;
    // What the path of an entry found resolves to: no part of it below the root is a link.
    QByteArray resolvedPath(const Entry& entry) const;

    // Removes the entry found before, a link as a link, if it is still the same file; true when
    // it is gone. Its folder is then tried for removal by removeEmptiedFolders().
    bool remove(const Entry& entry);
    // Removes, from the folder, the partial copies of the named files: ".<name>.<random>.part".
    void removePartialCopies(const QByteArray& folder, const QSet<QByteArray>& names);
    // Removes the folders that remove() emptied, and the parents they leave empty; never the root.
    void removeEmptiedFolders();
    // Closes the folders kept open since the last call.
    void releaseFolders();

private:
    // The open folder below the root, or -1 with look telling why not.
    int folderFd(const QByteArray& folder, Look& look);

    QString root_;
    QString cleanRoot_;      // the root's cleaned absolute path, ending in '/'
    QByteArray resolvedRoot_; // what the root resolves to, ending in '/'
    int rootFd_ = -1;
    QHash<QByteArray, int> folders_;
    QList<QByteArray> emptiedFolders_;
    QSet<QByteArray> emptiedSeen_;
};

} // namespace services::standalone::importing
