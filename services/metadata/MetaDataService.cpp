/*
 * Fronts the shared metadata registry for the services layer. init registers the scaling
 * provider's callback with the registry, get forwards lookups to it, and the scaling calls pass
 * through to the scaling singleton. buildMetaDataFeature first rebuilds the scaling index on the
 * caller's thread. It then maps the image records into the shared data-set store on the global
 * thread pool and reports completion through a future.
 */
#include "services/metadata/MetaDataService.h"

#include "data/dicom/ImageId.h"
#include "data/dicom/MetaDataManager.h"
#include "services/metadata/ImageDataSetMapper.h"
#include "services/metadata/ScalingModuleProvider.h"

#include <QMutexLocker>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <memory>

namespace services {

namespace {
constexpr int kScalingProviderPriority = 9999;
}

MetaDataService::MetaDataService()
    : metaData_(data::dicom::MetaData::instance())
{
}

MetaDataService& MetaDataService::instance()
{
    static MetaDataService service;
    return service;
}

void MetaDataService::init()
{
    // The mutex and the flag together make repeated or concurrent calls register the provider only
    // once.
    QMutexLocker locker(&initMutex_);
    if (initialized_)
        return;
    metaData_.addProvider(providers::createScalingModuleProvider(), kScalingProviderPriority);
    initialized_ = true;
}

void MetaDataService::rebuildStandaloneScaling(const QList<services::models::StudyDisplaySetGroup>& groups,
                                               const std::optional<QSet<QString>>& seriesFilter)
{
    providers::ScalingModuleProvider::instance().rebuildStandaloneScaling(groups, seriesFilter);
}

std::optional<data::dicom::ModuleMetadata> MetaDataService::get(const QString& moduleKey,
                                                                const QString& imageId) const
{
    return metaData_.get(moduleKey, imageId);
}

QFuture<void> MetaDataService::buildMetaDataFeature(const QList<services::SeriesImagesData>& rows)
{
    // Held by a shared pointer because the pool task outlives this call and must still finish the
    // promise.
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    // Runs synchronously, so the new record index is in place before the future is returned; it
    // does not wait for the data sets that are mapped below.
    providers::ScalingModuleProvider::instance().rebuildSeriesIndex(rows);

    QThreadPool::globalInstance()->start([promise, rows]() {
        try {
            auto& store = data::dicom::MetaDataManager::instance();
            for (const services::SeriesImagesData& entry : rows) {
                for (const services::models::ImageDto& image : entry.images) {
                    const QString imageId = data::dicom::buildWadorsImageIdFromStorageUrl(image.storageUrl);
                    if (imageId.isEmpty())
                        continue;
                    // Copied and later released under the tag lock, like every shared data set.
                    store.add(imageId, services::mapper::buildDataSetFromImage(image));
                }
            }
        } catch (...) {
            // The first failing record ends the loop, so the records after it stay unmapped;
            // finish still runs below, so the future always completes.
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

} // namespace services
