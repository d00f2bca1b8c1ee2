// The NIfTI labelmap reader: single files with and without a label table, folders of masks
// written by nibabel on the geometry of a generated DICOM series, and every failure key.
#include "tests/services/NiftiLabelmapTestSupport.h"

#include <QElapsedTimer>
#include <QJsonArray>

namespace {

using namespace niftitest;
using services::segmentationExport::exportNiftiLabelmap;
using services::segmentationImport::importTotalSegmentatorLabelmap;

// Each test gets its own QTemporaryDir, which Qt removes with its contents when the fixture is
// destroyed, so no file written here outlives the test.
class NiftiLabelmapImportTest : public ::testing::Test {
protected:
    // Joins a relative name onto the temporary directory with '/'. The name may contain subfolders
    // such as "masks/a.nii.gz", but this helper does not create them.
    QString path(const QString& name) const { return dir_.path() + QLatin1Char('/') + name; }

    QTemporaryDir dir_;
};

// Keeps the segments' order, so comparisons against an expected list also check that segments come
// back sorted by index.
QList<int> indexes(const QList<SegmentListItem>& segments)
{
    QList<int> values;
    for (const SegmentListItem& item : segments) values.append(item.segmentIndex);
    return values;
}

// Besides collecting labels, this checks that every imported segment is visible, has no
// segmentationId and no volume. Any test that calls it therefore also asserts those defaults.
QStringList names(const QList<SegmentListItem>& segments)
{
    QStringList values;
    for (const SegmentListItem& item : segments) {
        values.append(item.label);
        EXPECT_TRUE(item.visible);
        EXPECT_TRUE(item.segmentationId.isEmpty());
        EXPECT_FALSE(item.volume.has_value());
    }
    return values;
}

// Scans slices from the top down and returns the highest z that holds a voxel above zero, or -1 if
// all are zero. Voxels are laid out x fastest, then y, then z. For 6x5x4 a slice is 30 voxels, so
// z = 2 starts at index 60.
int largestNonZeroSlice(const NiftiLabelmapExportInput& input)
{
    const qsizetype slice = qsizetype(input.width) * input.height;
    for (int z = input.depth - 1; z >= 0; --z) {
        for (qsizetype i = 0; i < slice; ++i) {
            if (input.voxels[z * slice + i] > 0) return z;
        }
    }
    return -1;
}

TEST_F(NiftiLabelmapImportTest, ALabelledFileComesBackWithItsValuesAndNames)
{
    // The generator leaves z = 3 empty and uses values 0..3. The table names 2 and 1 but not 3,
    // and it names 9, which no voxel uses.
    const NiftiLabelmapExportInput written =
        labelmap(path(QStringLiteral("Abdomen Labels.NII.GZ")), 6, 5, 4,
                 [](int x, int y, int z) { return z == 3 ? 0 : (x + y + z) % 4; },
                 {label(2, QStringLiteral("Kidney")), label(1, QStringLiteral("Liver")),
                  label(9, QStringLiteral("Unused"))});
    ASSERT_TRUE(exportNiftiLabelmap(written));

    // The name drops the ".NII.GZ" suffix even in upper case.
    const TotalSegmentatorLabelmapImportResult read = importTotalSegmentatorLabelmap(written.path);
    EXPECT_EQ(read.name, QStringLiteral("Abdomen Labels"));
    EXPECT_EQ(read.width, 6);
    EXPECT_EQ(read.height, 5);
    EXPECT_EQ(read.depth, 4);
    EXPECT_EQ(read.voxels, written.voxels);
    // Segments follow voxel values in ascending order. Value 3 has no table entry and gets the
    // fallback "Label 3". The unused table entry 9 produces no segment.
    EXPECT_EQ(indexes(read.segments), (QList<int>{1, 2, 3}));
    EXPECT_EQ(names(read.segments), (QStringList{"Liver", "Kidney", "Label 3"}));
    EXPECT_TRUE(read.hasLabelNames);
    // With a label table the file's values are kept as segment indexes, so the maximum is 3.
    EXPECT_EQ(read.maxSegmentIndex, 3);
    EXPECT_EQ(read.nonZeroVoxels, written.voxels.size() - written.voxels.count(0));
    // The field holds the highest non-empty z, as computed by the helper. Here that is 2, because
    // slice 3 is all zero.
    EXPECT_EQ(read.firstNonZeroSlice, largestNonZeroSlice(written));
    EXPECT_EQ(read.firstNonZeroSlice, 2);
}

TEST_F(NiftiLabelmapImportTest, AFileWithoutLabelTableIsOneSegmentNamedAfterIt)
{
    const NiftiLabelmapExportInput written = labelmap(path(QStringLiteral("tumour.nii")), 3, 3, 3,
                                                      [](int x, int y, int z) {
                                                          // Gives one voxel of 1, one of 2, and three of 7 (x
                                                          // = 2, z = 2, y = 0..2), so 5 voxels are non-zero in
                                                          // all.
                                                          if (x == 0 && y == 0 && z == 0) return 1;
                                                          if (x == 1 && y == 2 && z == 1) return 2;
                                                          return x == 2 && z == 2 ? 7 : 0;
                                                      });
    ASSERT_TRUE(exportNiftiLabelmap(written));
    const TotalSegmentatorLabelmapImportResult read = importTotalSegmentatorLabelmap(written.path);
    EXPECT_EQ(read.name, QStringLiteral("tumour"));
    EXPECT_FALSE(read.hasLabelNames);
    // Without a label table, every non-zero value merges into segment 1, which is named after the
    // file.
    EXPECT_EQ(indexes(read.segments), QList<int>{1});
    EXPECT_EQ(names(read.segments), QStringList{"tumour"});
    EXPECT_EQ(read.maxSegmentIndex, 1);
    EXPECT_EQ(read.nonZeroVoxels, 5);
    QList<int> expected = written.voxels;
    // Expected voxels are the written ones reduced to 0/1, matching that merge.
    for (int& v : expected) v = v > 0 ? 1 : 0;
    EXPECT_EQ(read.voxels, expected);
}

// Floating-point and big-endian files written by nibabel, one with a label table in an
// ecode-6 extension.
TEST_F(NiftiLabelmapImportTest, RealValuesRoundHalfAwayFromZeroAndBelowOneIsBackground)
{
    // The script receives the temporary directory as sys.argv[1] and writes its files there.
    importtest::runPython(QStringLiteral(R"(
import sys, numpy as np, nibabel as nib
folder = sys.argv[1]
values = np.array([0.4, -3.0, 0.5, 2.5, 1.49, 0.0, -0.6, 3.5], dtype=np.float32).reshape((2, 2, 2), order="F")
img = nib.Nifti1Image(values, np.diag([-0.8, -0.8, 2.5, 1.0]))
xml = b'<?xml version="1.0" encoding="UTF-8"?><CaretExtension><LabelTable><Label Key="1"> Fat </Label>' \
      b'<Label Key="3">Bone</Label><Label Key="4">Metal</Label><Label Key="0">Air</Label>' \
      b'</LabelTable></CaretExtension>\n'
img.header.extensions.append(nib.nifti1.Nifti1Extension(6, xml))
nib.save(img, folder + "/real.nii.gz")
hdr = nib.Nifti1Header(endianness=">")
big = nib.Nifti1Image(np.array([[[0, 4], [0, 0]], [[0, 0], [0, 9]]], dtype=">i2"), np.eye(4), hdr)
nib.save(big, folder + "/big-endian.nii")
)"),
                          {dir_.path()});
    const TotalSegmentatorLabelmapImportResult real = importTotalSegmentatorLabelmap(path("real.nii.gz"));
    // Labelmap (x, y, z) holds file (x, 1 - y, 1 - z).
    EXPECT_EQ(real.voxels, (QList<int>{0, 4, 1, 0, /* z = 1 */ 1, 3, 0, 0}));
    // Key 0 ("Air") gives no segment. The other keys keep their file values 1, 3 and 4 rather than
    // being renumbered.
    EXPECT_EQ(indexes(real.segments), (QList<int>{1, 3, 4}));
    // The padded " Fat " comes back trimmed.
    EXPECT_EQ(names(real.segments), (QStringList{"Fat", "Bone", "Metal"}));
    EXPECT_EQ(real.maxSegmentIndex, 4);
    EXPECT_EQ(real.nonZeroVoxels, 4);

    // The int16 values 4 at file (0,0,1) and 9 at file (1,1,1) follow the same y/z flip. They land
    // at labelmap (0,1,0) and (1,0,0), and both become 1 since there is no table.
    const TotalSegmentatorLabelmapImportResult big = importTotalSegmentatorLabelmap(path("big-endian.nii"));
    EXPECT_EQ(big.voxels, (QList<int>{0, 1, 1, 0, /* z = 1 */ 0, 0, 0, 0}));
    EXPECT_EQ(indexes(big.segments), QList<int>{1});
}

// A generated CT series of 5 slices and TotalSegmentator-style masks on its geometry.
TEST_F(NiftiLabelmapImportTest, AFolderOfMasksOnARealSeriesBecomesNumberedSegmentsInNameOrder)
{
    const QString masks = path(QStringLiteral("masks"));
    // The script writes five slices stepping 5 mm in z, then builds an affine that turns the
    // series' LPS geometry into RAS. It writes four masks on that geometry and prints the labelmap
    // it expects. In that labelmap, each non-empty mask in list order gets the next index, and y
    // is always flipped. z is also flipped unless the header's pixdim[0] is negative.
    const QJsonObject expected = pythonJson(QStringLiteral(R"(
import copy, json, os, sys, pydicom, numpy as np, nibabel as nib
src, series_dir, masks = sys.argv[1:4]
os.makedirs(series_dir); os.makedirs(masks)
base = pydicom.dcmread(src)
for i in range(5):
    ds = copy.deepcopy(base)
    ds.SOPInstanceUID = f"1.2.826.0.1.3680043.8.498.77.{i + 1}"
    ds.InstanceNumber = i + 1
    ds.ImagePositionPatient = [-158.0, -179.0, -75.7 + 5.0 * i]
    ds.save_as(f"{series_dir}/slice{i}.dcm", write_like_original=True)
slices = sorted((pydicom.dcmread(f"{series_dir}/{n}") for n in os.listdir(series_dir)),
                key=lambda d: float(d.ImagePositionPatient[2]))
first = slices[0]
rows, cols = int(first.Rows), int(first.Columns)
dr, dc = (float(v) for v in first.PixelSpacing)
row_cos = np.array(first.ImageOrientationPatient[:3], float)
col_cos = np.array(first.ImageOrientationPatient[3:], float)
step = (np.array(slices[1].ImagePositionPatient, float) - np.array(first.ImagePositionPatient, float))
lps = np.eye(4)
lps[:3, 0] = row_cos * dc; lps[:3, 1] = col_cos * dr; lps[:3, 2] = step
lps[:3, 3] = np.array(first.ImagePositionPatient, float)
affine = np.diag([-1.0, -1.0, 1.0, 1.0]) @ lps
shape = (cols, rows, len(slices))
def mask(fill):
    m = np.zeros(shape, dtype=np.uint8); fill(m); return m
def liver(m): m[10:60, 20:50, 1:4] = 1
def spleen(m): m[50:90, 40:45, 2:5] = 1
def kidney(m): m[0, 0, 0] = 1; m[127, 127, 4] = 1
files = [("aorta.nii.gz", mask(lambda m: None)), ("kidney.NII.GZ", mask(kidney)),
         ("liver.nii.gz", mask(liver)), ("spleen.nii", mask(spleen))]
app = np.zeros(shape, dtype=np.int32)
index = 1
for name, data in files:
    img = nib.Nifti1Image(data, affine)
    nib.save(img, f"{masks}/{name}")
    if data.any():
        flipped = data[:, ::-1, :] if img.header["pixdim"][0] < 0 else data[:, ::-1, ::-1]
        app[flipped > 0] = index
        index += 1
# A mask with a zero dimension, a hidden mask and a note are passed over.
zero = bytearray(open(f"{masks}/spleen.nii", "rb").read()); zero[46:48] = (0).to_bytes(2, "little")
open(f"{masks}/a-zero.nii", "wb").write(zero)
nib.save(nib.Nifti1Image(mask(liver), affine), f"{masks}/.hidden.nii.gz")
open(f"{masks}/notes.txt", "w").write("not a mask")
print(json.dumps({"shape": list(shape), "app": [int(v) for v in app.flatten(order="F")]}))
)"),
                                            {testsupport::pydicomFile(QStringLiteral("CT_small.dcm")),
                                             path(QStringLiteral("series")), masks});
    // A folder is named "TotalSegmentator " plus its folder name.
    const TotalSegmentatorLabelmapImportResult read = importTotalSegmentatorLabelmap(masks);
    EXPECT_EQ(read.name, QStringLiteral("TotalSegmentator masks"));
    EXPECT_EQ(QList<int>({read.width, read.height, read.depth}), jsonInts(expected.value("shape")));
    // The empty aorta mask takes no index, so numbering starts at kidney. The zero-dimension file,
    // the hidden mask and notes.txt are skipped too.
    EXPECT_EQ(indexes(read.segments), (QList<int>{1, 2, 3}));
    EXPECT_EQ(names(read.segments), (QStringList{"kidney", "liver", "spleen"}));
    EXPECT_FALSE(read.hasLabelNames);
    EXPECT_EQ(read.maxSegmentIndex, 3);
    // This adds each mask's own voxels: 2 + 4500 + 600 = 5102. The liver and spleen boxes share 10
    // x 5 x 2 = 100 voxels, so the labelmap itself holds only 5002 non-zero voxels.
    EXPECT_EQ(read.nonZeroVoxels, 2 + 50 * 30 * 3 + 40 * 5 * 3);
    const QList<int> app = jsonInts(expected.value("app"));
    ASSERT_EQ(read.voxels.size(), app.size());
    EXPECT_TRUE(read.voxels == app);
    // Spleen, read after liver, keeps all 600 of its voxels, and liver loses the 100 shared ones.
    EXPECT_EQ(read.voxels.count(3), 40 * 5 * 3); // the later mask wins where they overlap

    // The same folder opened through a path with a trailing slash keeps its name.
    EXPECT_EQ(importTotalSegmentatorLabelmap(masks + QLatin1Char('/')).name, QStringLiteral("TotalSegmentator masks"));
}

TEST_F(NiftiLabelmapImportTest, MasksOfDifferentSizesFail)
{
    const QString masks = path(QStringLiteral("mixed"));
    ASSERT_TRUE(QDir().mkpath(masks));
    const auto one = [](int, int, int) { return 1; };
    // The two masks differ only in depth (3 against 2), and that alone makes the folder fail.
    ASSERT_TRUE(exportNiftiLabelmap(labelmap(masks + "/a.nii.gz", 4, 4, 3, one)));
    ASSERT_TRUE(exportNiftiLabelmap(labelmap(masks + "/b.nii.gz", 4, 4, 2, one)));
    // importFailure gives back the key of the failure the import raises.
    EXPECT_EQ(importFailure(masks), QStringLiteral("dialog.niftiImport.error.dimensionMismatch"));
}

TEST_F(NiftiLabelmapImportTest, BadInputFailsWithItsKey)
{
    // Values cycle through 0, 1 and 2, so the good files have real mask voxels.
    const auto some = [](int x, int y, int z) { return (x + y + z) % 3; };
    ASSERT_TRUE(exportNiftiLabelmap(labelmap(path(QStringLiteral("good.nii")), 16, 16, 16, some)));
    ASSERT_TRUE(exportNiftiLabelmap(labelmap(path(QStringLiteral("good.nii.gz")), 16, 16, 16, some)));
    ASSERT_TRUE(exportNiftiLabelmap(labelmap(path(QStringLiteral("empty.nii.gz")), 4, 4, 4,
                                             [](int, int, int) { return 0; })));
    // This folder holds only a text file and a hidden copy of a good file, so it counts as empty:
    // hidden and non-NIfTI entries are ignored.
    QDir().mkpath(path(QStringLiteral("nothing")));
    importtest::writeFile(path(QStringLiteral("nothing/notes.txt")), "text");
    importtest::writeFile(path(QStringLiteral("nothing/.hidden.nii")), importtest::readAll(path("good.nii")));
    importtest::writeFile(path(QStringLiteral("notes.txt")), "text");
    // The folder "half" pairs this intact mask with a copy cut 40 bytes short. One broken mask is
    // enough to fail the whole folder.
    importtest::writeFile(path(QStringLiteral("half/a.nii.gz")), importtest::readAll(path("good.nii.gz")));
    // Each damaged file is a copy of good.nii with one little-endian header field overwritten, or
    // with its bytes cut. Copies named .nii.gz are recompressed with gzip.
    importtest::runPython(QStringLiteral(R"(
import gzip, struct, sys
folder = sys.argv[1]
raw = open(folder + "/good.nii", "rb").read()
gz = open(folder + "/good.nii.gz", "rb").read()
def put(name, data, compress):
    open(folder + "/" + name, "wb").write(gzip.compress(bytes(data)) if compress else bytes(data))
def patched(offset, fmt, value):
    b = bytearray(raw); b[offset:offset + struct.calcsize(fmt)] = struct.pack(fmt, value); return b
open(folder + "/truncated.nii.gz", "wb").write(gz[: len(gz) // 2])
open(folder + "/half/b.nii.gz", "wb").write(gz[: len(gz) - 40])
put("cut.nii", raw[:-100], False)
put("sizeof.nii.gz", patched(0, "<i", 340), True)
for code in (32, 128, 1536, 2304, 9999):
    put(f"datatype{code}.nii", patched(70, "<h", code), False)
put("declared.nii.gz", patched(46, "<h", 17), True)
put("huge.nii.gz", raw[:42] + struct.pack("<hhh", 30000, 30000, 30000) + raw[48:], True)
put("rank.nii", patched(40, "<h", 9), False)
put("tiny.nii", raw[:100], False)
put("zero.nii.gz", patched(46, "<h", 0), True)
put("negative.nii", patched(44, "<h", -4), False)
)"),
                          {dir_.path()});

    // A zero or negative dimension yields an empty volume and reports noValidMaskVoxel, not a
    // reader error. Dimensions of 30000 each are refused as too many voxels.
    const QList<std::pair<QString, QString>> cases = {
        {"no/such/path.nii.gz", "pathNotFound"},
        {"notes.txt", "unsupportedFile"},
        {"nothing", "emptyDirectory"},
        {"empty.nii.gz", "noValidMaskVoxel"},
        {"zero.nii.gz", "noValidMaskVoxel"},
        {"negative.nii", "noValidMaskVoxel"},
        {"truncated.nii.gz", "emptyReaderOutput"},
        {"half", "emptyReaderOutput"},
        {"cut.nii", "emptyReaderOutput"},
        {"sizeof.nii.gz", "emptyReaderOutput"},
        {"datatype32.nii", "emptyReaderOutput"},
        {"datatype128.nii", "emptyReaderOutput"},
        {"datatype1536.nii", "emptyReaderOutput"},
        {"datatype2304.nii", "emptyReaderOutput"},
        {"datatype9999.nii", "emptyReaderOutput"},
        {"declared.nii.gz", "emptyReaderOutput"},
        {"huge.nii.gz", "tooManyVoxels"},
        {"rank.nii", "emptyReaderOutput"},
        {"tiny.nii", "emptyReaderOutput"},
    };
    // Streaming the name labels which case failed.
    for (const auto& [name, key] : cases) {
        EXPECT_EQ(importFailure(path(name)), QStringLiteral("dialog.niftiImport.error.") + key) << name.toStdString();
    }
    // The good files still read.
    EXPECT_EQ(importTotalSegmentatorLabelmap(path("good.nii")).voxels.size(), 16 * 16 * 16);
    EXPECT_EQ(importTotalSegmentatorLabelmap(path("good.nii.gz")).voxels.size(), 16 * 16 * 16);
}

// The largest resident set the process has had since the last resetMemoryPeak, in KiB.
qint64 memoryPeakKiB()
{
    // The VmHWM line reads like "VmHWM:   12345 kB". Dropping the 6-character tag, trimming and
    // splitting on spaces leaves "12345". The function returns -1 if the file cannot be read or
    // has no such line.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

bool resetMemoryPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // On Linux, writing "5" to clear_refs resets the peak resident size. This returns true only if
    // the file opened and exactly one byte was written.
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// A 4.7 MB gzip file that declares 1 GiB of zeros (1024^3 uint8 voxels), written as 1024 gzip
// members of 1 MiB each, and its kin: refused from the header, before any voxel is inflated or
// allocated, in well under a second.
TEST_F(NiftiLabelmapImportTest, FilesDeclaringHugeVolumesAreRefusedFromTheirHeaders)
{
    // The folder pairs a small valid mask with a huge one written below, so the limit must apply
    // per folder as well as per file.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("masks"))));
    ASSERT_TRUE(exportNiftiLabelmap(labelmap(path(QStringLiteral("masks/a.nii.gz")), 16, 16, 16,
                                             [](int x, int, int) { return x % 2; })));
    // The 348-byte header is padded with 4 bytes so the data starts at vox_offset 352. Each of the
    // 1024 gzip members inflates to 1 MiB of zeros. fourD declares 512^3 x 4 voxels in its header
    // alone.
    importtest::runPython(QStringLiteral(R"(
import gzip, sys, numpy as np, nibabel as nib
folder = sys.argv[1]
def header(shape):
    h = nib.Nifti1Header()
    h.set_data_dtype(np.uint8); h.set_data_shape(shape); h["vox_offset"] = 352
    return h.binaryblock + bytes(4)
zeros = gzip.compress(bytes(1 << 20), compresslevel=1)
for name in ("bomb.nii.gz", "masks/b.nii.gz"):
    with open(folder + "/" + name, "wb") as out:
        out.write(gzip.compress(header((1024, 1024, 1024)), compresslevel=1))
        for _ in range(1024): out.write(zeros)
open(folder + "/fourD.nii.gz", "wb").write(gzip.compress(header((512, 512, 512, 4))))
)"),
                          {dir_.path()});
    // Confirms the bomb really is several megabytes, so a fast refusal cannot come from the file
    // being small.
    EXPECT_GT(QFileInfo(path(QStringLiteral("bomb.nii.gz"))).size(), 4'000'000);

    // The bomb's 1024^3 cannot match a 16^3 grid. That case expects dimensionMismatch even though
    // the file also exceeds the voxel limit.
    services::nifti::VolumeGrid grid;
    grid.dimensions = {16, 16, 16};
    const struct {
        const char* file;
        std::optional<services::nifti::VolumeGrid> grid;
        const char* key;
    } cases[] = {
        {"bomb.nii.gz", std::nullopt, "tooManyVoxels"},
        {"fourD.nii.gz", std::nullopt, "tooManyVoxels"},
        {"masks", std::nullopt, "tooManyVoxels"},
        {"bomb.nii.gz", grid, "dimensionMismatch"},
    };
    // The peak is reset once. Each case then measures its growth against the peak seen just before
    // it, allowing at most 64 MiB and one second.
    ASSERT_TRUE(resetMemoryPeak());
    for (const auto& one : cases) {
        const qint64 before = memoryPeakKiB();
        QElapsedTimer timer;
        timer.start();
        const QString key =
            thrownKey([&] { importTotalSegmentatorLabelmap(path(QLatin1String(one.file)), one.grid); });
        EXPECT_LT(timer.elapsed(), 1000) << one.file;
        EXPECT_LT(memoryPeakKiB() - before, 64 * 1024) << one.file;
        EXPECT_EQ(key, QStringLiteral("dialog.niftiImport.error.") + QLatin1String(one.key)) << one.file;
    }
    // What fits the limit still reads.
    EXPECT_EQ(importTotalSegmentatorLabelmap(path(QStringLiteral("masks/a.nii.gz")), std::nullopt, 16 * 16 * 16)
                  .voxels.size(),
              16 * 16 * 16);
    // The third argument is the voxel limit. A 4096-voxel file passes at exactly 4096 and fails at
    // 4095, so the limit is inclusive.
    EXPECT_EQ(thrownKey([&] {
                  importTotalSegmentatorLabelmap(path(QStringLiteral("masks/a.nii.gz")), std::nullopt, 16 * 16 * 16 - 1);
              }),
              QStringLiteral("dialog.niftiImport.error.tooManyVoxels"));
}

TEST_F(NiftiLabelmapImportTest, AccentedPathsAreWrittenAndReadUnderTheirOwnName)
{
    const QString folderName = QString::fromUtf8("L\u00e4sionen \u00e9t\u00e9");
    // The file name mixes Latin accents with a CJK character, testing that non-ASCII names survive
    // a round trip.
    const QString fileName = QString::fromUtf8("\u00dcbersicht \u80dd.nii.gz");
    const QString folder = path(folderName);
    ASSERT_TRUE(QDir().mkpath(folder));
    const NiftiLabelmapExportInput written =
        labelmap(folder + QLatin1Char('/') + fileName, 3, 2, 2, [](int x, int, int z) { return x + z; },
                 {label(1, QString::fromUtf8("L\u00e4sion"))});
    ASSERT_TRUE(exportNiftiLabelmap(written));
    // The file must appear in the folder under exactly this Unicode name.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{fileName});
    // An external gzip -t must accept the written stream.
    EXPECT_EQ(importtest::runTool(QStringLiteral("gzip"), {QStringLiteral("-t"), written.path}).exitCode, 0);

    const TotalSegmentatorLabelmapImportResult read = importTotalSegmentatorLabelmap(written.path);
    EXPECT_EQ(read.voxels, written.voxels);
    // The name keeps its accents and drops only the ".nii.gz" suffix.
    EXPECT_EQ(read.name, QString::fromUtf8("\u00dcbersicht \u80dd"));
    EXPECT_EQ(names(read.segments).first(), QString::fromUtf8("L\u00e4sion"));
    // Opening the folder uses its accented name in the "TotalSegmentator " prefix form.
    EXPECT_EQ(importTotalSegmentatorLabelmap(folder).name, QStringLiteral("TotalSegmentator ") + folderName);
}

} // namespace
