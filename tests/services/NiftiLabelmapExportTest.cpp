// The NIfTI-1 labelmap writer: the exact header, the XML label table extension, the voxel
// order, plain and gzip files, and what nibabel, nifti_tool and gzip make of them.
#include "tests/services/NiftiLabelmapTestSupport.h"

#include "services/segmentation/NiftiLabelTable.h"

#include <QJsonArray>
#include <QtEndian>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

using namespace niftitest;
using services::segmentationExport::exportNiftiLabelmap;

// Each test gets a fresh folder.
class NiftiLabelmapExportTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir_.path() + QLatin1Char('/') + name; }
    // Hidden and system entries are listed as well, so that leftover temporary files count.
    QStringList entries() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }

    QTemporaryDir dir_;
};

// The header the file format table prescribes, byte for byte.
QByteArray expectedHeader(int width, int height, int depth, int extensionSize)
{
    // A 348-byte NIfTI-1 header. It has sizeof_hdr at 0, dim at 40, datatype 8 and bitpix 32 at 70
    // and 72 (nibabel reads these as int32), pixdim[0..3] at 76, vox_offset at 108, scl_slope at
    // 112, xyzt_units at 123, descrip at 148 and magic at 344.
    QByteArray header(348, '\0');
    auto putInt16 = [&](int offset, std::int16_t value) { qToLittleEndian(value, header.data() + offset); };
    auto putFloat = [&](int offset, float value) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, 4);
        qToLittleEndian(bits, header.data() + offset);
    };
    qToLittleEndian<std::int32_t>(348, header.data());
    // dim[0] gives 3 dimensions, and the unused dims are set to 1.
    const std::int16_t dims[8] = {3, std::int16_t(width), std::int16_t(height), std::int16_t(depth), 1, 1, 1, 1};
    for (int i = 0; i < 8; ++i) putInt16(40 + 2 * i, dims[i]);
    putInt16(70, 8);
    putInt16(72, 32);
    for (int offset : {76, 80, 84, 88}) putFloat(offset, 1.0f);
    // The voxels start after the 348 header bytes, the 4 extender bytes and the extension.
    putFloat(108, float(352 + extensionSize));
    putFloat(112, 1.0f);
    header[123] = 2;
    std::memcpy(header.data() + 148, "marlith labelmap", 16);
    std::memcpy(header.data() + 344, "n+1\0", 4);
    return header;
}

// Reads a little-endian int32 at a byte offset.
std::int32_t int32At(const QByteArray& bytes, qsizetype offset)
{
    return qFromLittleEndian<std::int32_t>(bytes.constData() + offset);
}

TEST_F(NiftiLabelmapExportTest, HeaderExtensionAndVoxelsAreLaidOutByteForByte)
{
    const auto value = [](int x, int y, int z) { return x + 10 * y + 100 * z; };
    const QString file = path(QStringLiteral("labels.nii"));
    // The labels are unordered and include key 0, a negative key, an empty name and characters
    // that XML must escape.
    ASSERT_TRUE(exportNiftiLabelmap(labelmap(file, 2, 3, 4, value,
                                             {label(3, QStringLiteral("Spleen")), label(1, QStringLiteral("Liver")),
                                              label(0, QStringLiteral("Background")), label(-1, QStringLiteral("No")),
                                              label(2, QString()), label(4, QStringLiteral("a<b & \"c\""))})));
    EXPECT_FALSE(isGzip(file));
    const QByteArray bytes = importtest::readAll(file);

    // Keys appear in ascending order, 0 and −1 are left out, the empty name becomes "Label 2", and
    // <, & and " are escaped.
    const QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CaretExtension><LabelTable>"
        "<Label Key=\"1\">Liver</Label><Label Key=\"2\">Label 2</Label><Label Key=\"3\">Spleen</Label>"
        "<Label Key=\"4\">a&lt;b &amp; &quot;c&quot;</Label></LabelTable></CaretExtension>\n";
    // The XML plus the 8-byte esize/ecode pair is rounded up to a multiple of 16.
    const int esize = int((xml.size() + 8 + 15) / 16 * 16);
    ASSERT_EQ(bytes.size(), 352 + esize + 2 * 3 * 4 * 4);
    EXPECT_EQ(bytes.left(348), expectedHeader(2, 3, 4, esize));
    // The first extender byte is 1 because an extension follows.
    EXPECT_EQ(bytes.mid(348, 4), QByteArray("\1\0\0\0", 4));
    EXPECT_EQ(int32At(bytes, 352), esize);
    EXPECT_EQ(esize % 16, 0);
    EXPECT_EQ(int32At(bytes, 356), 6);
    EXPECT_EQ(bytes.mid(360, xml.size()), xml);
    // The rest of the extension after the XML is zero padding.
    EXPECT_EQ(bytes.mid(360 + xml.size(), esize - 8 - xml.size()), QByteArray(esize - 8 - xml.size(), '\0'));

    // File voxel (i, j, k) holds the labelmap's (i, height-1-j, depth-1-k).
    for (int k = 0; k < 4; ++k) {
        for (int j = 0; j < 3; ++j) {
            for (int i = 0; i < 2; ++i) {
                // File voxel (i, j, k) is int32 number i + 2·(j + 3·k) after the extension.
                EXPECT_EQ(int32At(bytes, 352 + esize + 4 * (i + 2 * (j + 3 * k))), value(i, 2 - j, 3 - k))
                    << i << ' ' << j << ' ' << k;
            }
        }
    }
}

