/*
 * Checks how buildDataSetFromImage turns an ImageDto into a gdcm::DataSet, together with the
 * formatDicomDate and formatDicomTime helpers it uses for numeric dates and times. Each test fills
 * a DTO, builds the set and reads elements back, either as raw stored bytes, where an absent
 * element (nullopt) differs from a present empty one, or as text through tagRead. The cases pin
 * the writing rules: trimming and dropping blank text, dropping non-finite and some non-positive
 * numbers, flattening JSON values, making sequence items only from records with content, and
 * formatting epoch milliseconds in the local zone under two zones. The last test writes the set to
 * a file and reads it back with gdcm and, when installed, dcmdump.
 */
#include "services/metadata/ImageDataSetMapper.h"

#include "data/dicom/TagRead.h"

#include "tests/support/ScopedTimeZone.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDateTime>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gdcmDataElement.h>
#include <gdcmReader.h>
#include <gdcmSequenceOfItems.h>
#include <gdcmWriter.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>

using services::mapper::buildDataSetFromImage;
using services::models::ImageDto;
namespace tagRead = data::dicom::tagRead;

namespace {

using testsupport::ScopedTimeZone;

gdcm::Tag tagOf(const char* key)
{
    // Turns an eight-hex-digit key into a gdcm tag; every key these tests pass parses.
    return *tagRead::parseTag(QString::fromLatin1(key));
}

// Stored bytes of an element, padding included; null when the element is missing.
std::optional<QByteArray> rawValue(const gdcm::DataSet& ds, const char* key)
{
    const gdcm::Tag tag = tagOf(key);
    if (!ds.FindDataElement(tag))
        return std::nullopt;
    const gdcm::ByteValue* value = ds.GetDataElement(tag).GetByteValue();
    // A present element without a byte value reads as an empty array, not as nullopt.
    if (!value)
        return QByteArray();
    return QByteArray(value->GetPointer(), int(value->GetLength()));
}

QString text(const gdcm::DataSet& ds, const char* key)
{
    // Text reads ignore the trailing pad byte: the 13-character local time below compares equal
    // without it.
    return tagRead::readTagRawString(ds, QString::fromLatin1(key));
}

std::map<gdcm::Tag, QByteArray> elementsOf(const gdcm::DataSet& ds)
{
    std::map<gdcm::Tag, QByteArray> result;
    for (const gdcm::DataElement& element : ds.GetDES()) {
        const gdcm::ByteValue* value = element.GetByteValue();
        // Collects every top-level element's bytes keyed by tag, so a whole data set compares in
        // one assertion.
        result[element.GetTag()] = value ? QByteArray(value->GetPointer(), int(value->GetLength())) : QByteArray();
    }
    return result;
}

} // namespace

TEST(ImageDataSetMapper, EmptyRecordWritesOnlyAlwaysWrittenNumbers)
{
    const gdcm::DataSet ds = buildDataSetFromImage(ImageDto{});
    // An empty DTO still writes these numbers as "0" padded with a zero byte to even length, and
    // the UID value padded to 20 bytes; nothing else appears.
    const std::map<gdcm::Tag, QByteArray> want = {
        {tagOf("00280002"), QByteArray("0\0", 2)},
        {tagOf("00280100"), QByteArray("0\0", 2)},
        {tagOf("00280101"), QByteArray("0\0", 2)},
        {tagOf("00280102"), QByteArray("0\0", 2)},
        {tagOf("00280103"), QByteArray("0\0", 2)},
        {tagOf("00181114"), QByteArray("0\0", 2)},
        {tagOf("00083002"), QByteArray("1.2.840.10008.1.2.1\0", 20)},
    };
    EXPECT_EQ(elementsOf(ds), want);
    // No element carries an explicit VR; the round-trip test below writes implicit VR little
    // endian.
    for (const gdcm::DataElement& element : ds.GetDES())
        EXPECT_EQ(element.GetVR(), gdcm::VR::INVALID) << element.GetTag();
}

