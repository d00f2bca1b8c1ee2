#pragma once

#include "data/dicom/MetaData.h"
#include "data/dicom/MetaDataManager.h"

namespace data::dicom::providers {

// Builds modules from the data sets of "wadors:" ids held by MetaDataManager.
MetaDataProvider createWadorsMetaDataProvider();
// Builds modules from MetaDataManager, else from the decoded file named by a "wadouri:" id.
MetaDataProvider createWadouriMetaDataProvider();
// The data set of a "wadouri:" id: from MetaDataManager, else loaded through the decoded-file cache
// (unpinned at once); null when the file cannot be read.
std::shared_ptr<const gdcm::DataSet> loadWadouriDataSet(const QString& imageId);

} // namespace data::dicom::providers
