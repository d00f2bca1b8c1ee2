/*
 * Keeps the process-wide list of metadata providers and asks them in priority order for one module
 * of an image. Typed getters then pick a single record type out of the answer. The singleton's
 * constructor registers the wadors and wadouri providers at the same priority.
 */
#include "data/dicom/MetaData.h"

#include "data/dicom/MetaDataProviders.h"

#include <algorithm>

namespace data::dicom {

MetaData& MetaData::instance()
{
    static MetaData registry;
    return registry;
}

MetaData::MetaData()
{
    registerDefaultProviders();
}

void MetaData::registerDefaultProviders()
{
    // Both defaults share priority 10000, and the stable sort keeps wadors ahead of wadouri; their
    // id prefixes do not overlap.
    addProvider(providers::createWadorsMetaDataProvider(), 10000);
    addProvider(providers::createWadouriMetaDataProvider(), 10000);
}

void MetaData::addProvider(MetaDataProvider provider, int priority)
{
    if (!provider) return;
    QWriteLocker locker(&lock);
    providers.push_back(Entry{priority, std::move(provider)});
    // Sorting after every insert keeps the list ordered, and stable_sort keeps registration order
    // among equal priorities, so a later provider of priority 10000 is asked after the defaults.
    std::stable_sort(providers.begin(), providers.end(),
                     [](const Entry& a, const Entry& b) { return a.priority > b.priority; });
}

std::optional<ModuleMetadata> MetaData::get(const QString& moduleType, const QString& imageId) const
{
    if (moduleType.isEmpty() || imageId.isEmpty()) return std::nullopt;
    // The read lock is held while providers run, so addProvider waits until every running lookup
    // finishes.
    QReadLocker locker(&lock);
    for (const Entry& entry : providers) {
        if (!entry.provider) continue;
        if (auto answer = entry.provider(moduleType, imageId)) return answer;
    }
    return std::nullopt;
}

namespace {

template <typename Record>
std::optional<Record> typedGet(const MetaData& metaData, const char* key, const QString& imageId)
{
    if (imageId.isEmpty()) return std::nullopt;
    const auto answer = metaData.get(QString::fromLatin1(key), imageId);
    if (!answer) return std::nullopt;
    // An answer that holds another record type gives nothing rather than throwing.
    if (const Record* record = std::get_if<Record>(&*answer)) return *record;
    return std::nullopt;
}

} // namespace

std::optional<GeneralSeriesModuleMetadata> getGeneralSeriesModuleMetadata(const MetaData& metaData,
                                                                          const QString& imageId)
{
    return typedGet<GeneralSeriesModuleMetadata>(metaData, metadataModules::generalSeriesModule, imageId);
}

std::optional<ScalingModuleMetadata> getScalingModuleMetadata(const MetaData& metaData, const QString& imageId)
{
    // The default providers do not accept scalingModule, so this yields nothing unless another
    // provider answers that key.
    return typedGet<ScalingModuleMetadata>(metaData, metadataModules::scalingModule, imageId);
}

std::optional<ImagePlaneModuleMetadata> getImagePlaneModuleMetadata(const MetaData& metaData, const QString& imageId)
{
    return typedGet<ImagePlaneModuleMetadata>(metaData, metadataModules::imagePlaneModule, imageId);
}

} // namespace data::dicom
