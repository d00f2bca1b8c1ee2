#pragma once

#include <QByteArray>
#include <QString>

// Removal of files and folders that never follows a symbolic link: a link is removed as a link,
// and a folder is entered only when it is a real folder, so nothing outside the folder being
// cleaned is ever touched, whatever links it holds.
namespace common::utils {

struct RemovedEntries {
    int files = 0;  // files, links and other non-folders removed
    int failed = 0; // entries that could not be removed
};

// Removes the entry `name` of the folder open as folderFd: a real folder with everything below
// it, anything else as itself. A missing entry counts as nothing.
void removeEntryAt(int folderFd, const QByteArray& name, RemovedEntries& removed);

// Removes everything inside the folder open as folderFd, never following a link.
void removeContentsAt(int folderFd, RemovedEntries& removed);

// Removes everything inside folder. The folder itself stays; it may be a link (a folder moved to
// another disk), which is followed as the folder to clean, but no link below it is.
RemovedEntries removeFolderContents(const QString& folder);

// Opens a folder for the functions above (following a link at its own path only); -1 when it
// is missing or no folder.
int openFolder(const QString& folder);

} // namespace common::utils
