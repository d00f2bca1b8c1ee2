/*
 * Checks that ScalingModuleProvider computes suvbw, suvlbm and suvbsa factors for PET images and
 * serves them through the metadata service's registry. One fixture writes real PET files with an
 * inline pydicom script and passes them to rebuildStandaloneScaling as display sets. It then reads
 * the results back with getScalingModuleMetadata. Its TearDown clears the provider, forgets every
 * written data set and purges the file cache, because these singletons outlive each test. A second
 * suite, run once per time zone, passes image records to buildMetaDataFeature instead and checks
 * both the factors and the data sets mapped into MetaDataManager.
 */
#include "services/metadata/MetaDataService.h"
#include "services/metadata/ScalingModuleProvider.h"

#include "data/dicom/DataSetCacheManager.h"
#include "data/dicom/ImageId.h"
#include "data/dicom/MetaData.h"
#include "data/dicom/MetaDataManager.h"
#include "data/dicom/TagRead.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gdcmDataSet.h>

#include <memory>

using services::MetaDataService;
using services::providers::ScalingModuleProvider;
using services::models::DisplaySet;
using services::models::StudyDisplaySetGroup;

namespace {

using testsupport::ScopedTimeZone;

// Writes small PET files with pydicom; the JSON overrides replace the defaults below.
const char* const kPetWriter = R"PY(
import json, os, sys
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid
out, overrides = sys.argv[1], json.loads(sys.argv[2])
s = dict(count=2, units="BQML", weight="70", dose="185000000", halfLife="6586.2", startTime="120000",
         seriesTime="120000", corrected=["ATTN", "DECY"], drug=True, sex=None, size=None)
s.update(overrides)
os.makedirs(out, exist_ok=True)
for i in range(s["count"]):
    uid = generate_uid()
    ds = Dataset()
    ds.file_meta = FileMetaDataset()
    ds.file_meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.128"
    ds.file_meta.MediaStorageSOPInstanceUID = uid
    ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds.SOPClassUID = "1.2.840.10008.5.1.4.1.1.128"
    ds.SOPInstanceUID = uid
    ds.Modality = "PT"
    ds.StudyInstanceUID = "1.2.826.0.1.3680043.2.1125.1"
    ds.SeriesInstanceUID = s["series"]
    ds.SeriesDate = ds.AcquisitionDate = "20200101"
    ds.SeriesTime = s["seriesTime"]
    ds.AcquisitionTime = "120000"
    ds.CorrectedImage = s["corrected"]
    ds.Units = s["units"]
    ds.DecayCorrection = "START"
    ds.PatientWeight = s["weight"]
    if s["sex"]: ds.PatientSex = s["sex"]
    if s["size"]: ds.PatientSize = s["size"]
    if s["drug"]:
        item = Dataset()
        item.RadionuclideHalfLife = s["halfLife"]
        item.RadionuclideTotalDose = s["dose"]
        item.RadiopharmaceuticalStartTime = s["startTime"]
        ds.RadiopharmaceuticalInformationSequence = [item]
    ds.InstanceNumber = i + 1
    ds.Rows = ds.Columns = 2
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.BitsAllocated = ds.BitsStored = 16
    ds.HighBit = 15
    ds.PixelRepresentation = 0
    ds.PixelData = bytes(8)
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.save_as(os.path.join(out, "img%02d.dcm" % i), write_like_original=False)
)PY";

// The script's defaults give 70 kg and a dose of 185000000, and the injection time equals the
// series time, so no decay elapses. The factor is therefore the weight in grams over the dose:
// 70000 / 185000000 ≈ 3.78e-4.
constexpr double kBodyWeightFactor = 70000.0 / 185000000.0;

class ScalingProviderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every test writes into this folder, so a failed temporary directory stops the test
        // before any file is written.
        ASSERT_TRUE(root_.isValid());
        // Runs before any rebuild so that the registry consults the scaling provider.
        // RegisteredBelowTheDataSetProviders checks that calling it again changes nothing.
        MetaDataService::instance().init();
    }

    void TearDown() override
    {
        // An empty rebuild drops every computed factor, so the next test cannot read values left
        // by this one.
        ScalingModuleProvider::instance().rebuildStandaloneScaling({});
        // The store and the file cache are process-wide, while the temporary folder and its files
        // are deleted together with the fixture.
        for (const QString& id : written_)
            data::dicom::MetaDataManager::instance().remove(id);
        data::dicom::wadouri::DataSetCacheManager::instance().purge();
    }

    // Writes (or rewrites) a series and returns its image ids.
    QStringList writeSeries(const QString& folder, const QString& seriesUid, QJsonObject overrides = {})
    {
        // The script has no default for "series", so the UID is always put into the overrides and
        // replaces any value a caller passed.
        overrides.insert(QStringLiteral("series"), seriesUid);
        const QString dir = root_.filePath(folder);
        QProcess python;
        // The script runs inline through -c. Its argv[1] is the output folder and its argv[2] is
        // the compact JSON of the overrides.
        python.start(testsupport::systemPython(),
                     {QStringLiteral("-c"), QString::fromUtf8(kPetWriter), dir,
                      QString::fromUtf8(QJsonDocument(overrides).toJson(QJsonDocument::Compact))});
        // If the script is still running after 60 s or exits non-zero, the test records a failure
        // with the script's stderr and gets an empty list.
        if (!python.waitForFinished(60000) || python.exitCode() != 0) {
            ADD_FAILURE() << python.readAllStandardError().toStdString();
            return {};
        }
        QStringList ids;
        // Name order (img00.dcm, img01.dcm, …) matches instance order, and each id names frame 1
        // of its file. Rewriting a folder with the same count gives the same names, so the ids
        // stay the same.
        for (const QString& name : QDir(dir).entryList({QStringLiteral("*.dcm")}, QDir::Files, QDir::Name))
            ids.append(data::dicom::wadouri::buildFileImageId(QDir(dir).filePath(name), 1));
        // Kept so that TearDown can remove them from the store.
        written_ += ids;
        return ids;
    }

    // Forgets the data sets of these ids so that the next rebuild reads the files again.
    void forgetDataSets(const QStringList& ids)
    {
        // Both the store entries and the purged file cache have to go. Only then does a rebuild
        // parse the rewritten files instead of reusing earlier data sets.
        for (const QString& id : ids)
            data::dicom::MetaDataManager::instance().remove(id);
        data::dicom::wadouri::DataSetCacheManager::instance().purge();
    }

    // Modality defaults to exactly "PT"; OnlyExactlyPtIsIndexed passes other spellings.
    static DisplaySet displaySet(const QString& uid, const QStringList& ids, const QString& modality = "PT")
    {
        DisplaySet set;
        set.seriesInstanceUid = uid;
        set.modality = modality;
        set.imageIds = ids;
        return set;
    }

    static QList<StudyDisplaySetGroup> groups(const QList<DisplaySet>& sets)
    {
        StudyDisplaySetGroup group;
        group.displaySets = sets;
        return {group};
    }

    // Returns nullopt both when no module answers and when the module has no suvbw.
    static std::optional<double> suvbw(const QString& imageId)
    {
        // Goes through the registry, so the value comes from whichever provider answers first, not
        // necessarily the scaling provider.
        const auto module = data::dicom::getScalingModuleMetadata(MetaDataService::instance().metaData(), imageId);
        return module ? module->suvbw : std::nullopt;
    }

    QTemporaryDir root_;
    QStringList written_;
};

} // namespace

TEST_F(ScalingProviderTest, PetSeriesOfTheLibraryGetFactorsPerImage)
{
    const QStringList ids = writeSeries("a", "1.2.3.100", {{"count", 3}});
    ASSERT_EQ(ids.size(), 3);
    // The store holds none of these data sets yet, so the factors below show that the rebuild
    // loaded the files itself.
    for (const QString& id : ids)
        ASSERT_EQ(data::dicom::MetaDataManager::instance().get(id), nullptr);

    // The UID is padded with spaces and still gets factors, so whitespace around the series UID is
    // ignored.
    MetaDataService::instance().rebuildStandaloneScaling(groups({displaySet(" 1.2.3.100 ", ids)}));

    for (const QString& id : ids) {
        // Read through the file cache during the rebuild and kept in the store.
        EXPECT_NE(data::dicom::MetaDataManager::instance().get(id), nullptr);
        const auto module = data::dicom::getScalingModuleMetadata(MetaDataService::instance().metaData(), id);
        ASSERT_TRUE(module.has_value());
        ASSERT_TRUE(module->suvbw.has_value());
        EXPECT_NEAR(*module->suvbw, kBodyWeightFactor, 1e-15);
        // The script writes neither PatientSex nor PatientSize here, so only the body-weight
        // factor can be computed.
        EXPECT_FALSE(module->suvbsa.has_value());
        EXPECT_FALSE(module->suvlbm.has_value());
    }
    auto& provider = ScalingModuleProvider::instance();
    // The provider answers only the "scalingModule" key, and only for ids in an indexed series.
    EXPECT_FALSE(provider.get(QStringLiteral("petSeriesModule"), ids.first()).has_value());
    EXPECT_TRUE(provider.get(QStringLiteral("scalingModule"), ids.first()).has_value());
    EXPECT_FALSE(provider.get(QStringLiteral("scalingModule"), QStringLiteral("wadouri:file:///none.dcm?frame=1")));
}

