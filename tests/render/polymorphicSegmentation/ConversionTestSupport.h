#pragma once

// Shared pieces of the segment statistics and conversion tests: reference volumes in the
// volume cache, labelmap segmentations over them, a capture of log lines from any thread,
// a global thread pool held busy, and an oblique CT series written with pydicom.

#include "render/cache/IImageVolumeCache.h"
#include "render/cache/VolumeAssembly.h"
#include "data/dicom/ImageId.h"
#include "tests/render/tools/ToolTestSupport.h"
#include "tests/render/tools/segmentation/SegmentationTestSupport.h"
#include "tests/support/PydicomCtSlice.h"
#include "tests/support/TestEnvironment.h"

#include <QMutex>
#include <QProcess>
#include <QSemaphore>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <vtkImageData.h>

#include <array>
#include <utility>

namespace convtest {

namespace seg = render::tools::stateManagement::segmentation;
using Vec3 = std::array<double, 3>;

// A reference volume of the given geometry (no voxels needed) in the volume cache.
inline render::cache::IImageVolume cacheVolume(const QString& volumeId, const std::array<int, 3>& dimensions,
                                               const Vec3& spacing = {1, 1, 1}, const Vec3& origin = {0, 0, 0},
                                               const std::array<double, 9>& direction = {1, 0, 0, 0, 1, 0, 0, 0, 1})
{
    render::cache::IImageVolume volume;
    volume.volumeId = volumeId;
    for (int i = 0; i < 3; ++i) {
        volume.dimensions[i] = dimensions[i];
        volume.spacing[i] = spacing[i];
        volume.origin[i] = origin[i];
    }
    std::copy(direction.begin(), direction.end(), volume.direction);
    volume.imageData = vtkSmartPointer<vtkImageData>::New();
    volume.imageData->SetDimensions(dimensions.data());
    volume.imageData->SetSpacing(spacing.data());
    volume.imageData->SetOrigin(origin.data());
    // Axis vectors as the matrix columns, as the volume assembly stores them.
    volume.imageData->SetDirectionMatrix(direction[0], direction[3], direction[6], direction[1], direction[4],
                                         direction[7], direction[2], direction[5], direction[8]);
    render::cache::IImageVolumeCache::instance()->putVolume(volume);
    return volume;
}

// Info and warning lines written while it lives, from any thread.
class LogCapture {
public:
    LogCapture()
    {
        lines().clear();
        previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type != QtInfoMsg && type != QtWarningMsg) return;
            QMutexLocker locker(&mutex());
            lines().append(text);
        });
    }
    ~LogCapture() { qInstallMessageHandler(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList take()
    {
        QMutexLocker locker(&mutex());
        return std::exchange(lines(), {});
    }
    // The lines that start with prefix.
    QStringList matching(const QString& prefix)
    {
        QStringList found;
        for (const QString& line : take()) {
            if (line.startsWith(prefix)) found << line;
        }
        return found;
    }

private:
    static QStringList& lines()
    {
        static QStringList list;
        return list;
    }
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    QtMessageHandler previous_ = nullptr;
};

// Keeps every thread of the global pool waiting, so tasks started meanwhile queue up there.
class BlockedGlobalPool {
public:
    BlockedGlobalPool()
    {
        QThreadPool* pool = QThreadPool::globalInstance();
        count_ = pool->maxThreadCount();
        for (int i = 0; i < count_; ++i) {
            pool->start([this] {
                started_.release();
                gate_.acquire();
                left_.release();
            });
        }
        started_.acquire(count_);
    }
    ~BlockedGlobalPool() { release(); }
    // Lets the blockers go and waits until none of them touches this object any more.
    void release()
    {
        gate_.release(count_);
        left_.acquire(count_);
        count_ = 0;
    }

private:
    int count_ = 0;
    QSemaphore started_;
    QSemaphore gate_;
    QSemaphore left_;
};

// Segmentation state, annotation store and volume cache empty at the start and end of a test.
class ConversionTest : public segtest::SegmentationStateTest {
protected:
    void SetUp() override
    {
        segtest::SegmentationStateTest::SetUp();
        render::cache::IImageVolumeCache::instance()->purgeCache();
    }
    void TearDown() override
    {
        segtest::SegmentationStateTest::TearDown();
        render::cache::IImageVolumeCache::instance()->purgeCache();
    }

    // A labelmap segmentation over the reference volume with the given labels.
    void addVolumeLabelmap(const QString& id, const QString& referencedVolumeId, const std::array<int, 3>& dimensions,
                           const QList<int>& labels = {})
    {
        addLabelmap(id);
        ASSERT_TRUE(manager().ensureVolumeLabelmap(id, id + QStringLiteral("-labels"), referencedVolumeId, dimensions));
        if (!labels.isEmpty()) *manager().mutableVolumeLabelmapScalarData(id) = labels;
    }

    QList<int> labelsOf(const QString& id) { return *manager().volumeLabelmapScalarData(id); }

    tooltest::FreshAnnotationState annotations_;
};

// An oblique CT series written with pydicom (rows and columns 0.8 and 0.9 mm apart, slices
// 1.5 mm apart, rotated 30 degrees about z and tilted 20 degrees), assembled into a volume
// by the data layer and cached. Made once per process.
struct ObliqueSeries {
    static constexpr int columns = 24, rows = 20, slices = 12;
    QString volumeId = QStringLiteral("streamingImageVolume:1.2.826.0.1.3680043.8.498.77");
    std::optional<render::cache::IImageVolume> volume;

    // Loads the volume again if a test purged the cache.
    static const ObliqueSeries& instance()
    {
        static ObliqueSeries series;
        if (series.volume) render::cache::IImageVolumeCache::instance()->putVolume(*series.volume);
        return series;
    }

private:
    ObliqueSeries()
    {
        static const char* writer = SEREVIN_PYDICOM_CT_SLICE R"PY(
import sys, os, math
import numpy as np
from pydicom.uid import generate_uid
folder = sys.argv[1]
a, t = math.radians(30), math.radians(20)
row = [math.cos(a), math.sin(a), 0.0]
col = [-math.sin(a) * math.cos(t), math.cos(a) * math.cos(t), math.sin(t)]
normal = np.cross(row, col)
study, series = generate_uid(), generate_uid()
for k in range(12):
    ds = ct_slice("o%d.dcm" % k, generate_uid())
    ds.PatientName, ds.PatientID = "Oblique^Series", "OBL1"
    ds.StudyInstanceUID, ds.SeriesInstanceUID = study, series
    ds.Modality, ds.SeriesNumber, ds.InstanceNumber = "CT", 1, k + 1
    ds.FrameOfReferenceUID = "1.2.826.0.1.3680043.8.498.77"
    ds.ImagePositionPatient = [float(v) for v in np.array([-10.0, 5.0, 30.0]) + 1.5 * k * normal]
    ds.ImageOrientationPatient = row + col
    ds.PixelSpacing = [0.9, 0.8]
    ds.SliceThickness = 1.5
    ds.Rows, ds.Columns = 20, 24
    ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, "MONOCHROME2"
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 0
    ds.PixelData = (np.zeros(480, dtype=np.uint16) + k).tobytes()
    ds.save_as(os.path.join(folder, "o%d.dcm" % k), write_like_original=False)
)PY";
        if (!folder_.isValid()) return;
        QProcess python;
        python.start(testsupport::systemPython(), {QStringLiteral("-c"), QString::fromUtf8(writer), folder_.path()});
        if (!python.waitForFinished(120000) || python.exitCode() != 0) {
            qWarning() << "斜位测试序列生成失败" << python.readAllStandardError();
            return;
        }
        QList<QString> ids;
        for (int k = 0; k < slices; ++k) {
            ids.append(data::dicom::wadouri::buildFileImageId(folder_.filePath(QStringLiteral("o%1.dcm").arg(k)), 1));
        }
        QFuture<render::cache::IImageVolume> future = render::cache::createAndCacheVolume(volumeId, ids);
        if (!QTest::qWaitFor([&] { return future.isFinished(); }, 120000) || future.resultCount() != 1) return;
        volume = future.result();
    }

    QTemporaryDir folder_;
};

} // namespace convtest
