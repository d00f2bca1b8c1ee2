/*
 * Holds parsed data sets in a hash keyed by image id, behind a read-write lock, so lookups can run
 * in parallel while add, remove and purge take exclusive access.
 */
#include "data/dicom/MetaDataManager.h"

#include "data/dicom/TagLock.h"

#include <gdcmDataSet.h>

namespace data::dicom {

MetaDataManager& MetaDataManager::instance()
{
    static MetaDataManager manager;
    return manager;
}

void MetaDataManager::add(const QString& imageId, const gdcm::DataSet& dataSet)
{
    add(imageId, std::shared_ptr<const gdcm::DataSet>(tagRead::makeSharedDataSet(dataSet)));
}

void MetaDataManager::add(const QString& imageId, std::shared_ptr<const gdcm::DataSet> dataSet)
{
    if (imageId.isEmpty() || !dataSet) return;
    QWriteLocker locker(&lock);
    // Adding under an existing id replaces the stored data set.
    dataSets.insert(imageId, std::move(dataSet));
}

std::shared_ptr<const gdcm::DataSet> MetaDataManager::get(const QString& imageId) const
{
    if (imageId.isEmpty()) return nullptr;
    QReadLocker locker(&lock);
    // Returns null for unknown ids; a returned pointer keeps the data set alive even after remove
    // or purge.
    return dataSets.value(imageId);
}

void MetaDataManager::remove(const QString& imageId)
{
    if (imageId.isEmpty()) return;
    QWriteLocker locker(&lock);
    dataSets.remove(imageId);
}

void MetaDataManager::purge()
{
    QWriteLocker locker(&lock);
    dataSets.clear();
}

} // namespace data::dicom
