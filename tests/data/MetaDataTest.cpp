/*
 * Tests metadata lookup by module key and image id. MetaData asks its providers in priority order,
 * MetaDataManager holds data sets stored per id, and the wadouri provider reads DICOM files and
 * keeps them in DataSetCacheManager. Real sample files check decoded values and that compressed
 * pixel data is left undecoded, while hand-built providers and stored data sets check the
 * ordering, the fall-through when a provider declines, and that stored entries shadow the file.
 * Both singletons are purged before and after each test so stored and cached data cannot carry
 * over.
 */
#include "data/dicom/MetaData.h"

#include "data/dicom/DataSetCacheManager.h"
#include "data/dicom/ImageId.h"
#include "data/dicom/MetaDataManager.h"
#include "data/dicom/MetaDataProviders.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <QFile>
#include <QTemporaryDir>

#include <gdcmDataElement.h>
#include <gdcmDataSet.h>

using namespace data::dicom;
using Cache = wadouri::DataSetCacheManager;

namespace {

using Numbers = std::vector<double>;

QString fileId(const QString& path, int frame = 1)
{
    return wadouri::buildFileImageId(path, frame);
}

QString pydicomId(const char* name, int frame = 1)
{
    // Builds a frame id for one of the pydicom sample files located by the test environment.
    return fileId(testsupport::pydicomFile(name), frame);
}

// Builds a data set holding only the Modality element (0008,0060), with the plain string length
// and no padding, so a general series module built from it reports just that value.
std::shared_ptr<const gdcm::DataSet> dataSetWithModality(const char* modality)
{
    auto ds = std::make_shared<gdcm::DataSet>();
    gdcm::DataElement de(gdcm::Tag(0x0008, 0x0060));
    de.SetVR(gdcm::VR::CS);
    de.SetByteValue(modality, gdcm::VL(std::uint32_t(std::strlen(modality))));
    ds->Insert(de);
    return ds;
}

// A provider that answers every query with a series module naming itself, and counts its calls.
MetaDataProvider namedProvider(const char* name, int* calls)
{
    // The provider ignores both the key and the id, so it answers every key with a general series
    // module, even keys whose own alternative differs.
    return [name, calls](const QString&, const QString&) -> std::optional<ModuleMetadata> {
        ++*calls;
        GeneralSeriesModuleMetadata m;
        m.modality = QString::fromLatin1(name);
        return m;
    };
}

class MetaDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MetaDataManager::instance().purge();
        Cache::instance().purge();
    }
    void TearDown() override
    {
        MetaDataManager::instance().purge();
        Cache::instance().purge();
    }
};

} // namespace