TEST(ImageDataSetMapper, TextRules)
{
    ImageDto image;
    image.modality = QStringLiteral("  CT ");
    image.seriesNumber = QStringLiteral("123");
    image.seriesDescription = QStringLiteral("   ");
    image.studyDescription = QString::fromUtf8("Zoë 日本");
    image.imageType = {QStringLiteral("DERIVED"), QString(), QStringLiteral("  SECONDARY ")};
    image.pixelSpacing = {QStringLiteral(" "), QString()};
    image.rows = -3;
    image.columns = 256;
    image.numberOfFrames = 0;
    image.bitsAllocated = -16;
    image.frameReferenceTime = QStringLiteral(" 12.5 ");
    image.actualFrameDuration = std::nullopt;
    image.patientSex = QStringLiteral("");

    const gdcm::DataSet ds = buildDataSetFromImage(image);
    // Modality is trimmed to "CT", two bytes and so unpadded, while "123" gets a zero pad byte.
    EXPECT_EQ(rawValue(ds, "00080060"), QByteArray("CT"));
    EXPECT_EQ(rawValue(ds, "00200011"), QByteArray("123\0", 4));
    // Text is stored in Latin-1: ë becomes byte 0xEB and the two characters outside Latin-1 become
    // ?, six bytes in all.
    EXPECT_EQ(rawValue(ds, "00081030"), QByteArray("Zo\xEB ??"));
    // Empty image-type values are dropped and the rest trimmed before joining with backslashes; 17
    // bytes pad to 18.
    EXPECT_EQ(rawValue(ds, "00080008"), QByteArray("DERIVED\\SECONDARY\0", 18));
    EXPECT_EQ(rawValue(ds, "00541300"), QByteArray("12.5"));
    EXPECT_EQ(rawValue(ds, "00280011"), QByteArray("256\0", 4));
    // This number is written even for an empty DTO and is kept here at -16.
    EXPECT_EQ(rawValue(ds, "00280100"), QByteArray("-16\0", 4));
    // The six missing keys belong to the blank, zero, negative, unset and empty-string fields set
    // above.
    for (const char* absent : {"0008103E", "00280030", "00280010", "00280008", "00181242", "00100040"})
        EXPECT_FALSE(rawValue(ds, absent).has_value()) << absent;
}

TEST(ImageDataSetMapper, NumberRules)
{
    ImageDto image;
    image.estimatedRadiographicMagnificationFactor = std::numeric_limits<double>::infinity();
    image.patientSize = 1.75;
    services::models::DetectorInformationDto detector;
    detector.phaseVector = QList<double>{1.5, std::nan(""), 2};
    detector.startAngle = 0.1;
    detector.focalDistance = std::numeric_limits<double>::quiet_NaN();
    detector.fieldOfViewDimensions = QList<double>{};
    detector.tag00540023 = 1e21;
    image.detectorInformation = {detector};

    struct WeightCase {
        double weight;
        std::optional<QString> written;
    };
    // Weight is written only when finite and positive; whole numbers print without a decimal
    // point.
    const WeightCase weights[] = {{0, std::nullopt}, {-2, std::nullopt}, {std::nan(""), std::nullopt},
                                  {70.5, QStringLiteral("70.5")}, {80, QStringLiteral("80")}};
    for (const WeightCase& c : weights) {
        image.patientWeight = c.weight;
        const gdcm::DataSet ds = buildDataSetFromImage(image);
        if (c.written)
            EXPECT_EQ(text(ds, "00101030"), *c.written);
        else
            EXPECT_FALSE(rawValue(ds, "00101030").has_value()) << c.weight;
    }

    const gdcm::DataSet ds = buildDataSetFromImage(image);
    // Written as "0" for an empty DTO, this element disappears once the magnification factor is
    // infinite.
    EXPECT_FALSE(rawValue(ds, "00181114").has_value());
    EXPECT_EQ(text(ds, "00101020"), QStringLiteral("1.75"));
    const gdcm::DataSet* item = tagRead::readFirstSequenceItemDataSet(ds, QStringLiteral("00540022"));
    ASSERT_NE(item, nullptr);
    // A NaN inside a list keeps its slot as an empty value: 1.5, empty and 2 make six bytes with
    // no pad.
    EXPECT_EQ(rawValue(*item, "00540030"), QByteArray("1.5\\\\2\0", 6));
    EXPECT_EQ(text(*item, "00540200"), QStringLiteral("0.1"));
    // Large values print in exponent form.
    EXPECT_EQ(text(*item, "00540023"), QStringLiteral("1e+21"));
    // The NaN focal distance and the empty field-of-view list both leave their elements out.
    EXPECT_FALSE(rawValue(*item, "00181182").has_value());
    EXPECT_FALSE(rawValue(*item, "00181149").has_value());
}

