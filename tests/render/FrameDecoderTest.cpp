/*
 * Unit tests for the frame decoder. Most tests build a data set with the DicomTestDataSets
 * helpers, register it in MetaDataManager under an image id, pass bytes and a transfer syntax to
 * buildIImageFromFrame, and check the resulting image's scalar type, samples, geometry, window,
 * invert flag and prescale record. Other tests call decodeFramePixels directly for byte-level
 * results and frameNumberFromImageId for id parsing. The failure test pins each exact exception
 * message and checks that failed decodes leave nothing in the image cache. The fixture remembers
 * every id it registers, and TearDown purges the cache and removes those data sets so tests start
 * clean.
 */
#include "render/cache/FrameDecoder.h"

#include "data/dicom/MetaData.h"
#include "data/dicom/MetaDataManager.h"
#include "render/cache/IImageCache.h"
#include "tests/render/DicomTestDataSets.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <gdcmFragment.h>
#include <gdcmImageReader.h>
#include <gdcmSequenceOfFragments.h>

#include <vtkImageData.h>
#include <vtkMatrix3x3.h>

#include <cmath>
#include <stdexcept>

using namespace render::cache;
using data::dicom::cache::ImageFrame;
using namespace testdata;

namespace {

// Transfer syntax UIDs, passed as the third field of ImageFrame.
const char* kExplicitLE = "1.2.840.10008.1.2.1";
const char* kImplicitLE = "1.2.840.10008.1.2";
const char* kBigEndian = "1.2.840.10008.1.2.2";
const char* kJpegLs = "1.2.840.10008.1.2.4.80";

class FrameDecoding : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Without this, a later test reusing an id would be answered from the cache or find a
        // leftover data set.
        IImageCache::instance()->purgeCache();
        for (const QString& id : ids_) data::dicom::MetaDataManager::instance().remove(id);
    }

    // Registers the data set under the id and decodes the bytes as a frame of it.
    IImage decode(const QString& id, const gdcm::DataSet& dataSet, const QByteArray& bytes,
                  const QString& transferSyntax = kExplicitLE)
    {
        ids_.append(id);
        // buildIImageFromFrame answers from the image cache when it holds the id, so a stale entry
        // would be returned instead of decoding these bytes.
        IImageCache::instance()->removeImage(id);
        data::dicom::MetaDataManager::instance().add(id, dataSet);
        return buildIImageFromFrame(ImageFrame{id, bytes, transferSyntax});
    }

    // Returns the exception text, or an empty string when the decode succeeds.
    QString failureOf(const QString& id, const gdcm::DataSet& dataSet, const QByteArray& bytes,
                      const QString& transferSyntax = kExplicitLE)
    {
        try {
            decode(id, dataSet, bytes, transferSyntax);
        } catch (const std::exception& error) {
            return QString::fromUtf8(error.what());
        }
        return QString();
    }

    static double sample(const IImage& image, int x, int y = 0)
    {
        return image.imageData->GetScalarComponentAsDouble(x, y, 0, 0);
    }

    // Filled before decoding, so ids whose decode throws are also removed in TearDown.
    QList<QString> ids_;
};

