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

QString kindOf(mode_t mode)
{
    if (S_ISFIFO(mode)) return QStringLiteral("FIFO");
    if (S_ISCHR(mode)) return QStringLiteral("字符设备");
    if (S_ISBLK(mode)) return QStringLiteral("块设备");
    if (S_ISSOCK(mode)) return QStringLiteral("套接字");
    return QStringLiteral("未知类型");
}

class Walker {
public:
    CandidateWalk walk;

    // An entry of a walked folder, or a path given directly. Links to folders are followed only
    // when given directly; every entry that is neither a folder nor a regular file is refused.
    void addEntry(const QByteArray& path, bool given)
    {
        struct stat status {};
        if (::lstat(path.constData(), &status) != 0) {
            refuse(path, systemReason(errno));
            return;
        }
        const bool link = S_ISLNK(status.st_mode);
        if (link && ::stat(path.constData(), &status) != 0) {
            refuse(path, QStringLiteral("链接的目标无法打开: %1").arg(systemReason(errno)));
            return;
        }
        if (S_ISDIR(status.st_mode)) {
            if (given || !link) walkFolder(path);
        } else if (S_ISREG(status.st_mode)) {
            addFile(path);
        } else {
            // Reading a FIFO or a device could block or never end.
            refuse(path, (link ? QStringLiteral("链接指向的不是普通文件（%1）") : QStringLiteral("不是普通文件（%1）"))
                             .arg(kindOf(status.st_mode)));
        }
    }

    void refuse(const QByteArray& path, const QString& reason)
    {
        if (seen_.contains(path)) return;
        seen_.insert(path);
        walk.refused.append({QFile::decodeName(path), reason});
    }

private:
    void addFile(const QByteArray& path)
    {
        if (seen_.contains(path)) return;
        // Opening is the only true test of readability (permission bits, ACLs, capabilities).
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) {
            refuse(path, systemReason(errno));
            return;
        }
        ::close(fd);
        seen_.insert(path);
        walk.files.append(path);
    }

    void walkFolder(const QByteArray& folder)
    {
        DIR* dir = ::opendir(folder.constData());
        if (!dir) {
            refuse(folder, systemReason(errno));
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
        if (readError != 0) refuse(folder, systemReason(readError));

        const QByteArray prefix = folder.endsWith('/') ? folder : folder + '/';
        for (const QByteArray& name : names) addEntry(prefix + name, false);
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
        const bool found = ::stat(native.constData(), &status) == 0;
        const int error = errno;
        // A folder given directly is walked even when its own name begins with a dot; other
        // hidden names given directly are passed over.
        if (!(found && S_ISDIR(status.st_mode)) && info.fileName().startsWith(QLatin1Char('.'))) continue;
        if (!found && error == ENOENT && path.contains(QChar::ReplacementCharacter)) {
            // The name came through a decoding that replaced what was not valid UTF-8.
            struct stat own {};
            if (::lstat(native.constData(), &own) != 0) {
                walker.refuse(native, QStringLiteral("文件名不是有效的 UTF-8，按所给的名称找不到文件"));
                continue;
            }
        }
        walker.addEntry(native, true);
    }
    return walker.walk;
}

QString decodedPathIfExact(const QByteArray& nativePath)
{
    const QString decoded = QFile::decodeName(nativePath);
    return QFile::encodeName(decoded) == nativePath ? decoded : QString();
}

} // namespace services::standalone::importing
