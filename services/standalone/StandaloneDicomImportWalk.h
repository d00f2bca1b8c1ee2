#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Finding the files an import reads, by the file system's own names.
namespace services::standalone::importing {

// A file or folder the import met but cannot read, with the system's reason.
struct RefusedEntry {
    QString path;
    QString reason;
};

struct CandidateWalk {
    // Absolute paths in the file system's own bytes, without repeats, in the order met.
    QList<QByteArray> files;
    // Files that cannot be opened and folders that cannot be listed.
    QList<RefusedEntry> refused;
};

// Whether the path, once links are resolved, is a regular file (not a folder, FIFO, socket
// or device, whose reading could block or never end).
bool isRegularFileAfterLinks(const QString& path);

// The candidate files of the given files and folders. Folders are walked recursively by their
// entries' own bytes, so a name that is not valid UTF-8 is found too; links to folders are not
// followed, hidden names are passed over, and so is everything that is not a regular file once
// links are resolved. A file given or met that cannot be opened, and a folder that cannot be
// listed, is refused with its reason.
CandidateWalk walkCandidates(const QStringList& paths);

// The path as text that opens the same file, or an empty text when the name does not survive
// decoding (it is not valid UTF-8).
QString decodedPathIfExact(const QByteArray& nativePath);

} // namespace services::standalone::importing
