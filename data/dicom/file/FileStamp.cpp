/*
 * Takes one stat of the path and returns its size and modification time in whole milliseconds, or
 * the default stamp.
 */
#include "data/dicom/file/FileStamp.h"

#include <QFile>

#include <sys/stat.h>

namespace data::dicom::file {

FileStamp fileStamp(const QString& path)
{
    struct stat info {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0) return {};
    return FileStamp{qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000};
}

} // namespace data::dicom::file
