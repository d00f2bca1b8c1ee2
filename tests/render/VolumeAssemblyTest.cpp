#include "render/cache/VolumeAssembly.h"

#include "common/utils/ParallelWork.h"
#include "data/dicom/ImageId.h"
#include "data/dicom/cache/Cache.h"
#include "render/cache/IImageCache.h"
#include "data/dicom/loaders/ImageRequestIntent.h"
#include "render/cache/IImageRequestQueue.h"
#include "render/cache/IImageVolumeCache.h"
#include "render/cache/ScalarBuffers.h"
#include "render/core/utilities/SliceGeometry.h"
#include "render/core/utilities/SortImageIds.h"
#include "tests/support/FutureWait.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <vtkImageData.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <stdexcept>

using render::cache::createAndCacheVolume;
using render::cache::IImageVolume;
using render::cache::IImageVolumeCache;
using render::core::utilities::SliceGeometryProblem;
using render::core::utilities::sortImageIdsAndGetSpacing;
using testsupport::failureOf;
using testsupport::waitForFuture;

namespace {

// Writes 16-bit MR series, one for each spec given; every slice holds value + (row * columns +
// column).
const char* kSeriesWriter = R"PY(
import json, sys, os
import numpy as np
from pydicom.dataset import FileDataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

for spec in json.loads(sys.argv[1]):
    study, series = generate_uid(), generate_uid()
    for n, s in enumerate(spec["slices"]):
        meta = FileMetaDataset()
        meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.4"
        meta.MediaStorageSOPInstanceUID = generate_uid()
        meta.TransferSyntaxUID = ExplicitVRLittleEndian
        ds = FileDataset(s["file"], {}, file_meta=meta, preamble=b"\0" * 128)
        ds.is_little_endian, ds.is_implicit_VR = True, False
        ds.SOPClassUID, ds.SOPInstanceUID = meta.MediaStorageSOPClassUID, meta.MediaStorageSOPInstanceUID
        ds.PatientName, ds.PatientID = "Volume^Test", "VOL1"
        ds.StudyInstanceUID, ds.SeriesInstanceUID = study, series
        ds.StudyDate = ds.SeriesDate = ds.AcquisitionDate = "20240101"
        ds.StudyTime = ds.SeriesTime = ds.AcquisitionTime = "120000"
        ds.Modality, ds.SeriesNumber, ds.InstanceNumber = spec.get("modality", "MR"), 1, n + 1
        ds.FrameOfReferenceUID = "1.2.826.0.1.3680043.2.1125.77"
        ds.ImagePositionPatient = [float(v) for v in s["position"]]
        ds.ImageOrientationPatient = [float(v) for v in s.get("orientation", spec.get("orientation", [1, 0, 0, 0, 1, 0]))]
        spacing = s.get("pixelSpacing", spec.get("pixelSpacing"))
        if spacing:
            ds.PixelSpacing = [float(v) for v in spacing]
        thickness = s.get("thickness", spec.get("thickness"))
        if thickness is not None:
            ds.SliceThickness = float(thickness)
        rows, cols = s.get("rows", spec.get("rows", 3)), s.get("columns", spec.get("columns", 4))
        ds.Rows, ds.Columns = rows, cols
        ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, "MONOCHROME2"
        ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 0
        if "slope" in s:
            ds.RescaleSlope, ds.RescaleIntercept = s["slope"], 0
        pixels = np.arange(rows * cols, dtype=np.uint16) + s.get("value", 0)
        ds.PixelData = pixels.tobytes()
        ds.save_as(os.path.join(spec["dir"], s["file"]), write_like_original=False)
)PY";

struct Slice {
    std::array<double, 3> position;
    int value = 0;
    QJsonObject extra; // per-slice overrides
};

QJsonArray numbers(std::initializer_list<double> values)
{
    QJsonArray array;
    for (double v : values) array.append(v);
    return array;
}

class VolumeAssembly : public ::testing::Test {
protected:
    void SetUp() override
    {
        IImageVolumeCache::instance()->purgeCache();
        render::cache::IImageCache::instance()->purgeCache();
        data::dicom::cache::Cache::instance()->purgeCache();
        ASSERT_TRUE(dir.isValid());
    }

    // Writes the slices into a new folder and returns their image ids in the given order.
    QList<QString> writeSeries(const QList<Slice>& slices, QJsonObject series = {})
    {
        return writeSeriesBatch({{slices, series}}).first();
    }

    // Writes each series into a new folder, in one run of the writer; the image ids of each in
    // the given order.
    QList<QList<QString>> writeSeriesBatch(const QList<QPair<QList<Slice>, QJsonObject>>& batch)
    {
        QJsonArray specs;
        QList<QList<QString>> allIds;
        for (const auto& [slices, given] : batch) {
            const QString folder = dir.filePath(QString::number(++seriesCount));
            QDir().mkpath(folder);
            QJsonArray items;
            QList<QString> ids;
            for (int i = 0; i < slices.size(); ++i) {
                QJsonObject item = slices[i].extra;
                item["file"] = QStringLiteral("s%1.dcm").arg(i);
                item["position"] = numbers({slices[i].position[0], slices[i].position[1], slices[i].position[2]});
                item["value"] = slices[i].value;
                items.append(item);
                ids.append(data::dicom::wadouri::buildFileImageId(folder + "/" + item["file"].toString(), 1));
            }
            QJsonObject series = given;
            series["dir"] = folder;
            series["slices"] = items;
            specs.append(series);
            allIds.append(ids);
            lastFolder = folder;
        }
        QProcess python;
        python.start(testsupport::systemPython(),
                     {"-c", kSeriesWriter, QString::fromUtf8(QJsonDocument(specs).toJson(QJsonDocument::Compact))});
        EXPECT_TRUE(python.waitForFinished(60000));
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        return allIds;
    }

    IImageVolume build(const QString& volumeId, const QList<QString>& ids)
    {
        auto future = createAndCacheVolume(volumeId, ids);
        EXPECT_TRUE(waitForFuture(future));
        EXPECT_EQ(failureOf(future), QString());
        return future.resultCount() > 0 ? future.result() : IImageVolume{};
    }

    QTemporaryDir dir;
    QString lastFolder;
    int seriesCount = 0;
};

QList<Slice> axialAt(std::initializer_list<double> zs)
{
    QList<Slice> slices;
    for (double z : zs) slices.append(Slice{{-10.0, -20.0, z}, int(z * 100), {}});
    return slices;
}

