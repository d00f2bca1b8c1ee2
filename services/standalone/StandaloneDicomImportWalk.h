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
    // Without repeats: paths that cannot be found or opened, folders that cannot be listed,
    // links that lead nowhere, and entries that are neither folders nor regular files.
    QList<RefusedEntry> refused;
};

// Whether the path, once links are resolved, is a regular file (not a folder, FIFO, socket
// or device, whose reading could block or never end).
bool isRegularFileAfterLinks(const QString& path);

// The candidate files of the given files and folders. Folders are walked recursively by their
// entries' own bytes, so a name that is not valid UTF-8 is found too; links to folders met in
// them are not followed, and hidden names are passed over. Everything else given or met that is
// not imported is refused with its reason: a path that does not exist (given directly, also
// when its name lost bytes that were not valid UTF-8), a dangling or looping link, a FIFO, socket
// or device or a link to one, a file that cannot be opened, and a folder that cannot be listed.
CandidateWalk walkCandidates(const QStringList& paths);

// The path as text that opens the same file, or an empty text when the name does not survive
// decoding (it is not valid UTF-8).
QString decodedPathIfExact(const QByteArray& nativePath);

} // namespace services::standalone::importing
