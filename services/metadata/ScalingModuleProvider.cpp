/*
 * Keeps SUV scaling factors per PET image id and serves them to the metadata registry through the
 * callback from createProvider. rebuildSeriesIndex fills the index from image records, and get
 * computes their factors lazily, one series at a time. rebuildStandaloneScaling indexes display
 * sets without records and computes their factors eagerly from data sets read from the store or
 * from files. imageIndex, seriesImages, factors and calculatedSeries are guarded by one read-write
 * lock. A series in calculatedSeries is not computed again until a rebuild removes it.
 */
#include "services/metadata/ScalingModuleProvider.h"

#include "data/dicom/DataSetCacheManager.h"
#include "data/dicom/ImageId.h"
#include "data/dicom/MetaDataManager.h"
#include "data/dicom/suv/CalculateSuv.h"
#include "services/metadata/SuvInstanceRows.h"

#include <QReadLocker>
#include <QWriteLocker>

#include <gdcmDataSet.h>

#include <exception>
#include <memory>
#include <stdexcept>

namespace services::providers {

namespace {

namespace suv = data::dicom::calculate_suv;
using data::dicom::ScalingModuleMetadata;

// The data set of a local image: from the store, else read through the decoded-file cache and
// registered in the store. Null when there is none; throws when the file cannot be read.
std::shared_ptr<const gdcm::DataSet> standaloneDataSet(const QString& imageId)
{
    // A hit in the store returns at once; otherwise the id must parse to a file URL.
    auto& store = data::dicom::MetaDataManager::instance();
    if (auto stored = store.get(imageId))
        return stored;
    const QString fileUrl = data::dicom::wadouri::parseImageId(imageId).fileUrl;
    if (fileUrl.isEmpty())
        return nullptr;
    auto& files = data::dicom::wadouri::DataSetCacheManager::instance();
    const auto loaded = files.load(fileUrl);
    std::shared_ptr<const gdcm::DataSet> dataSet = loaded ? loaded->dataSet : nullptr;
    // The local shared pointer keeps the data set after the cache entry is released, and adding it
    // to the store lets the next call for this id be served from the store.
    if (loaded)
        files.unload(fileUrl);
    if (dataSet)
        store.add(imageId, dataSet);
    return dataSet;
}

QHash<QString, ScalingModuleMetadata> pairFactors(const QStringList& imageIds,
                                                  const QList<suv::ScalingFactors>& computed)
{
    QHash<QString, ScalingModuleMetadata> result;
    // Pairs by position and stops at the shorter list: three ids with two computed rows give
    // factors for the first two ids only.
    for (qsizetype i = 0; i < imageIds.size() && i < computed.size(); ++i) {
        const suv::ScalingFactors& f = computed.at(i);
        result.insert(imageIds.at(i), ScalingModuleMetadata{f.suvbw, f.suvlbm, f.suvlbmJanmahasatian, f.suvbsa});
    }
    return result;
}

// Factors of one library series; empty when the series cannot be scaled.
QHash<QString, ScalingModuleMetadata> computeStandaloneSeries(const QStringList& imageIds)
{
    if (imageIds.isEmpty())
        return {};
    try {
        QList<suv::InstanceMetadata> rows;
        rows.reserve(imageIds.size());
        for (const QString& imageId : imageIds) {
            // One empty id, missing data set or failed read leaves the whole series unscaled,
            // because factors are computed across the full series.
            if (imageId.isEmpty())
                return {};
            const auto dataSet = standaloneDataSet(imageId);
            if (!dataSet)
                return {};
            rows.append(instanceMetadataFromDataSet(*dataSet));
        }
        return pairFactors(imageIds, suv::calculateSUVScalingFactors(rows));
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

ScalingModuleProvider& ScalingModuleProvider::instance()
{
    static ScalingModuleProvider provider;
    return provider;
}

void ScalingModuleProvider::rebuildStandaloneScaling(const QList<services::models::StudyDisplaySetGroup>& groups,
                                                     const std::optional<QSet<QString>>& seriesFilter)
{
    QHash<QString, IndexEntry> newIndex;
    QHash<QString, QStringList> newSeriesImages;
    for (const auto& group : groups) {
        for (const auto& displaySet : group.displaySets) {
            const QString key = displaySet.seriesInstanceUid.trimmed();
            // Only PET display sets with a series key and images are indexed. Their entries carry
            // no image record, so ensureSeriesCalculated cannot compute them, and their factors
            // come only from the loop at the end.
            if (displaySet.modality != QLatin1String("PT") || key.isEmpty() || displaySet.imageIds.isEmpty())
                continue;
            newSeriesImages.insert(key, displaySet.imageIds);
            for (const QString& imageId : displaySet.imageIds) {
                if (!imageId.isEmpty())
                    newIndex.insert(imageId, IndexEntry{key, std::nullopt});
            }
        }
    }

    QSet<QString> rebuild;
    if (seriesFilter) {
        rebuild = *seriesFilter;
    } else {
        // Without a filter, every indexed series is recomputed.
        for (auto it = newSeriesImages.cbegin(); it != newSeriesImages.cend(); ++it)
            rebuild.insert(it.key());
    }

    {
        QWriteLocker locker(&lock);
        const QHash<QString, IndexEntry> oldIndex = std::exchange(imageIndex, newIndex);
        seriesImages = newSeriesImages;
        for (auto it = factors.begin(); it != factors.end();) {
            const auto now = imageIndex.constFind(it.key());
            const auto before = oldIndex.constFind(it.key());
            // An image's factors are dropped when it left the index, when its current series is
            // rebuilt, or when its previous series was. Example: with filter {S1}, an image moved
            // from S1 to S2 is dropped because S1 is rebuilt, even though S2 is not.
            const bool stale = now == imageIndex.cend() || rebuild.contains(now->seriesKey)
                || (before != oldIndex.cend() && rebuild.contains(before->seriesKey));
            it = stale ? factors.erase(it) : std::next(it);
        }
        // Rebuilt series are unmarked here and marked again in the loop below once computed; other
        // series keep their mark and their factors.
        calculatedSeries.subtract(rebuild);
    }

    // Each series is computed without the lock, which is taken only to publish the result. A
    // filter key absent from the index yields an empty list, so that series is marked computed
    // with no factors.
    for (const QString& key : rebuild) {
        const QStringList imageIds = newSeriesImages.value(key);
        const QHash<QString, ScalingModuleMetadata> computed = computeStandaloneSeries(imageIds);
        QWriteLocker locker(&lock);
        calculatedSeries.insert(key);
        for (auto it = computed.cbegin(); it != computed.cend(); ++it)
            factors.insert(it.key(), it.value());
    }
}

std::optional<data::dicom::ModuleMetadata> ScalingModuleProvider::get(const QString& moduleKey,
                                                                      const QString& imageId)
{
    if (moduleKey != QLatin1String(data::dicom::metadataModules::scalingModule))
        return std::nullopt;
    // A write lock even for a read, because ensureSeriesCalculated may mark the series and insert
    // factors.
    QWriteLocker locker(&lock);
    const auto entry = imageIndex.constFind(imageId);
    if (entry == imageIndex.cend())
        return std::nullopt;
    try {
        ensureSeriesCalculated(entry->seriesKey);
    } catch (const std::exception&) {
        // Any exception while computing, such as an image record without radiopharmaceutical
        // information, reads as no factors. The series stays marked, so it is not retried.
        return std::nullopt;
    }
    const auto stored = factors.constFind(imageId);
    if (stored == factors.cend())
        return std::nullopt;
    return data::dicom::ModuleMetadata(std::in_place_type<ScalingModuleMetadata>, *stored);
}

void ScalingModuleProvider::ensureSeriesCalculated(const QString& seriesKey)
{
    if (calculatedSeries.contains(seriesKey))
        return;
    // Marked first, so that a failure leaves the series computed without factors.
    calculatedSeries.insert(seriesKey);

    const QStringList imageIds = seriesImages.value(seriesKey);
    QList<suv::InstanceMetadata> rows;
    rows.reserve(imageIds.size());
    for (const QString& imageId : imageIds) {
        const auto entry = imageIndex.constFind(imageId);
        // Only record-based entries contribute. The size check below then requires every image of
        // the series to have a record, or no factors are stored.
        if (entry != imageIndex.cend() && entry->imageRecord)
            rows.append(instanceMetadataFromImage(*entry->imageRecord));
    }
    if (rows.isEmpty() || rows.size() != imageIds.size())
        return;
    const QHash<QString, ScalingModuleMetadata> computed
        = pairFactors(imageIds, suv::calculateSUVScalingFactors(rows));
    for (auto it = computed.cbegin(); it != computed.cend(); ++it)
        factors.insert(it.key(), it.value());
}

void ScalingModuleProvider::rebuildSeriesIndex(const QList<services::SeriesImagesData>& rows)
{
    QWriteLocker locker(&lock);
    imageIndex.clear();
    seriesImages.clear();
    factors.clear();
    calculatedSeries.clear();

    for (qsizetype position = 0; position < rows.size(); ++position) {
        const services::SeriesImagesData& entry = rows.at(position);
        QString key = entry.seriesKey;
        // The key is chosen in order: the row's key, else the first image's series UID, else a key
        // built from the data-set id and the row position, e.g. "dataset:7:index:2". Keyless rows
        // in one call therefore never share a key.
        if (key.trimmed().isEmpty()) {
            key = entry.images.isEmpty() ? QString() : entry.images.first().seriesInstanceUid;
            if (key.trimmed().isEmpty())
                key = QStringLiteral("dataset:%1:index:%2").arg(entry.dataSetId).arg(position);
        }
        for (const services::models::ImageDto& image : entry.images) {
            // Non-PET images are skipped, so a row with none adds nothing to seriesImages.
            if (image.modality != QLatin1String("PT"))
                continue;
            const QString imageId = data::dicom::buildWadorsImageIdFromStorageUrl(image.storageUrl);
            if (imageId.isEmpty())
                continue;
            imageIndex.insert(imageId, IndexEntry{key, image});
            seriesImages[key].append(imageId);
        }
    }
}

data::dicom::MetaDataProvider ScalingModuleProvider::createProvider()
{
    // The callback calls back into this singleton, so it serves whatever index is current when the
    // lookup happens.
    return [this](const QString& moduleKey, const QString& imageId) { return get(moduleKey, imageId); };
}

data::dicom::MetaDataProvider createScalingModuleProvider()
{
    return ScalingModuleProvider::instance().createProvider();
}

} // namespace services::providers
