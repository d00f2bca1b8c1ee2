/*
 * Tests the builders that turn a gdcm data set and an image id into typed metadata modules. Sample
 * files give real values, cross-checked against dcmdump output when that tool is on the PATH,
 * while small hand-built data sets pin the parsing rules: trimmed and multi-valued strings,
 * defaults for missing geometry, per-frame and shared functional groups, nuclear medicine
 * reconstruction, PET sequences, rendered and thumbnail URLs, and the flat instance map. The image
 * id matters too, since only ids naming a local file select a frame and consult the functional
 * groups.
 */
#include "data/dicom/ModuleBuilders.h"

#include "data/dicom/ImageId.h"
#include "data/dicom/TagRead.h"
#include "tests/support/GdcmDataSets.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gdcmDataElement.h>
#include <gdcmDataSet.h>
#include <gdcmReader.h>

using namespace data::dicom;

namespace {

using Numbers = std::vector<double>;
using testsupport::dataSetWith;
using testsupport::element;
using testsupport::insertSequence;

// Wraps inner as the single item of a sequence at (g,e), giving a data set that holds only that
// sequence.
gdcm::DataSet sequenceItem(std::uint16_t g, std::uint16_t e, const gdcm::DataSet& inner)
{
    gdcm::DataSet ds;
    insertSequence(ds, g, e, {inner});
    return ds;
}

gdcm::DataSet readFile(const char* name)
{
    gdcm::Reader reader;
    reader.SetFileName(testsupport::pydicomFile(name).toUtf8().constData());
    // A failed read is recorded as a test failure, but the function still returns whatever data
    // set the reader holds.
    EXPECT_TRUE(reader.Read()) << name;
    return reader.GetFile().GetDataSet();
}

QString fileId(const char* name, int frame = 1)
{
    return wadouri::buildFileImageId(testsupport::pydicomFile(name), frame);
}

// The value dcmdump prints for one tag, e.g. "600" for "(0028,1050) DS [600]".
std::optional<QString> dcmdumpValue(const char* file, const char* tag)
{
    // Without dcmdump on the PATH the caller gets nullopt and skips the comparison.
    if (QStandardPaths::findExecutable("dcmdump").isEmpty()) return std::nullopt;
    QProcess p;
    p.start("dcmdump", {"+P", tag, testsupport::pydicomFile(file)});
    p.waitForFinished();
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    // Only the first bracketed text is captured; output with no bracketed value gives nullopt.
    const auto m = QRegularExpression(R"(\[([^\]]*)\])").match(out);
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1);
}

Numbers numbersOf(const QString& dump)
{
    Numbers out;
    // DICOM multiple values are backslash-separated, so "0.5\0.7" becomes {0.5, 0.7}.
    for (const QString& v : dump.split('\\')) out.push_back(v.toDouble());
    return out;
}

} // namespace

TEST(ModuleBuilders, DirectModulesFromRealFilesMatchDcmdump)
{
    const gdcm::DataSet ct = readFile("CT_small.dcm");
    const auto lut = buildModalityLutModule(ct);
    EXPECT_EQ(lut.rescaleSlope, 1.0);
    EXPECT_EQ(lut.rescaleIntercept, -1024.0);
    EXPECT_EQ(buildPatientModule(ct).patientName, "CompressedSamples^CT1");
    EXPECT_EQ(buildGeneralSeriesModule(ct).modality, "CT");
    const auto pixel = buildImagePixelModule(ct);
    EXPECT_EQ(pixel.rows, 128.0);
    EXPECT_EQ(pixel.bitsAllocated, 16.0);
    EXPECT_EQ(pixel.photometricInterpretation, "MONOCHROME2");

    const gdcm::DataSet mr = readFile("MR_small.dcm");
    const auto voi = buildVoiLutModule(mr);
    EXPECT_EQ(voi.windowCenter, (Numbers{600}));
    EXPECT_EQ(voi.windowWidth, (Numbers{1600}));

    struct Case { const char* file; const char* tag; const char* key; };
    // Each key is the tag as eight hex digits without a comma, the form readTagNumberValues takes.
    const Case cases[] = {{"CT_small.dcm", "0020,0032", "00200032"}, {"CT_small.dcm", "0028,0030", "00280030"},
                          {"CT_small.dcm", "0020,1041", "00201041"}, {"MR_small.dcm", "0028,1050", "00281050"},
                          {"MR_small.dcm", "0018,0050", "00180050"}, {"MR_small.dcm", "0020,0013", "00200013"}};
    for (const Case& c : cases) {
        const auto dumped = dcmdumpValue(c.file, c.tag);
        // GTEST_SKIP ends the whole test at the first case once dcmdump is missing.
        if (!dumped) GTEST_SKIP() << "dcmdump is not available";
        const auto read = tagRead::readTagNumberValues(readFile(c.file), c.key, 1);
        ASSERT_TRUE(read) << c.file << " " << c.tag;
        Numbers values;
        for (const QVariant& v : *read) values.push_back(v.toDouble());
        EXPECT_EQ(values, numbersOf(*dumped)) << c.file << " " << c.tag;
    }
}