TEST_F(FrameDecoding, CopiesUnscaledSamplesWithGeometry)
{
    gdcm::DataSet ds = imageDataSet(2, 3, 16, 0);
    setText(ds, 0x0028, 0x0030, gdcm::VR::DS, "0.5\\0.7");
    setText(ds, 0x0020, 0x0032, gdcm::VR::DS, "10\\20\\30");
    setText(ds, 0x0020, 0x0037, gdcm::VR::DS, "0\\1\\0\\0\\0\\-1");
    setText(ds, 0x0028, 0x1050, gdcm::VR::DS, "40");
    setText(ds, 0x0028, 0x1051, gdcm::VR::DS, "400");
    setText(ds, 0x0028, 0x1053, gdcm::VR::DS, "1.0000005");
    // Two rows of three unsigned 16-bit samples, stored row by row.
    const IImage image = decode("test:copy", ds, samples16({1, 2, 3, 4, 5, 65535}));

    EXPECT_EQ(image.imageData->GetScalarType(), VTK_UNSIGNED_SHORT);
    int dims[3];
    image.imageData->GetDimensions(dims);
    EXPECT_EQ(dims[0], 3);
    EXPECT_EQ(dims[1], 2);
    EXPECT_EQ(dims[2], 1);
    // (x 2, y 1) is the sixth sample, 65535, and (x 1, y 0) the second, 2.
    EXPECT_EQ(sample(image, 2, 1), 65535);
    EXPECT_EQ(sample(image, 1, 0), 2);
    double spacing[3];
    image.imageData->GetSpacing(spacing);
    // Pixel spacing is row spacing then column spacing, so VTK's x spacing is 0.7 and its y
    // spacing is 0.5.
    EXPECT_DOUBLE_EQ(spacing[0], 0.7);
    EXPECT_DOUBLE_EQ(spacing[1], 0.5);
    EXPECT_DOUBLE_EQ(spacing[2], 1.0);
    double origin[3];
    image.imageData->GetOrigin(origin);
    EXPECT_DOUBLE_EQ(origin[2], 30);
    // Columns: row cosines, column cosines, their cross product.
    vtkMatrix3x3* direction = image.imageData->GetDirectionMatrix();
    // Row cosines (0,1,0) and column cosines (0,0,-1) have the cross product (-1,0,0), giving
    // element (0,2) = -1.
    EXPECT_EQ(direction->GetElement(1, 0), 1);
    EXPECT_EQ(direction->GetElement(2, 1), -1);
    EXPECT_EQ(direction->GetElement(0, 2), -1);

    EXPECT_EQ(image.windowWidth, 400);
    EXPECT_EQ(image.windowCenter, 40);
    EXPECT_FALSE(image.invert);
    // Six samples of 2 bytes.
    EXPECT_EQ(image.sizeInBytes, 12);
    EXPECT_TRUE(image.preScale.enabled);
    // A slope of 1.0000005 still leaves the samples unscaled unsigned short, while the slope
    // itself is recorded.
    EXPECT_FALSE(image.preScale.scaled);
    ASSERT_TRUE(image.preScale.scalingParameters);
    EXPECT_DOUBLE_EQ(image.preScale.scalingParameters->rescaleSlope, 1.0000005);
    EXPECT_FALSE(image.preScale.scalingParameters->suvbw);

    // It is in the image cache and answered from there even without its data set.
    data::dicom::MetaDataManager::instance().remove("test:copy");
    // With the data set gone and the bytes "x", which could not decode, the same vtkImageData
    // pointer comes back from the cache.
    EXPECT_EQ(buildIImageFromFrame(ImageFrame{"test:copy", "x", kExplicitLE}).imageData.Get(),
              image.imageData.Get());
}

TEST_F(FrameDecoding, RescalesToFloat)
{
    gdcm::DataSet ds = imageDataSet(1, 3, 16, 1);
    setText(ds, 0x0028, 0x1053, gdcm::VR::DS, "1");
    setText(ds, 0x0028, 0x1052, gdcm::VR::DS, "-1024");
    setText(ds, 0x0008, 0x0060, gdcm::VR::CS, "CT");
    // Pixel representation 1 makes the bytes ff ff read as -1, so after the intercept the samples
    // are -1024, 0 and -1025.
    const IImage image = decode("test:rescale", ds, samples16({0, 1024, -1}));
    EXPECT_EQ(image.imageData->GetScalarType(), VTK_FLOAT);
    EXPECT_EQ(sample(image, 0), -1024);
    EXPECT_EQ(sample(image, 1), 0);
    EXPECT_EQ(sample(image, 2), -1025);
    EXPECT_TRUE(image.preScale.scaled);
    EXPECT_EQ(image.preScale.scalingParameters->modality, "CT");
    EXPECT_EQ(image.preScale.scalingParameters->rescaleIntercept, -1024);
    // No window tags: the scalar range decides.
    EXPECT_EQ(image.windowWidth, 1025);
    EXPECT_EQ(image.windowCenter, -512.5);
    // Three float samples of 4 bytes.
    EXPECT_EQ(image.sizeInBytes, 12);
}