TEST_F(ScalingProviderTest, SizeAndSexGiveLeanBodyMassFactors)
{
    const QStringList ids = writeSeries("a", "1.2.3.101", {{"count", 1}, {"sex", "M"}, {"size", "1.75"}});
    MetaDataService::instance().rebuildStandaloneScaling(groups({displaySet("1.2.3.101", ids)}));
    const auto module = data::dicom::getScalingModuleMetadata(MetaDataService::instance().metaData(), ids.first());
    // With sex M and a size of 1.75 m, every factor is present. The lean mass below is 1.10·70 −
    // 128·(70/175)² = 77 − 20.48 = 56.52 kg, converted to grams and divided by the undecayed dose.
    ASSERT_TRUE(module && module->suvlbm && module->suvlbmJanmahasatian && module->suvbsa);
    // James, men: 1.10 W - 128 (W/H)^2 with H in centimetres.
    EXPECT_NEAR(*module->suvlbm, 56.52 * 1000.0 / 185000000.0, 1e-12);
}

TEST_F(ScalingProviderTest, OnlyExactlyPtIsIndexed)
{
    const QStringList lower = writeSeries("lower", "1.2.3.110");
    const QStringList padded = writeSeries("padded", "1.2.3.111");
    const QStringList blankUid = writeSeries("blank", "1.2.3.112");
    // The modality must equal "PT" exactly, so "pt" and "PT " are skipped, although a padded UID
    // is accepted. A UID made only of spaces is skipped as well.
    MetaDataService::instance().rebuildStandaloneScaling(groups(
        {displaySet("1.2.3.110", lower, "pt"), displaySet("1.2.3.111", padded, "PT "), displaySet("  ", blankUid)}));
    for (const QString& id : lower + padded + blankUid)
        EXPECT_FALSE(suvbw(id).has_value()) << id.toStdString();
}

TEST_F(ScalingProviderTest, FailingSeriesDoNotStopTheOthers)
{
    const QStringList good = writeSeries("good", "1.2.3.120");
    const QStringList counts = writeSeries("counts", "1.2.3.121", {{"units", "CNTS"}});
    const QStringList noDrug = writeSeries("nodrug", "1.2.3.122", {{"drug", false}});
    // This id points at a file that was never written.
    const QStringList missing = {data::dicom::wadouri::buildFileImageId(root_.filePath("gone.dcm"), 1)};
    QStringList mixed = writeSeries("mixed", "1.2.3.123");
    mixed.append(QString()); // an empty image id spoils its series

    // The good series comes last, so it only gets factors if the loop carries on past every
    // failing series.
    MetaDataService::instance().rebuildStandaloneScaling(groups(
        {displaySet("1.2.3.121", counts), displaySet("1.2.3.122", noDrug), displaySet("1.2.3.124", missing),
         displaySet("1.2.3.123", mixed), displaySet("1.2.3.120", good)}));

    // CNTS units, a missing radiopharmaceutical sequence, an unreadable file or one empty id each
    // leave the whole series without factors. This includes the valid files of the mixed series.
    for (const QString& id : counts + noDrug + missing + mixed)
        EXPECT_FALSE(suvbw(id).has_value()) << id.toStdString();
    for (const QString& id : good)
        EXPECT_NEAR(suvbw(id).value_or(-1), kBodyWeightFactor, 1e-15);
}