QString messageOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

TEST_F(VolumeAssembly, ShuffledAxialSeriesIsStackedAlongItsNormalAtItsSpacing)
{
    const QList<QString> ids =
        writeSeries(axialAt({7.5, 0, 10, 5, 2.5}), {{"pixelSpacing", numbers({0.7, 0.5})}, {"modality", "CT"}});
    const IImageVolume volume = build("streamingImageVolume:axial", ids);
    ASSERT_TRUE(volume.imageData);

    const QList<QString> expectedOrder = {ids[1], ids[4], ids[3], ids[0], ids[2]}; // z 0, 2.5, 5, 7.5, 10
    EXPECT_EQ(volume.imageIds, expectedOrder);
    EXPECT_EQ(volume.volumeId, "streamingImageVolume:axial");
    EXPECT_EQ((std::array<int, 3>{volume.dimensions[0], volume.dimensions[1], volume.dimensions[2]}),
              (std::array<int, 3>{4, 3, 5}));
    EXPECT_DOUBLE_EQ(volume.spacing[0], 0.5);
    EXPECT_DOUBLE_EQ(volume.spacing[1], 0.7);
    EXPECT_DOUBLE_EQ(volume.spacing[2], 2.5);
    EXPECT_EQ((std::array<double, 3>{volume.origin[0], volume.origin[1], volume.origin[2]}),
              (std::array<double, 3>{-10, -20, 0}));
    EXPECT_EQ((std::array<double, 9>{volume.direction[0], volume.direction[1], volume.direction[2],
                                     volume.direction[3], volume.direction[4], volume.direction[5],
                                     volume.direction[6], volume.direction[7], volume.direction[8]}),
              (std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(volume.frameOfReferenceUID, "1.2.826.0.1.3680043.2.1125.77");
    EXPECT_EQ(volume.modality, "CT");
    ASSERT_TRUE(volume.preScale.has_value());
    EXPECT_FALSE(volume.preScale->scaled);
    EXPECT_EQ(volume.sizeInBytes, 5 * 4 * 3 * 2);

    vtkImageData* data = volume.imageData;
    EXPECT_EQ(data->GetScalarType(), VTK_UNSIGNED_SHORT);
    EXPECT_DOUBLE_EQ(data->GetSpacing()[2], 2.5);
    const int zValues[5] = {0, 250, 500, 750, 1000};
    for (int k = 0; k < 5; ++k) {
        for (int j = 0; j < 3; ++j) {
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(*static_cast<unsigned short*>(data->GetScalarPointer(i, j, k)), zValues[k] + j * 4 + i)
                    << i << "," << j << "," << k;
            }
        }
    }
    EXPECT_TRUE(IImageVolumeCache::instance()->getVolume(volume.volumeId).has_value());
    EXPECT_FALSE(IImageVolumeCache::instance()->getVolumeLoadObject(volume.volumeId).has_value());

    // The same slices in reverse give the same volume.
    QList<QString> reversed = ids;
    std::reverse(reversed.begin(), reversed.end());
    const IImageVolume again = build("streamingImageVolume:axial-reversed", reversed);
    ASSERT_TRUE(again.imageData);
    EXPECT_EQ(again.imageIds, expectedOrder);
    EXPECT_EQ(std::memcmp(again.imageData->GetScalarPointer(), data->GetScalarPointer(), size_t(volume.sizeInBytes)), 0);
}

// Slices are held once: a cold build decodes each frame into its place in the volume, and images
// cached before the build are copied in and then share the volume's memory in the cache, while
// an image someone still holds keeps its own samples. Nothing stays mapped once all are gone.
TEST_F(VolumeAssembly, CachedSlicesShareTheVolumesMemory)
{
    const qint64 mappedBefore = render::cache::mappedScalarBytes();
    auto* images = render::cache::IImageCache::instance();
    const auto expectShared = [&](const IImageVolume& volume) {
        for (int k = 0; k < volume.dimensions[2]; ++k) {
            const auto cached = images->getImage(volume.imageIds[k]);
            ASSERT_TRUE(cached.has_value()) << k;
            EXPECT_EQ(cached->imageData->GetScalarPointer(), volume.imageData->GetScalarPointer(0, 0, k)) << k;
            EXPECT_EQ(cached->imageData->GetDimensions()[0], 40);
            EXPECT_EQ(cached->imageData->GetSpacing()[0], volume.spacing[0]);
        }
    };
    {
        const QList<QString> ids = writeSeries(axialAt({4, 0, 2}), {{"rows", 40}, {"columns", 40}});
        const IImageVolume cold = build("streamingImageVolume:cold", ids);
        ASSERT_TRUE(cold.imageData);
        expectShared(cold);
        EXPECT_EQ(*static_cast<unsigned short*>(cold.imageData->GetScalarPointer(3, 1, 2)), 400 + 40 + 3);

        const QList<QString> warmIds = writeSeries(axialAt({1, 3, 2}), {{"rows", 40}, {"columns", 40}});
        QList<render::cache::IImage> held;
        for (const auto& future : render::cache::loadAndCacheIImages(warmIds, data::dicom::loaders::intentFromInt(2))) {
            ASSERT_TRUE(waitForFuture(future));
            held.append(future.result());
        }
        const IImageVolume warm = build("streamingImageVolume:warm", warmIds);
        ASSERT_TRUE(warm.imageData);
        expectShared(warm);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NE(held[k].imageData->GetScalarPointer(), images->getImage(warmIds[k])->imageData->GetScalarPointer());
            EXPECT_EQ(std::memcmp(held[k].imageData->GetScalarPointer(),
                                  images->getImage(warmIds[k])->imageData->GetScalarPointer(), 40 * 40 * 2),
                      0);
        }
        EXPECT_EQ(*static_cast<unsigned short*>(warm.imageData->GetScalarPointer(0, 0, 0)), 100);
        EXPECT_EQ(*static_cast<unsigned short*>(warm.imageData->GetScalarPointer(0, 0, 2)), 300);
    }
    IImageVolumeCache::instance()->purgeCache();
    images->purgeCache();
    // Loader tasks drop their last references just after their futures finish.
    (void)QTest::qWaitFor([&] { return render::cache::mappedScalarBytes() == mappedBefore; }, 5000);
    EXPECT_EQ(render::cache::mappedScalarBytes(), mappedBefore);
}

