/*
 * Builds one metadata struct per DICOM module from a GDCM data set, filling each field from a
 * single tag through the moduleRead readers. Text fields stay absent when the tag is missing or
 * empty, and single numbers stay absent when missing or not numeric, so callers can tell absent
 * from zero. The builders hold no state and can be called in any order on the same data set.
 */
#include "data/dicom/ModuleBuilders.h"

#include "data/dicom/DirectTagReaders.h"

namespace data::dicom {

using moduleRead::number;
using moduleRead::numbers;
using moduleRead::text;

MultiframeModuleMetadata buildMultiframeModule(const gdcm::DataSet& ds)
{
    MultiframeModuleMetadata m;
    // The cine builder reads this same number-of-frames tag into its own field.
    m.NumberOfFrames = number(ds, "00280008");
    return m;
}

GeneralStudyModuleMetadata buildGeneralStudyModule(const gdcm::DataSet& ds)
{
    GeneralStudyModuleMetadata m;
    m.studyDescription = text(ds, "00081030");
    m.studyDate = text(ds, "00080020");
    m.studyTime = text(ds, "00080030");
    m.accessionNumber = text(ds, "00080050");
    return m;
}

GeneralSeriesModuleMetadata buildGeneralSeriesModule(const gdcm::DataSet& ds)
{
    GeneralSeriesModuleMetadata m;
    m.modality = text(ds, "00080060");
    m.seriesInstanceUID = text(ds, "0020000E");
    m.seriesDescription = text(ds, "0008103E");
    m.seriesNumber = number(ds, "00200011");
    m.studyInstanceUID = text(ds, "0020000D");
    m.seriesDate = text(ds, "00080021");
    m.seriesTime = text(ds, "00080031");
    m.acquisitionDate = text(ds, "00080022");
    m.acquisitionTime = text(ds, "00080032");
    return m;
}

GeneralImageModuleMetadata buildGeneralImageModule(const gdcm::DataSet& ds)
{
    GeneralImageModuleMetadata m;
    m.sopInstanceUID = text(ds, "00080018");
    // Read through number(), so an instance number that cannot be parsed leaves the field absent
    // rather than zero.
    m.instanceNumber = number(ds, "00200013");
    m.lossyImageCompression = text(ds, "00282110");
    m.lossyImageCompressionRatio = number(ds, "00282112");
    m.lossyImageCompressionMethod = text(ds, "00282114");
    return m;
}

PatientModuleMetadata buildPatientModule(const gdcm::DataSet& ds)
{
    PatientModuleMetadata m;
    m.patientID = text(ds, "00100020");
    m.patientName = text(ds, "00100010");
    return m;
}

PatientStudyModuleMetadata buildPatientStudyModule(const gdcm::DataSet& ds)
{
    PatientStudyModuleMetadata m;
    // Age, size and weight all go through number(); a value it cannot read as a number leaves the
    // field absent.
    m.patientAge = number(ds, "00101010");
    m.patientSize = number(ds, "00101020");
    m.patientSex = text(ds, "00100040");
    m.patientWeight = number(ds, "00101030");
    return m;
}

ImagePixelModuleMetadata buildImagePixelModule(const gdcm::DataSet& ds)
{
    ImagePixelModuleMetadata m;
    m.samplesPerPixel = number(ds, "00280002");
    m.photometricInterpretation = text(ds, "00280004");
    m.rows = number(ds, "00280010");
    m.columns = number(ds, "00280011");
    m.bitsAllocated = number(ds, "00280100");
    m.bitsStored = number(ds, "00280101");
    m.highBit = number(ds, "00280102");
    m.pixelRepresentation = number(ds, "00280103");
    m.planarConfiguration = number(ds, "00280006");
    // The aspect ratio is kept as text, not split into its two numbers.
    m.pixelAspectRatio = text(ds, "00280034");
    m.smallestPixelValue = number(ds, "00280106");
    m.largestPixelValue = number(ds, "00280107");
    // A minimum count of 0 accepts any number of values; an element with no values still leaves
    // the field absent.
    m.redPaletteColorLookupTableDescriptor = numbers(ds, "00281101", 0);
    m.greenPaletteColorLookupTableDescriptor = numbers(ds, "00281102", 0);
    m.bluePaletteColorLookupTableDescriptor = numbers(ds, "00281103", 0);
    m.redPaletteColorLookupTableData = numbers(ds, "00281201", 0);
    m.greenPaletteColorLookupTableData = numbers(ds, "00281202", 0);
    m.bluePaletteColorLookupTableData = numbers(ds, "00281203", 0);
    return m;
}

VoiLutModuleMetadata buildVoiLutModule(const gdcm::DataSet& ds)
{
    VoiLutModuleMetadata m;
    // At least one value is required; several centers or widths are kept in tag order.
    m.windowCenter = numbers(ds, "00281050", 1);
    m.windowWidth = numbers(ds, "00281051", 1);
    m.voiLUTFunction = text(ds, "00281056");
    return m;
}

ModalityLutModuleMetadata buildModalityLutModule(const gdcm::DataSet& ds)
{
    ModalityLutModuleMetadata m;
    m.rescaleIntercept = number(ds, "00281052");
    m.rescaleSlope = number(ds, "00281053");
    m.rescaleType = text(ds, "00281054");
    return m;
}

SopCommonModuleMetadata buildSopCommonModule(const gdcm::DataSet& ds)
{
    SopCommonModuleMetadata m;
    m.sopClassUID = text(ds, "00080016");
    // The same SOP Instance UID tag is also read by the general image builder.
    m.sopInstanceUID = text(ds, "00080018");
    return m;
}

PetImageModuleMetadata buildPetImageModule(const gdcm::DataSet& ds)
{
    PetImageModuleMetadata m;
    m.frameReferenceTime = number(ds, "00541300");
    m.actualFrameDuration = number(ds, "00181242");
    return m;
}

CineModuleMetadata buildCineModule(const gdcm::DataSet& ds)
{
    CineModuleMetadata m;
    // The cine rate is kept as text, unlike the frame count.
    m.cineRate = text(ds, "00180040");
    m.numberOfFrames = number(ds, "00280008");
    return m;
}

} // namespace data::dicom