TEST_F(NiftiLabelmapExportTest, WithoutLabelsThereIsNoExtension)
{
    const QString file = path(QStringLiteral("plain.nii"));
    ASSERT_TRUE(exportNiftiLabelmap(labelmap(file, 2, 3, 4, [](int x, int y, int z) {
        return x == 0 && y == 0 && z == 0 ? 5 : 0;
    })));
    const QByteArray bytes = importtest::readAll(file);
    // There are 24 voxels of 4 bytes, no extension, and the extender bytes are all zero.
    ASSERT_EQ(bytes.size(), 352 + 24 * 4);
    EXPECT_EQ(bytes.left(348), expectedHeader(2, 3, 4, 0));
    EXPECT_EQ(bytes.mid(348, 4), QByteArray(4, '\0'));
    // The voxel at x = 0, y = 0, z = 0 is the first voxel of the last row of the last slice.
    const qsizetype lastRowOfLastSlice = 352 + 4 * (2 * (2 + 3 * 3));
    // Labelmap voxel (0, 0, 0) becomes file voxel (0, 2, 3), whose index is 0 + 2·(2 + 3·3) = 22,
    // at offset 352 + 88.
    EXPECT_EQ(int32At(bytes, lastRowOfLastSlice), 5);
    // No other byte in the file equals 5, header included.
    EXPECT_EQ(bytes.count(char(5)), 1);
}

TEST_F(NiftiLabelmapExportTest, EmptyLabelTableStaysAndExtensionSizeIsTheNextMultipleOf16)
{
    // With only the background label, the table element is still written, but it is empty.
    const QByteArray xml = services::nifti::writeLabelTableXml({label(0, QStringLiteral("Background"))});
    EXPECT_EQ(xml, QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><CaretExtension><LabelTable/>"
                              "</CaretExtension>\n"));
    // 100 + 8 = 108 rounds to 112. 104 + 8 fills exactly 112. 105 + 8 = 113 rounds to 128. 8 gives
    // 16 and 9 gives 32.
    for (const auto& [xmlSize, esize] : {std::pair{100, 112}, {104, 112}, {105, 128}, {8, 16}, {9, 32}}) {
        const QByteArray extension = services::nifti::buildLabelTableExtension(QByteArray(xmlSize, 'x'));
        EXPECT_EQ(extension.size(), esize) << xmlSize;
        EXPECT_EQ(int32At(extension, 0), esize);
        EXPECT_EQ(int32At(extension, 4), 6);
    }
}