TEST_F(MetaDataTest, RealFilesThroughTheWadouriProvider)
{
    const MetaData& registry = MetaData::instance();
    // Goes through the global registry, whose wadouri provider reads the file itself.
    const auto plane = getImagePlaneModuleMetadata(registry, pydicomId("CT_small.dcm"));
    ASSERT_TRUE(plane);
    EXPECT_EQ(plane->imagePositionPatient, (Numbers{-158.135803, -179.035797, -75.699997}));
    EXPECT_EQ(plane->pixelSpacing, (Numbers{0.661468, 0.661468}));
    EXPECT_EQ(plane->sliceThickness, 5.0);
    EXPECT_FALSE(plane->usingDefaultValues);
    // The file stays cached but unpinned once the provider is done with it.
    EXPECT_TRUE(Cache::instance().isLoaded(wadouri::parseImageId(pydicomId("CT_small.dcm")).fileUrl));

    const auto lut = registry.get(metadataModules::modalityLutModule, pydicomId("CT_small.dcm"));
    ASSERT_TRUE(lut && std::holds_alternative<ModalityLutModuleMetadata>(*lut));
    EXPECT_EQ(std::get<ModalityLutModuleMetadata>(*lut).rescaleSlope, 1.0);
    EXPECT_EQ(std::get<ModalityLutModuleMetadata>(*lut).rescaleIntercept, -1024.0);

    const auto voi = registry.get(metadataModules::voiLutModule, pydicomId("MR_small.dcm"));
    ASSERT_TRUE(voi);
    EXPECT_EQ(std::get<VoiLutModuleMetadata>(*voi).windowCenter, (Numbers{600}));
    EXPECT_EQ(std::get<VoiLutModuleMetadata>(*voi).windowWidth, (Numbers{1600}));

    const auto ts = registry.get(metadataModules::transferSyntax, pydicomId("MR_small_RLE.dcm"));
    ASSERT_TRUE(ts);
    EXPECT_EQ(std::get<TransferSyntaxMetadata>(*ts).transferSyntaxUID, "1.2.840.10008.1.2.5");

    // Frame 2 takes its position from the per-frame functional groups, so z is -127.69, one above
    // frame 1.
    const auto liver = getImagePlaneModuleMetadata(registry, pydicomId("liver_1frame.dcm", 2));
    ASSERT_TRUE(liver && liver->imagePositionPatient);
    EXPECT_NEAR(liver->imagePositionPatient->at(2), -127.69, 1e-9);

    const auto series = getGeneralSeriesModuleMetadata(registry, pydicomId("MR_small.dcm"));
    ASSERT_TRUE(series);
    EXPECT_EQ(series->modality, "MR");

    // Every data-set module is answered, each in its own alternative.
    const char* keys[] = {metadataModules::multiframeModule,   metadataModules::generalStudyModule,
                          metadataModules::generalSeriesModule, metadataModules::generalImageModule,
                          metadataModules::patientModule,       metadataModules::patientStudyModule,
                          metadataModules::nmMultiframeGeometryModule, metadataModules::imagePlaneModule,
                          metadataModules::imagePixelModule,    metadataModules::voiLutModule,
                          metadataModules::modalityLutModule,   metadataModules::sopCommonModule,
                          metadataModules::petIsotopeModule,    metadataModules::overlayPlaneModule,
                          metadataModules::petSeriesModule,     metadataModules::petImageModule,
                          metadataModules::scalingModule,       metadataModules::cineModule,
                          metadataModules::imageUrlModule,      metadataModules::transferSyntax,
                          metadataModules::instance};
    // Each answer's variant index must equal the key's position, so the alternatives follow this
    // list's order.
    for (std::size_t index = 0; index < std::size(keys); ++index) {
        const auto answer = registry.get(keys[index], pydicomId("CT_small.dcm"));
        // Index 16 is the scaling module, which the data-set providers never answer, so it alone
        // comes back empty.
        if (index == 16) {
            EXPECT_FALSE(answer) << keys[index];
            continue;
        }
        ASSERT_TRUE(answer) << keys[index];
        EXPECT_EQ(answer->index(), index) << keys[index];
    }
    const auto overlay = registry.get(metadataModules::overlayPlaneModule, pydicomId("CT_small.dcm"));
    // CT_small has no overlay planes, so the overlay list is present but empty.
    EXPECT_TRUE(std::get<OverlayPlaneModuleMetadata>(*overlay).overlays.isEmpty());
}

// Metadata of compressed files is read without touching their pixel data: nothing is decoded or
// held for it, so a query on the GUI thread returns at once.
TEST_F(MetaDataTest, CompressedFilesAnswerWithoutDecompressing)
{
    for (const char* name : {"SC_rgb_jpeg.dcm", "J2K_pixelrep_mismatch.dcm", "JPEG-lossy.dcm", "MR_small_RLE.dcm"}) {
        SCOPED_TRACE(name);
        QElapsedTimer timer;
        timer.start();
        const auto series = getGeneralSeriesModuleMetadata(MetaData::instance(), pydicomId(name));
        // The two-second ceiling would catch a lookup that decodes the compressed frames.
        EXPECT_LT(timer.elapsed(), 2000);
        ASSERT_TRUE(series);
        EXPECT_TRUE(series->modality);
        const auto loaded = Cache::instance().get(wadouri::parseImageId(pydicomId(name)).fileUrl);
        ASSERT_TRUE(loaded);
        // The cached entry keeps its pixel data encapsulated and counts only the fixed allowance,
        // so no pixel bytes were added to its size.
        EXPECT_TRUE(loaded->pixels.encapsulated);
        EXPECT_EQ(loaded->sizeInBytes(), wadouri::LoadedDataSet::kFixedAllowance);
    }
}

TEST_F(MetaDataTest, EmptyKeysAndForeignIdsAnswerNothing)
{
    MetaData registry;
    int calls = 0;
    registry.addProvider(namedProvider("high", &calls), 20000);
    // An empty key or empty id returns before any provider runs, which the zero call count
    // confirms.
    EXPECT_FALSE(registry.get("", pydicomId("CT_small.dcm")));
    EXPECT_FALSE(registry.get(metadataModules::imagePlaneModule, ""));
    EXPECT_FALSE(getImagePlaneModuleMetadata(registry, ""));
    EXPECT_EQ(calls, 0);

    MetaData plain;
    const QString upper = "WADOURI:" + pydicomId("CT_small.dcm").mid(8);
    EXPECT_FALSE(plain.get(metadataModules::imagePlaneModule, upper));
    EXPECT_FALSE(plain.get("unknownModule", pydicomId("CT_small.dcm")));
    EXPECT_FALSE(plain.get(metadataModules::imagePlaneModule, "dicomweb:http://h/x"));
    EXPECT_FALSE(plain.get(metadataModules::imagePlaneModule, "wadors:http://h/frames/1")); // nothing stored
    // A wrong alternative gives nothing from the typed accessor.
    EXPECT_FALSE(getScalingModuleMetadata(registry, pydicomId("CT_small.dcm")));
}

