#pragma once

#include "data/dicom/cache/SizeBoundedLruStore.h"

#include <QReadLocker>
#include <QReadWriteLock>
#include <QString>
#include <QWriteLocker>

namespace data::dicom::cache {

// Base of the process-wide memory caches: values by id in a byte-budgeted store under
// one read-write lock, and the budget's accessors. The derived cache locks `lock`
// around every use of `entries` and of anything else it keeps beside them.
template <typename Value>
class SizeBoundedCache {
public:
    static constexpr qint64 kDefaultMaxCacheSize = 10737418240LL; // 10 GiB

    // Ignored below one byte; evicts down to the new budget.
    void setMaxCacheSize(qint64 bytes)
    {
        if (bytes < 1) return;
        QWriteLocker locker(&lock);
        entries.setMaxBytes(bytes);
    }

    qint64 getMaxCacheSize() const
    {
        QReadLocker locker(&lock);
        return entries.maxBytes();
    }

    qint64 getCacheSize() const
    {
        QReadLocker locker(&lock);
        return entries.totalBytes();
    }

    // Whether a value of this size fits the budget at all; sizes of zero or less always do.
    bool isCacheable(qint64 bytes) const
    {
        if (bytes <= 0) return true;
        QReadLocker locker(&lock);
        return bytes <= entries.maxBytes();
    }

    SizeBoundedCache(const SizeBoundedCache&) = delete;
    SizeBoundedCache& operator=(const SizeBoundedCache&) = delete;

protected:
    SizeBoundedCache() = default;
    ~SizeBoundedCache() = default;

    mutable QReadWriteLock lock;
    SizeBoundedLruStore<QString, Value> entries{kDefaultMaxCacheSize};
};

} // namespace data::dicom::cache