TEST_F(NiftiLabelmapExportTest, NibabelAndNiftiToolReadPlainAndGzipFilesAlike)
{
    const auto value = [](int x, int y, int z) { return (x * 7 + y * 3 + z) % 5; };
    const QList<SegmentListItem> labels = {label(1, QStringLiteral("Leber")), label(2, QStringLiteral("肝脏")),
                                           label(4, QStringLiteral("Rate"))};
    // Endings in mixed case must still be written as gzip.
    const QStringList files = {path(QStringLiteral("a.nii")), path(QStringLiteral("b.nii.gz")),
                               path(QStringLiteral("c.NII.GZ")), path(QStringLiteral("d.nii.Gz"))};
    for (const QString& file : files) {
        ASSERT_TRUE(exportNiftiLabelmap(labelmap(file, 5, 4, 3, value, labels))) << file.toStdString();
    }
    // The empty path is never written; only the voxel list is used, for comparison.
    const NiftiLabelmapExportInput reference = labelmap(QString(), 5, 4, 3, value);
    // The script reverses axes 1 and 2 and flattens in Fortran order to get the app's voxel order.
    // With check=True it reads the header as stored and raises on any problem.
    const QJsonObject read = pythonJson(QStringLiteral(R"(
import json, sys, nibabel as nib, numpy as np
out = {}
for path in sys.argv[1:]:
    img = nib.load(path)
    with nib.openers.ImageOpener(path) as raw:
        h = nib.Nifti1Header.from_fileobj(raw, check=True)  # as stored, problems raise
    data = np.asanyarray(img.dataobj)
    out[path] = {
        "dtype": str(data.dtype), "shape": list(data.shape),
        "app": [int(v) for v in data[:, ::-1, ::-1].flatten(order="F")],
        "pixdim": [float(v) for v in h["pixdim"]], "qform": int(h["qform_code"]), "sform": int(h["sform_code"]),
        "xyzt": int(h["xyzt_units"]), "descrip": h["descrip"].item().decode(), "magic": h["magic"].item().decode(),
        "voxOffset": float(h["vox_offset"]), "slope": float(h["scl_slope"]),
        "ext": [[int(e.get_code()), e.get_content().decode("utf-8")] for e in h.extensions],
    }
print(json.dumps(out))
)"),
                                          files);
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        const QJsonObject one = read.value(file).toObject();
        EXPECT_EQ(one.value("dtype").toString(), QStringLiteral("int32"));
        EXPECT_EQ(jsonInts(one.value("shape")), (QList<int>{5, 4, 3}));
        EXPECT_EQ(jsonInts(one.value("app")), reference.voxels);
        // Without a grid, pixdim stays at 1 and neither qform nor sform is set.
        EXPECT_EQ(one.value("pixdim").toArray(), (QJsonArray{1.0, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0}));
        EXPECT_EQ(one.value("qform").toInt(), 0);
        EXPECT_EQ(one.value("sform").toInt(), 0);
        EXPECT_EQ(one.value("xyzt").toInt(), 2);
        EXPECT_EQ(one.value("descrip").toString(), QStringLiteral("marlith labelmap"));
        EXPECT_EQ(one.value("magic").toString(), QStringLiteral("n+1"));
        EXPECT_EQ(one.value("slope").toDouble(), 1.0);
        const QJsonArray extensions = one.value("ext").toArray();
        ASSERT_EQ(extensions.size(), 1);
        EXPECT_EQ(extensions[0].toArray()[0].toInt(), 6);
        EXPECT_TRUE(extensions[0].toArray()[1].toString().startsWith(
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><CaretExtension><LabelTable><Label Key=\"1\">"
                           "Leber</Label><Label Key=\"2\">肝脏</Label><Label Key=\"4\">Rate</Label>")));
        // vox_offset must equal 352 plus the extension size stored in the file.
        EXPECT_EQ(one.value("voxOffset").toDouble(), 352.0 + int32At(content(file), 352));

        // nifti_tool takes only all-lower or all-upper endings.
        QString checkedFile = file;
        // The mixed-case file is copied to a lower-case name for nifti_tool.
        if (file.endsWith(QLatin1String(".nii.Gz"))) {
            checkedFile = path(QStringLiteral("d-copy.nii.gz"));
            ASSERT_TRUE(QFile::copy(file, checkedFile));
        }
        const importtest::ProcessOutput checked = importtest::runTool(
            QStringLiteral("nifti_tool"), {QStringLiteral("-check_hdr"), QStringLiteral("-check_nim"),
                                           QStringLiteral("-infiles"), checkedFile});
        EXPECT_EQ(checked.exitCode, 0) << checked.err.toStdString();
        EXPECT_TRUE(checked.out.contains("header IS GOOD")) << checked.out.toStdString();
        EXPECT_TRUE(checked.out.contains("nifti_image IS GOOD")) << checked.out.toStdString();

        // Whether a file is gzip depends only on its ending, compared case-insensitively.
        const bool gzip = file.endsWith(QLatin1String(".gz"), Qt::CaseInsensitive);
        EXPECT_EQ(isGzip(file), gzip);
        if (gzip) {
            const importtest::ProcessOutput tested =
                importtest::runTool(QStringLiteral("gzip"), {QStringLiteral("-t"), QStringLiteral("-v"), file});
            EXPECT_EQ(tested.exitCode, 0) << tested.err.toStdString();
            // Every file was written from the same input, so each gzip file's content must equal
            // the plain a.nii bytes.
            EXPECT_EQ(content(file), importtest::readAll(files[0]));
        }
    }
}

