#pragma once

// A Python check (nibabel, pydicom, numpy) of a labelmap NIfTI file against dcm2niix's NIfTI
// of the same DICOM series: the same affine, and the same voxel indices for the same DICOM pixels.
//
// Arguments: the labelmap file, dcm2niix's file, the folder of the series' DICOM files, and a
// JSON file listing the painted pixels as [SOP instance UID, row, column, label].
// Prints one JSON object:
// - "sformError", "qformError": largest difference between the labelmap's sform (qform) and
//   dcm2niix's affine, in mm (-1 when the labelmap has no such transform);
// - "codes": the labelmap's [qform_code, sform_code]; "pixdim": its pixdim[0..3];
// - "sameShape": both arrays have the same shape;
// - "painted": the number of labelmap voxels of 1 or more; "pixels": the number listed;
// - "unmatched": listed pixels that do not sit, at the index where dcm2niix's array holds that
//   DICOM pixel's (rescaled) value, as a labelmap voxel of their label; "firstUnmatched" tells
//   the first of them and why.
#include "data/dicom/MetaData.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QStringList>

#include <array>
#include <variant>

namespace testsupport {

inline constexpr char kNiftiAlignmentCheck[] = R"PY(
import glob, json, sys
import numpy as np, nibabel as nib, pydicom

mask_img, ref_img = nib.load(sys.argv[1]), nib.load(sys.argv[2])
D = ref_img.affine
mask = np.asarray(mask_img.dataobj)
ref = ref_img.get_fdata()
h = mask_img.header
(qform, _), (sform, _) = h.get_qform(coded=True), h.get_sform(coded=True)
def error(affine):
    return float(np.abs(affine[:3, :] - D[:3, :]).max()) if affine is not None else -1.0

files = {}
for name in glob.glob(sys.argv[3] + "/*.dcm"):
    ds = pydicom.dcmread(name)
    files[str(ds.SOPInstanceUID)] = ds
inverse = np.linalg.inv(D)
unmatched, first = 0, None
pixels = json.load(open(sys.argv[4]))
for uid, row, column, label in pixels:
    why = None
    ds = files.get(uid)
    if ds is None:
        why = "no DICOM file"
    else:
        r = np.array(ds.ImageOrientationPatient[:3], float); c = np.array(ds.ImageOrientationPatient[3:], float)
        lps = (np.array(ds.ImagePositionPatient, float) + column * float(ds.PixelSpacing[1]) * r
               + row * float(ds.PixelSpacing[0]) * c)
        value = (float(ds.pixel_array[row, column]) * float(getattr(ds, "RescaleSlope", 1))
                 + float(getattr(ds, "RescaleIntercept", 0)))
        continuous = inverse[:3, :3] @ (lps * np.array([-1.0, -1.0, 1.0])) + inverse[:3, 3]
        index = tuple(int(v) for v in np.rint(continuous))
        if np.abs(continuous - np.rint(continuous)).max() > 1e-2:
            why = "between dcm2niix voxels"
        elif not all(0 <= i < n for i, n in zip(index, ref.shape[:3])):
            why = "outside dcm2niix's image"
        elif abs(ref[index] - value) > 1e-3:
            why = "dcm2niix holds %g at %s, the pixel %g" % (ref[index], index, value)
        elif index[0] >= mask.shape[0] or index[1] >= mask.shape[1] or index[2] >= mask.shape[2]:
            why = "outside the labelmap"
        elif int(mask[index]) != label:
            why = "the labelmap holds %d at %s, not %d" % (int(mask[index]), index, label)
    if why is not None:
        unmatched += 1
        if first is None: first = "%s row %d column %d: %s" % (uid, row, column, why)
print(json.dumps({
    "sformError": error(sform), "qformError": error(qform),
    "codes": [int(h["qform_code"]), int(h["sform_code"])], "pixdim": [float(v) for v in h["pixdim"][:4]],
    "sameShape": mask.shape == ref.shape[:3], "painted": int((mask > 0).sum()), "pixels": len(pixels),
    "unmatched": unmatched, "firstUnmatched": first or "",
}))
)PY";

// Writes the pixel list of the check to path: one [SOP instance UID, row, column, label] per
// labelmap voxel of 1 or more, slice z being the image imageIds[z]. False when an image has
// no SOP instance UID or the file cannot be written.
inline bool writePaintedPixels(const QString& path, const QList<int>& labels, const std::array<int, 3>& dimensions,
                               const QStringList& imageIds)
{
    QJsonArray pixels;
    const qsizetype plane = qsizetype(dimensions[0]) * dimensions[1];
    for (qsizetype i = 0; i < labels.size(); ++i) {
        if (labels[i] < 1) continue;
        const int z = int(i / plane);
        const std::optional<data::dicom::ModuleMetadata> module = data::dicom::MetaData::instance().get(
            QString::fromLatin1(data::dicom::metadataModules::generalImageModule), imageIds.value(z));
        const auto* image = module ? std::get_if<data::dicom::GeneralImageModuleMetadata>(&*module) : nullptr;
        if (image == nullptr || !image->sopInstanceUID) return false;
        pixels.append(QJsonArray{*image->sopInstanceUID, int(i % plane / dimensions[0]), int(i % dimensions[0]),
                                 labels[i]});
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(pixels).toJson(QJsonDocument::Compact)) > 0;
}

} // namespace testsupport
