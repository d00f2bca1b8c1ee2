// Decoding real files end to end: the local loader, the request queue and frame
// decoding, against pydicom's samples and dcmtk/GDCM re-encodings of them.
#include "data/dicom/ImageId.h"
#include "render/cache/IImageCache.h"
#include "render/cache/IImageRequestQueue.h"
#include "tests/support/FutureWait.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <vtkImageData.h>

#include <cstring>

using namespace render::cache;
using data::dicom::loaders::intentFromInt;
using testsupport::failureOf;
using testsupport::waitForFuture;

namespace {

// True only when the program starts, finishes within 60 s, exits normally and returns 0; a program
// that is not installed fails to start, so waitForFinished returns false.
bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Loads frame 1 of the file through the wadouri file id and waits for it. The failure text always
// goes to *failure, and on failure an empty IImage is returned, so callers must check failure
// before touching imageData.
IImage decodeFile(const QString& path, QString* failure)
{
    const QString id = data::dicom::wadouri::buildFileImageId(path, 1);
    auto future = loadAndCacheIImage(id, intentFromInt(3));
    EXPECT_TRUE(waitForFuture(future)) << path.toStdString();
    *failure = failureOf(future);
    return failure->isEmpty() ? future.result() : IImage{};
}

bool sameSamples(const IImage& a, const IImage& b)
{
    // Requires both images to have data, the same scalar type and the same byte count, then
    // compares sizeInBytes bytes of their buffers.
    return a.imageData && b.imageData && a.imageData->GetScalarType() == b.imageData->GetScalarType() &&
           a.sizeInBytes == b.sizeInBytes &&
           std::memcmp(a.imageData->GetScalarPointer(), b.imageData->GetScalarPointer(), size_t(a.sizeInBytes)) == 0;
}

TEST(FrameDecoderFiles, MrSmallInEveryTransferSyntax)
{
    QString failure;
    const IImage reference = decodeFile(testsupport::pydicomFile("MR_small.dcm"), &failure);
    ASSERT_EQ(failure, "");
    // MR_small decodes to signed 16-bit samples without invert; every re-encoding below must give
    // byte-identical samples and the same window.
    EXPECT_EQ(reference.imageData->GetScalarType(), VTK_SHORT);
    EXPECT_FALSE(reference.invert);
    for (const char* name : {"MR_small_implicit.dcm", "MR_small_bigendian.dcm", "MR_small_expb.dcm",
                             "MR_small_RLE.dcm", "MR_small_jpeg_ls_lossless.dcm", "MR_small_jp2klossless.dcm"}) {
        const IImage image = decodeFile(testsupport::pydicomFile(name), &failure);
        ASSERT_EQ(failure, "") << name;
        EXPECT_TRUE(sameSamples(image, reference)) << name;
        EXPECT_EQ(image.windowWidth, reference.windowWidth) << name;
        EXPECT_EQ(image.windowCenter, reference.windowCenter) << name;
    }
}

TEST(FrameDecoderFiles, CtSmallReencodedGivesTheSameHounsfieldValues)
{
    const QString original = testsupport::pydicomFile("CT_small.dcm");
    // The re-encoded files go into a temporary directory that is deleted when dir goes out of
    // scope.
    QTemporaryDir dir;
    const struct {
        const char* name;
        QString program;
        QStringList arguments;
    } encodings[] = {
        {"jpeg-ls", "dcmcjpls", {original, dir.filePath("jls.dcm")}},
        {"rle", "dcmcrle", {original, dir.filePath("rle.dcm")}},
        {"jpeg-lossless", "dcmcjpeg", {"+e1", original, dir.filePath("jpeg.dcm")}},
        {"j2k", "gdcmconv", {"--j2k", original, dir.filePath("j2k.dcm")}},
    };

    QString failure;
    const IImage reference = decodeFile(original, &failure);
    ASSERT_EQ(failure, "");
    EXPECT_EQ(reference.imageData->GetScalarType(), VTK_FLOAT);
    // The rescale is applied at decode time, giving float samples and a recorded CT intercept of
    // -1024.
    EXPECT_TRUE(reference.preScale.scaled);
    EXPECT_EQ(reference.preScale.scalingParameters->modality, "CT");
    EXPECT_EQ(reference.preScale.scalingParameters->rescaleIntercept, -1024);

    // No window tags: width and centre come from the range of the HU values.
    QProcess python;
    // The script applies slope and intercept, then prints max(range, 1) and the midpoint of
    // minimum and maximum, the window the decoder is expected to derive.
    python.start(testsupport::systemPython(),
                 {"-c",
                  "import sys, pydicom\n"
                  "ds = pydicom.dcmread(sys.argv[1])\n"
                  "a = ds.pixel_array * float(ds.RescaleSlope) + float(ds.RescaleIntercept)\n"
                  "print(max(a.max() - a.min(), 1.0), (a.max() + a.min()) / 2)\n",
                  original});
    ASSERT_TRUE(python.waitForFinished(60000));
    const QStringList window = QString::fromUtf8(python.readAllStandardOutput()).split(' ');
    ASSERT_EQ(window.size(), 2);
    EXPECT_DOUBLE_EQ(reference.windowWidth, window[0].toDouble());
    // The second field ends with the printed newline, so it is trimmed before conversion.
    EXPECT_DOUBLE_EQ(reference.windowCenter, window[1].trimmed().toDouble());

    for (const auto& encoding : encodings) {
        // The last argument of each encoding is its output file, which is then decoded.
        ASSERT_TRUE(run(encoding.program, encoding.arguments)) << encoding.name;
        const IImage image = decodeFile(encoding.arguments.last(), &failure);
        ASSERT_EQ(failure, "") << encoding.name;
        EXPECT_TRUE(sameSamples(image, reference)) << encoding.name;
        EXPECT_EQ(image.windowWidth, reference.windowWidth) << encoding.name;
    }
}

TEST(FrameDecoderFiles, MonochromeOneInverts)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("mono1.dcm");
    // The sample is copied first, so the photometric interpretation is changed only in the
    // temporary copy.
    ASSERT_TRUE(QFile::copy(testsupport::pydicomFile("MR_small.dcm"), path));
    ASSERT_TRUE(run("dcmodify", {"-nb", "-m", "(0028,0004)=MONOCHROME1", path}));
    QString failure;
    const IImage image = decodeFile(path, &failure);
    ASSERT_EQ(failure, "");
    EXPECT_TRUE(image.invert);
}