TEST(ImageDataSetMapper, JsonRules)
{
    ImageDto image;
    image.redPaletteColorLookupTableDescriptor = nlohmann::json::array({256, 0, 16});
    image.greenPaletteColorLookupTableDescriptor = "  abc ";
    image.bluePaletteColorLookupTableDescriptor = true;
    image.redPaletteColorLookupTableData = nullptr;
    image.greenPaletteColorLookupTableData = nlohmann::json::array({nullptr});
    image.bluePaletteColorLookupTableData
        = nlohmann::json::array({1.5, " x ", "", -7, nlohmann::json::object({{"a", 1}}), false});
    image.paletteColorLookupTableUid = nlohmann::json::array({"  "});
    image.imagerPixelSpacing = {0.5, "0.25"};

    const gdcm::DataSet ds = buildDataSetFromImage(image);
    // Number arrays join with backslashes, a string is trimmed, and true becomes 1.
    EXPECT_EQ(text(ds, "00281101"), QStringLiteral("256\\0\\16"));
    EXPECT_EQ(text(ds, "00281102"), QStringLiteral("abc"));
    EXPECT_EQ(text(ds, "00281103"), QStringLiteral("1"));
    // A JSON null leaves the element out, whereas an array holding only null writes the text null.
    EXPECT_FALSE(rawValue(ds, "00281201").has_value());
    EXPECT_EQ(text(ds, "00281202"), QStringLiteral("null"));
    // Mixed arrays trim strings, drop empty ones, keep numbers, print objects as compact JSON and
    // write false as 0.
    EXPECT_EQ(text(ds, "00281203"), QStringLiteral("1.5\\x\\-7\\{\"a\":1}\\0"));
    // An array whose only string is blank writes nothing.
    EXPECT_FALSE(rawValue(ds, "00281199").has_value());
    // Numbers and numeric strings mix in one list.
    EXPECT_EQ(text(ds, "00181164"), QStringLiteral("0.5\\0.25"));
}

