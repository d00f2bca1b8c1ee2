#pragma once

#include "data/dicom/MetadataModules.h"

namespace gdcm {
class DataSet;
}

// Builders of the metadata module records from one image's data set. They keep no state.
namespace data::dicom {

// Modules read directly, one tag per field.
MultiframeModuleMetadata buildMultiframeModule(const gdcm::DataSet& dataSet);
GeneralStudyModuleMetadata buildGeneralStudyModule(const gdcm::DataSet& dataSet);
GeneralSeriesModuleMetadata buildGeneralSeriesModule(const gdcm::DataSet& dataSet);
GeneralImageModuleMetadata buildGeneralImageModule(const gdcm::DataSet& dataSet);
PatientModuleMetadata buildPatientModule(const gdcm::DataSet& dataSet);
PatientStudyModuleMetadata buildPatientStudyModule(const gdcm::DataSet& dataSet);
ImagePixelModuleMetadata buildImagePixelModule(const gdcm::DataSet& dataSet);
VoiLutModuleMetadata buildVoiLutModule(const gdcm::DataSet& dataSet);
ModalityLutModuleMetadata buildModalityLutModule(const gdcm::DataSet& dataSet);
SopCommonModuleMetadata buildSopCommonModule(const gdcm::DataSet& dataSet);
PetImageModuleMetadata buildPetImageModule(const gdcm::DataSet& dataSet);
CineModuleMetadata buildCineModule(const gdcm::DataSet& dataSet);

// Geometry: functional groups, NM detector items and defaults.
ImagePlaneModuleMetadata buildImagePlaneModule(const gdcm::DataSet& dataSet, const QString& imageId);
NMMultiframeGeometryModuleMetadata buildNMMultiframeGeometryModule(const gdcm::DataSet& dataSet);

// PET, image URL and transfer syntax.
PetIsotopeModuleMetadata buildPetIsotopeModule(const gdcm::DataSet& dataSet);
PetSeriesModuleMetadata buildPetSeriesModule(const gdcm::DataSet& dataSet);
TransferSyntaxMetadata buildTransferSyntaxModule(const gdcm::DataSet& dataSet);
ImageUrlModuleMetadata buildImageUrlModule(const QString& imageId, const gdcm::DataSet& dataSet);

// Every known value of the image in one flat map.
InstanceModuleMetadata buildInstanceModule(const gdcm::DataSet& dataSet, const QString& imageId);

} // namespace data::dicom
