#pragma once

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

// One decoded local DICOM file, shared read-only.
struct LoadedDataSet {
    QString uri;      // the cache key it was loaded under
    QString filePath; // absolute path
    // The file's data set (without file meta information); (0008,3002) carries the transfer syntax.
    std::shared_ptr<const gdcm::DataSet> dataSet;
    QByteArray pixelData; // all frames, decoded, one after another
    QString transferSyntaxUid;

    static constexpr std::int64_t kFixedAllowance = 0x40000;
    std::int64_t sizeInBytes() const { return std::int64_t(pixelData.size()) + kFixedAllowance; }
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
    bool isLoaded(const QString& key);
    void purge();
    DataSetCacheInfo getInfo();
    void setMaxCacheSize(std::int64_t bytes);
    std::int64_t maxCacheSize();

    static std::int64_t nowMs();
    // Reads and decodes one "file:" URL; throws std::runtime_error on failure.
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
