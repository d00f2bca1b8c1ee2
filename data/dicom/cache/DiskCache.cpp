/*
 * Stores each frame as one file named by the SHA-1 hex of its image id, in a fixed folder under
 * the user's cache location (falling back to app data, then the temp folder). A file holds a
 * format version, the id, the transfer syntax and the pixel bytes, written through QDataStream.
 * Reads treat a bad stream status, another version or another id as a miss. A read-write lock
 * orders file access within this process: reads share it, while writes, removals and purge take it
 * alone.
 */
#include "data/dicom/cache/DiskCache.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QReadLocker>
#include <QSaveFile>
#include <QStandardPaths>
#include <QWriteLocker>

namespace data::dicom::cache {

namespace {

// Pinning the stream version keeps the byte layout the same under later Qt releases, so files
// written earlier still read back.
constexpr auto kStreamVersion = QDataStream::Qt_6_0;

QString baseLocation()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (base.isEmpty()) base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Each location is tried only when the one before it comes back empty.
    if (base.isEmpty()) base = QDir::tempPath();
    return base;
}

// Strictly below 0xFFFFFFFF, the value that marks a null. Strings are written as UTF-16, so
// callers pass twice their length.
bool fitsLengthField(qint64 bytes)
{
    return bytes < qint64(0xFFFFFFFFu);
}

} // namespace

DiskCache* DiskCache::instance()
{
    static DiskCache cache;
    return &cache;
}

QString DiskCache::hashKey(const QString& imageId)
{
    // A hex digest gives a fixed-length file name whatever characters the id holds. The id is also
    // stored in the file, so two ids sharing a name are told apart when read.
    return QString::fromLatin1(QCryptographicHash::hash(imageId.toUtf8(), QCryptographicHash::Sha1).toHex());
}

QString DiskCache::rootDirPath() const
{
    return QDir(baseLocation()).filePath(QStringLiteral("dicom_frame_cache"));
}

QString DiskCache::cacheDirPath() const
{
    QReadLocker locker(&lock);
    return rootDirPath();
}

QString DiskCache::cacheFilePath(const QString& imageId) const
{
    return QDir(rootDirPath()).filePath(hashKey(imageId) + QStringLiteral(".bin"));
}

std::optional<ImageFrame> DiskCache::getImage(const QString& imageId) const
{
    if (imageId.isEmpty()) return std::nullopt;
    QReadLocker locker(&lock);
    QFile file(cacheFilePath(imageId));
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) return std::nullopt;

    QDataStream in(&file);
    in.setVersion(kStreamVersion);
    qint32 version = 0;
    ImageFrame frame;
    in >> version >> frame.imageId >> frame.transferSyntaxUid >> frame.pixelData;
    // A truncated file fails the status check, a file of another format version is a miss rather
    // than an error, and a stored id that differs means the name belongs to another id.
    if (in.status() != QDataStream::Ok || version != kFormatVersion || frame.imageId != imageId) {
        return std::nullopt;
    }
    return frame;
}

bool DiskCache::putImage(const ImageFrame& frame)
{
    if (frame.imageId.isEmpty() || frame.pixelData.isEmpty()) return false;
    // The file keeps lengths in 32 bits (0xFFFFFFFF marks null); the stream would
    // silently cut a longer value and leave a file that reads back wrong.
    if (!fitsLengthField(frame.pixelData.size()) || !fitsLengthField(frame.imageId.size() * 2) ||
        !fitsLengthField(frame.transferSyntaxUid.size() * 2)) {
        return false;
    }
    QWriteLocker locker(&lock);
    const QString dirPath = rootDirPath();
    // mkpath also creates any missing parent folders.
    if (!QDir(dirPath).exists() && !QDir().mkpath(dirPath)) return false;

    // QSaveFile writes to a temporary file and renames it on commit, so a reader never sees a
    // half-written frame, and a failed write leaves the previous file as it was.
    QSaveFile file(cacheFilePath(frame.imageId));
    if (!file.open(QIODevice::WriteOnly)) return false;
    QDataStream out(&file);
    out.setVersion(kStreamVersion);
    out << kFormatVersion << frame.imageId << frame.transferSyntaxUid << frame.pixelData;
    if (out.status() != QDataStream::Ok) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void DiskCache::removeImage(const QString& imageId)
{
    if (imageId.isEmpty()) return;
    QWriteLocker locker(&lock);
    // The result is ignored, so removing an id that has no file does nothing.
    QFile::remove(cacheFilePath(imageId));
}

bool DiskCache::purge(common::utils::RemovedEntries* removed)
{
    QWriteLocker locker(&lock);
    const common::utils::RemovedEntries purged = common::utils::removeFolderContents(rootDirPath());
    // The counts are handed out even when some entries failed, so the caller can report them
    // alongside the false result.
    if (removed) *removed = purged;
    return purged.failed == 0;
}

} // namespace data::dicom::cache