// Grids given as row, column and slice axes (LPS), spacings and origin; the file's voxel (i, j, k)
// is the grid's (i, height-1-j, k), with slices counted from the other end when the grid's run
// against the row x column normal, and nibabel must find its centre where the grid puts it.
TEST_F(NiftiLabelmapExportTest, AGridPlacesEveryFileVoxelWhereTheGridVoxelLies)
{
    struct GridCase {
        const char* name;
        services::nifti::VolumeGrid grid;
        bool slicesReversed;
    };
    const double c = std::cos(0.4), s = std::sin(0.4);
    // Each direction lists the row, column and slice axes, three values each. For the tilted case,
    // row × column = (c, s, 0) × (0, 0, −1) = (−s, c, 0), which is the slice axis, so its slices
    // are not reversed.
    const GridCase cases[] = {
        {"axial", {{4, 3, 5}, {0.7, 0.7, 2.5}, {-20, -15, 3}, {1, 0, 0, 0, 1, 0, 0, 0, 1}}, false},
        {"tilted", {{4, 3, 5}, {0.6, 0.9, 3.0}, {12, -4, 30}, {c, s, 0, 0, 0, -1, -s, c, 0}}, false},
        // Slices stacked against the row x column normal: a left-handed voxel grid.
        {"leftHanded", {{4, 3, 5}, {0.5, 0.8, 1.5}, {1, 2, 3}, {0, 1, 0, 0, 0, -1, 1, 0, 0}}, true},
    };
    // Every voxel of the 4 × 3 × 5 grid gets a distinct value.
    const auto value = [](int x, int y, int z) { return x + 4 * y + 12 * z; };
    QStringList arguments;
    for (const GridCase& one : cases) {
        NiftiLabelmapExportInput input = labelmap(path(QLatin1String(one.name) + ".nii.gz"), 4, 3, 5, value);
        input.grid = one.grid;
        ASSERT_TRUE(exportNiftiLabelmap(input)) << one.name;
        const auto& g = one.grid;
        QJsonArray direction, spacing, origin;
        for (double v : g.direction) direction.append(v);
        for (int i = 0; i < 3; ++i) {
            spacing.append(g.spacing[std::size_t(i)]);
            origin.append(g.origin[std::size_t(i)]);
        }
        // The script pairs argv[1::2] with argv[2::2], so each path is followed by its grid as
        // JSON.
        arguments << input.path
                  << QString::fromUtf8(QJsonDocument(QJsonObject{{"direction", direction}, {"spacing", spacing},
                                                                 {"origin", origin},
                                                                 {"slicesReversed", one.slicesReversed}})
                                           .toJson(QJsonDocument::Compact));
    }
    // The script computes each voxel's expected LPS position and flips x and y to RAS. It then
    // records the largest error of each affine whose code is 1, or −1 when the code is anything
    // else.
    const QJsonObject read = pythonJson(QStringLiteral(R"(
import json, sys, numpy as np, nibabel as nib
out = {}
for path, grid in zip(sys.argv[1::2], sys.argv[2::2]):
    g = json.loads(grid)
    axes = np.array(g["direction"]).reshape(3, 3).T * np.array(g["spacing"])  # columns: grid axes, LPS
    img = nib.load(path)
    h = img.header
    data = np.asarray(img.dataobj)
    ijk = np.indices(data.shape).reshape(3, -1)
    k = data.shape[2] - 1 - ijk[2] if g["slicesReversed"] else ijk[2]
    grid_index = np.array([ijk[0], data.shape[1] - 1 - ijk[1], k])
    expected = (axes @ grid_index + np.array(g["origin"])[:, None]) * np.array([-1.0, -1.0, 1.0])[:, None]
    errors = {}
    for name, (affine, code) in (("sform", h.get_sform(coded=True)), ("qform", h.get_qform(coded=True))):
        errors[name] = float(np.abs(affine[:3, :3] @ ijk + affine[:3, 3:4] - expected).max()) if code == 1 else -1.0
    out[path] = {"errors": errors, "pixdim": [float(v) for v in h["pixdim"][:4]],
                 "values": [int(data[i, 0, 0]) for i in range(data.shape[0])]}
print(json.dumps(out))
)"),
                                          arguments);
    for (const GridCase& one : cases) {
        SCOPED_TRACE(one.name);
        const QJsonObject file = read.value(path(QLatin1String(one.name) + ".nii.gz")).toObject();
        EXPECT_LT(file.value("errors").toObject().value("sform").toDouble(-1), 1e-4);
        // A value of at least 0 rules out the −1 given for a form code other than 1.
        EXPECT_GE(file.value("errors").toObject().value("sform").toDouble(-1), 0);
        EXPECT_LT(file.value("errors").toObject().value("qform").toDouble(-1), 1e-4);
        EXPECT_GE(file.value("errors").toObject().value("qform").toDouble(-1), 0);
        const QJsonArray pixdim = file.value("pixdim").toArray();
        EXPECT_EQ(pixdim[0].toDouble(), -1.0); // slices along the normal, as dcm2niix writes them
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(pixdim[i + 1].toDouble(), one.grid.spacing[std::size_t(i)], 1e-6);
        // The voxels keep their order: file (i, 0, 0) is grid (i, 2, 0), or (i, 2, 4) with slices reversed.
        const int z = one.slicesReversed ? 4 : 0;
        EXPECT_EQ(jsonInts(file.value("values")), (QList<int>{value(0, 2, z), value(1, 2, z), value(2, 2, z),
                                                                       value(3, 2, z)}));

        // Read back on the same grid through that affine: the same voxels.
        const auto back =
            services::segmentationImport::importTotalSegmentatorLabelmap(path(QLatin1String(one.name) + ".nii.gz"),
                                                                         one.grid);
        // With no label table, every non-zero value reads back as segment 1; only value(0, 0, 0)
        // is 0.
        const QList<int> painted =
            labelmap(QString(), 4, 3, 5, [&](int x, int y, int z) { return value(x, y, z) > 0 ? 1 : 0; }).voxels;
        EXPECT_EQ(back.voxels, painted);
        // Without a grid, as the app reads its stored files: the same voxels on the app's grids,
        // whose slices run along the normal.
        if (!one.slicesReversed) {
            EXPECT_EQ(services::segmentationImport::importTotalSegmentatorLabelmap(
                          path(QLatin1String(one.name) + ".nii.gz"))
                          .voxels,
                      painted);
        }
    }

    // A grid that cannot place voxels leaves the file as without one; one of other dimensions
    // is refused.
    const QString unplaced = path(QStringLiteral("unplaced.nii"));
    NiftiLabelmapExportInput flat = labelmap(unplaced, 4, 3, 5, value);
    flat.grid = cases[0].grid;
    // The slice axis equals the column axis, so no volume is spanned and the header matches the
    // one written without a grid.
    flat.grid->direction = {1, 0, 0, 0, 1, 0, 0, 1, 0};
    ASSERT_TRUE(exportNiftiLabelmap(flat));
    EXPECT_EQ(importtest::readAll(unplaced).left(348), expectedHeader(4, 3, 5, 0));
    NiftiLabelmapExportInput other = labelmap(path(QStringLiteral("other.nii")), 4, 3, 5, value);
    other.grid = cases[0].grid;
    // The grid has 6 slices but the labelmap has 5, so the export fails and no file is left
    // behind.
    other.grid->dimensions = {4, 3, 6};
    EXPECT_FALSE(exportNiftiLabelmap(other));
    EXPECT_FALSE(QFileInfo::exists(other.path));
}

