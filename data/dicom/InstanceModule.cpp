/*
 * Flattens the modules of one data set into a single QVariantMap for the "instance" module. Each
 * module builder runs on the same data set first. The put helpers then copy the fields under
 * camelCase keys and skip fields that have no value, so a consumer must read a missing key as an
 * unknown value. The plane and image-URL builders also receive the image id.
 */
#include "data/dicom/ModuleBuilders.h"

#include "data/dicom/DirectTagReaders.h"

#include <QVariantList>

namespace data::dicom {

namespace {

// Leaves the key out when the value is absent; a present value, even 0, is inserted.
void putNumber(QVariantMap& map, const char* key, const OptionalNumber& value)
{
    if (value) map.insert(QLatin1String(key), *value);
}

void putText(QVariantMap& map, const char* key, const OptionalText& value)
{
    if (value) map.insert(QLatin1String(key), *value);
}

// Copies a present list element by element into a QVariantList; an empty but present list still
// inserts an empty list.
void putNumberList(QVariantMap& map, const char* key, const OptionalNumbers& value)
{
    if (!value) return;
    QVariantList list;
    list.reserve(qsizetype(value->size()));
    for (double v : *value) list.append(v);
    map.insert(QLatin1String(key), list);
}

} // namespace

InstanceModuleMetadata buildInstanceModule(const gdcm::DataSet& ds, const QString& imageId)
{
    // Read straight from the data set and stored under "NumberOfFrames", which differs in case
    // from the NM module's "numberOfFrames" key, so both keys may appear.
    const OptionalNumber numberOfFrames = moduleRead::number(ds, "00280008");
    const auto study = buildGeneralStudyModule(ds);
    const auto series = buildGeneralSeriesModule(ds);
    const auto image = buildGeneralImageModule(ds);
    const auto patient = buildPatientModule(ds);
    const auto patientStudy = buildPatientStudyModule(ds);
    const auto nm = buildNMMultiframeGeometryModule(ds);
    const auto plane = buildImagePlaneModule(ds, imageId);
    const auto pixel = buildImagePixelModule(ds);
    const auto voi = buildVoiLutModule(ds);
    const auto modalityLut = buildModalityLutModule(ds);
    const auto sop = buildSopCommonModule(ds);
    const auto petIsotope = buildPetIsotopeModule(ds);
    const auto petSeries = buildPetSeriesModule(ds);
    const auto petImage = buildPetImageModule(ds);
    const auto cine = buildCineModule(ds);
    const auto imageUrl = buildImageUrlModule(imageId, ds);
    const auto transferSyntax = buildTransferSyntaxModule(ds);

    // Every key below is distinct, so no insert replaces an earlier one; where two modules hold
    // the same field, only one of them is copied.
    QVariantMap v;
    putNumber(v, "NumberOfFrames", numberOfFrames);

    putText(v, "studyDescription", study.studyDescription);
    putText(v, "studyDate", study.studyDate);
    putText(v, "studyTime", study.studyTime);
    putText(v, "accessionNumber", study.accessionNumber);

    putText(v, "modality", series.modality);
    putText(v, "seriesInstanceUID", series.seriesInstanceUID);
    putText(v, "seriesDescription", series.seriesDescription);
    putNumber(v, "seriesNumber", series.seriesNumber);
    putText(v, "studyInstanceUID", series.studyInstanceUID);
    putText(v, "seriesDate", series.seriesDate);
    putText(v, "seriesTime", series.seriesTime);
    putText(v, "acquisitionDate", series.acquisitionDate);
    putText(v, "acquisitionTime", series.acquisitionTime);

    putText(v, "sopInstanceUID", image.sopInstanceUID);
    putNumber(v, "instanceNumber", image.instanceNumber);
    putText(v, "lossyImageCompression", image.lossyImageCompression);
    putNumber(v, "lossyImageCompressionRatio", image.lossyImageCompressionRatio);
    putText(v, "lossyImageCompressionMethod", image.lossyImageCompressionMethod);

    putText(v, "patientID", patient.patientID);
    putText(v, "patientName", patient.patientName);

    putNumber(v, "patientAge", patientStudy.patientAge);
    putNumber(v, "patientSize", patientStudy.patientSize);
    putText(v, "patientSex", patientStudy.patientSex);
    putNumber(v, "patientWeight", patientStudy.patientWeight);

    // Orientation, position, slice thickness and pixel spacing come from the NM geometry module
    // only; the image plane module's fields of those names are not copied, and neither is the NM
    // modality.
    putText(v, "imageType", nm.imageType);
    putText(v, "imageSubType", nm.imageSubType);
    putNumberList(v, "imageOrientationPatient", nm.imageOrientationPatient);
    putNumberList(v, "imagePositionPatient", nm.imagePositionPatient);
    putNumber(v, "sliceThickness", nm.sliceThickness);
    putNumber(v, "spacingBetweenSlices", nm.spacingBetweenSlices);
    putNumberList(v, "pixelSpacing", nm.pixelSpacing);
    putNumber(v, "numberOfFrames", nm.numberOfFrames);
    // Booleans are inserted unconditionally, so isNMReconstructable, usingDefaultValues and
    // isVideo are always present in the map.
    v.insert(QStringLiteral("isNMReconstructable"), nm.isNMReconstructable);

    putText(v, "frameOfReferenceUID", plane.frameOfReferenceUID);
    // Rows and columns come from the image plane module; the pixel module's rows and columns are
    // not copied.
    putNumber(v, "rows", plane.rows);
    putNumber(v, "columns", plane.columns);
    putNumberList(v, "rowCosines", plane.rowCosines);
    putNumberList(v, "columnCosines", plane.columnCosines);
    putNumber(v, "sliceLocation", plane.sliceLocation);
    putNumber(v, "rowPixelSpacing", plane.rowPixelSpacing);
    putNumber(v, "columnPixelSpacing", plane.columnPixelSpacing);
    v.insert(QStringLiteral("usingDefaultValues"), plane.usingDefaultValues);

    putNumber(v, "samplesPerPixel", pixel.samplesPerPixel);
    putText(v, "photometricInterpretation", pixel.photometricInterpretation);
    putNumber(v, "bitsAllocated", pixel.bitsAllocated);
    putNumber(v, "bitsStored", pixel.bitsStored);
    putNumber(v, "highBit", pixel.highBit);
    putNumber(v, "pixelRepresentation", pixel.pixelRepresentation);
    putNumber(v, "planarConfiguration", pixel.planarConfiguration);
    putText(v, "pixelAspectRatio", pixel.pixelAspectRatio);
    putNumber(v, "smallestPixelValue", pixel.smallestPixelValue);
    putNumber(v, "largestPixelValue", pixel.largestPixelValue);
    putNumberList(v, "redPaletteColorLookupTableDescriptor", pixel.redPaletteColorLookupTableDescriptor);
    putNumberList(v, "greenPaletteColorLookupTableDescriptor", pixel.greenPaletteColorLookupTableDescriptor);
    putNumberList(v, "bluePaletteColorLookupTableDescriptor", pixel.bluePaletteColorLookupTableDescriptor);
    putNumberList(v, "redPaletteColorLookupTableData", pixel.redPaletteColorLookupTableData);
    putNumberList(v, "greenPaletteColorLookupTableData", pixel.greenPaletteColorLookupTableData);
    putNumberList(v, "bluePaletteColorLookupTableData", pixel.bluePaletteColorLookupTableData);

    putNumberList(v, "windowCenter", voi.windowCenter);
    putNumberList(v, "windowWidth", voi.windowWidth);
    putText(v, "voiLUTFunction", voi.voiLUTFunction);

    putNumber(v, "rescaleIntercept", modalityLut.rescaleIntercept);
    putNumber(v, "rescaleSlope", modalityLut.rescaleSlope);
    putText(v, "rescaleType", modalityLut.rescaleType);

    // Only the SOP class UID is taken here; the SOP instance UID in the map comes from the general
    // image module.
    putText(v, "sopClassUID", sop.sopClassUID);

    // The PET isotope info becomes a nested map, added only when at least one of its four fields
    // is present; an info record with all fields absent adds nothing.
    if (petIsotope.radiopharmaceuticalInfo) {
        const RadiopharmaceuticalInfo& info = *petIsotope.radiopharmaceuticalInfo;
        QVariantMap nested;
        putText(nested, "radiopharmaceuticalStartTime", info.radiopharmaceuticalStartTime);
        putText(nested, "radiopharmaceuticalStartDateTime", info.radiopharmaceuticalStartDateTime);
        putNumber(nested, "radionuclideTotalDose", info.radionuclideTotalDose);
        putNumber(nested, "radionuclideHalfLife", info.radionuclideHalfLife);
        if (!nested.isEmpty()) v.insert(QStringLiteral("radiopharmaceuticalInfo"), nested);
    }

    putText(v, "correctedImage", petSeries.correctedImage);
    putText(v, "units", petSeries.units);
    putText(v, "decayCorrection", petSeries.decayCorrection);

    putNumber(v, "frameReferenceTime", petImage.frameReferenceTime);
    putNumber(v, "actualFrameDuration", petImage.actualFrameDuration);

    // The cine module's frame count is not copied; only its rate is.
    putText(v, "cineRate", cine.cineRate);

    v.insert(QStringLiteral("isVideo"), imageUrl.isVideo);
    putText(v, "thumbnail", imageUrl.thumbnail);
    putText(v, "rendered", imageUrl.rendered);

    putText(v, "transferSyntaxUID", transferSyntax.transferSyntaxUID);

    // The map is wrapped unchanged; callers read it through InstanceModuleMetadata::values.
    return InstanceModuleMetadata{v};
}

} // namespace data::dicom
