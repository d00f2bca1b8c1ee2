/*
 * Supplies the DICOM folders and series UIDs that end-to-end journeys import: a generated CT
 * phantom in two sizes, two sample files shipped with pydicom, and a folder combining both. Each
 * folder is built at most once under the test binary directory by buildOnce, which fills a staging
 * folder and renames it into place with a .complete marker. Generation and UID lookup run the
 * system Python with pydicom. importIntoLibrary passes folders to the current journey's Session.
 */
#include "tests/e2e/E2eData.h"


#include "tests/e2e/E2eSession.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

namespace e2e {

namespace {

// Arguments are output folder, study UID, series UID, image size and slice count. Each slice is
// air (-1000) with a tissue ellipse (40) and a disc of radius 6 (700) that moves from c - 12 to c
// + 12 across the slices. Values are stored as HU + 1024 with intercept -1024, so -1000 is stored
// as 24. Slices are 2.0 mm apart in z.
const char* kCtScript = R"(
import os, sys
import numpy as np
from pydicom.dataset import FileDataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian
out, study, series, size, slices = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
y, x = np.mgrid[0:size, 0:size]
c = (size - 1) / 2.0
for k in range(slices):
    hu = np.full((size, size), -1000, dtype=np.int32)
    hu[((x - c) / (0.42 * size)) ** 2 + ((y - c) / (0.34 * size)) ** 2 <= 1] = 40
    bx, by = c - 12 + 24 * k / (slices - 1), c
    hu[(x - bx) ** 2 + (y - by) ** 2 <= 36] = 700
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.2"
    meta.MediaStorageSOPInstanceUID = "%s.%d" % (series, k + 1)
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = FileDataset("ct%03d.dcm" % k, {}, file_meta=meta, preamble=b"\0" * 128)
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.SpecificCharacterSet = "ISO_IR 192"
    ds.SOPClassUID, ds.SOPInstanceUID = meta.MediaStorageSOPClassUID, meta.MediaStorageSOPInstanceUID
    ds.PatientName, ds.PatientID, ds.PatientSex = "E2E^Phantom", "E2E-0001", "O"
    ds.StudyInstanceUID, ds.SeriesInstanceUID = study, series
    ds.StudyDate, ds.StudyTime, ds.StudyDescription = "20240520", "083000", "E2E Chest"
    ds.Modality, ds.SeriesNumber, ds.InstanceNumber = "CT", 1, k + 1
    ds.SeriesDescription = "Axial phantom"
    ds.FrameOfReferenceUID = study + ".7"
    ds.ImagePositionPatient = [-25.2, -25.2, 2.0 * k]
    ds.ImageOrientationPatient = [1.0, 0.0, 0.0, 0.0, 1.0, 0.0]
    ds.PixelSpacing = [0.8, 0.8]
    ds.SliceThickness = 2.0
    ds.Rows, ds.Columns = size, size
    ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, "MONOCHROME2"
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 0
    ds.RescaleIntercept, ds.RescaleSlope, ds.RescaleType = -1024, 1, "HU"
    ds.WindowCenter, ds.WindowWidth = 40, 400
    ds.PixelData = (hu + 1024).astype(np.uint16).tobytes()
    ds.save_as(os.path.join(out, "ct%03d.dcm" % k), write_like_original=False)
)";

// Builds a folder once: written into a staging folder, then renamed into place, so processes
// running side by side never see half of it.
QString buildOnce(const QString& name, const std::function<void(const QString&)>& fill)
{
    // A present marker means an earlier process finished the folder, so it is returned without
    // rebuilding.
    const QString folder = QStringLiteral(SEREVIN_TEST_BINARY_DIR) + QStringLiteral("/e2e-data/") + name;
    if (QFileInfo::exists(folder + QStringLiteral("/.complete"))) return folder;
    const QString parent = QFileInfo(folder).absolutePath();
    QDir().mkpath(parent);
    // Staging sits under the same parent so the final rename stays on one file system.
    // QTemporaryDir deletes it on scope exit unless auto-remove is turned off.
    QTemporaryDir staging(parent + QStringLiteral("/staging-XXXXXX"));
    fill(staging.path());
    // The empty marker is written after fill, so a folder that has it was filled completely.
    QFile(staging.path() + QStringLiteral("/.complete")).open(QIODevice::WriteOnly);
    // A folder without the marker is partial and is removed so the rename can take its place.
    if (QFileInfo::exists(folder) && !QFileInfo::exists(folder + QStringLiteral("/.complete")))
        QDir(folder).removeRecursively();
    // If the rename fails because another process won, staging is deleted and that process's
    // folder is returned.
    if (QDir().rename(staging.path(), folder)) staging.setAutoRemove(false);
    return folder;
}

// A failed ASSERT returns from this function early, skipping the remaining files.
void copyPydicomFiles(const QString& into)
{
    for (const char* name : {"CT_small.dcm", "MR_small.dcm"}) {
        const QString source = testsupport::pydicomFile(QString::fromLatin1(name));
        ASSERT_FALSE(source.isEmpty()) << name;
        ASSERT_TRUE(QFile::copy(source, into + QLatin1Char('/') + QString::fromLatin1(name))) << name;
    }
}

// Prints the SeriesInstanceUID; trimming removes the trailing newline. The result is empty if the
// tool prints nothing.
QString seriesUidOf(const QString& file)
{
    const ToolOutput output = runTool(testsupport::systemPython(),
                                      {QStringLiteral("-c"),
                                       QStringLiteral("import sys, pydicom; "
                                                      "print(pydicom.dcmread(sys.argv[1]).SeriesInstanceUID)"),
                                       file});
    return output.out.trimmed();
}

} // namespace