TEST(ImageDataSetMapper, SequencesSkipEmptyRecords)
{
    using namespace services::models;
    ImageDto image;
    PerFrameFunctionalGroupsDto first;
    first.planePositions = {{QStringLiteral("1"), QStringLiteral(" 2 "), QStringLiteral("3")}};
    first.pixelMeasures = {PixelMeasuresDto{{}, std::nullopt}, PixelMeasuresDto{{"0.7", "0.7"}, QStringLiteral("2")}};
    PerFrameFunctionalGroupsDto empty;
    empty.frameContent = {FrameContentDto{}};
    empty.mrEcho = {MrEchoDto{}};
    PerFrameFunctionalGroupsDto third;
    third.frameVoiLut = {FrameVoiLutDto{QStringLiteral("40"), QStringLiteral("400"), std::nullopt}};
    image.perFrameFunctionalGroups = {first, empty, third};

    RadiopharmaceuticalInformationDto nothing;
    nothing.radionuclideHalfLife = std::nan("");
    nothing.radionuclideTotalDose = std::numeric_limits<double>::infinity();
    image.radiopharmaceuticalInformation = {nothing};
    image.realWorldValueMappings = {RealWorldValueMappingDto{}};
    UltrasoundRegionDto region;
    region.regionFlags = 2;
    region.physicalDeltaX = 0.01;
    image.sequenceOfUltrasoundRegions = {UltrasoundRegionDto{}, region};

    const gdcm::DataSet ds = buildDataSetFromImage(image);
    // Records whose numbers are all non-finite, or that are empty, produce no sequence at all.
    EXPECT_FALSE(rawValue(ds, "00540016").has_value());
    EXPECT_FALSE(rawValue(ds, "00409096").has_value());
    EXPECT_FALSE(rawValue(ds, "00540022").has_value());

    const gdcm::DataElement& frames = ds.GetDataElement(tagOf("52009230"));
    // The per-frame sequence and its items are written with undefined length.
    EXPECT_EQ(frames.GetVR(), gdcm::VR::SQ);
    EXPECT_TRUE(frames.GetVL().IsUndefined());
    const gdcm::SmartPointer<gdcm::SequenceOfItems> frameItems = frames.GetValueAsSQ();
    ASSERT_TRUE(frameItems);
    // The middle group, whose frame-content and MR-echo records are empty, is dropped, leaving the
    // first and third as items 1 and 2.
    ASSERT_EQ(frameItems->GetNumberOfItems(), 2u);
    EXPECT_TRUE(frameItems->GetItem(1).GetVL().IsUndefined());

    // Item indexes passed to readSequenceItemDataSet start at 1.
    const gdcm::DataSet* frame1 = tagRead::readSequenceItemDataSet(ds, QStringLiteral("52009230"), 1);
    const gdcm::DataSet* frame2 = tagRead::readSequenceItemDataSet(ds, QStringLiteral("52009230"), 2);
    ASSERT_TRUE(frame1 && frame2);
    const gdcm::DataSet* position = tagRead::readFirstSequenceItemDataSet(*frame1, QStringLiteral("00209113"));
    ASSERT_NE(position, nullptr);
    // The " 2 " entry is trimmed inside the position list.
    EXPECT_EQ(text(*position, "00200032"), QStringLiteral("1\\2\\3"));
    // Only the pixel-measures record with content became an item.
    EXPECT_EQ(tagRead::readSequenceItemDataSet(*frame1, QStringLiteral("00289110"), 2), nullptr);
    const gdcm::DataSet* measures = tagRead::readFirstSequenceItemDataSet(*frame1, QStringLiteral("00289110"));
    ASSERT_NE(measures, nullptr);
    EXPECT_EQ(text(*measures, "00280030"), QStringLiteral("0.7\\0.7"));
    EXPECT_EQ(text(*measures, "00180050"), QStringLiteral("2"));
    // The first group had no VOI record, so it has no such sequence.
    EXPECT_FALSE(rawValue(*frame1, "00289132").has_value());
    const gdcm::DataSet* voi = tagRead::readFirstSequenceItemDataSet(*frame2, QStringLiteral("00289132"));
    ASSERT_NE(voi, nullptr);
    EXPECT_EQ(text(*voi, "00281051"), QStringLiteral("400"));

    // The empty ultrasound region is skipped, so the filled one is the only item.
    EXPECT_EQ(tagRead::readSequenceItemDataSet(ds, QStringLiteral("00186011"), 2), nullptr);
    const gdcm::DataSet* us = tagRead::readFirstSequenceItemDataSet(ds, QStringLiteral("00186011"));
    ASSERT_NE(us, nullptr);
    EXPECT_EQ(text(*us, "00186016"), QStringLiteral("2"));
    EXPECT_EQ(text(*us, "0018602C"), QStringLiteral("0.01"));
}

// Dates and times from epoch milliseconds follow the local zone.
class ImageDataSetMapperZones : public ::testing::TestWithParam<std::pair<const char*, int>> {
protected:
    // Each run switches the process zone for the test; the guard is released in TearDown.
    void SetUp() override { zone_ = std::make_unique<ScopedTimeZone>(GetParam().first); }
    void TearDown() override { zone_.reset(); }
    // Hours east of UTC for the zone; both zones used keep one fixed offset.
    int offsetHours() const { return GetParam().second; }
    std::unique_ptr<ScopedTimeZone> zone_;
};

