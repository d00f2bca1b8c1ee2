#pragma once

#include "data/dicom/suv/CalculateSuv.h"
#include "services/metadata/ImageDto.h"

namespace gdcm {
class DataSet;
}

namespace services::providers {

// SUV input row of one instance. Both throw std::runtime_error when the instance has no
// radiopharmaceutical information.
data::dicom::calculate_suv::InstanceMetadata instanceMetadataFromDataSet(const gdcm::DataSet& dataSet);
data::dicom::calculate_suv::InstanceMetadata instanceMetadataFromImage(const services::models::ImageDto& image);

} // namespace services::providers