TEST_F(FrameDecoding, PetSuvScaling)
{
    // The static initialiser registers the provider only once per process, because a provider
    // stays registered after the test ends. It answers only the scalingModule query for ids
    // starting with "test-suv:", giving suvbw 0.002.
    static const bool registered = [] {
        data::dicom::MetaData::instance().addProvider(
            [](const QString& module, const QString& id) -> std::optional<data::dicom::ModuleMetadata> {
                if (module != "scalingModule" || !id.startsWith("test-suv:")) return std::nullopt;
                data::dicom::ScalingModuleMetadata scaling;
                scaling.suvbw = 0.002;
                return data::dicom::ModuleMetadata{scaling};
            },
            9999);
        return true;
    }();
    ASSERT_TRUE(registered);

    gdcm::DataSet ds = imageDataSet(1, 2, 16, 0);
    setText(ds, 0x0008, 0x0060, gdcm::VR::CS, "PT");
    setText(ds, 0x0028, 0x1053, gdcm::VR::DS, "2");
    setText(ds, 0x0028, 0x1052, gdcm::VR::DS, "5");
    setText(ds, 0x0028, 0x1050, gdcm::VR::DS, "50");
    setText(ds, 0x0028, 0x1051, gdcm::VR::DS, "500");
    const IImage image = decode("test-suv:1", ds, samples16({100, 1000}));
    // Slope, intercept and then the SUV factor: (2 * 100 + 5) * 0.002 = 0.41 and (2 * 1000 + 5) *
    // 0.002 = 4.01.
    EXPECT_FLOAT_EQ(sample(image, 0), float((2 * 100 + 5) * 0.002));
    EXPECT_FLOAT_EQ(sample(image, 1), float((2 * 1000 + 5) * 0.002));
    // The stored window 50/500 is not kept as it is.
    EXPECT_EQ(image.windowWidth, 6.0);
    EXPECT_EQ(image.windowCenter, 3.0);
    EXPECT_EQ(image.preScale.scalingParameters->suvbw, 0.002);

    // PT without a factor and without rescale: copied unchanged.
    gdcm::DataSet plain = imageDataSet(1, 2, 16, 0);
    setText(plain, 0x0008, 0x0060, gdcm::VR::CS, "PT");
    // The "test-nosuv:" prefix does not match the provider, and there is no rescale, yet
    // scalingParameters still exists and carries the modality.
    const IImage copied = decode("test-nosuv:1", plain, samples16({7, 9}));
    EXPECT_FALSE(copied.preScale.scaled);
    EXPECT_EQ(copied.imageData->GetScalarType(), VTK_UNSIGNED_SHORT);
    EXPECT_FALSE(copied.preScale.scalingParameters->suvbw);
    EXPECT_EQ(copied.preScale.scalingParameters->modality, "PT");
}

TEST_F(FrameDecoding, WindowChoices)
{
    gdcm::DataSet zeroWidth = imageDataSet(1, 2, 16, 0);
    setText(zeroWidth, 0x0028, 0x1050, gdcm::VR::DS, "40");
    setText(zeroWidth, 0x0028, 0x1051, gdcm::VR::DS, "0");
    // A width of 0 is ignored and the range 10..30 decides: width 20, centre 20.
    const IImage fromRange = decode("test:w0", zeroWidth, samples16({10, 30}));
    EXPECT_EQ(fromRange.windowWidth, 20);
    EXPECT_EQ(fromRange.windowCenter, 20);

    const IImage constant = decode("test:const", imageDataSet(1, 2, 16, 0), samples16({100, 100}));
    // Equal samples give a range of 0, which is raised to width 1, centred on the value.
    EXPECT_EQ(constant.windowWidth, 1);
    EXPECT_EQ(constant.windowCenter, 100);

    gdcm::DataSet inverted = imageDataSet(1, 1, 8, 0);
    // The lower-case value still turns invert on, so the comparison does not depend on case.
    setText(inverted, 0x0028, 0x0004, gdcm::VR::CS, "monochrome1");
    EXPECT_TRUE(decode("test:mono1", inverted, QByteArray(1, 'a')).invert);
    remove(inverted, 0x0028, 0x0004);
    // With the tag removed, the reader reports MONOCHROME2.
    EXPECT_EQ(readPhotometricInterpretation(inverted), "MONOCHROME2");
}

