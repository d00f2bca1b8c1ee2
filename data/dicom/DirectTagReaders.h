#pragma once

#include "data/dicom/MetadataModules.h"

namespace gdcm {
class DataSet;
}

// Field readers shared by the module builders.
namespace data::dicom::moduleRead {

// First non-empty value; absent when there is none.
OptionalText text(const gdcm::DataSet& dataSet, const char* key);
// First value as a number; absent when missing or not numeric.
OptionalNumber number(const gdcm::DataSet& dataSet, const char* key);
// All values as numbers when there are at least minimumCount (when positive).
OptionalNumbers numbers(const gdcm::DataSet& dataSet, const char* key, int minimumCount);

} // namespace data::dicom::moduleRead
