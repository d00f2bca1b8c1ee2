#pragma once

#include "data/dicom/pixels/StoredPixelData.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <cstdint>
#include <exception>
#include <memory>

namespace gdcm {
class DataSet;
}

namespace data::dicom::wadouri {

// One local DICOM file read for its tags, shared read-only. The pixel data is not read here:
// frames are read from the file, and decoded, when they are asked for.
struct LoadedDataSet {
    QString uri;      // the cache key it was loaded under
    QString filePath; // absolute path
    // The file's data set (without file meta information and without its Pixel Data element);
    // (0008,3002) carries the transfer syntax.
    std::shared_ptr<const gdcm::DataSet> dataSet;
    pixels::StoredPixelData pixels; // where the stored pixel data lies
    QString transferSyntaxUid;

    static constexpr std::int64_t kFixedAllowance = 0x40000;
    std::int64_t sizeInBytes() const { return std::int64_t(pixels.memoryBytes()) + kFixedAllowance; }
};

struct DataSetCacheInfo {
    std::int64_t totalBytes = 0;
    int entryCount = 0;
    std::int64_t maxBytes = 0;
};

// Reads each local DICOM file once and shares it. Concurrent loads of one key share one read;
// every successful load pins the entry until the matching unload. Unpinned entries are evicted
// least recently used first when the decoded size exceeds the budget.
class DataSetCacheManager {
public:
    static DataSetCacheManager& instance();

    // Null for an empty key; throws std::runtime_error when the file cannot be read.
    std::shared_ptr<const LoadedDataSet> load(const QString& key);
    void unload(const QString& key);
    std::shared_ptr<const LoadedDataSet> get(const QString& key);
    // Reads the file again and, when the key is cached, replaces its entry (pins are kept).
    // For a file replaced on disk after it was loaded. Throws as readFileUri does.
    std::shared_ptr<const LoadedDataSet> reload(const QString& key);
    bool isLoaded(const QString& key);
    void purge();
    DataSetCacheInfo getInfo();
    void setMaxCacheSize(std::int64_t bytes);
    std::int64_t maxCacheSize();

    static std::int64_t nowMs();
    // Reads the tags of one "file:" URL and locates its pixel data; throws std::runtime_error
    // on failure. Pixel data is neither read nor decompressed.
    static std::shared_ptr<LoadedDataSet> readFileUri(const QString& key);

    struct LoadingEntry {
        std::shared_ptr<const LoadedDataSet> result;
        std::exception_ptr exception;
        bool done = false;
        QWaitCondition condition;
    };

    // The caller holds mutex.
    void putLoadedDataSetLocked(const std::shared_ptr<const LoadedDataSet>& loaded);
    void evictIfNecessaryLocked();

    DataSetCacheManager(const DataSetCacheManager&) = delete;
    DataSetCacheManager& operator=(const DataSetCacheManager&) = delete;

private:
    DataSetCacheManager() = default;

    struct Entry {
        std::shared_ptr<const LoadedDataSet> dataSet;
        int pins = 0;
        std::int64_t lastAccessMs = 0;
    };

    friend class DataSetCacheManagerTestAccess;

    QMutex mutex;
    QHash<QString, Entry> entries;
    QHash<QString, std::shared_ptr<LoadingEntry>> loading;
    std::int64_t totalBytes = 0;
    std::int64_t maxBytes = 536870912;
};

} // namespace data::dicom::wadouri
