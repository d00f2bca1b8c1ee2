#include "services/standalone/StandaloneDicomImportWalk.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace services::standalone::importing {
namespace {

QString systemReason(int error)
{
    return QString::fromStdString(std::system_category().message(error));
}

class Walker {
public:
    CandidateWalk walk;

    void addFile(const QByteArray& path)
    {
        // Opening is the only true test of readability (permission bits, ACLs, capabilities).
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) {
            refuse(path, errno);
            return;
        }
        ::close(fd);
        if (!seen_.contains(path)) {
            seen_.insert(path);
            walk.files.append(path);
        }
    }

    void walkFolder(const QByteArray& folder)
    {
        DIR* dir = ::opendir(folder.constData());
        if (!dir) {
            refuse(folder, errno);
            return;
        }
        std::vector<QByteArray> names;
        errno = 0;
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.') continue; // ".", ".." and hidden names
            names.emplace_back(entry->d_name);
        }
        const int readError = errno;
        ::closedir(dir);
        if (readError != 0) refuse(folder, readError);

        const QByteArray prefix = folder.endsWith('/') ? folder : folder + '/';
        for (const QByteArray& name : names) {
            const QByteArray path = prefix + name;
            struct stat status {};
            if (::lstat(path.constData(), &status) != 0) continue; // gone meanwhile
            if (S_ISDIR(status.st_mode)) {
                walkFolder(path);
            } else if (S_ISREG(status.st_mode)) {
                addFile(path);
            } else if (S_ISLNK(status.st_mode) && ::stat(path.constData(), &status) == 0 && S_ISREG(status.st_mode)) {
                addFile(path); // a link to a file; links to folders are not followed
            }
        }
    }

private:
    void refuse(const QByteArray& path, int error)
    {
        walk.refused.append({QFile::decodeName(path), systemReason(error)});
    }

    QSet<QByteArray> seen_;
};

} // namespace

bool isRegularFileAfterLinks(const QString& path)
{
    struct stat status {};
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

CandidateWalk walkCandidates(const QStringList& paths)
{
    Walker walker;
    for (const QString& path : paths) {
        if (path.isEmpty()) continue;
        const QFileInfo info(path);
        const QByteArray native = QFile::encodeName(info.absoluteFilePath());
        struct stat status {};
        if (::stat(native.constData(), &status) != 0) continue; // absent, or a dangling link
        if (S_ISDIR(status.st_mode)) {
            // A folder given directly is walked even when its own name begins with a dot.
            walker.walkFolder(native);
        } else if (S_ISREG(status.st_mode) && !info.fileName().startsWith(QLatin1Char('.'))) {
            walker.addFile(native);
        }
    }
    return walker.walk;
}

QString decodedPathIfExact(const QByteArray& nativePath)
{
    const QString decoded = QFile::decodeName(nativePath);
    return QFile::encodeName(decoded) == nativePath ? decoded : QString();
}

} // namespace services::standalone::importing
