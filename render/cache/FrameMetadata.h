#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace gdcm {
class DataSet;
}

namespace render::cache {

// What frame decoding asks of the metadata layer for one image id.
std::shared_ptr<const gdcm::DataSet> frameDataSet(const QString& imageId);
// The generalSeriesModule's modality, when the module and the value exist.
std::optional<QString> frameSeriesModality(const QString& imageId);
// The scalingModule's SUV body-weight factor, when the module and the value exist.
std::optional<double> frameSuvBodyWeightFactor(const QString& imageId);

} // namespace render::cache
