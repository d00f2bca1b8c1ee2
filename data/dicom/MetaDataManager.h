#pragma once

#include <QHash>
#include <QReadWriteLock>
#include <QString>

#include <functional>
#include <memory>

namespace gdcm {
class DataSet;
}

namespace data::dicom {

// Gives the data set of an image id; null when there is none.
using DataSetSource = std::function<std::shared_ptr<const gdcm::DataSet>(const QString& imageId)>;

// Thread-safe store of parsed, immutable data sets by image id.
class MetaDataManager {
public:
    static MetaDataManager& instance();

    void add(const QString& imageId, const gdcm::DataSet& dataSet);
    void add(const QString& imageId, std::shared_ptr<const gdcm::DataSet> dataSet);
    std::shared_ptr<const gdcm::DataSet> get(const QString& imageId) const;
    void remove(const QString& imageId);
    void purge();

    MetaDataManager(const MetaDataManager&) = delete;
    MetaDataManager& operator=(const MetaDataManager&) = delete;

private:
    MetaDataManager() = default;
    mutable QReadWriteLock lock;
    QHash<QString, std::shared_ptr<const gdcm::DataSet>> dataSets;
};

} // namespace data::dicom
