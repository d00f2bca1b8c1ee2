#pragma once

#include "common/utils/NoFollowRemoval.h"
#include "data/dicom/cache/ImageFrame.h"

#include <QReadWriteLock>
#include <QString>

#include <optional>

namespace data::dicom::cache {

// Raw frames kept in files, one per image id, under "dicom_frame_cache" in the
// user's cache location. No size limit; emptied only by purge().
class DiskCache {
public:
    static constexpr qint32 kFormatVersion = 1;

    static DiskCache* instance();

    std::optional<ImageFrame> getImage(const QString& imageId) const;
    bool putImage(const ImageFrame& frame);
    void removeImage(const QString& imageId);
    // Removes every file of the cache, never following a link below its folder; removed (when
    // given) receives the counts. True when nothing failed.
    bool purge(common::utils::RemovedEntries* removed = nullptr);

    QString cacheDirPath() const;
    QString rootDirPath() const;
    QString cacheFilePath(const QString& imageId) const;
    // 40 lowercase hexadecimal digits of the SHA-1 of the id's UTF-8 bytes.
    static QString hashKey(const QString& imageId);

    DiskCache(const DiskCache&) = delete;
    DiskCache& operator=(const DiskCache&) = delete;

private:
    DiskCache() = default;

    mutable QReadWriteLock lock;
};

} // namespace data::dicom::cache
