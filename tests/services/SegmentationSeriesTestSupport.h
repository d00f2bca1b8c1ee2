#pragma once

// Series for the segmentation service tests: a real CT series written with pydicom and
// imported into the library, or a synthetic volume put straight into the volume cache.

#include "render/cache/IImageVolumeCache.h"
#include "services/language/LanguageService.h"
#include "services/standalone/StandaloneDicomImportService.h"
#include "tests/services/SegmentationServiceTestSupport.h"
#include "tests/services/StandaloneDicomImportTestSupport.h"
#include "tests/support/FutureWait.h"
#include "tests/support/PydicomCtSlice.h"

#include <vtkImageData.h>

#include <QStringList>

#include <array>

namespace segservicetest {

struct LibrarySeries {
    QString studyUid;
    QString seriesUid;
    QString volumeId;
    QStringList imageIds; // frames in display order
};

// Imports the DICOM files of folder into the library; the series of that UID, which should
// have that many slices.
inline LibrarySeries importSeriesFolder(const QString& folder, const QString& seriesUid, int slices)
{
    LibrarySeries series;
    const auto result = services::standalone::StandaloneDicomImportService::runImport({folder});
    EXPECT_EQ(result.failedFileCount, 0);
    for (const auto& study : services::standalone::StandaloneDicomDatabase::instance().loadStudyDisplaySetGroups()) {
        for (const auto& displaySet : study.displaySets) {
            if (displaySet.seriesInstanceUid != seriesUid) continue;
            series.studyUid = study.studyInstanceUid;
            series.seriesUid = seriesUid;
            series.imageIds = displaySet.imageIds;
            series.volumeId = QStringLiteral("volume:%1").arg(seriesUid);
        }
    }
    EXPECT_EQ(series.imageIds.size(), slices);
    return series;
}

// Writes an axial CT series of columns x rows x slices (slice k at z = 2.5 k, pixel spacing
// 0.75 x 0.5) into folder and imports it into the library.
inline LibrarySeries importGeneratedSeries(const QString& folder, const QString& studyUid, const QString& seriesUid,
                                           int columns, int rows, int slices)
{
    QDir().mkpath(folder);
    static const QString script = QStringLiteral(SEREVIN_PYDICOM_CT_SLICE R"(
import sys, os
import numpy as np
out, study, series, columns, rows, slices = sys.argv[1], sys.argv[2], sys.argv[3], *map(int, sys.argv[4:7])
for k in range(slices):
    ds = ct_slice("s%d.dcm" % k, "%s.%d" % (series, k + 1))
    ds.PatientName, ds.PatientID = "Seg^Service", "SEG1"
    ds.StudyInstanceUID, ds.SeriesInstanceUID = study, series
    ds.StudyDate, ds.StudyTime = "20240301", "101500"
    ds.Modality, ds.SeriesNumber, ds.InstanceNumber = "CT", 3, k + 1
    ds.FrameOfReferenceUID = study + ".9"
    ds.ImagePositionPatient = [-20.0, -15.0, 2.5 * k]
    ds.ImageOrientationPatient = [1.0, 0.0, 0.0, 0.0, 1.0, 0.0]
    ds.PixelSpacing = [0.5, 0.75]
    ds.SliceThickness = 2.5
    ds.Rows, ds.Columns = rows, columns
    ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, "MONOCHROME2"
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 0
    ds.PixelData = (np.arange(rows * columns, dtype=np.uint16) + 10 * k).tobytes()
    ds.save_as(os.path.join(out, "s%03d.dcm" % k), write_like_original=False)
)");
    importtest::runPython(script, {folder, studyUid, seriesUid, QString::number(columns), QString::number(rows),
                                   QString::number(slices)});
    return importSeriesFolder(folder, seriesUid, slices);
}

// A volume of those dimensions in the volume cache, with one image id per slice.
inline render::cache::IImageVolume cacheVolume(const QString& volumeId, const std::array<int, 3>& dimensions)
{
    render::cache::IImageVolume volume;
    volume.volumeId = volumeId;
    for (int i = 0; i < 3; ++i) volume.dimensions[i] = dimensions[i];
    for (int k = 0; k < dimensions[2]; ++k) volume.imageIds.append(QStringLiteral("image:%1:%2").arg(volumeId).arg(k));
    volume.imageData = vtkSmartPointer<vtkImageData>::New();
    volume.imageData->SetDimensions(dimensions.data());
    render::cache::IImageVolumeCache::instance()->putVolume(volume);
    return volume;
}

inline services::SegmentationService::AddSegmentationInput addInput(const render::cache::IImageVolume& volume,
                                                                    const QString& seriesId,
                                                                    const QStringList& viewports = {
                                                                        QStringLiteral("viewport-1")})
{
    services::SegmentationService::AddSegmentationInput input;
    input.seriesId = seriesId;
    input.volumeId = volume.volumeId;
    input.imageIds = volume.imageIds;
    input.viewportIds = viewports;
    return input;
}

template <typename T>
T valueOf(const QFuture<T>& future)
{
    EXPECT_TRUE(testsupport::waitForFuture(future));
    EXPECT_EQ(testsupport::failureOf(future), QString());
    return future.resultCount() > 0 ? future.result() : T{};
}

// English interface texts for the tests' default names.
inline void useEnglish()
{
    services::LanguageService::instance().applyConfiguredLanguage(QStringLiteral("en"));
}

} // namespace segservicetest