TEST_F(ScalingProviderTest, FilteredRebuildRecomputesOnlyItsSeries)
{
    QStringList a = writeSeries("a", "1.2.3.130");
    QStringList b = writeSeries("b", "1.2.3.131");
    const auto library = groups({displaySet("1.2.3.130", a), displaySet("1.2.3.131", b)});
    MetaDataService::instance().rebuildStandaloneScaling(library);
    EXPECT_NEAR(suvbw(a.first()).value_or(-1), kBodyWeightFactor, 1e-15);
    EXPECT_NEAR(suvbw(b.first()).value_or(-1), kBodyWeightFactor, 1e-15);

    // Both series change on disk; only A is named by the filter.
    a = writeSeries("a", "1.2.3.130", {{"weight", "35"}});
    // Weight 35 halves the factor: 35000 / 185000000 = kBodyWeightFactor / 2.
    b = writeSeries("b", "1.2.3.131", {{"weight", "35"}});
    forgetDataSets(a + b);
    // B keeps its old factor even though its data sets were forgotten, so a filtered rebuild
    // leaves unnamed series untouched rather than re-reading them.
    MetaDataService::instance().rebuildStandaloneScaling(library, QSet<QString>{QStringLiteral("1.2.3.130")});
    for (const QString& id : a)
        EXPECT_NEAR(suvbw(id).value_or(-1), kBodyWeightFactor / 2, 1e-15);
    for (const QString& id : b)
        EXPECT_NEAR(suvbw(id).value_or(-1), kBodyWeightFactor, 1e-15);

    // Without a filter every series is computed again.
    forgetDataSets(a + b);
    MetaDataService::instance().rebuildStandaloneScaling(library);
    EXPECT_NEAR(suvbw(b.last()).value_or(-1), kBodyWeightFactor / 2, 1e-15);

    // A cleared library leaves nothing behind.
    MetaDataService::instance().rebuildStandaloneScaling({});
    for (const QString& id : a + b)
        EXPECT_FALSE(suvbw(id).has_value());
}

TEST_F(ScalingProviderTest, RegisteredBelowTheDataSetProviders)
{
    const QStringList ids = writeSeries("a", "1.2.3.140", {{"count", 1}});
    MetaDataService::instance().init(); // a second call changes nothing
    MetaDataService::instance().rebuildStandaloneScaling(groups({displaySet("1.2.3.140", ids)}));

    const QString petId = ids.first();
    const QString otherId = QStringLiteral("test:not-indexed");
    const QString highId = QStringLiteral("test:high");
    // Builds a module whose suvbw carries the marker value and whose other three factors are
    // empty.
    auto answer = [](double value) {
        return data::dicom::ModuleMetadata(std::in_place_type<data::dicom::ScalingModuleMetadata>,
                                           data::dicom::ScalingModuleMetadata{value, {}, {}, {}});
    };
    auto& registry = MetaDataService::instance().metaData();
    // Registered at priority 9998; it answers with −1 both for the indexed PET id and for an id
    // that no series indexes.
    registry.addProvider([=](const QString& key, const QString& id) -> std::optional<data::dicom::ModuleMetadata> {
        if (key == QLatin1String("scalingModule") && (id == petId || id == otherId))
            return answer(-1);
        return std::nullopt;
    }, 9998);
    // Registered at priority 10000; it answers with −2 only for an id the scaling provider does
    // not know.
    registry.addProvider([=](const QString& key, const QString& id) -> std::optional<data::dicom::ModuleMetadata> {
        if (key == QLatin1String("scalingModule") && id == highId)
            return answer(-2);
        return std::nullopt;
    }, 10000);

    // The PET id still gets its real factor although the 9998 provider claims it, so the scaling
    // provider is asked before that provider. The unindexed id falls through to it.
    EXPECT_NEAR(suvbw(petId).value_or(0), kBodyWeightFactor, 1e-15);
    EXPECT_EQ(suvbw(otherId), -1.0);
    EXPECT_EQ(suvbw(highId), -2.0);
    EXPECT_EQ(MetaDataService::instance().get(QStringLiteral("scalingModule"), petId).value().index(), 16u);
}

// Image records: indexed at once, computed on first use, mapped into the store on the pool.
class ScalingRecordZones : public ::testing::TestWithParam<const char*> {
protected:
    // Each instance runs under the zone named by the parameter. TearDown clears the series index
    // before resetting the zone.
    void SetUp() override { zone_ = std::make_unique<ScopedTimeZone>(GetParam()); }
    void TearDown() override
    {
        // Rebuilding from an empty list drops every indexed record.
        ScalingModuleProvider::instance().rebuildSeriesIndex({});
        zone_.reset();
    }
    std::unique_ptr<ScopedTimeZone> zone_;
};

