#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace data::dicom::file {

// A small file read whole into this thread's buffer, so that the structure scan, the header
// handed to GDCM and a frame decoded right after on the same thread come from one read of the
// file (no mapping, no second open). The bytes stay valid until this thread reads another file.

// Files up to this size are read whole; larger ones are mapped by the scan.
constexpr qint64 kWholeFileReadLimit = qint64(4) << 20;

struct FileBytes {
    const char* data = nullptr;
    qint64 size = 0;
    qint64 modifiedMs = 0; // of the file when it was read
};

// Reads the file at `path` (absolute) whole when it holds at most kWholeFileReadLimit bytes;
// data is null when it is larger or could not be read.
FileBytes readWholeFile(const QString& path);

// This thread's bytes of `path` when they were read from the file with this size and
// modification time; data is null otherwise.
FileBytes recentFileBytes(const QString& path, qint64 size, qint64 modifiedMs);

// `count` bytes at `at` of this thread's bytes of the file (as recentFileBytes finds them), as an
// array that shares their memory instead of copying it when they are at least half the file (a
// copy otherwise); null when they are not this file's or the range lies outside. While such an array lives, the next file this thread reads goes into a
// new buffer, so the bytes stay those of this file.
QByteArray recentFileSlice(const QString& path, qint64 size, qint64 modifiedMs, quint64 at, quint64 count);

} // namespace data::dicom::file