TEST(ModuleBuilders, DirectFieldRules)
{
    const gdcm::DataSet ds = dataSetWith({
        element(0x0010, 0x1010, "045Y", gdcm::VR::AS), element(0x0028, 0x0034, "1\\1", gdcm::VR::IS),
        element(0x0028, 0x1050, "40\\400", gdcm::VR::DS), element(0x0018, 0x0040, "25", gdcm::VR::IS),
        element(0x0008, 0x103E, "  "), element(0x0028, 0x0008, "3 ", gdcm::VR::IS),
    });
    // "045Y" parses as 45; a value with no digits, such as "Y", gives no age.
    EXPECT_EQ(buildPatientStudyModule(ds).patientAge, 45.0);
    EXPECT_EQ(buildPatientStudyModule(dataSetWith({element(0x0010, 0x1010, "Y", gdcm::VR::AS)})).patientAge, std::nullopt);
    // The two-valued "1\1" yields the single string "1".
    EXPECT_EQ(buildImagePixelModule(ds).pixelAspectRatio, "1");
    // windowCenter keeps every value, so "40\400" gives {40, 400}.
    EXPECT_EQ(buildVoiLutModule(ds).windowCenter, (Numbers{40, 400}));
    EXPECT_EQ(buildCineModule(ds).cineRate, "25");
    const auto series = buildGeneralSeriesModule(ds);
    // A description of only spaces counts as absent, as does the missing series number.
    EXPECT_EQ(series.seriesDescription, std::nullopt);
    EXPECT_EQ(series.seriesNumber, std::nullopt);
    const auto multiframe = buildMultiframeModule(ds);
    // The trailing space in "3 " is tolerated and the count parses as 3.
    EXPECT_EQ(multiframe.NumberOfFrames, 3.0);
    // With no functional group sequences in the set, both fields stay empty.
    EXPECT_FALSE(multiframe.PerFrameFunctionalGroupsSequence);
    EXPECT_FALSE(multiframe.SharedFunctionalGroupsSequence);
}