TEST_P(ImageDataSetMapperZones, DatesAndTimes)
{
    // 2020-01-01 20:25:30.123 UTC
    const std::int64_t ms = QDateTime(QDate(2020, 1, 1), QTime(20, 25, 30, 123), Qt::UTC).toMSecsSinceEpoch();
    // Expected wall time by adding the offset to the UTC time: in Tokyo 20:25:30 plus 9 hours
    // crosses midnight to 05:25:30, so the date moves to the next day.
    const QDateTime local = QDateTime(QDate(2020, 1, 1), QTime(20, 25, 30, 123)).addSecs(offsetHours() * 3600);
    const QString localDate = local.date().toString(QStringLiteral("yyyyMMdd"));
    // 123 ms becomes the six-digit fraction .123000.
    const QString localTime = local.time().toString(QStringLiteral("hhmmss")) + QStringLiteral(".123000");

    ImageDto image;
    // Values already in YYYYMMDD or hhmmss form are written as they stand, the time zero-padded to
    // six digits: 93000 gives 093000.
    image.seriesDate = 20200115;
    image.seriesTime = 93000;
    image.acquisitionDate = ms;
    image.acquisitionTime = ms;
    services::models::RadiopharmaceuticalInformationDto drug;
    drug.radionuclideHalfLife = 6586.2;
    drug.radionuclideTotalDose = 0;
    drug.radiopharmaceuticalStartTime = double(ms) + 0.9; // the fraction is dropped
    drug.radiopharmaceuticalStartDateTime = double(ms);
    image.radiopharmaceuticalInformation = {drug};

    const gdcm::DataSet ds = buildDataSetFromImage(image);
    EXPECT_EQ(text(ds, "00080021"), QStringLiteral("20200115"));
    EXPECT_EQ(text(ds, "00080031"), QStringLiteral("093000"));
    EXPECT_EQ(text(ds, "00080022"), localDate);
    EXPECT_EQ(text(ds, "00080032"), localTime);
    const gdcm::DataSet* item = tagRead::readFirstSequenceItemDataSet(ds, QStringLiteral("00540016"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(text(*item, "00181075"), QStringLiteral("6586.2"));
    // A zero dose is written, unlike a zero weight.
    EXPECT_EQ(text(*item, "00181074"), QStringLiteral("0"));
    EXPECT_EQ(text(*item, "00181072"), localTime);
    // The date-time element is the local date followed by the local time.
    EXPECT_EQ(text(*item, "00181078"), localDate + localTime);

    using namespace services::mapper;
    // Zero and negative dates are empty; an eight-digit value is used as the date as it stands.
    EXPECT_EQ(formatDicomDate(0), QString());
    EXPECT_EQ(formatDicomDate(-5), QString());
    EXPECT_EQ(formatDicomDate(99991231), QStringLiteral("99991231"));
    // Seven digits are milliseconds: 2 h 46 min after the epoch.
    EXPECT_EQ(formatDicomDate(9999999),
              QDateTime(QDate(1970, 1, 1), QTime(2, 46, 39)).addSecs(offsetHours() * 3600).toString("yyyyMMdd"));
    // Small times are taken as hhmmss and zero-padded, 1 giving 000001; the epoch-millisecond
    // value is formatted in the local zone.
    EXPECT_EQ(formatDicomTime(0), QString());
    EXPECT_EQ(formatDicomTime(1), QStringLiteral("000001"));
    EXPECT_EQ(formatDicomTime(235959), QStringLiteral("235959"));
    EXPECT_EQ(formatDicomTime(ms), localTime);
}

// Names the instances by offset, UTC and Tokyo.
INSTANTIATE_TEST_SUITE_P(Zones, ImageDataSetMapperZones,
                         ::testing::Values(std::make_pair("UTC", 0), std::make_pair("Asia/Tokyo", 9)),
                         [](const auto& info) { return std::string(info.param.second == 0 ? "UTC" : "Tokyo"); });

TEST(ImageDataSetMapper, WrittenFileReadsBackWithTheSameValues)
{
    using namespace services::models;
    ImageDto image;
    image.sopClassUid = QStringLiteral("1.2.840.10008.5.1.4.1.1.128");
    image.sopInstanceUid = QStringLiteral("1.2.826.0.1.3680043.2.1125.7");
    image.seriesInstanceUid = QStringLiteral("1.2.826.0.1.3680043.2.1125.8");
    image.studyInstanceUid = QStringLiteral("1.2.826.0.1.3680043.2.1125.9");
    image.modality = QStringLiteral("PT");
    image.imageType = {QStringLiteral("ORIGINAL"), QStringLiteral("PRIMARY")};
    image.pixelSpacing = {QStringLiteral("4.0"), QStringLiteral("4.0")};
    image.imagePositionPatient = {"-300", "-300", "12.5"};
    image.rows = 128;
    image.columns = 128;
    image.bitsAllocated = 16;
    image.seriesDate = 20200101;
    image.seriesTime = 120000;
    image.units = QStringLiteral("BQML");
    image.correctedImage = {QStringLiteral("ATTN"), QStringLiteral("DECY")};
    image.patientWeight = 70;
    image.rescaleSlope = QStringLiteral("0.5");
    RadiopharmaceuticalInformationDto drug;
    drug.radionuclideHalfLife = 6586.2;
    drug.radionuclideTotalDose = 370000000;
    image.radiopharmaceuticalInformation = {drug};
    PerFrameFunctionalGroupsDto frame;
    frame.planePositions = {{"-300", "-300", "12.5"}};
    image.perFrameFunctionalGroups = {frame};

    const gdcm::DataSet ds = buildDataSetFromImage(image);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mapped.dcm"));
    {
        gdcm::Writer writer;
        writer.SetFileName(path.toUtf8().constData());
        writer.GetFile().SetDataSet(ds);
        // Elements carry no explicit VR, so the file is written with implicit VR little endian.
        writer.GetFile().GetHeader().SetDataSetTransferSyntax(gdcm::TransferSyntax::ImplicitVRLittleEndian);
        ASSERT_TRUE(writer.Write());
    }

    gdcm::Reader reader;
    reader.SetFileName(path.toUtf8().constData());
    ASSERT_TRUE(reader.Read());
    const gdcm::DataSet& back = reader.GetFile().GetDataSet();
    // Raw bytes, padding included, must survive the write and the read.
    for (const char* key : {"00080060", "00080008", "00280030", "00200032", "00280010", "00080021", "00080031",
                            "00541001", "00280051", "00101030", "00281053", "00083002"})
        EXPECT_EQ(rawValue(back, key), rawValue(ds, key)) << key;
    const gdcm::DataSet* drugBack = tagRead::readFirstSequenceItemDataSet(back, QStringLiteral("00540016"));
    ASSERT_NE(drugBack, nullptr);
    // A large whole dose prints as plain digits, not in exponent form.
    EXPECT_EQ(text(*drugBack, "00181074"), QStringLiteral("370000000"));

    const QString dcmdump = QStandardPaths::findExecutable(QStringLiteral("dcmdump"));
    if (dcmdump.isEmpty())
        GTEST_SKIP() << "dcmdump is not installed";
    QProcess process;
    process.start(dcmdump, {QStringLiteral("+L"), QStringLiteral("-Un"), path});
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // dcmdump keeps the zero byte that pads odd-length texts; text attributes read back as
    // written otherwise (attributes of binary VRs hold their text).
    QString dump = QString::fromLatin1(process.readAllStandardOutput());
    // Drops a zero byte right before a closing bracket so the expected lines match.
    dump.replace(QString(QChar(0)) + QLatin1Char(']'), QStringLiteral("]"));
    for (const char* line : {"(0008,0060) CS [PT]", "(0008,0008) CS [ORIGINAL\\PRIMARY]", "(0028,0030) DS [4.0\\4.0]",
                             "(0008,0021) DA [20200101]", "(0008,0031) TM [120000]", "(0054,1001) CS [BQML]",
                             "(0028,0051) CS [ATTN\\DECY]", "(0010,1030) DS [70]", "(0028,1053) DS [0.5]",
                             "(0018,1075) DS [6586.2]", "(0018,1074) DS [370000000]",
                             "(0020,0032) DS [-300\\-300\\12.5]", "(0008,3002) UI [1.2.840.10008.1.2.1]"})
        EXPECT_TRUE(dump.contains(QString::fromLatin1(line))) << line << "\n" << dump.toStdString();
    // The undefined-length per-frame sequence stays undefined in the file.
    EXPECT_TRUE(dump.contains(QStringLiteral("(5200,9230) SQ (Sequence with undefined length")))
        << dump.toStdString();
}
