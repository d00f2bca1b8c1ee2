// NIfTI import and export through the segmentation service.
#include "tests/services/SegmentationSeriesTestSupport.h"

#include <QTemporaryDir>

namespace segservicetest {
namespace {

using ImportInput = SegmentationService::ImportTotalSegmentatorLabelmapInput;

// Every test here runs with English selected on top of the base setup.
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
    // A diagonal of 1 through each slice and, off the diagonal, 5 on slice 2 for x > 3. For
    // example, (4, 1, 2) is 5, while (2, 2, 2) is 1 because the diagonal is tested first.
    const VoxelValue value = [](int x, int y, int z) { return (x == y) ? 1 : (z == 2 && x > 3) ? 5 : 0; };
    addPainted(QStringLiteral("seg"), {7, 6, 4}, value);
    // Segment 5 is given the name "Spleen", and segment 1 is renamed "Liver" next. Both names must
    // come back from the file's label table.
    addSegment(QStringLiteral("seg"), 5, QStringLiteral("Spleen"));
    ASSERT_TRUE(manager().updateSegmentLabel(QStringLiteral("seg"), 1, QStringLiteral("Liver"), true));
    const QString path = folder.filePath(QStringLiteral("out.nii.gz"));
    ASSERT_TRUE(valueOf(service().exportSegmentationToNifti({QStringLiteral("seg"), path})));