TEST_F(FrameDecoding, FunctionalGroupsOfAFrame)
{
    // A data set holding a single text element, used as a sequence item.
    auto item = [](std::uint16_t g, std::uint16_t e, gdcm::VR vr, const std::string& text) {
        gdcm::DataSet d;
        setText(d, g, e, vr, text);
        return d;
    };
    // One per-frame item holding a frame VOI sequence with centre and width and a plane position
    // sequence with the position.
    auto frameGroup = [&](const std::string& center, const std::string& width, const std::string& position) {
        gdcm::DataSet group;
        gdcm::DataSet voi = item(0x0028, 0x1050, gdcm::VR::DS, center);
        setText(voi, 0x0028, 0x1051, gdcm::VR::DS, width);
        setSequence(group, 0x0028, 0x9132, {voi});
        setSequence(group, 0x0020, 0x9113, {item(0x0020, 0x0032, gdcm::VR::DS, position)});
        return group;
    };
    gdcm::DataSet ds = imageDataSet(1, 2, 16, 0);
    setText(ds, 0x0028, 0x1050, gdcm::VR::DS, "50");
    setText(ds, 0x0028, 0x1051, gdcm::VR::DS, "500");
    setText(ds, 0x0020, 0x0032, gdcm::VR::DS, "0\\0\\0");
    setSequence(ds, 0x5200, 0x9230,
                {frameGroup("1", "10", "1\\1\\1"), frameGroup("2", "20", "2\\2\\2"), frameGroup("40", "400", "3\\3\\3")});
    gdcm::DataSet shared;
    setSequence(shared, 0x0028, 0x9110, {item(0x0028, 0x0030, gdcm::VR::DS, "0.25\\0.75")});
    setSequence(ds, 0x5200, 0x9229, {shared});

    // "/frames/3" selects the third per-frame item, giving window 40/400 and origin x 3, while
    // spacing comes from the shared group's pixel measures.
    const IImage third = decode("wadors:http://127.0.0.1/frames/3?x=1", ds, samples16({1, 2}));
    EXPECT_EQ(third.windowWidth, 400);
    EXPECT_EQ(third.windowCenter, 40);
    double origin[3];
    third.imageData->GetOrigin(origin);
    EXPECT_EQ(origin[0], 3);
    double spacing[3];
    third.imageData->GetSpacing(spacing);
    EXPECT_EQ(spacing[0], 0.75); // from the shared group
    EXPECT_EQ(spacing[1], 0.25);

    // Without a frame number the top level counts.
    const IImage top = decode("test:no-frame", ds, samples16({1, 2}));
    EXPECT_EQ(top.windowWidth, 500);
    top.imageData->GetOrigin(origin);
    EXPECT_EQ(origin[0], 0);
}

TEST(FrameNumberFromImageId, Cases)
{
    const struct {
        const char* id;
        std::optional<int> frame;
    } cases[] = {
        {"wadors:http://h/studies/1/frames/2?a=b", 2},
        {"wadors:http://h/frames/12/rendered", 12},
        {"wadors:http://h/frames/0", std::nullopt},
        {"wadors:http://h/frames/a", std::nullopt},
        {"wadors:http://h/instances/1", std::nullopt},
        {"wadouri:file:///d/x.dcm?frame=4", 4},
        {"wadouri:file:///d/x.dcm", 1},
    };
    // wadors takes the number after "/frames/" up to "?" or "/", and 0 or a non-number gives
    // nothing; wadouri reads the "frame=" query value and defaults to 1 without it.
    for (const auto& c : cases) EXPECT_EQ(frameNumberFromImageId(c.id), c.frame) << c.id;
}