TEST_F(MetaDataTest, ProvidersAreAskedByPriority)
{
    int calls = 0;
    const QString storedId = "wadors:http://h/frames/1";
    // The stored data set answers "CT" unless a provider ranked above the store answers first.
    MetaDataManager::instance().add(storedId, dataSetWithModality("CT"));
    auto modalityOf = [&](const MetaData& r) { return getGeneralSeriesModuleMetadata(r, storedId)->modality; };

    MetaData high;
    high.addProvider(namedProvider("high", &calls), 20000);
    // At 20000 the custom provider comes before the store and answers "high".
    EXPECT_EQ(modalityOf(high), "high");

    MetaData equal;
    equal.addProvider(namedProvider("equal", &calls), 10000);
    // At 10000 the custom provider does not get ahead of the store, which still answers "CT".
    EXPECT_EQ(modalityOf(equal), "CT");
    // The scaling key passes the data-set providers and reaches the custom provider, so a value
    // comes back.
    EXPECT_EQ(equal.get(metadataModules::scalingModule, pydicomId("CT_small.dcm")).has_value(), true);

    MetaData low;
    // An empty provider at the top priority is skipped rather than called.
    low.addProvider(MetaDataProvider(), 30000);
    low.addProvider(namedProvider("low", &calls), 9999);
    EXPECT_EQ(modalityOf(low), "CT");
    // The data-set providers never answer the scaling module, so it falls through without loading the file.
    const QString ct = pydicomId("CT_small.dcm");
    const auto scaling = low.get(metadataModules::scalingModule, ct);
    ASSERT_TRUE(scaling);
    EXPECT_EQ(std::get<GeneralSeriesModuleMetadata>(*scaling).modality, "low");
    // The wadouri provider declines the scaling key before opening the file, so the file never
    // enters the cache.
    EXPECT_FALSE(Cache::instance().isLoaded(wadouri::parseImageId(ct).fileUrl));
}

TEST_F(MetaDataTest, StoreComesBeforeTheFile)
{
    auto& store = MetaDataManager::instance();
    const QString id = pydicomId("CT_small.dcm");
    store.add(id, dataSetWithModality("OT"));
    // A second add for the same id replaces the first, so "US" wins over "OT".
    store.add(id, dataSetWithModality("US"));
    // A null data set and an empty id are both ignored, leaving "US" stored and nothing under "".
    store.add(id, std::shared_ptr<const gdcm::DataSet>());
    store.add("", dataSetWithModality("XA"));
    EXPECT_EQ(getGeneralSeriesModuleMetadata(MetaData::instance(), id)->modality, "US");
    // Because the store answered, the file itself was never loaded.
    EXPECT_FALSE(Cache::instance().isLoaded(wadouri::parseImageId(id).fileUrl));
    EXPECT_EQ(store.get(""), nullptr);

    store.remove(id);
    EXPECT_EQ(store.get(id), nullptr);
    // After removal the file on disk answers again with its own "CT".
    EXPECT_EQ(getGeneralSeriesModuleMetadata(MetaData::instance(), id)->modality, "CT");

    // Empty data set stored for an id: the instance module has only the always-present keys.
    const QString emptyId = "wadouri:file:///nowhere/empty.dcm?frame=1";
    // The empty set passed by value still counts as a stored answer for this id.
    store.add(emptyId, gdcm::DataSet());
    const auto instance = MetaData::instance().get(metadataModules::instance, emptyId);
    ASSERT_TRUE(instance);
    // Nine is the number of keys buildInstanceModule writes even for an empty data set, as
    // ModuleBuildersTest lists them.
    EXPECT_EQ(std::get<InstanceModuleMetadata>(*instance).values.size(), 9);
}

TEST_F(MetaDataTest, UnreadableFilesAnswerNothing)
{
    QTemporaryDir dir;
    const QString text = dir.filePath("notes.dcm");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("plain text");
    f.close();
    const QString gone = dir.filePath("gone.dcm");
    for (const QString& path : {text, gone}) {
        // A file that is not DICOM and a missing file both give nothing, without throwing.
        EXPECT_NO_THROW(EXPECT_FALSE(MetaData::instance().get(metadataModules::imagePlaneModule, fileId(path))));
        EXPECT_EQ(providers::loadWadouriDataSet(fileId(path)), nullptr);
    }
    ASSERT_TRUE(QFile::copy(testsupport::pydicomFile("MR_small.dcm"), gone));
    // Once a real file appears at the formerly missing path the same id answers, so an earlier
    // failed read is not remembered.
    EXPECT_TRUE(MetaData::instance().get(metadataModules::imagePlaneModule, fileId(gone)));
}