    // Only a path, with no series, volume or images, so the import is left unbound.
    ImportInput input;
    input.path = path;
    const SegmentationService::ImportTotalSegmentatorLabelmapResult result =
        valueOf(service().addVolumeSegmentationFromTotalSegmentatorPath(input));
    ASSERT_TRUE(result.success);
    EXPECT_TRUE(result.segmentationId.startsWith(QStringLiteral("SEG_")));
    EXPECT_TRUE(result.hasLabelNames);
    // The highest label value in the voxels, 5.
    EXPECT_EQ(result.maxSegmentIndex, 5);
    const seg::Segmentation imported = *manager().getSegmentation(result.segmentationId);
    // The new segmentation takes the file's base name without ".nii.gz".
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
    // A shell without a volume labelmap cannot be exported. This gives a false value, not a
    // failure.
    addShell(QStringLiteral("stackOnly"));
    EXPECT_FALSE(valueOf(service().exportSegmentationToNifti({QStringLiteral("stackOnly"), path})));
    EXPECT_EQ(testsupport::failureOf(service().addVolumeSegmentationFromTotalSegmentatorPath(ImportInput{})),
              QStringLiteral("addVolumeSegmentationFromTotalSegmentatorPath: path 不能为空"));
    // A missing file fails only once the future finishes, with a translation key as its message.
    input.path = folder.filePath(QStringLiteral("missing.nii.gz"));
    const auto missing = service().addVolumeSegmentationFromTotalSegmentatorPath(input);
    ASSERT_TRUE(testsupport::waitForFuture(missing));
    EXPECT_EQ(testsupport::failureOf(missing), QStringLiteral("dialog.niftiImport.error.pathNotFound"));
}

// Where the masks of the geometry test lie in the generated series' own indices: liver on
// slice 1, spleen at (9, 4, 3).
int landedLabel(int x, int y, int z)
{
    if (z == 1 && x >= 2 && x < 6 && y >= 3 && y < 7) return 1;
    return (x == 9 && y == 4 && z == 3) ? 2 : 0;
}

TEST_F(SegmentationNiftiServiceTest, MasksOnARealSeriesLandOnTheirOwnSlicesAndOtherGridsAreRefusedFirst)
{
    importtest::resetLibrary();
    QTemporaryDir folder;
    // A 16 x 12 x 5 series, the dims the mask writer uses.
    const LibrarySeries series = importGeneratedSeries(folder.filePath(QStringLiteral("ct")),
                                                       QStringLiteral("1.2.826.0.1.3680043.8.498.707"),
                                                       QStringLiteral("1.2.826.0.1.3680043.8.498.707.1"), 16, 12, 5);
    // The same two masks written by nibabel in the layouts converters use for this series
    // (origin (-20, -15, 0) LPS, voxels 0.75 x 0.5 x 2.5), one folder each; then single files
    // that do not fit the series.
    const QString masks = folder.filePath(QStringLiteral("masks"));
    // Writes the same liver and spleen masks in five layouts, each into its own folder, then six
    // single files whose spacing, origin, direction or size differ from the series. The assert
    // makes the writer fail if nibabel did not keep the requested sform and qform codes.
    static const QString writer = QStringLiteral(R"(
import sys, os, numpy as np, nibabel as nib
out = sys.argv[1]
dims = (16, 12, 5)
liver = np.zeros(dims, np.uint8); liver[2:6, 3:7, 1] = 1
spleen = np.zeros(dims, np.uint8); spleen[9, 4, 3] = 1
base = np.diag([-0.75, -0.5, 2.5, 1.0]); base[:3, 3] = [20.0, 15.0, 0.0]  # LPS to RAS, slices ascending
def flipped(axis):
    a = base.copy(); a[:3, axis] = -base[:3, axis]; a[:3, 3] = base[:3, 3] + base[:3, axis] * (dims[axis] - 1)
    return a
def save(data, affine, codes, path):
    img = nib.Nifti1Image(np.ascontiguousarray(data), affine)
    if affine is not None:
        img.set_sform(affine, code=2 if "s" in codes else 0)
        img.set_qform(affine, code=1 if "q" in codes else 0)
    nib.save(img, path)
    header = nib.load(path).header
    assert (header["sform_code"] > 0) == ("s" in codes) and (header["qform_code"] > 0) == ("q" in codes)
variants = {
    "ascending": (lambda m: m, base, "sq"),
    "descending": (lambda m: m[:, :, ::-1], flipped(2), "q"),  # qfac -1, quaternion only
    "dcm2niix": (lambda m: m[:, ::-1, :], flipped(1), "s"),    # rows flipped, qfac -1
    "transposed": (lambda m: m.transpose(1, 0, 2), base[:, [1, 0, 2, 3]], "s"),
    "unplaced": (lambda m: m[:, ::-1, ::-1], None, ""),       # the app's own order, no geometry
}
for name, (layout, affine, codes) in variants.items():
    os.makedirs(os.path.join(out, name))
    for mask, data in (("liver", liver), ("spleen", spleen)):
        save(layout(data), affine, codes, os.path.join(out, name, mask + ".nii.gz"))
spacing = base.copy(); spacing[0, 0] = -0.8
shifted = base.copy(); shifted[0, 3] = 19.25
turn = np.radians(30); oblique = base.copy()
oblique[:2, :2] = np.array([[np.cos(turn), -np.sin(turn)], [np.sin(turn), np.cos(turn)]]) @ base[:2, :2]
save(liver, spacing, "sq", os.path.join(out, "spacing.nii.gz"))
save(liver, shifted, "sq", os.path.join(out, "shifted.nii.gz"))
save(liver, oblique, "sq", os.path.join(out, "oblique.nii.gz"))
save(liver, base[:, [1, 0, 2, 3]], "s", os.path.join(out, "transposedSize.nii.gz"))
save(np.ones((16, 12, 6), np.uint8), base, "sq", os.path.join(out, "slices.nii.gz"))
save(np.ones((16, 12, 6), np.uint8), None, "", os.path.join(out, "unplacedSlices.nii.gz"))
)");
    importtest::runPython(writer, {masks});

    // The series, volume, images and a viewport together make the import place masks onto this
    // series and refuse files whose grid differs.
    ImportInput input;
    input.seriesId = series.seriesUid;
    input.volumeId = series.volumeId;
    input.imageIds = series.imageIds;
    input.viewportIds = {QStringLiteral("vp-1")};
    // Each misfit file and the error key it must give: a wrong spacing, origin or direction gives
    // a geometry mismatch, while a swapped or extra axis gives a dimension mismatch, with or
    // without an affine.
    const struct {
        const char* file;
        const char* key;
    } refusals[] = {
        {"spacing.nii.gz", "dialog.niftiImport.error.geometryMismatch"},
        {"shifted.nii.gz", "dialog.niftiImport.error.geometryMismatch"},
        {"oblique.nii.gz", "dialog.niftiImport.error.geometryMismatch"},
        {"transposedSize.nii.gz", "dialog.niftiImport.error.dimensionMismatch"},
        {"slices.nii.gz", "dialog.niftiImport.error.dimensionMismatch"},
        {"unplacedSlices.nii.gz", "dialog.niftiImport.error.dimensionMismatch"},
    };
    for (const auto& refusal : refusals) {
        input.path = masks + QLatin1Char('/') + QLatin1String(refusal.file);
        const auto refused = service().addVolumeSegmentationFromTotalSegmentatorPath(input);
        ASSERT_TRUE(testsupport::waitForFuture(refused));
        EXPECT_EQ(testsupport::failureOf(refused), QLatin1String(refusal.key)) << refusal.file;
        // Checked after every refusal: a refused file must leave no segmentation behind.
        EXPECT_TRUE(manager().getSegmentations().isEmpty()) << refusal.file;
    }

    const QList<int> landed = voxels({16, 12, 5}, landedLabel);
    QString ascendingId;
    // The layouts differ in axis flips, transposition and header codes. Every one must land on the
    // same voxels.
    for (const char* variant : {"ascending", "descending", "dcm2niix", "transposed", "unplaced"}) {
        input.path = masks + QLatin1Char('/') + QLatin1String(variant);
        const SegmentationService::ImportTotalSegmentatorLabelmapResult result =
            valueOf(service().addVolumeSegmentationFromTotalSegmentatorPath(input));
        ASSERT_TRUE(result.success) << variant;
        const seg::Segmentation imported = *manager().getSegmentation(result.segmentationId);
        // A folder of masks is named "TotalSegmentator" plus the folder name. Segment names come
        // from the mask file names.
        EXPECT_EQ(imported.label, QStringLiteral("TotalSegmentator %1").arg(QLatin1String(variant)));
        EXPECT_EQ(imported.segments.value(1).label, QStringLiteral("liver")) << variant;
        EXPECT_EQ(imported.segments.value(2).label, QStringLiteral("spleen")) << variant;
        EXPECT_EQ(*manager().volumeLabelmapScalarData(result.segmentationId), landed) << variant;
        // Imports given a series record it as their owner series.
        EXPECT_EQ(services::segmentationOwnerSeries().value(result.segmentationId), series.seriesUid);
        // Keeps the first import, from the "ascending" folder, for the binding check below.
        if (ascendingId.isEmpty()) ascendingId = result.segmentationId;
    }

    // Applied to the series it came with: bound, and the spleen voxel sits on the image at z = 7.5
    // (pydicom wrote pixel row * 16 + column + 10 k on slice k).
    ASSERT_TRUE(valueOf(service().applySegmentationToViewports(
        {ascendingId, series.seriesUid, series.volumeId, series.imageIds, {QStringLiteral("vp-1")}}, true)));
    const seg::VolumeLabelmapData* bound = manager().volumeLabelmapData(ascendingId);
    EXPECT_EQ(bound->referencedVolumeId, series.volumeId);
    // Index (3 * 12 + 4) * 16 + 9 = 649 is voxel (9, 4, 3), the spleen.
    EXPECT_EQ(bound->scalarData.at((3 * 12 + 4) * 16 + 9), 2);
    // Index (1 * 12 + 3) * 16 + 2 = 242 is voxel (2, 3, 1), the liver block's first corner.
    EXPECT_EQ(bound->scalarData.at((1 * 12 + 3) * 16 + 2), 1);
    const std::optional<render::cache::IImageVolume> volume =
        render::cache::IImageVolumeCache::instance()->getVolume(series.volumeId);
    ASSERT_TRUE(volume.has_value());
    // Row 4, column 9 on slice 3: 4 * 16 + 9 + 10 * 3 = 103, showing the spleen voxel sits on the
    // image at slice index 3.
    EXPECT_DOUBLE_EQ(volume->imageData->GetScalarComponentAsDouble(9, 4, 3, 0), 4 * 16 + 9 + 30);
}

} // namespace
} // namespace segservicetest