TEST_F(NiftiLabelmapExportTest, InvalidInputReturnsFalseAndWritesNothing)
{
    const auto zero = [](int, int, int) { return 0; };
    NiftiLabelmapExportInput shortVoxels = labelmap(path(QStringLiteral("short.nii.gz")), 2, 3, 4, zero);
    shortVoxels.voxels.removeLast();
    NiftiLabelmapExportInput negative = labelmap(path(QStringLiteral("negative.nii")), 2, 3, 4, zero);
    negative.width = -2;
    // The product is still 24, so the check cannot rest on the voxel count alone.
    negative.height = -3; // still 24 voxels
    const std::vector<NiftiLabelmapExportInput> cases = {
        labelmap(path(QStringLiteral("noSlices.nii.gz")), 2, 3, 0, zero),
        labelmap(QString(), 2, 3, 4, zero),
        shortVoxels,
        negative,
    };
    for (const NiftiLabelmapExportInput& input : cases) {
        EXPECT_FALSE(exportNiftiLabelmap(input)) << input.path.toStdString();
    }
    // None of the failed cases leaves a file, not even a temporary one.
    EXPECT_TRUE(entries().isEmpty()) << entries().join(' ').toStdString();
}

TEST_F(NiftiLabelmapExportTest, DimensionsBeyondInt16AreRefusedWithoutAFile)
{
    for (const QString& name : {QStringLiteral("wide.nii.gz"), QStringLiteral("wide.nii")}) {
        // The dim fields are int16, so 32768 is one past the largest width they can hold.
        const NiftiLabelmapExportInput wide = labelmap(path(name), 32768, 1, 2, [](int, int, int) { return 1; });
        EXPECT_EQ(thrownKey([&] { exportNiftiLabelmap(wide); }),
                  QStringLiteral("dialog.niftiExport.error.dimensionTooLarge"));
    }
    EXPECT_TRUE(entries().isEmpty());
    // 32767, the largest int16, is accepted and round-trips; its only non-zero voxel is at the far
    // edge, x = 32766.
    const NiftiLabelmapExportInput widest = labelmap(path(QStringLiteral("widest.nii.gz")), 32767, 1, 2,
                                                     [](int x, int, int z) { return x == 32766 && z == 0 ? 1 : 0; });
    ASSERT_TRUE(exportNiftiLabelmap(widest));
    const services::segmentationImport::TotalSegmentatorLabelmapImportResult back =
        services::segmentationImport::importTotalSegmentatorLabelmap(widest.path);
    EXPECT_EQ(back.width, 32767);
    EXPECT_EQ(back.voxels, widest.voxels);
}