QString generatedCtFolder()
{
    return buildOnce(QStringLiteral("ct-v1"), [](const QString& into) {
        const ToolOutput output =
            runTool(testsupport::systemPython(), {QStringLiteral("-c"), QString::fromLatin1(kCtScript), into,
                                                  kCtStudyUid, kCtSeriesUid, QString::number(kCtSize),
                                                  QString::number(kCtSlices)});
        EXPECT_EQ(output.exitCode, 0) << output.err.toStdString();
    });
}

QString generatedLargeCtFolder()
{
    return buildOnce(QStringLiteral("ct-large-v1"), [](const QString& into) {
        const ToolOutput output =
            runTool(testsupport::systemPython(), {QStringLiteral("-c"), QString::fromLatin1(kCtScript), into,
                                                  kLargeCtStudyUid, kLargeCtSeriesUid, QString::number(kLargeCtSize),
                                                  QString::number(kLargeCtSlices)});
        EXPECT_EQ(output.exitCode, 0) << output.err.toStdString();
    });
}

QString pydicomFolder()
{
    return buildOnce(QStringLiteral("pydicom-v1"), copyPydicomFiles);
}

QString ctSmallSeriesUid()
{
    // Computed once per process, on the first call.
    static const QString uid = seriesUidOf(testsupport::pydicomFile(QStringLiteral("CT_small.dcm")));
    return uid;
}

QString mrSmallSeriesUid()
{
    static const QString uid = seriesUidOf(testsupport::pydicomFile(QStringLiteral("MR_small.dcm")));
    return uid;
}

// Building this folder first builds or reuses the CT folder. Only *.dcm files are copied, so the
// CT folder's marker is not carried over.
QString journeyImportFolder()
{
    return buildOnce(QStringLiteral("import-v1"), [](const QString& into) {
        const QString ct = generatedCtFolder();
        QDir().mkpath(into + QStringLiteral("/ct"));
        for (const QString& name : QDir(ct).entryList({QStringLiteral("*.dcm")}, QDir::Files))
            QFile::copy(ct + QLatin1Char('/') + name, into + QStringLiteral("/ct/") + name);
        QDir().mkpath(into + QStringLiteral("/pydicom"));
        copyPydicomFiles(into + QStringLiteral("/pydicom"));
    });
}


// Outside a journey there is no current session, and the ASSERT ends the call before any import.
void importIntoLibrary(const QStringList& folders)
{
    Session* session = Session::current();
    ASSERT_NE(session, nullptr) << "imports go into a journey's home";
    session->importIntoLibrary(folders);
}

} // namespace e2e
