#pragma once

// A Python check (nibabel, pydicom, numpy) of where a labelmap NIfTI file lies against
// dcm2niix's NIfTI of the same DICOM series, and against the DICOM files themselves.
//
// Arguments: the labelmap file, dcm2niix's file, the folder of the series' DICOM files.
// Prints one JSON object:
// - "affineError": largest distance in mm, over every voxel of the labelmap, between its centre
//   through the labelmap's affine and the nearest voxel centre of dcm2niix's image;
// - "oneToOne": every labelmap voxel lands inside dcm2niix's image on a voxel of its own, and
//   both hold as many voxels;
// - "qformError": largest difference between the labelmap's qform and sform matrices (-1
//   when one of them is missing);
// - "codes": the labelmap's [qform_code, sform_code]; "pixdim": its pixdim[0..3];
// - "painted": the number of labelmap voxels of 1 or more;
// - "dicomValues": sorted, the DICOM pixel values (rescaled) at those voxels' centres, found from
//   the DICOM files' own positions and orientations ("offGrid" counts centres on no pixel);
// - "valueMismatches": painted voxels where dcm2niix's image holds another value than that.
namespace testsupport {

inline constexpr char kNiftiAlignmentCheck[] = R"PY(
import glob, json, sys
import numpy as np, nibabel as nib, pydicom

mask_img, ref_img = nib.load(sys.argv[1]), nib.load(sys.argv[2])
A, D = mask_img.affine, ref_img.affine
mask = np.asarray(mask_img.dataobj)
ref = ref_img.get_fdata()
ijk = np.indices(mask.shape).reshape(3, -1).astype(float)
world = A[:3, :3] @ ijk + A[:3, 3:4]
inverse = np.linalg.inv(D)
ref_ijk = np.rint(inverse[:3, :3] @ world + inverse[:3, 3:4])
error = float(np.abs(D[:3, :3] @ ref_ijk + D[:3, 3:4] - world).max())
shape = np.array(ref.shape[:3])[:, None]
inside = bool(((ref_ijk >= 0) & (ref_ijk < shape)).all())
distinct = inside and len({tuple(v) for v in ref_ijk.T.astype(int)}) == ref_ijk.shape[1]
one_to_one = distinct and ref_ijk.shape[1] == int(np.prod(ref.shape[:3]))

slices = []
for name in glob.glob(sys.argv[3] + "/*.dcm"):
    ds = pydicom.dcmread(name)
    r = np.array(ds.ImageOrientationPatient[:3], float); c = np.array(ds.ImageOrientationPatient[3:], float)
    values = ds.pixel_array * float(getattr(ds, "RescaleSlope", 1)) + float(getattr(ds, "RescaleIntercept", 0))
    slices.append((np.array(ds.ImagePositionPatient, float), r, c, np.cross(r, c), float(ds.PixelSpacing[0]),
                   float(ds.PixelSpacing[1]), values))
flat_world = world.reshape(3, *mask.shape)
dicom_values, off_grid, mismatches = [], 0, 0
for index in zip(*np.nonzero(mask > 0)):
    ras = flat_world[(slice(None),) + tuple(index)]
    lps = ras * np.array([-1.0, -1.0, 1.0])
    found = None
    for position, r, c, n, row_spacing, column_spacing, values in slices:
        d = lps - position
        if abs(d @ n) > 1e-3: continue
        col, row = d @ r / column_spacing, d @ c / row_spacing
        if abs(col - round(col)) > 1e-3 or abs(row - round(row)) > 1e-3: continue
        if 0 <= round(row) < values.shape[0] and 0 <= round(col) < values.shape[1]:
            found = float(values[int(round(row)), int(round(col))])
    if found is None:
        off_grid += 1
        continue
    dicom_values.append(found)
    ref_index = np.rint(inverse[:3, :3] @ ras + inverse[:3, 3]).astype(int)
    if inside and abs(ref[tuple(ref_index)] - found) > 1e-3: mismatches += 1
h = mask_img.header
(qform, _), (sform, _) = h.get_qform(coded=True), h.get_sform(coded=True)
print(json.dumps({
    "affineError": error, "oneToOne": bool(one_to_one),
    "qformError": float(np.abs(qform - sform).max()) if qform is not None and sform is not None else -1.0,
    "codes": [int(h["qform_code"]), int(h["sform_code"])], "pixdim": [float(v) for v in h["pixdim"][:4]],
    "painted": int((mask > 0).sum()), "dicomValues": sorted(dicom_values), "offGrid": off_grid,
    "valueMismatches": mismatches,
}))
)PY";

} // namespace testsupport
