#pragma once

#include <QString>
#include <QtGlobal>

namespace data::dicom::file {

// A file's size and modification time in milliseconds since the epoch, from one stat of the
// path; size -1 when it could not be had. Unlike QFileInfo::lastModified(), no time zone is
// looked up (that reads the zone file under a process-wide lock on every call).
struct FileStamp {
    qint64 size = -1;
    qint64 modifiedMs = 0;
};

FileStamp fileStamp(const QString& path);

} // namespace data::dicom::file