TEST(ModuleBuilders, ImagePlaneOfSingleSliceAndDefaults)
{
    const gdcm::DataSet ct = readFile("CT_small.dcm");
    const auto plane = buildImagePlaneModule(ct, fileId("CT_small.dcm"));
    EXPECT_EQ(plane.imagePositionPatient, (Numbers{-158.135803, -179.035797, -75.699997}));
    EXPECT_EQ(plane.imageOrientationPatient, (Numbers{1, 0, 0, 0, 1, 0}));
    // The six orientation values split into row cosines from the first three and column cosines
    // from the last three.
    EXPECT_EQ(plane.rowCosines, (Numbers{1, 0, 0}));
    EXPECT_EQ(plane.columnCosines, (Numbers{0, 1, 0}));
    EXPECT_EQ(plane.pixelSpacing, (Numbers{0.661468, 0.661468}));
    // rowPixelSpacing takes the first pixel spacing value.
    EXPECT_EQ(plane.rowPixelSpacing, 0.661468);
    EXPECT_EQ(plane.sliceThickness, 5.0);
    EXPECT_EQ(plane.sliceLocation, -77.2040634155);
    EXPECT_EQ(plane.rows, 128.0);
    EXPECT_EQ(plane.frameOfReferenceUID, "1.3.6.1.4.1.5962.1.4.1.1.20040119072730.12322");
    EXPECT_FALSE(plane.usingDefaultValues);

    const gdcm::DataSet noSpacing;
    const auto bare = buildImagePlaneModule(noSpacing, "wadouri:file:///x.dcm?frame=1");
    EXPECT_FALSE(bare.pixelSpacing);
    // With no pixel spacing, both spacings default to 1.0 and the module reports that defaults
    // were used.
    EXPECT_EQ(bare.rowPixelSpacing, 1.0);
    EXPECT_EQ(bare.columnPixelSpacing, 1.0);
    EXPECT_TRUE(bare.usingDefaultValues);

    // Spacing only: defaults fill orientation and position; only an id without a file reports it.
    const gdcm::DataSet spacingOnly = dataSetWith({element(0x0028, 0x0030, "0.5\\0.7", gdcm::VR::DS)});
    const auto fileBased = buildImagePlaneModule(spacingOnly, "wadouri:file:///x.dcm?frame=1");
    EXPECT_EQ(fileBased.imageOrientationPatient, (Numbers{1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(fileBased.imagePositionPatient, (Numbers{0, 0, 0}));
    // columnPixelSpacing takes the second value, 0.7.
    EXPECT_EQ(fileBased.columnPixelSpacing, 0.7);
    // With a file id the flag stays false even though orientation and position were defaulted,
    // while the same data set under a wadors id sets it.
    EXPECT_FALSE(fileBased.usingDefaultValues);
    EXPECT_TRUE(buildImagePlaneModule(spacingOnly, "wadors:http://h/frames/1").usingDefaultValues);

    const gdcm::DataSet fiveValues = dataSetWith({element(0x0020, 0x0037, "1\\0\\0\\0\\1", gdcm::VR::DS)});
    // With only five orientation values the row cosines keep the default {1, 0, 0}, and the NM
    // module reports no orientation at all.
    EXPECT_EQ(buildImagePlaneModule(fiveValues, "wadouri:file:///x.dcm").rowCosines, (Numbers{1, 0, 0}));
    EXPECT_FALSE(buildNMMultiframeGeometryModule(fiveValues).imageOrientationPatient);
}

TEST(ModuleBuilders, FunctionalGroupsGivePerFrameGeometry)
{
    const gdcm::DataSet liver = readFile("liver_1frame.dcm");
    struct Case { int frame; double z; };
    // Position z rises by 1 per frame: -128.69, -127.69 and -126.69 for frames 1 to 3.
    for (const Case& c : {Case{1, -128.69}, Case{2, -127.69}, Case{3, -126.69}}) {
        const auto plane = buildImagePlaneModule(liver, fileId("liver_1frame.dcm", c.frame));
        ASSERT_TRUE(plane.imagePositionPatient) << c.frame;
        EXPECT_NEAR(plane.imagePositionPatient->at(2), c.z, 1e-9) << c.frame;
        EXPECT_EQ(plane.pixelSpacing, (Numbers{0.810547, 0.810547}));
        EXPECT_EQ(plane.sliceThickness, 1.0);
        EXPECT_EQ(plane.imageOrientationPatient, (Numbers{1, 0, 0, 0, 1, 0}));
    }
    // The instance map keeps the file's own top-level tags, which hold no orientation here.
    EXPECT_FALSE(buildInstanceModule(liver, fileId("liver_1frame.dcm")).values.contains("imageOrientationPatient"));

    // Per-frame item without a plane position falls back to the shared one, then to the top level.
    gdcm::DataSet ds = dataSetWith({element(0x0020, 0x0032, "9\\9\\9", gdcm::VR::DS)});
    const gdcm::DataSet withPosition =
        sequenceItem(0x0020, 0x9113, dataSetWith({element(0x0020, 0x0032, "1\\2\\3", gdcm::VR::DS)}));
    // This second per-frame item holds no plane position sequence, only (0020,9157).
    const gdcm::DataSet empty = dataSetWith({element(0x0020, 0x9157, "1", gdcm::VR::UL)});
    // The per-frame functional groups (5200,9230) hold one item per frame; only the first carries
    // its own position.
    insertSequence(ds, 0x5200, 0x9230, {withPosition, empty});
    EXPECT_EQ(buildImagePlaneModule(ds, "wadouri:file:///m.dcm?frame=1").imagePositionPatient, (Numbers{1, 2, 3}));
    // Frame 2's item has no position and no shared group exists yet, so the top-level 9\9\9 is
    // used.
    EXPECT_EQ(buildImagePlaneModule(ds, "wadouri:file:///m.dcm?frame=2").imagePositionPatient, (Numbers{9, 9, 9}));
    // Adds shared functional groups (5200,9229) whose position 4\5\6 now comes before the top
    // level.
    insertSequence(ds, 0x5200, 0x9229,
                   {sequenceItem(0x0020, 0x9113, dataSetWith({element(0x0020, 0x0032, "4\\5\\6", gdcm::VR::DS)}))});
    EXPECT_EQ(buildImagePlaneModule(ds, "wadouri:file:///m.dcm?frame=2").imagePositionPatient, (Numbers{4, 5, 6}));
    // Frame 7 has no per-frame item at all and also takes the shared position.
    EXPECT_EQ(buildImagePlaneModule(ds, "wadouri:file:///m.dcm?frame=7").imagePositionPatient, (Numbers{4, 5, 6}));
    // Ids that name no file never consult the functional groups.
    EXPECT_EQ(buildImagePlaneModule(ds, "wadors:http://h/frames/1").imagePositionPatient, (Numbers{9, 9, 9}));
}

TEST(ModuleBuilders, NuclearMedicineReconstructionGeometry)
{
    const gdcm::DataSet detector = dataSetWith(
        {element(0x0020, 0x0037, "0\\1\\0\\0\\0\\-1", gdcm::VR::DS), element(0x0020, 0x0032, "7\\8\\9", gdcm::VR::DS)});
    struct Case { const char* modality; const char* imageType; bool reconstructable; };
    // Only modality NM with RECON TOMO or RECON GATED TOMO in the image type qualifies; the match
    // is case-sensitive and PT never qualifies.
    const Case cases[] = {{"NM", "ORIGINAL\\PRIMARY\\RECON TOMO", true},
                          {"NM", "ORIGINAL\\PRIMARY\\RECON GATED TOMO", true},
                          {"NM", "ORIGINAL\\PRIMARY\\recon tomo", false},
                          {"PT", "ORIGINAL\\PRIMARY\\RECON TOMO", false}};
    for (const Case& c : cases) {
        gdcm::DataSet ds = dataSetWith({element(0x0008, 0x0060, c.modality, gdcm::VR::CS),
                                        element(0x0008, 0x0008, c.imageType, gdcm::VR::CS)});
        // The detector information sequence (0054,0022) supplies orientation and position for
        // reconstructable NM images.
        insertSequence(ds, 0x0054, 0x0022, {detector});
        const auto nm = buildNMMultiframeGeometryModule(ds);
        EXPECT_EQ(nm.isNMReconstructable, c.reconstructable) << c.imageType;
        // imageType keeps only the first value, "ORIGINAL".
        EXPECT_EQ(nm.imageType, "ORIGINAL");
        EXPECT_EQ(nm.modality, QString::fromLatin1(c.modality));
        EXPECT_EQ(nm.imageOrientationPatient.has_value(), c.reconstructable) << c.imageType;
        const auto plane = buildImagePlaneModule(ds, "wadouri:file:///nm.dcm");
        if (c.reconstructable) {
            // When reconstructable, the plane module takes the detector's orientation, giving row
            // cosines {0, 1, 0}, and its position {7, 8, 9}.
            EXPECT_EQ(plane.rowCosines, (Numbers{0, 1, 0}));
            EXPECT_EQ(plane.imagePositionPatient, (Numbers{7, 8, 9}));
        } else {
            // Otherwise the plane module keeps the default row cosines.
            EXPECT_EQ(plane.rowCosines, (Numbers{1, 0, 0}));
        }
    }
}

TEST(ModuleBuilders, PetModules)
{
    // No radiopharmaceutical sequence means no info struct at all.
    EXPECT_FALSE(buildPetIsotopeModule(gdcm::DataSet()).radiopharmaceuticalInfo);
    gdcm::DataSet emptyItem;
    insertSequence(emptyItem, 0x0054, 0x0016, {gdcm::DataSet()});
    // A sequence whose one item is empty still yields an info struct, but every field in it is
    // absent.
    const auto present = buildPetIsotopeModule(emptyItem).radiopharmaceuticalInfo;
    ASSERT_TRUE(present);
    EXPECT_FALSE(present->radionuclideTotalDose || present->radionuclideHalfLife
                 || present->radiopharmaceuticalStartTime || present->radiopharmaceuticalStartDateTime);
    // The instance map leaves the key out when the info has no fields.
    EXPECT_FALSE(buildInstanceModule(emptyItem, "wadouri:file:///p.dcm").values.contains("radiopharmaceuticalInfo"));

    gdcm::DataSet pet = dataSetWith({element(0x0028, 0x0051, "DECY\\ATTN\\\\SCAT", gdcm::VR::CS),
                                     element(0x0054, 0x1001, "BQML", gdcm::VR::CS)});
    insertSequence(pet, 0x0054, 0x0016,
                   {dataSetWith({element(0x0018, 0x1074, "370000000", gdcm::VR::DS),
                                 element(0x0018, 0x1075, "6586.2", gdcm::VR::DS),
                                 element(0x0018, 0x1072, "101500", gdcm::VR::TM)})});
    const auto series = buildPetSeriesModule(pet);
    // The empty value between ATTN and SCAT is dropped when the values are joined.
    EXPECT_EQ(series.correctedImage, "DECY\\ATTN\\SCAT");
    EXPECT_EQ(series.units, "BQML");
    // decayCorrection is read from its own element, which this data set lacks, so it stays empty.
    EXPECT_FALSE(series.decayCorrection);
    const auto info = buildPetIsotopeModule(pet).radiopharmaceuticalInfo;
    ASSERT_TRUE(info);
    EXPECT_EQ(info->radionuclideTotalDose, 370000000.0);
    EXPECT_EQ(info->radionuclideHalfLife, 6586.2);
    EXPECT_EQ(info->radiopharmaceuticalStartTime, "101500");
    const QVariantMap nested = buildInstanceModule(pet, "wadouri:file:///p.dcm").values.value("radiopharmaceuticalInfo").toMap();
    // The nested map holds only the three present fields, in QVariantMap's sorted key order.
    EXPECT_EQ(nested.keys(), (QStringList{"radionuclideHalfLife", "radionuclideTotalDose", "radiopharmaceuticalStartTime"}));
}

TEST(ModuleBuilders, ImageUrlAndTransferSyntax)
{
    struct Case { const char* id; const char* ts; const char* rendered; const char* thumbnail; bool video; };
    // For wadors ids the rendered URL replaces "/frames/N" with "/rendered", adding "/1" only when
    // isVideo is false, and the thumbnail always ends in "/thumbnail/1". A wadouri path containing
    // "/frames/" has that segment swapped for "/rendered/" or "/thumbnail/"; otherwise both equal
    // the id.
    const Case cases[] = {
        {"wadors:http://h/studies/1/series/2/instances/3/frames/1", "1.2.840.10008.1.2.4.102",
         "http://h/studies/1/series/2/instances/3/rendered", "http://h/studies/1/series/2/instances/3/thumbnail/1", true},
        {"wadors:http://h/studies/1/series/2/instances/3/frames/1", "1.2.840.10008.1.2.1",
         "http://h/studies/1/series/2/instances/3/rendered/1", "http://h/studies/1/series/2/instances/3/thumbnail/1", false},
        {"wadouri:file:///d/x.dcm?frame=1", "1.2.840.10008.1.2.4.203", "wadouri:file:///d/x.dcm?frame=1",
         "wadouri:file:///d/x.dcm?frame=1", true},
        {"wadouri:file:///d/frames/x.dcm", "1.2.840.10008.1.2.4.80", "wadouri:file:///d/rendered/x.dcm",
         "wadouri:file:///d/thumbnail/x.dcm", false},
    };
    for (const Case& c : cases) {
        const gdcm::DataSet ds = dataSetWith({element(0x0008, 0x3002, c.ts, gdcm::VR::UI)});
        const auto url = buildImageUrlModule(c.id, ds);
        EXPECT_EQ(url.rendered, QString::fromLatin1(c.rendered)) << c.id;
        EXPECT_EQ(url.thumbnail, QString::fromLatin1(c.thumbnail)) << c.id;
        // isVideo follows the transfer syntax UID, as the rows of the table show.
        EXPECT_EQ(url.isVideo, c.video) << c.ts;
    }
    gdcm::DataSet both = dataSetWith({element(0x0008, 0x3002, "1.2.840.10008.1.2.1", gdcm::VR::UI)});
    both.Replace(element(0x0002, 0x0010, "1.2.840.10008.1.2", gdcm::VR::UI)); // Insert refuses group 0002
    // With both present, the file meta value (0002,0010) wins over (0008,3002).
    EXPECT_EQ(buildTransferSyntaxModule(both).transferSyntaxUID, "1.2.840.10008.1.2");
    // With neither element present the UID is absent.
    EXPECT_FALSE(buildTransferSyntaxModule(gdcm::DataSet()).transferSyntaxUID);
}

TEST(ModuleBuilders, InstanceModuleKeys)
{
    const QString id = "wadouri:file:///empty.dcm?frame=1";
    const QVariantMap empty = buildInstanceModule(gdcm::DataSet(), id).values;
    // An empty data set still yields these nine keys, each a default or derived from the id;
    // QVariantMap lists them sorted.
    EXPECT_EQ(empty.keys(), (QStringList{"columnCosines", "columnPixelSpacing", "isNMReconstructable", "isVideo",
                                         "rendered", "rowCosines", "rowPixelSpacing", "thumbnail",
                                         "usingDefaultValues"}));
    EXPECT_EQ(empty.value("isNMReconstructable"), false);
    EXPECT_EQ(empty.value("usingDefaultValues"), true);
    EXPECT_EQ(empty.value("rowCosines"), (QVariantList{1.0, 0.0, 0.0}));
    EXPECT_EQ(empty.value("columnCosines"), (QVariantList{0.0, 1.0, 0.0}));
    EXPECT_EQ(empty.value("rowPixelSpacing"), 1.0);
    EXPECT_EQ(empty.value("isVideo"), false);
    // The id has no "/frames/" segment, so the rendered and thumbnail URLs equal the id itself.
    EXPECT_EQ(empty.value("rendered"), id);
    EXPECT_EQ(empty.value("thumbnail"), id);

    const gdcm::DataSet rtdose = readFile("rtdose.dcm");
    const QVariantMap dose = buildInstanceModule(rtdose, fileId("rtdose.dcm")).values;
    EXPECT_EQ(dose.value("NumberOfFrames"), 15.0);
    // The frame count appears under both spellings of the key.
    EXPECT_EQ(dose.value("numberOfFrames"), 15.0);
    EXPECT_EQ(dose.value("rows"), 10.0);
    EXPECT_EQ(dose.value("bitsAllocated"), 32.0);
    EXPECT_EQ(dose.value("modality"), "RTDOSE");
    // The instance map holds no scaling module entry.
    EXPECT_FALSE(dose.contains("scalingModule"));
    EXPECT_LE(dose.size(), 77);
}