TEST_F(FrameDecoding, Failures)
{
    const gdcm::DataSet ok16 = imageDataSet(1, 2, 16, 0);
    // Each copy of the valid 1 x 2 16-bit set carries a single fault.
    gdcm::DataSet noHighBit = ok16;
    remove(noHighBit, 0x0028, 0x0102);
    gdcm::DataSet twoSamples = ok16;
    setUS(twoSamples, 0x0028, 0x0002, 2);
    // BitsAllocated 12, with pixel representation also removed.
    gdcm::DataSet twelveBits = imageDataSet(1, 2, 12, 0);
    remove(twelveBits, 0x0028, 0x0103);
    gdcm::DataSet noRows = ok16;
    remove(noRows, 0x0028, 0x0010);
    gdcm::DataSet zeroRows = ok16;
    setUS(zeroRows, 0x0028, 0x0010, 0);
    // 65535 x 65535 with 4 samples per pixel: the expected message names the samples per pixel,
    // not the size.
    gdcm::DataSet huge = ok16;
    setUS(huge, 0x0028, 0x0010, 65535);
    setUS(huge, 0x0028, 0x0011, 65535);
    setUS(huge, 0x0028, 0x0002, 4);

    const QByteArray two = samples16({1, 2});
    const struct {
        const char* name;
        gdcm::DataSet dataSet;
        QByteArray bytes;
        QString transferSyntax;
        QString message;
    } cases[] = {
        {"empty", ok16, QByteArray(), kExplicitLE, "像素二进制为空: test:fail/empty"},
        {"implicit-no-highbit", noHighBit, two, kImplicitLE, "缺失必需标签 00280102(HighBit)"},
        {"bigendian-no-highbit", noHighBit, two, kBigEndian, "缺失必需标签 00280102(HighBit)"},
        // Codestreams are checked before any codec sees them.
        {"rle", ok16, two, "1.2.840.10008.1.2.5", "RLE 帧缺少段头"},
        {"j2k", ok16, two, "1.2.840.10008.1.2.4.90", "JPEG 2000 码流缺少 SIZ 段"},
        {"mpeg", ok16, two, "1.2.840.10008.1.2.4.100", "暂不支持的压缩 TransferSyntax: 1.2.840.10008.1.2.4.100"},
        // Too few native bytes: the JPEG-LS fallback finds no codestream either.
        {"short-explicit", ok16, QByteArray(3, 'x'), kExplicitLE, "JPEG-LS 码流缺少起始标记"},
        {"short-bigendian", ok16, QByteArray(3, 'x'), kBigEndian, "未压缩像素字节 3 少于一帧所需的 4"},
        {"twelve-bits", twelveBits, two, kExplicitLE, "BitsAllocated=12 无效"},
        {"no-rows", noRows, two, kExplicitLE, "缺失必需标签 00280010(Rows)"},
        {"zero-rows", zeroRows, two, kBigEndian, "图像尺寸无效: rows=0 columns=2"},
        {"huge", huge, two, kBigEndian, "SamplesPerPixel=4 无效"},
    };
    for (const auto& c : cases) {
        // Messages are compared exactly, so rewording a decoder message fails these cases.
        EXPECT_EQ(failureOf(QString("test:fail/") + c.name, c.dataSet, c.bytes, c.transferSyntax), c.message) << c.name;
        // A failed decode must leave no image cached under its id.
        EXPECT_FALSE(IImageCache::instance()->getImage(QString("test:fail/") + c.name)) << c.name;
    }
    // Only part of this message is pinned.
    EXPECT_TRUE(failureOf("test:fail/spp2", twoSamples, two).contains("SamplesPerPixel=2"));

    try {
        // The data set is never registered, so the lookup fails with a message naming the id.
        buildIImageFromFrame(ImageFrame{"test:fail/no-metadata", two, kExplicitLE});
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "未找到元数据: test:fail/no-metadata");
    }
    try {
        // An empty ImageFrame and no bytes give the message for missing native pixel data.
        decodeFramePixels(ok16, ImageFrame{}, QByteArray(), kExplicitLE);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "未读取到未压缩像素数据");
    }
}