// A series shown before its volume is asked for (every image cached in memory of its own, as
// the grid leaves it) is held once: its cached slices move into the volume, the memory they
// leave goes back to the system instead of waiting for reuse, and resident memory does not rise
// by the series' size during the build.
TEST_F(VolumeAssembly, ASeriesShownBeforeItsVolumeIsHeldOnce)
{
    constexpr int kSlices = 64;
    constexpr qint64 kMiB = qint64(1) << 20;
    QList<Slice> slices;
    for (int z = 0; z < kSlices; ++z) slices.append(Slice{{-10.0, -20.0, double(z)}, z * 7, {}});
    const QList<QString> ids = writeSeries(slices, {{"rows", 512}, {"columns", 512}});
    const qint64 seriesBytes = qint64(kSlices) * 512 * 512 * 2;
    auto* images = render::cache::IImageCache::instance();
    render::cache::releaseKeptScalarMemory();
    const qint64 mappedBefore = render::cache::mappedScalarBytes();
    for (const auto& future : render::cache::loadAndCacheIImages(ids, data::dicom::loaders::intentFromInt(0))) {
        ASSERT_TRUE(waitForFuture(future));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return render::cache::mappedScalarBytes() - mappedBefore >= seriesBytes; }, 5000));

    testsupport::resetPeakMemory();
    const double residentBefore = testsupport::peakMemoryMiB();
    const IImageVolume volume = build("streamingImageVolume:shown", ids);
    const double rise = testsupport::peakMemoryMiB() - residentBefore;
    ASSERT_TRUE(volume.imageData);
    for (int k = 0; k < kSlices; ++k) {
        const auto cached = images->getImage(ids[k]);
        ASSERT_TRUE(cached.has_value()) << k;
        EXPECT_EQ(cached->imageData->GetScalarPointer(), volume.imageData->GetScalarPointer(0, 0, k)) << k;
        EXPECT_EQ(*static_cast<unsigned short*>(volume.imageData->GetScalarPointer(5, 2, k)), k * 7 + 2 * 512 + 5) << k;
    }
    EXPECT_LT(rise, double(seriesBytes / 2) / double(kMiB)) << "resident memory rose by " << rise << " MiB";
    // Beside the volume at most the block new arrays are carved from stays mapped.
    (void)QTest::qWaitFor(
        [&] { return render::cache::mappedScalarBytes() - mappedBefore <= seriesBytes + 2 * kMiB; }, 5000);
    EXPECT_LE(render::cache::mappedScalarBytes() - mappedBefore, seriesBytes + 2 * kMiB);
}

TEST_F(VolumeAssembly, CoronalSeriesSortsAlongItsOwnNormal)
{
    QList<Slice> slices;
    for (double y : {6.0, 0.0, 3.0}) slices.append(Slice{{5.0, y, 7.0}, int(y * 10), {}});
    const QList<QString> ids = writeSeries(slices, {{"orientation", numbers({1, 0, 0, 0, 0, -1})}});
    const IImageVolume volume = build("streamingImageVolume:coronal", ids);
    ASSERT_TRUE(volume.imageData);
    EXPECT_EQ(volume.imageIds, (QList<QString>{ids[1], ids[2], ids[0]}));
    EXPECT_DOUBLE_EQ(volume.spacing[2], 3.0);
    EXPECT_EQ((std::array<double, 3>{volume.origin[0], volume.origin[1], volume.origin[2]}),
              (std::array<double, 3>{5, 0, 7}));
    EXPECT_EQ((std::array<double, 9>{volume.direction[0], volume.direction[1], volume.direction[2],
                                     volume.direction[3], volume.direction[4], volume.direction[5],
                                     volume.direction[6], volume.direction[7], volume.direction[8]}),
              (std::array<double, 9>{1, 0, 0, 0, 0, -1, 0, 1, 0}));
    EXPECT_EQ(*static_cast<unsigned short*>(volume.imageData->GetScalarPointer(0, 0, 2)), 60);
}

TEST_F(VolumeAssembly, ConcurrentCallsShareOneBuildAndACachedVolumeAnswersAtOnce)
{
    const QList<QString> ids = writeSeries(axialAt({0, 1, 2}));
    auto first = createAndCacheVolume("streamingImageVolume:shared", ids);
    auto second = createAndCacheVolume("streamingImageVolume:shared", ids);
    EXPECT_FALSE(first.isFinished());
    EXPECT_TRUE(IImageVolumeCache::instance()->getVolumeLoadObject("streamingImageVolume:shared").has_value());
    ASSERT_TRUE(waitForFuture(first));
    ASSERT_TRUE(waitForFuture(second));
    ASSERT_EQ(failureOf(second), QString());
    EXPECT_EQ(first.result().imageData.Get(), second.result().imageData.Get());

    auto third = createAndCacheVolume("streamingImageVolume:shared", ids);
    EXPECT_TRUE(third.isFinished());
    EXPECT_EQ(third.result().imageData.Get(), first.result().imageData.Get());
}

TEST_F(VolumeAssembly, CompletionWakesACallerWaitingInItsEventLoopOnItsOwnThread)
{
    const QList<QString> ids = writeSeries(axialAt({0, 1, 2, 3}));
    QThread* gui = QThread::currentThread();
    // First with the images still to load, then with every image already cached.
    for (const char* volumeId : {"streamingImageVolume:cold", "streamingImageVolume:cached-images"}) {
        SCOPED_TRACE(volumeId);
        auto first = createAndCacheVolume(volumeId, ids);
        // A second caller joins the running build and is woken the same way.
        auto joined = createAndCacheVolume(volumeId, ids);
        QFuture<QThread*> finishedOn = joined.then([](const IImageVolume&) { return QThread::currentThread(); });

        // Wait as a caller's event loop does: only an event posted to this thread wakes it. The
        // guard timer ends a wait that nothing else would end.
        bool guardFired = false;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&guardFired]() { guardFired = true; });
        guard.start(60000);
        while (!(first.isFinished() && joined.isFinished()) && !guardFired) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        EXPECT_FALSE(guardFired) << "the completion posted nothing to the caller's thread";
        ASSERT_TRUE(waitForFuture(finishedOn));
        ASSERT_EQ(failureOf(joined), QString());
        EXPECT_EQ(finishedOn.result(), gui);
        EXPECT_EQ(first.result().imageData.Get(), joined.result().imageData.Get());
    }

}

