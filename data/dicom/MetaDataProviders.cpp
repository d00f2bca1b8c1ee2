/*
 * Creates the metadata providers that answer module requests from parsed data sets. Each provider
 * checks the id prefix and the module key, fetches the data set through its source, and dispatches
 * to the matching module builder. For "wadouri:" ids the source falls back to loading the file
 * through the decoded-file cache.
 */
#include "data/dicom/MetaDataProviders.h"

#include "data/dicom/DataSetCacheManager.h"
#include "data/dicom/ImageId.h"
#include "data/dicom/ModuleBuilders.h"

#include <QSet>

#include <gdcmDataSet.h>

namespace data::dicom::providers {

namespace {

const QSet<QString>& supportedModules()
{
    // Built once on first use; scalingModule is not in the list, so these providers never answer
    // it.
    static const QSet<QString> keys = [] {
        namespace k = metadataModules;
        QSet<QString> s;
        for (const char* key : {k::multiframeModule, k::generalStudyModule, k::generalSeriesModule,
                                k::generalImageModule, k::patientModule, k::patientStudyModule,
                                k::nmMultiframeGeometryModule, k::imagePlaneModule, k::imagePixelModule,
                                k::voiLutModule, k::modalityLutModule, k::sopCommonModule, k::petIsotopeModule,
                                k::overlayPlaneModule, k::petSeriesModule, k::petImageModule, k::cineModule,
                                k::imageUrlModule, k::transferSyntax, k::instance})
            s.insert(QString::fromLatin1(key));
        return s;
    }();
    return keys;
}

ModuleMetadata buildModule(const QString& type, const gdcm::DataSet& ds, const QString& imageId)
{
    namespace k = metadataModules;
    if (type == QLatin1String(k::multiframeModule)) return buildMultiframeModule(ds);
    if (type == QLatin1String(k::generalStudyModule)) return buildGeneralStudyModule(ds);
    if (type == QLatin1String(k::generalSeriesModule)) return buildGeneralSeriesModule(ds);
    if (type == QLatin1String(k::generalImageModule)) return buildGeneralImageModule(ds);
    if (type == QLatin1String(k::patientModule)) return buildPatientModule(ds);
    if (type == QLatin1String(k::patientStudyModule)) return buildPatientStudyModule(ds);
    if (type == QLatin1String(k::nmMultiframeGeometryModule)) return buildNMMultiframeGeometryModule(ds);
    if (type == QLatin1String(k::imagePlaneModule)) return buildImagePlaneModule(ds, imageId);
    if (type == QLatin1String(k::imagePixelModule)) return buildImagePixelModule(ds);
    if (type == QLatin1String(k::voiLutModule)) return buildVoiLutModule(ds);
    if (type == QLatin1String(k::modalityLutModule)) return buildModalityLutModule(ds);
    if (type == QLatin1String(k::sopCommonModule)) return buildSopCommonModule(ds);
    if (type == QLatin1String(k::petIsotopeModule)) return buildPetIsotopeModule(ds);
    if (type == QLatin1String(k::petSeriesModule)) return buildPetSeriesModule(ds);
    if (type == QLatin1String(k::petImageModule)) return buildPetImageModule(ds);
    if (type == QLatin1String(k::cineModule)) return buildCineModule(ds);
    if (type == QLatin1String(k::imageUrlModule)) return buildImageUrlModule(imageId, ds);
    if (type == QLatin1String(k::transferSyntax)) return buildTransferSyntaxModule(ds);
    // Any other key lands here; because the provider filters by supportedModules and handles the
    // overlay key first, in practice this is the "instance" key.
    return buildInstanceModule(ds, imageId);
}

MetaDataProvider createDataSetMetaDataProvider(const QString& idPrefix, DataSetSource dataSetSource)
{
    // The lambda captures its own copies of the key set, the prefix and the source, so it stays
    // valid after the factory returns.
    return [modules = supportedModules(), idPrefix, dataSetSource](
               const QString& moduleType, const QString& imageId) -> std::optional<ModuleMetadata> {
        if (!imageId.startsWith(idPrefix)) return std::nullopt;
        if (!modules.contains(moduleType)) return std::nullopt;
        if (moduleType == QLatin1String(metadataModules::overlayPlaneModule)) {
            // Answered for images that have a data set, without reading it.
            const auto ds = dataSetSource ? dataSetSource(imageId) : MetaDataManager::instance().get(imageId);
            if (!ds) return std::nullopt;
            return OverlayPlaneModuleMetadata{};
        }
        const std::shared_ptr<const gdcm::DataSet> ds =
            dataSetSource ? dataSetSource(imageId) : MetaDataManager::instance().get(imageId);
        if (!ds) return std::nullopt;
        return buildModule(moduleType, *ds, imageId);
    };
}

} // namespace

std::shared_ptr<const gdcm::DataSet> loadWadouriDataSet(const QString& imageId)
{
    // A data set stored under this exact id wins over reading the file.
    if (auto stored = MetaDataManager::instance().get(imageId)) return stored;
    const auto parsed = wadouri::parseImageId(imageId);
    // An empty file URL means the id is not a "wadouri:" id with a valid file URL, so there is
    // nothing to load.
    if (parsed.fileUrl.isEmpty()) return nullptr;
    auto& cache = wadouri::DataSetCacheManager::instance();
    std::shared_ptr<const wadouri::LoadedDataSet> loaded;
    try {
        loaded = cache.load(parsed.fileUrl);
    } catch (...) {
        return nullptr;
    }
    if (!loaded || !loaded->dataSet) return nullptr;
    // The cache entry is unloaded right after the load; the returned pointer shares ownership of
    // the data set, so the data set outlives that.
    cache.unload(parsed.fileUrl);
    return loaded->dataSet;
}

MetaDataProvider createWadorsMetaDataProvider()
{
    return createDataSetMetaDataProvider(
        QStringLiteral("wadors:"), [](const QString& imageId) { return MetaDataManager::instance().get(imageId); });
}

MetaDataProvider createWadouriMetaDataProvider()
{
    return createDataSetMetaDataProvider(QStringLiteral("wadouri:"), loadWadouriDataSet);
}

} // namespace data::dicom::providers
