/*
 * Thin adapters that look up, for one image id, the stored data set in the metadata manager and
 * two optional values from the series and scaling modules.
 */
#include "render/cache/FrameMetadata.h"

#include "data/dicom/MetaData.h"
#include "data/dicom/MetaDataManager.h"

namespace render::cache {

std::shared_ptr<const gdcm::DataSet> frameDataSet(const QString& imageId)
{
    return data::dicom::MetaDataManager::instance().get(imageId);
}

std::optional<QString> frameSeriesModality(const QString& imageId)
{
    const auto series = data::dicom::getGeneralSeriesModuleMetadata(data::dicom::MetaData::instance(), imageId);
    // A missing module and a module without the value both give nullopt.
    if (!series || !series->modality) return std::nullopt;
    return *series->modality;
}

std::optional<double> frameSuvBodyWeightFactor(const QString& imageId)
{
    const auto scaling = data::dicom::getScalingModuleMetadata(data::dicom::MetaData::instance(), imageId);
    if (!scaling || !scaling->suvbw) return std::nullopt;
    return *scaling->suvbw;
}

} // namespace render::cache