// A program that ends while a build's frame requests are still queued on its thread ends: the
// queued step used to finish the build inside the event cleanup and hang the exit.
TEST_F(VolumeAssembly, AProgramEndingDuringABuildEnds)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=VolumeAssembly.DISABLED_EndingChild")});
    const bool ended = child.waitForFinished(60000);
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    const QString output = QString::fromUtf8(child.readAll());
    ASSERT_TRUE(ended) << "the program hung at its end\n" << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

// Run by the test above only.
TEST_F(VolumeAssembly, DISABLED_EndingChild)
{
    const QList<QString> ids = writeSeries(axialAt({0, 1, 2}));
    auto building = createAndCacheVolume(QStringLiteral("streamingImageVolume:ending"), ids);
    // The pool places the slices, then queues the frame requests here; the program ends first.
    common::utils::waitForWorkPools();
    EXPECT_FALSE(building.isFinished());
}

TEST_F(VolumeAssembly, SliceSpacingFallbacks)
{
    struct Case {
        const char* name;
        QList<Slice> slices;
        QJsonObject series;
        double zSpacing;
    };
    const QList<Case> cases = {
        {"uneven gaps average", axialAt({0, 2, 4, 8, 10}), {}, 2.5},
        {"same position, thickness", axialAt({3, 3, 3}), {{"thickness", 1.5}}, 1.5},
        {"same position, no thickness", axialAt({3, 3}), {}, 1.0},
        {"one image, thickness", axialAt({3}), {{"thickness", 2.0}, {"pixelSpacing", numbers({0.7, 0.5})}}, 2.0},
        {"one image, column spacing", axialAt({3}), {{"pixelSpacing", numbers({0.7, 0.5})}}, 0.5},
        {"one image, zero thickness", axialAt({3}), {{"thickness", 0.0}, {"pixelSpacing", numbers({0.7, 0.5})}}, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<QString> ids = writeSeries(c.slices, c.series);
        EXPECT_DOUBLE_EQ(sortImageIdsAndGetSpacing(ids).zSpacing, c.zSpacing);
    }
    const IImageVolume single = build("streamingImageVolume:single", writeSeries(axialAt({3}), {{"thickness", 2.0}}));
    EXPECT_EQ(single.dimensions[2], 1);
    EXPECT_DOUBLE_EQ(single.spacing[2], 2.0);
}

TEST_F(VolumeAssembly, SortRejectsMissingOrDegenerateGeometry)
{
    EXPECT_EQ(messageOf([] { sortImageIdsAndGetSpacing({}); }), "sortImageIdsAndGetSpacing: imageIds 不能为空");
    const QList<QString> parallel = writeSeries(axialAt({0, 1}), {{"orientation", numbers({1, 0, 0, 1, 0, 0})}});
    EXPECT_EQ(messageOf([&] { sortImageIdsAndGetSpacing(parallel); }), "sortImageIdsAndGetSpacing: 扫描法线无效");
}

TEST_F(VolumeAssembly, FailedBuildsReportTheirReasonAndLeaveNothingBehind)
{
    EXPECT_EQ(failureOf(createAndCacheVolume("", {"wadouri:file:///x.dcm?frame=1"})),
              "createAndCacheVolume: volumeId 和 imageIds 不能为空");
    EXPECT_EQ(failureOf(createAndCacheVolume("streamingImageVolume:none", {})),
              "createAndCacheVolume: volumeId 和 imageIds 不能为空");

    QList<Slice> differentSizes = axialAt({0, 1, 2});
    differentSizes[1].extra = {{"rows", 4}};
    QList<Slice> rescaled = axialAt({0, 1, 2});
    rescaled[2].extra = {{"slope", 2.0}};
    QList<QString> oneMissing = writeSeries(axialAt({0, 1, 2}));
    QFile::remove(data::dicom::wadouri::parseImageId(oneMissing[1]).filePath);

    struct Broken {
        const char* name;
        QList<QString> ids;
        QString reason; // what the build logs and the caller sees
    };
    const QList<Broken> broken = {
        {"parallel cosines", writeSeries(axialAt({0, 1}), {{"orientation", numbers({1, 0, 0, 1, 0, 0})}}),
         "sortImageIdsAndGetSpacing: 扫描法线无效"},
        {"slices of different sizes", writeSeries(differentSizes), "buildVolumeFromImages: 切片尺寸或标量类型不一致"},
        {"a rescaled slice among integer ones", writeSeries(rescaled),
         "buildVolumeFromImages: 切片尺寸或标量类型不一致"},
        {"a slice that cannot be loaded", oneMissing, "本地 DICOM 文件不存在"},
        {"an empty image id, failed at once", {QString()}, "loadAndCacheIImage: imageId 不能为空"},
    };
    static QStringList logged;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { logged.append(message); });
    for (const auto& [name, ids, reason] : broken) {
        SCOPED_TRACE(name);
        logged.clear();
        const QString volumeId = QStringLiteral("streamingImageVolume:%1").arg(QString::fromLatin1(name));
        auto future = createAndCacheVolume(volumeId, ids);
        ASSERT_TRUE(waitForFuture(future));
        // The caller sees the build's own reason, not "unknown error".
        EXPECT_TRUE(failureOf(future).startsWith("createAndCacheVolume: ")) << failureOf(future).toStdString();
        EXPECT_TRUE(failureOf(future).contains(reason)) << failureOf(future).toStdString();
        EXPECT_TRUE(logged.join('\n').contains(reason)) << logged.join('\n').toStdString();
        EXPECT_FALSE(IImageVolumeCache::instance()->getVolumeLoadObject(volumeId).has_value());
        EXPECT_FALSE(IImageVolumeCache::instance()->getVolume(volumeId).has_value());
        // Nothing of the failed build is left: the next call builds (and fails) again.
        auto retry = createAndCacheVolume(volumeId, ids);
        ASSERT_TRUE(waitForFuture(retry));
        EXPECT_EQ(failureOf(retry), failureOf(future));
    }
    qInstallMessageHandler(previous);
}

// The problem a build was refused for when its slices make no volume; none for any other end.
std::optional<SliceGeometryProblem> refusalOf(const QFuture<IImageVolume>& future)
{
    try {
        QFuture<IImageVolume> copy = future;
        copy.waitForFinished();
    } catch (const render::cache::SliceGeometryError& error) {
        return error.problem();
    } catch (...) {
    }
    return std::nullopt;
}

using Vec3 = std::array<double, 3>;