TEST_F(NiftiLabelmapExportTest, UnwritableTargetsThrowTheirKeys)
{
    const auto one = [](int, int, int) { return 1; };
    const QString missingFolder = path(QStringLiteral("missing/sub"));
    // The missing folder is not created. The plain and gzip paths each fail with their own key.
    EXPECT_EQ(thrownKey([&] { exportNiftiLabelmap(labelmap(missingFolder + "/a.nii", 2, 2, 2, one)); }),
              QStringLiteral("dialog.niftiExport.error.writeFileFailed"));
    EXPECT_EQ(thrownKey([&] { exportNiftiLabelmap(labelmap(missingFolder + "/a.nii.gz", 2, 2, 2, one)); }),
              QStringLiteral("dialog.niftiExport.error.writeGzipFileFailed"));
    // A directory with the target's name blocks the gzip write.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("folder.nii.gz"))));
    EXPECT_EQ(thrownKey([&] { exportNiftiLabelmap(labelmap(path("folder.nii.gz"), 2, 2, 2, one)); }),
              QStringLiteral("dialog.niftiExport.error.writeGzipFileFailed"));
    // None of the refused writes leaves a file in the folder.
    EXPECT_TRUE(entries().isEmpty()) << entries().join(' ').toStdString();
}

} // namespace