TEST_F(FrameDecoding, BigEndianSamplesAreSwappedBySampleSize)
{
    const QByteArray bytes("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    // 2 x 2 16-bit, 1 x 2 32-bit and 2 x 4 8-bit sets each need exactly the 8 bytes given.
    // Two-byte samples swap in pairs, four-byte samples reverse in groups of four, and single
    // bytes stay as they are.
    EXPECT_EQ(decodeFramePixels(imageDataSet(2, 2, 16, 0), ImageFrame{}, bytes, kBigEndian),
              QByteArray("\x02\x01\x04\x03\x06\x05\x08\x07", 8));
    EXPECT_EQ(decodeFramePixels(imageDataSet(1, 2, 32, 0), ImageFrame{}, bytes, kBigEndian),
              QByteArray("\x04\x03\x02\x01\x08\x07\x06\x05", 8));
    EXPECT_EQ(decodeFramePixels(imageDataSet(2, 4, 8, 0), ImageFrame{}, bytes, kBigEndian), bytes);
}

// The one JPEG-LS fragment of pydicom's MR_small_jpeg_ls_lossless and the decoded
// samples of its explicit little-endian twin.
struct JpegLsSample {
    // The JPEG-LS file's whole data set, including its encapsulated pixel data element.
    gdcm::DataSet dataSet;
    QByteArray fragment;
    // gdcm's decoded buffer of the uncompressed MR_small.dcm.
    QByteArray reference;
};

JpegLsSample jpegLsSample()
{
    JpegLsSample sample;
    gdcm::ImageReader jls;
    jls.SetFileName(testsupport::pydicomFile("MR_small_jpeg_ls_lossless.dcm").toUtf8().constData());
    // A read failure or a fragment count other than one returns the sample with fragment or
    // reference still empty, which the test's assertions catch.
    if (!jls.Read()) return sample;
    sample.dataSet = jls.GetFile().GetDataSet();
    const gdcm::DataElement& pixels = sample.dataSet.GetDataElement(gdcm::Tag(0x7fe0, 0x0010));
    const gdcm::SequenceOfFragments* fragments = pixels.GetSequenceOfFragments();
    if (!fragments || fragments->GetNumberOfFragments() != 1) return sample;
    const gdcm::ByteValue* value = fragments->GetFragment(0).GetByteValue();
    sample.fragment = QByteArray(value->GetPointer(), qsizetype(value->GetLength()));

    gdcm::ImageReader plain;
    plain.SetFileName(testsupport::pydicomFile("MR_small.dcm").toUtf8().constData());
    if (!plain.Read()) return sample;
    sample.reference.resize(qsizetype(plain.GetImage().GetBufferLength()));
    plain.GetImage().GetBuffer(sample.reference.data());
    return sample;
}

TEST_F(FrameDecoding, JpegLsFramesAndTheFallback)
{
    const JpegLsSample jls = jpegLsSample();
    ASSERT_FALSE(jls.fragment.isEmpty());
    // 64 x 64 samples of 2 bytes each, 8192 bytes.
    ASSERT_EQ(jls.reference.size(), 64 * 64 * 2);
    // Decoding the fragment directly must reproduce gdcm's buffer byte for byte.
    EXPECT_EQ(decodeFramePixels(jls.dataSet, ImageFrame{}, jls.fragment, kJpegLs), jls.reference);

    // Bytes labelled explicit little endian that are in fact JPEG-LS are decoded as such.
    const IImage image = decode("test:jls-fallback", jls.dataSet, jls.fragment, kExplicitLE);
    const IImage reference = decode("test:jls-reference", jls.dataSet, jls.reference, kExplicitLE);
    ASSERT_EQ(image.imageData->GetScalarType(), reference.imageData->GetScalarType());
    EXPECT_EQ(std::memcmp(image.imageData->GetScalarPointer(), reference.imageData->GetScalarPointer(),
                          size_t(image.sizeInBytes)),
              0);

    // Only the two little-endian syntaxes fall back.
    EXPECT_TRUE(failureOf("test:jls-bigendian", jls.dataSet, jls.fragment, kBigEndian).startsWith("未压缩像素字节"));
}

} // namespace
