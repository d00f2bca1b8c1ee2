// NIfTI import and export through the segmentation service.
#include "tests/services/SegmentationSeriesTestSupport.h"

#include <QTemporaryDir>

namespace segservicetest {
namespace {

using ImportInput = SegmentationService::ImportTotalSegmentatorLabelmapInput;

class SegmentationNiftiServiceTest : public SegmentationServiceTest {
protected:
    void SetUp() override
    {
        SegmentationServiceTest::SetUp();
        useEnglish();
    }
};

TEST_F(SegmentationNiftiServiceTest, ExportThenImportRoundTripsLabelsNamesAndVoxels)
{
    QTemporaryDir folder;
    const VoxelValue value = [](int x, int y, int z) { return (x == y) ? 1 : (z == 2 && x > 3) ? 5 : 0; };
    addPainted(QStringLiteral("seg"), {7, 6, 4}, value);
    addSegment(QStringLiteral("seg"), 5, QStringLiteral("Spleen"));
    ASSERT_TRUE(manager().updateSegmentLabel(QStringLiteral("seg"), 1, QStringLiteral("Liver"), true));
    const QString path = folder.filePath(QStringLiteral("out.nii.gz"));
    ASSERT_TRUE(valueOf(service().exportSegmentationToNifti({QStringLiteral("seg"), path})));

    ImportInput input;
    input.path = path;
    const SegmentationService::ImportTotalSegmentatorLabelmapResult result =
        valueOf(service().addVolumeSegmentationFromTotalSegmentatorPath(input));
    ASSERT_TRUE(result.success);
    EXPECT_TRUE(result.segmentationId.startsWith(QStringLiteral("SEG_")));
    EXPECT_TRUE(result.hasLabelNames);
    EXPECT_EQ(result.maxSegmentIndex, 5);
    const seg::Segmentation imported = *manager().getSegmentation(result.segmentationId);
    EXPECT_EQ(imported.label, QStringLiteral("out"));
    EXPECT_EQ(imported.segments.value(1).label, QStringLiteral("Liver"));
    EXPECT_EQ(imported.segments.value(5).label, QStringLiteral("Spleen"));
    EXPECT_EQ(*manager().volumeLabelmapScalarData(result.segmentationId), voxels({7, 6, 4}, value));
    EXPECT_TRUE(manager().volumeLabelmapData(result.segmentationId)->referencedVolumeId.isEmpty());
    // Path only: no owner, no row, no file until it is applied to a series.
    EXPECT_FALSE(services::segmentationOwnerSeries().contains(result.segmentationId));
    EXPECT_TRUE(dbtest::db().loadAllSegmentations().isEmpty());

    // Refusals.
    EXPECT_EQ(testsupport::failureOf(service().exportSegmentationToNifti({QString(), path})),
              QStringLiteral("exportSegmentationToNifti: segmentationId 和 path 不能为空"));
    addShell(QStringLiteral("stackOnly"));
    EXPECT_FALSE(valueOf(service().exportSegmentationToNifti({QStringLiteral("stackOnly"), path})));
    EXPECT_EQ(testsupport::failureOf(service().addVolumeSegmentationFromTotalSegmentatorPath(ImportInput{})),
              QStringLiteral("addVolumeSegmentationFromTotalSegmentatorPath: path 不能为空"));
    input.path = folder.filePath(QStringLiteral("missing.nii.gz"));
    const auto missing = service().addVolumeSegmentationFromTotalSegmentatorPath(input);
    ASSERT_TRUE(testsupport::waitForFuture(missing));
    EXPECT_EQ(testsupport::failureOf(missing), QStringLiteral("dialog.niftiImport.error.pathNotFound"));
}

TEST_F(SegmentationNiftiServiceTest, MasksOnARealSeriesImportAsOneSegmentationAndOtherSizesAreRefusedFirst)
{
    importtest::resetLibrary();
    QTemporaryDir folder;
    const LibrarySeries series = importGeneratedSeries(folder.filePath(QStringLiteral("ct")),
                                                       QStringLiteral("1.2.826.0.1.3680043.8.498.707"),
                                                       QStringLiteral("1.2.826.0.1.3680043.8.498.707.1"), 16, 12, 5);
    // Two masks written by nibabel on the series' own geometry (LPS to RAS): liver on slice 1,
    // spleen on slice 3; and one of another size.
    const QString masks = folder.filePath(QStringLiteral("masks"));
    QDir().mkpath(masks);
    static const QString writer = QStringLiteral(R"(
import sys, numpy as np, nibabel as nib
out = sys.argv[1]
affine = np.diag([-0.75, -0.5, 2.5, 1.0]); affine[:3, 3] = [20.0, 15.0, 0.0]
liver = np.zeros((16, 12, 5), np.uint8); liver[2:6, 3:7, 1] = 1
spleen = np.zeros((16, 12, 5), np.uint8); spleen[9, 4, 3] = 1
nib.save(nib.Nifti1Image(liver, affine), out + "/liver.nii.gz")
nib.save(nib.Nifti1Image(spleen, affine), out + "/spleen.nii.gz")
nib.save(nib.Nifti1Image(np.ones((16, 12, 6), np.uint8), affine), sys.argv[2])
)");
    const QString wrongSize = folder.filePath(QStringLiteral("wrong.nii.gz"));
    importtest::runPython(writer, {masks, wrongSize});

    ImportInput input;
    input.seriesId = series.seriesUid;
    input.volumeId = series.volumeId;
    input.imageIds = series.imageIds;
    input.viewportIds = {QStringLiteral("vp-1")};
    input.path = wrongSize;
    const auto refused = service().addVolumeSegmentationFromTotalSegmentatorPath(input);
    ASSERT_TRUE(testsupport::waitForFuture(refused));
    EXPECT_EQ(testsupport::failureOf(refused), QStringLiteral("dialog.niftiImport.error.dimensionMismatch"));
    EXPECT_TRUE(manager().getSegmentations().isEmpty());

    input.path = masks;
    const SegmentationService::ImportTotalSegmentatorLabelmapResult result =
        valueOf(service().addVolumeSegmentationFromTotalSegmentatorPath(input));
    ASSERT_TRUE(result.success);
    const seg::Segmentation imported = *manager().getSegmentation(result.segmentationId);
    EXPECT_EQ(imported.label, QStringLiteral("TotalSegmentator masks"));
    EXPECT_EQ(imported.segments.value(1).label, QStringLiteral("liver"));
    EXPECT_EQ(imported.segments.value(2).label, QStringLiteral("spleen"));
    EXPECT_EQ(services::segmentationOwnerSeries().value(result.segmentationId), series.seriesUid);
    EXPECT_EQ(manager().volumeLabelmapScalarData(result.segmentationId)->count(1), 16);
    EXPECT_EQ(manager().volumeLabelmapScalarData(result.segmentationId)->count(2), 1);
    // Applied to the series it came with: bound, shown, stored and written.
    ASSERT_TRUE(valueOf(service().applySegmentationToViewports(
        {result.segmentationId, series.seriesUid, series.volumeId, series.imageIds, {QStringLiteral("vp-1")}}, true)));
    EXPECT_EQ(manager().volumeLabelmapData(result.segmentationId)->referencedVolumeId, series.volumeId);
}

} // namespace
} // namespace segservicetest
