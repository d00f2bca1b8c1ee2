#pragma once

// Shared pieces of the MPR tests: a CT phantom series written by pydicom in any acquisition
// orientation, the MPR page shown in a window, and readings of cells and overlays.

#include "data/dicom/ImageId.h"
#include "render/core/volume/VolumeViewport.h"
#include "tests/render/ScreenGrabSupport.h"
#include "tests/ui/StackCellTestSupport.h"
#include "ui/center/mpr/MprGridView.h"
#include "ui/center/mpr/MprModeView.h"
#include "ui/center/mpr/VolumeViewportWidget.h"

#include <QTemporaryDir>

namespace mprtest {

using stackcelltest::runPython;
using stackcelltest::visibleTexts;
using stacktest::waitUntil;

inline constexpr int kPhantomSize = 48;

// A CT phantom of 48 x 48 x 48 voxels of 1 mm centred on the patient origin, written in the
// acquisition orientation given by the image orientation (row and column cosines): a
// soft-tissue ball (40 HU) of radius 20 mm in air, and a bone block (900 HU) towards the
// patient's left, anterior and head (x 6..16, y -16..-6, z 6..16 mm). Stored values use
// slope 0.5 and intercept -1024; in the axial orientation voxel (10, 20, 5) holds 35.5 HU.
inline const char* kPhantomWriter = R"PY(
import sys, os, json
import numpy as np
from pydicom.dataset import FileDataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian
folder, series_uid, iop = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])
n = 48
row, col = np.array(iop[:3], float), np.array(iop[3:], float)
normal = np.cross(row, col)
origin = -(n - 1) / 2.0 * (row + col + normal)
jj, ii = np.mgrid[0:n, 0:n]
for k in range(n):
    p = origin[None, None, :] + ii[..., None] * row + jj[..., None] * col + k * normal
    x, y, z = p[..., 0], p[..., 1], p[..., 2]
    hu = np.full((n, n), -1000.0)
    hu[x * x + y * y + z * z < 400] = 40
    hu[(x >= 6) & (x <= 16) & (y >= -16) & (y <= -6) & (z >= 6) & (z <= 16)] = 900
    if iop == [1, 0, 0, 0, 1, 0] and k == 5:
        hu[20, 10] = 35.5
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.2"
    meta.MediaStorageSOPInstanceUID = "%s.%d" % (series_uid, k + 1)
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    path = os.path.join(folder, "p_%04d.dcm" % k)
    ds = FileDataset(path, {}, file_meta=meta, preamble=b"\0" * 128)
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.SOPClassUID, ds.SOPInstanceUID = meta.MediaStorageSOPClassUID, meta.MediaStorageSOPInstanceUID
    ds.PatientName, ds.PatientID = "Mpr^Phantom", "MPR-1"
    ds.PatientSex, ds.PatientAge = "M", "052Y"
    ds.StudyInstanceUID, ds.SeriesInstanceUID = series_uid + ".0", series_uid
    ds.Modality, ds.SeriesNumber, ds.InstanceNumber = "CT", 7, k + 1
    ds.SeriesDescription = "Phantom MPR"
    ds.SeriesDate, ds.SeriesTime = "20240301", "101530.123"
    ds.FrameOfReferenceUID = series_uid + ".1"
    ds.ImageOrientationPatient = iop
    ds.ImagePositionPatient = [float(v) for v in origin + k * normal]
    ds.SliceThickness = 1.0
    ds.PixelSpacing = [1.0, 1.0]
    ds.WindowCenter, ds.WindowWidth = 40, 400
    ds.RescaleSlope, ds.RescaleIntercept = 0.5, -1024
    ds.Rows, ds.Columns = n, n
    ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, "MONOCHROME2"
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 0
    ds.PixelData = np.round((hu + 1024) * 2).astype(np.uint16).tobytes()
    ds.save_as(path, write_like_original=False)
)PY";

// The phantom written into a temporary folder of this process; its image ids in file order.
class Phantom {
public:
    Phantom(const QString& seriesUid, const QString& orientationJson) : uid(seriesUid)
    {
        if (!dir.isValid()) return;
        if (!runPython({QStringLiteral("-c"), QString::fromUtf8(kPhantomWriter), dir.path(), uid, orientationJson})) {
            return;
        }
        for (int k = 0; k < kPhantomSize; ++k) {
            ids.append(data::dicom::wadouri::buildFileImageId(
                dir.filePath(QStringLiteral("p_%1.dcm").arg(k, 4, 10, QLatin1Char('0'))), 1));
        }
    }

    QString uid;
    QList<QString> ids;

private:
    QTemporaryDir dir;
};

inline const QString kAxial = QStringLiteral("[1, 0, 0, 0, 1, 0]");
inline const QString kCoronal = QStringLiteral("[1, 0, 0, 0, 0, -1]");

// Whether the three cells show a loaded volume and no spinner.
inline bool cellsShowVolume(MprGridView* grid, const QString& volumeId)
{
    if (!grid) return false;
    for (VolumeViewportWidget* cell : grid->orderedVolumeViewportWidgets()) {
        render::core::VolumeViewport* viewport = cell->renderViewport();
        if (!viewport || viewport->volumeId() != volumeId || cell->isLoadingVisible()) return false;
    }
    return true;
}

inline QString volumeIdOf(const QString& seriesUid)
{
    return QStringLiteral("streamingImageVolume:") + seriesUid;
}

template <class Overlay>
QStringList cellOverlayTexts(VolumeViewportWidget* cell)
{
    return visibleTexts(cell->findChild<Overlay*>());
}

} // namespace mprtest