TEST(FrameDecoderFiles, MultiFrameDoseAndItsRangeError)
{
    const QString path = testsupport::pydicomFile("rtdose.dcm");
    // Both loads are started before either is waited on. The file has 15 frames, so frame 15 is
    // the last valid one and frame 16 must fail.
    auto last = loadAndCacheIImage(data::dicom::wadouri::buildFileImageId(path, 15), intentFromInt(3));
    auto beyond = loadAndCacheIImage(data::dicom::wadouri::buildFileImageId(path, 16), intentFromInt(3));
    ASSERT_TRUE(waitForFuture(last));
    ASSERT_TRUE(waitForFuture(beyond));
    EXPECT_EQ(failureOf(last), "");
    // Without rescale tags the samples keep their stored unsigned 32-bit type.
    EXPECT_EQ(last.result().imageData->GetScalarType(), VTK_UNSIGNED_INT); // no rescale tags
    int dims[3];
    last.result().imageData->GetDimensions(dims);
    // One frame's voxel count, not the whole multi-frame volume.
    EXPECT_EQ(dims[0] * dims[1] * dims[2], 100);
    // The range message names both the requested frame and the total.
    EXPECT_EQ(failureOf(beyond), "DICOM 帧号越界: frame=16 total=15");
}

} // namespace