namespace {

// Each record carries the same epoch milliseconds as its date and as its time, and a UID padded
// with spaces. The frame reference time is "n/a", which is not numeric, yet the records below are
// still expected to get factors.
services::models::ImageDto petRecord(const QString& url, std::int64_t scanMs, double startMs)
{
    services::models::ImageDto image;
    image.modality = QStringLiteral("PT");
    image.storageUrl = url;
    image.seriesInstanceUid = QStringLiteral(" 1.2.3.200 ");
    image.correctedImage = {QStringLiteral("ATTN"), QStringLiteral("DECY")};
    image.units = QStringLiteral("BQML");
    image.patientWeight = 70;
    image.seriesDate = image.acquisitionDate = scanMs;
    image.seriesTime = image.acquisitionTime = scanMs;
    services::models::RadiopharmaceuticalInformationDto drug;
    drug.radionuclideHalfLife = 6586.2;
    // Twice the dose of the file-based tests; the decay over one half-life brings it back to
    // 185000000.
    drug.radionuclideTotalDose = 370000000;
    drug.radiopharmaceuticalStartTime = startMs;
    image.radiopharmaceuticalInformation = {drug};
    image.frameReferenceTime = QStringLiteral("n/a");
    return image;
}

} // namespace

TEST_P(ScalingRecordZones, RecordsAreScaledAndMapped)
{
    // Scan at 20:00 UTC, injection one half-life earlier; in Tokyo the scan falls on the next day.
    const std::int64_t scanMs = QDateTime(QDate(2020, 1, 1), QTime(20, 0), Qt::UTC).toMSecsSinceEpoch();
    // The injection is exactly one half-life (6586.2 s) before the scan, so the dose decays to
    // 370000000 / 2 = 185000000. The factor then equals kBodyWeightFactor in every zone.
    const double startMs = double(scanMs) - 6586200.0;
    services::SeriesImagesData series;
    series.dataSetId = 7;
    // The ids checked below show that a plain URL gets the "wadors:" prefix and a URL that already
    // has it is kept unchanged.
    series.images = {petRecord("https://pacs.test/f/1", scanMs, startMs),
                     petRecord("wadors:https://pacs.test/f/2", scanMs, startMs)};
    services::models::ImageDto ct = petRecord("https://pacs.test/f/3", scanMs, startMs);
    ct.modality = QStringLiteral("CT");
    services::models::ImageDto noUrl = petRecord(QString(), scanMs, startMs);
    series.images += {ct, noUrl};

    services::SeriesImagesData broken;
    broken.dataSetId = 8;
    // This series has a blank key, an empty UID and no drug information, and it shares one build
    // call with the good series.
    broken.seriesKey = QStringLiteral("   ");
    services::models::ImageDto noDrug = petRecord("https://pacs.test/g/1", scanMs, startMs);
    noDrug.seriesInstanceUid.clear();
    noDrug.radiopharmaceuticalInformation.clear();
    broken.images = {noDrug};

    MetaDataService::instance().init();
    QFuture<void> future = MetaDataService::instance().buildMetaDataFeature({series, broken});
    // The build runs on a pool, so the test waits for the future before reading anything it
    // produced.
    future.waitForFinished();
    EXPECT_FALSE(future.isCanceled());

    for (const char* id : {"wadors:https://pacs.test/f/1", "wadors:https://pacs.test/f/2"}) {
        const auto module = data::dicom::getScalingModuleMetadata(MetaDataService::instance().metaData(), id);
        ASSERT_TRUE(module && module->suvbw) << id;
        EXPECT_NEAR(*module->suvbw, kBodyWeightFactor, 1e-15) << id;
        const auto dataSet = data::dicom::MetaDataManager::instance().get(QString::fromLatin1(id));
        ASSERT_NE(dataSet, nullptr) << id;
        // The mapped data set carries the record's modality under tag 00080060.
        EXPECT_EQ(data::dicom::tagRead::readTagRawString(*dataSet, QStringLiteral("00080060")), QStringLiteral("PT"));
    }
    // CT records are mapped but not scaled; a record without a storage URL is skipped.
    EXPECT_FALSE(data::dicom::getScalingModuleMetadata(MetaDataService::instance().metaData(),
                                                       "wadors:https://pacs.test/f/3"));
    EXPECT_NE(data::dicom::MetaDataManager::instance().get("wadors:https://pacs.test/f/3"), nullptr);
    // The record without a storage URL produces no bare "wadors:" entry.
    EXPECT_EQ(data::dicom::MetaDataManager::instance().get("wadors:"), nullptr);
    // A series without radiopharmaceutical information answers nothing, without throwing.
    EXPECT_FALSE(ScalingModuleProvider::instance().get("scalingModule", "wadors:https://pacs.test/g/1"));
}

// gtest allows only letters, digits and underscores in test names. "Asia/Tokyo" therefore gets a
// name chosen by its first letter.
INSTANTIATE_TEST_SUITE_P(Zones, ScalingRecordZones, ::testing::Values("UTC", "Asia/Tokyo"),
                         [](const auto& info) { return std::string(info.param[0] == 'U' ? "UTC" : "Tokyo"); });