Vec3 crossOf(const Vec3& a, const Vec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Vec3 along(const Vec3& start, std::initializer_list<std::pair<double, Vec3>> steps)
{
    Vec3 p = start;
    for (const auto& [length, direction] : steps) {
        for (int r = 0; r < 3; ++r) p[r] += length * direction[r];
    }
    return p;
}

// An orientation as the writer takes it: row cosines, then column cosines.
QJsonObject orientedAs(const Vec3& row, const Vec3& column)
{
    return {{"orientation", numbers({row[0], row[1], row[2], column[0], column[1], column[2]})}};
}

// Slices of an axial series at z with the value z * 100, moved `sideways` mm along y each.
QList<Slice> axialShifted(const QList<double>& zs, const QList<double>& sideways)
{
    QList<Slice> slices;
    for (qsizetype k = 0; k < zs.size(); ++k) {
        slices.append(Slice{{-10.0, -20.0 + sideways.value(k), zs[k]}, int(std::lround(zs[k] * 100)), {}});
    }
    return slices;
}

// `count` slices `spacing` apart along row x column from `start`, their positions written
// rounded to `step` mm; slice k holds the value k.
QList<Slice> writtenRounded(const Vec3& start, const Vec3& row, const Vec3& column, double spacing, int count,
                            double step)
{
    const Vec3 normal = crossOf(row, column);
    QList<Slice> slices;
    for (int k = 0; k < count; ++k) {
        Vec3 p = along(start, {{spacing * k, normal}});
        for (double& v : p) v = std::round(v / step) * step;
        slices.append(Slice{p, k, {}});
    }
    return slices;
}

bool sameProblem(const SliceGeometryProblem& a, const SliceGeometryProblem& b)
{
    return a.kind == b.kind && a.widest == b.widest && a.widestDistance == b.widestDistance &&
           a.narrowest == b.narrowest && a.narrowestDistance == b.narrowestDistance && a.tilted == b.tilted &&
           a.tiltDegrees == b.tiltDegrees && a.mirrored == b.mirrored && a.offLine == b.offLine &&
           a.offLineDistance == b.offLineDistance;
}

// Where the volume puts each slice's pixels against where its file says they were acquired:
// the volume slice that holds the file's samples, its first and last pixel in patient space,
// against the file's position stepped along its row and column cosines. A position written
// rounded to 2 * `rounding` mm was acquired anywhere that rounds to it.
void expectEverySliceWhereItWasAcquired(const IImageVolume& volume, const QList<Slice>& slices, const Vec3& row,
                                        const Vec3& column, const std::array<double, 2>& pixelSpacing,
                                        double rounding = 0.0)
{
    vtkImageData* data = volume.imageData;
    const int columns = volume.dimensions[0];
    const int rows = volume.dimensions[1];
    const auto placed = [&](int i, int j, int k) {
        const double steps[3] = {i * volume.spacing[0], j * volume.spacing[1], k * volume.spacing[2]};
        Vec3 p{volume.origin[0], volume.origin[1], volume.origin[2]};
        for (int axis = 0; axis < 3; ++axis) {
            for (int r = 0; r < 3; ++r) p[r] += volume.direction[axis * 3 + r] * steps[axis];
        }
        return p;
    };
    for (qsizetype n = 0; n < slices.size(); ++n) {
        SCOPED_TRACE(n);
        int k = 0;
        while (k < volume.dimensions[2] && *static_cast<unsigned short*>(data->GetScalarPointer(0, 0, k)) != slices[n].value) {
            ++k;
        }
        ASSERT_LT(k, volume.dimensions[2]) << "the file's samples are not in the volume";
        for (const auto& [i, j] : {std::pair{0, 0}, std::pair{columns - 1, rows - 1}}) {
            const Vec3 written = along(slices[n].position, {{i * pixelSpacing[0], row}, {j * pixelSpacing[1], column}});
            const Vec3 volumeAt = placed(i, j, k);
            // The place nearest to the volume's where the pixel may have been acquired.
            Vec3 acquired;
            for (int r = 0; r < 3; ++r) acquired[r] = std::clamp(volumeAt[r], written[r] - rounding, written[r] + rounding);
            const double miss = std::hypot(volumeAt[0] - acquired[0], volumeAt[1] - acquired[1], volumeAt[2] - acquired[2]);
            EXPECT_LE(miss, 0.1 * volume.spacing[2]) << "pixel " << i << "," << j << " of slice " << k;
        }
    }
}

// A volume is built only where it places every slice within a tenth of the slice spacing of
// where the slice was acquired: slices that are tilted, turned, mirrored, stepped sideways
// (a gantry tilt), off the line of the others, missing, doubled or spaced unevenly make no
// volume, and the build names why (indices in the order given) before any frame is decoded.
// Positions with float noise or written rounded (to 0.01 or 0.1 mm, from anywhere off that
// grid, axial or oblique, at any spacing), and series of one or two slices, build, each slice
// where its file says it lies. The check itself gives the build's answer.
TEST_F(VolumeAssembly, AVolumeIsBuiltOnlyWhenItPlacesEverySliceWhereItWasAcquired)
{
    using Kind = SliceGeometryProblem::Kind;
    const Vec3 x{1, 0, 0};
    const Vec3 y{0, 1, 0};

    QList<double> hundredLessTen; // 1 mm apart, 45 to 54 missing: the mean would be 1.112 mm
    for (int z = 0; z < 100; ++z) {
        if (z < 45 || z > 54) hundredLessTen.append(z);
    }
    // 1,000 slices, the first 500 gaps 1 mm, the rest 1.0099 mm: every neighbour within 1 % of
    // the next, but the middle slice lies 2.5 mm from its place at the mean spacing.
    QList<double> drifting;
    for (int k = 0; k < 1000; ++k) drifting.append(k <= 500 ? k : 500 + (k - 500) * 1.0099);
    // A gantry tilt of about 25 degrees: 2.5 mm along the normal, 1.2 mm sideways per slice.
    QList<double> tiltZ, tiltSideways;
    for (int k = 0; k < 12; ++k) {
        tiltZ.append(2.5 * k);
        tiltSideways.append(-1.2 * k);
    }
    QList<double> tiltOffLine = tiltSideways;
    tiltOffLine[7] += 6.0;
    const double gantryTilt = std::atan(1.2 / 2.5) * 180.0 / std::numbers::pi;

    QList<Slice> shifted = axialShifted({0, 2.5, 5, 7.5, 10, 12.5, 15, 17.5}, {});
    shifted[5].position[0] += 30.0; // z 12.5
    // The lowest slice is the one moved: the line is that of the others.
    QList<Slice> lowestShifted = axialShifted({5, 7.5, 0, 2.5, 10}, {0, 0, 4.0, 0, 0});
    QList<Slice> turned = axialAt({0, 1, 2, 3, 4});
    turned[3].extra = orientedAs({-1, 0, 0}, {0, -1, 0});
    QList<Slice> quarterTurned = axialAt({0, 1, 2, 3});
    quarterTurned[1].extra = orientedAs({0, 1, 0}, {-1, 0, 0});
    QList<Slice> mirrored = axialAt({0, 1, 2, 3, 4});
    mirrored[2].extra = orientedAs({1, 0, 0}, {0, -1, 0});
    // 0.625 mm slices written to 0.1 mm, one of them acquired 0.2 mm too high.
    QList<Slice> thinOneHigh = writtenRounded({-120.03, 85.07, -301.04}, x, y, 0.625, 24, 0.1);
    thinOneHigh[10].position[2] = std::round((-301.04 + 0.625 * 10 + 0.2) * 10.0) / 10.0;
    const double tilt = 5.0 * std::numbers::pi / 180.0;
    QList<Slice> tilted = axialAt({0, 1, 2, 3});
    tilted[2].extra = orientedAs(x, {0, std::cos(tilt), std::sin(tilt)});
    QList<Slice> twoTilted = axialAt({0, 4});
    twoTilted[1].extra = orientedAs(x, {0, std::cos(tilt), std::sin(tilt)});

    struct Refused {
        const char* name;
        QList<Slice> slices;
        Kind kind;
        std::array<int, 2> at; // the widest or tilted pair; {-1, -1}: not compared
        double measure;        // its distance, the angle in degrees, or the distance off the line
        std::array<int, 2> narrowest{0, 0};
        double narrowestDistance = 0.0;
        int offLine = 0;
        bool mirrored = false;
    };
    const QList<Refused> refused = {
        {"a gap in the middle, shuffled", axialAt({8, 0, 4, 1, 10, 2, 9, 3}), Kind::UnevenSpacing, {2, 0}, 4.0, {1, 3}, 1.0},
        {"ten of a hundred slices missing", axialShifted(hundredLessTen, {}), Kind::UnevenSpacing, {44, 45}, 11.0, {0, 1}, 1.0},
        {"variable spacing", axialAt({0, 1, 2, 3.5, 5, 6.5}), Kind::UnevenSpacing, {2, 3}, 1.5, {0, 1}, 1.0},
        {"two slices at one position", axialAt({0, 1, 1, 2}), Kind::UnevenSpacing, {0, 1}, 1.0, {1, 2}, 0.0},
        {"a slow drift over 1,000 slices", axialShifted(drifting, {}), Kind::UnevenSpacing, {-1, -1}, 1.0099, {-1, -1}, 1.0},
        {"0.625 mm written to 0.1 mm, one 0.2 mm off", thinOneHigh, Kind::UnevenSpacing, {9, 10}, 0.8, {10, 11}, 0.4},
        {"a gantry tilt", axialShifted(tiltZ, tiltSideways), Kind::GantryTilt, {0, 0}, gantryTilt},
        {"two slices of a gantry tilt", axialShifted({0, 2.5}, {0, -1.2}), Kind::GantryTilt, {0, 0}, gantryTilt},
        {"a gantry tilt with a slice off its line", axialShifted(tiltZ, tiltOffLine), Kind::OffLine, {0, 0}, 6.0, {}, 0, 7},
        {"one slice shifted 30 mm", shifted, Kind::OffLine, {0, 0}, 30.0, {}, 0, 5},
        {"the lowest slice shifted, shuffled", lowestShifted, Kind::OffLine, {0, 0}, 4.0, {}, 0, 2},
        {"slices side by side in one plane", axialShifted({3, 3, 3}, {0, 10, 20}), Kind::OffLine, {0, 0}, 10.0, {}, 0, 0},
        {"a slice turned 180 degrees in its plane", turned, Kind::Turned, {0, 3}, 180.0},
        {"a slice turned 90 degrees in its plane", quarterTurned, Kind::Turned, {0, 1}, 90.0},
        {"a mirrored slice", mirrored, Kind::Turned, {0, 2}, 180.0, {}, 0, 0, true},
        {"a slice tilted 5 degrees", tilted, Kind::NotParallel, {0, 2}, 5.0},
        {"two slices, one tilted", twoTilted, Kind::NotParallel, {0, 1}, 5.0},
    };
    QList<QPair<QList<Slice>, QJsonObject>> refusedSeries;
    for (const Refused& c : refused) refusedSeries.append({c.slices, QJsonObject()});
    const QList<QList<QString>> refusedIds = writeSeriesBatch(refusedSeries);
    for (qsizetype n = 0; n < refused.size(); ++n) {
        const Refused& c = refused.at(n);
        SCOPED_TRACE(c.name);
        const QList<QString>& ids = refusedIds.at(n);
        const QString volumeId = QStringLiteral("streamingImageVolume:%1").arg(QString::fromLatin1(c.name));
        auto future = createAndCacheVolume(volumeId, ids);
        ASSERT_TRUE(waitForFuture(future));
        const std::optional<SliceGeometryProblem> problem = refusalOf(future);
        ASSERT_TRUE(problem.has_value()) << failureOf(future).toStdString();
        EXPECT_TRUE(failureOf(future).startsWith("createAndCacheVolume: ")) << failureOf(future).toStdString();
        EXPECT_EQ(problem->kind, c.kind);
        switch (c.kind) {
        case Kind::UnevenSpacing:
            if (c.at[0] >= 0) {
                EXPECT_EQ(problem->widest, c.at);
                EXPECT_EQ(problem->narrowest, c.narrowest);
            }
            EXPECT_NEAR(problem->widestDistance, c.measure, 1e-6);
            EXPECT_NEAR(problem->narrowestDistance, c.narrowestDistance, 1e-6);
            break;
        case Kind::NotParallel:
        case Kind::Turned:
            EXPECT_EQ(problem->tilted, c.at);
            EXPECT_NEAR(problem->tiltDegrees, c.measure, 1e-6);
            EXPECT_EQ(problem->mirrored, c.mirrored);
            break;
        case Kind::GantryTilt:
            EXPECT_NEAR(problem->tiltDegrees, c.measure, 1e-6);
            break;
        case Kind::OffLine:
            EXPECT_EQ(problem->offLine, c.offLine);
            EXPECT_NEAR(problem->offLineDistance, c.measure, 1e-6);
            break;
        }
        EXPECT_FALSE(IImageVolumeCache::instance()->getVolume(volumeId).has_value());
        EXPECT_FALSE(IImageVolumeCache::instance()->getVolumeLoadObject(volumeId).has_value());
        // Refused from the files' tags: no frame was decoded for the volume.
        for (const QString& id : ids) EXPECT_FALSE(render::cache::IImageCache::instance()->getImage(id).has_value());
        const auto checked = render::core::utilities::findSliceGeometryProblem(ids);
        ASSERT_TRUE(checked.has_value());
        EXPECT_TRUE(sameProblem(*checked, *problem));
    }

    // An evenly spaced oblique series: rows along (cos 30, sin 30, 0) tilted 20 degrees out of
    // the axial plane, 1.5 mm apart along the normal, positions with float noise of the size
    // written files carry.
    const double a = std::numbers::pi / 6.0;
    const double b = 20.0 * std::numbers::pi / 180.0;
    const Vec3 row{std::cos(a), std::sin(a), 0.0};
    const Vec3 column{-std::sin(a) * std::cos(b), std::cos(a) * std::cos(b), std::sin(b)};
    const Vec3 normal = crossOf(row, column);
    QList<Slice> oblique;
    const double noise[6] = {0.0, 3e-4, -2e-4, 4e-4, -4e-4, 1e-4};
    for (int k : {4, 0, 5, 2, 1, 3}) oblique.append(Slice{along({7, -3, 12}, {{1.5 * k + noise[k], normal}}), k * 100, {}});
    // The same orientation, 1.25 mm apart and a few hundredths of a millimetre sideways,
    // positions written to 0.01 mm.
    QList<Slice> obliqueRounded;
    const double jitter[8] = {0.03, -0.02, 0.0, 0.01, -0.03, 0.02, 0.0, -0.01};
    for (int k : {0, 1, 2, 3, 4, 5, 6, 7}) {
        Vec3 p = along({7, -3, 12}, {{1.25 * k, normal}, {jitter[k], row}, {-jitter[7 - k], column}});
        for (double& v : p) v = std::round(v * 100.0) / 100.0;
        obliqueRounded.append(Slice{p, 1000 + k, {}});
    }
    // 0.625 mm slices written to 0.01 mm (gaps 0.62 and 0.63), 1.25 mm slices written to 0.1 mm.
    QList<double> thin, written;
    for (int k = 0; k < 24; ++k) {
        thin.append(std::round(62.5 * k) / 100.0);
        written.append(std::round(12.5 * k + 3.0) / 10.0);
    }
    // Rows along x, columns tilted 20 degrees about it.
    const Vec3 tiltedColumn{0.0, std::cos(b), std::sin(b)};

    struct Built {
        const char* name;
        QList<Slice> slices;
        QJsonObject series;
        int depth;
        double spacing;
        Vec3 row{1, 0, 0};
        Vec3 column{0, 1, 0};
        // Between columns and between rows; the writer leaves pixel spacing out unless asked.
        std::array<double, 2> pixelSpacing{1.0, 1.0};
        double spacingWithin = 1e-4;
        // Half the step the positions were written to, where the slices may have been acquired
        // anywhere that rounds to them.
        double rounding = 0.0;
    };
    const QList<Built> built = {
        {"evenly spaced oblique", oblique, orientedAs(row, column), 6, 1.5, row, column},
        {"oblique, written to 0.01 mm", obliqueRounded, orientedAs(row, column), 8, 1.25, row, column, {1, 1}, 1e-3},
        {"0.625 mm written to 0.01 mm", axialShifted(thin, {}), {}, 24, 0.625},
        {"1.25 mm written to 0.1 mm", axialShifted(written, {}), {{"pixelSpacing", numbers({0.7, 0.5})}}, 24, 1.25, x, y, {0.5, 0.7}, 3e-4},
        {"float noise", axialAt({0, 1.0004, 2.0, 2.9997, 4.0002}), {}, 5, 1.0},
        {"1.05 % apart", axialAt({0, 1, 2, 3.0105}), {}, 4, 1.00315},
        // Acquired off the 0.1 mm grid and written to it (or to 0.01 mm): every slice may lie
        // up to 0.05 mm (0.005 mm) from where it was acquired in each coordinate.
        {"0.625 mm axial written to 0.1 mm", writtenRounded({-120.03, 85.07, -301.04}, x, y, 0.625, 40, 0.1), {},
         40, 0.625, x, y, {1, 1}, 1e-3, 0.05},
        {"0.75 mm axial written to 0.1 mm", writtenRounded({-120.03, 85.07, -301.04}, x, y, 0.75, 30, 0.1), {},
         30, 0.75, x, y, {1, 1}, 1e-3, 0.05},
        {"0.8 mm tilted about x, written to 0.1 mm", writtenRounded({40.06, -12.02, 7.97}, x, tiltedColumn, 0.8, 60, 0.1),
         orientedAs(x, tiltedColumn), 60, 0.8, x, tiltedColumn, {1, 1}, 1e-3, 0.05},
        {"300 oblique 0.625 mm slices written to 0.1 mm", writtenRounded({7.03, -3.04, 12.02}, row, column, 0.625, 300, 0.1),
         orientedAs(row, column), 300, 0.625, row, column, {1, 1}, 1e-4, 0.05},
        {"1.25 mm oblique far from the origin, written to 0.1 mm",
         writtenRounded({250.07, -180.03, -1200.04}, row, column, 1.25, 24, 0.1), orientedAs(row, column), 24, 1.25,
         row, column, {1, 1}, 1e-3, 0.05},
        {"0.625 mm oblique written to 0.01 mm", writtenRounded({7.003, -3.004, 12.002}, row, column, 0.625, 24, 0.01),
         orientedAs(row, column), 24, 0.625, row, column, {1, 1}, 1e-4, 0.005},
        {"two oblique 0.625 mm slices written to 0.1 mm", writtenRounded({7.03, -3.04, 12.02}, row, column, 0.625, 2, 0.1),
         orientedAs(row, column), 2, 0.625, row, column, {1, 1}, 0.1 * 0.625, 0.05},
        {"two slices", axialAt({4, 0}), {}, 2, 4.0},
        {"one slice", axialAt({3}), {{"thickness", 2.0}}, 1, 2.0},
        {"every slice at one position", axialShifted({3, 3, 3}, {0, 0.0004, 0}), {{"thickness", 1.5}}, 3, 1.5},
    };
    QList<QPair<QList<Slice>, QJsonObject>> builtSeries;
    for (const Built& c : built) builtSeries.append({c.slices, c.series});
    const QList<QList<QString>> builtIds = writeSeriesBatch(builtSeries);
    for (qsizetype n = 0; n < built.size(); ++n) {
        const Built& c = built.at(n);
        SCOPED_TRACE(c.name);
        const IImageVolume volume =
            build(QStringLiteral("streamingImageVolume:%1").arg(QString::fromLatin1(c.name)), builtIds.at(n));
        ASSERT_TRUE(volume.imageData);
        EXPECT_EQ(volume.dimensions[2], c.depth);
        EXPECT_NEAR(volume.spacing[2], c.spacing, c.spacingWithin);
        EXPECT_FALSE(render::core::utilities::findSliceGeometryProblem(builtIds.at(n)).has_value());
        // Frames of one place are stacked at the fallback spacing, not where they were acquired.
        if (QLatin1String(c.name) != QLatin1String("every slice at one position")) {
            expectEverySliceWhereItWasAcquired(volume, c.slices, c.row, c.column, c.pixelSpacing, c.rounding);
        }
    }
}

// The geometry dcm2niix and nibabel derive from the same files (RAS turned back
// into LPS): the volume's corners, dimensions, spacing and axis directions agree.
TEST_F(VolumeAssembly, GeometryAgreesWithDcm2niixAndNibabel)
{
    const QString dcm2niix = QStandardPaths::findExecutable("dcm2niix");
    if (dcm2niix.isEmpty()) GTEST_SKIP() << "dcm2niix is not installed";

    // An oblique series: rows along (cos 30°, sin 30°, 0), columns along -z, 2 mm apart.
    const double n[3] = {-0.5, std::sqrt(3.0) / 2.0, 0.0}; // row x column cosines
    QList<Slice> slices;
    for (int k : {3, 0, 4, 1, 2}) slices.append(Slice{{12 + 2 * k * n[0], -4 + 2 * k * n[1], 30}, k * 100, {}});
    const QList<QString> ids = writeSeries(
        slices, {{"orientation", numbers({std::sqrt(3.0) / 2.0, 0.5, 0, 0, 0, -1})},
                 {"pixelSpacing", numbers({0.7, 0.5})}, {"thickness", 2.0}, {"rows", 6}, {"columns", 5}});
    const IImageVolume volume = build("streamingImageVolume:oblique", ids);
    ASSERT_TRUE(volume.imageData);

    QTemporaryDir out;
    QProcess convert;
    convert.start(dcm2niix, {"-z", "n", "-b", "n", "-f", "volume", "-o", out.path(), lastFolder});
    ASSERT_TRUE(convert.waitForFinished(60000));
    ASSERT_EQ(convert.exitCode(), 0) << convert.readAll().toStdString();
    const char* reader = R"PY(
import json, sys
import nibabel as nib
img = nib.load(sys.argv[1])
print(json.dumps({"shape": [int(v) for v in img.shape[:3]], "affine": img.affine.tolist()}))
)PY";
    QProcess python;
    python.start(testsupport::systemPython(), {"-c", reader, out.filePath("volume.nii")});
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonObject nifti = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    const QJsonArray shape = nifti["shape"].toArray();
    const QJsonArray affine = nifti["affine"].toArray();
    ASSERT_EQ(shape.size(), 3);

    // Axis a of the NIfTI image in LPS, scaled by its spacing.
    auto niftiAxis = [&](int a) {
        std::array<double, 3> v;
        for (int r = 0; r < 3; ++r) v[r] = affine[r].toArray()[a].toDouble() * (r < 2 ? -1.0 : 1.0);
        return v;
    };
    auto ourAxis = [&](int b) {
        return std::array<double, 3>{volume.direction[b * 3] * volume.spacing[b], volume.direction[b * 3 + 1] * volume.spacing[b],
                                     volume.direction[b * 3 + 2] * volume.spacing[b]};
    };
    for (int a = 0; a < 3; ++a) {
        const auto axis = niftiAxis(a);
        bool matched = false;
        for (int b = 0; b < 3 && !matched; ++b) {
            const auto ours = ourAxis(b);
            for (double sign : {1.0, -1.0}) {
                if (std::abs(axis[0] - sign * ours[0]) < 1e-3 && std::abs(axis[1] - sign * ours[1]) < 1e-3 &&
                    std::abs(axis[2] - sign * ours[2]) < 1e-3) {
                    matched = true;
                    EXPECT_EQ(shape[a].toInt(), volume.dimensions[b]) << "axis " << a;
                }
            }
        }
        EXPECT_TRUE(matched) << "NIfTI axis " << a << " (" << axis[0] << ", " << axis[1] << ", " << axis[2] << ")";
    }

    // The eight corner voxel centres, in LPS, from both descriptions.
    auto corners = [](auto origin, auto axis, std::array<int, 3> dims) {
        std::vector<std::array<double, 3>> points;
        for (int mask = 0; mask < 8; ++mask) {
            std::array<double, 3> p = origin;
            for (int a = 0; a < 3; ++a) {
                const int index = (mask >> a & 1) ? dims[a] - 1 : 0;
                const auto v = axis(a);
                for (int r = 0; r < 3; ++r) p[r] += index * v[r];
            }
            points.push_back(p);
        }
        return points;
    };
    const std::array<double, 3> niftiOrigin = {-affine[0].toArray()[3].toDouble(), -affine[1].toArray()[3].toDouble(),
                                               affine[2].toArray()[3].toDouble()};
    const auto theirs = corners(niftiOrigin, niftiAxis, {shape[0].toInt(), shape[1].toInt(), shape[2].toInt()});
    const auto ours = corners(std::array<double, 3>{volume.origin[0], volume.origin[1], volume.origin[2]}, ourAxis,
                              {volume.dimensions[0], volume.dimensions[1], volume.dimensions[2]});
    for (const auto& corner : ours) {
        double nearest = 1e9;
        for (const auto& other : theirs) {
            nearest = std::min(nearest, std::hypot(corner[0] - other[0], corner[1] - other[1], corner[2] - other[2]));
        }
        EXPECT_LT(nearest, 1e-3) << "corner (" << corner[0] << ", " << corner[1] << ", " << corner[2] << ")";
    }
}

} // namespace
