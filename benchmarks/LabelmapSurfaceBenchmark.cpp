// Surfaces of a 512 x 512 x 300 labelmap with 5 labels (ellipsoids of organ-like sizes at
// 0.7 x 0.7 x 1.5 mm).
//
// BM_LabelmapToSurface_512x512x300_5Labels: the extraction and smoothing alone.
// BM_LabelmapToSurface_GuiThreadDuringTask: the whole path from the segmentation state, with
// the GUI thread's event loop running while the task works: a 5 ms timer counts its ticks.
// Reports the time the GUI thread spent in updateSurfaceDataAsync (gathering the labels),
// the longest gap between two timer ticks while the task ran, and the ticks served.

#include "render/cache/IImageVolumeCache.h"
#include "render/polymorphicSegmentation/surface/LabelmapToSurface.h"
#include "render/tools/stateManagement/segmentation/SegmentationApi.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QTimer>

#include <vtkImageData.h>

#include <algorithm>

namespace {

namespace seg = render::tools::stateManagement::segmentation;
namespace surface = render::polymorphicSegmentation::surface;

constexpr int kX = 512, kY = 512, kZ = 300;
const QString kVolumeId = QStringLiteral("bench:surface-volume");
const QString kSegmentationId = QStringLiteral("bench:surface-segmentation");

// Five ellipsoids: centre and semi-axes in voxels.
const struct {
    int label;
    double c[3];
    double r[3];
} kOrgans[] = {
    {1, {180, 230, 150}, {110, 90, 70}}, // liver
    {2, {340, 200, 160}, {55, 45, 40}},  // spleen
    {3, {200, 330, 140}, {30, 35, 45}},  // right kidney
    {4, {320, 330, 140}, {30, 35, 45}},  // left kidney
    {5, {256, 300, 200}, {18, 18, 60}},  // aorta-like column
};

// Made for each benchmark and freed with it (300 MiB): a copy kept for the whole run would sit
// under the memory figures of every later benchmark.
QList<int> labels()
{
    QList<int> voxels(qsizetype(kX) * kY * kZ, 0);
    for (const auto& organ : kOrgans) {
        for (int k = int(organ.c[2] - organ.r[2]); k <= int(organ.c[2] + organ.r[2]); ++k) {
            for (int j = int(organ.c[1] - organ.r[1]); j <= int(organ.c[1] + organ.r[1]); ++j) {
                for (int i = int(organ.c[0] - organ.r[0]); i <= int(organ.c[0] + organ.r[0]); ++i) {
                    const double x = (i - organ.c[0]) / organ.r[0], y = (j - organ.c[1]) / organ.r[1],
                                 z = (k - organ.c[2]) / organ.r[2];
                    if (x * x + y * y + z * z <= 1.0) voxels[i + qsizetype(kX) * (j + qsizetype(kY) * k)] = organ.label;
                }
            }
        }
    }
    return voxels;
}

surface::ConvertLabelmapToSurfaceInput input()
{
    surface::ConvertLabelmapToSurfaceInput in;
    in.dimensions = {kX, kY, kZ};
    in.spacing = {0.7, 0.7, 1.5};
    in.origin = {-180, -180, -400};
    in.scalarData = labels();
    in.segmentIndices = {1, 2, 3, 4, 5};
    return in;
}

void countMesh(benchmark::State& state, const QList<surface::SurfaceData>& surfaces)
{
    qint64 triangles = 0, points = 0;
    for (const auto& s : surfaces) {
        triangles += s.polys.size() / 4;
        points += s.points.size() / 3;
    }
    state.counters["surfaces"] = double(surfaces.size());
    state.counters["triangles"] = double(triangles);
    state.counters["points"] = double(points);
}

void BM_LabelmapToSurface_512x512x300_5Labels(benchmark::State& state)
{
    const surface::ConvertLabelmapToSurfaceInput in = input();
    QList<surface::SurfaceData> surfaces;
    for (auto _ : state) surfaces = surface::convertLabelmapToSurface(in);
    countMesh(state, surfaces);
}

void BM_LabelmapToSurface_GuiThreadDuringTask(benchmark::State& state)
{
    render::cache::IImageVolume volume;
    volume.volumeId = kVolumeId;
    volume.dimensions[0] = kX;
    volume.dimensions[1] = kY;
    volume.dimensions[2] = kZ;
    volume.spacing[0] = volume.spacing[1] = 0.7;
    volume.spacing[2] = 1.5;
    volume.imageData = vtkSmartPointer<vtkImageData>::New();
    render::cache::IImageVolumeCache::instance()->putVolume(volume);
    auto& manager = seg::SegmentationStateManager::instance();
    manager.addSegmentation(seg::helpers::createLabelmapSegmentation(kSegmentationId, "Bench"), true);
    manager.ensureVolumeLabelmap(kSegmentationId, kSegmentationId, kVolumeId, {kX, kY, kZ});
    *manager.mutableVolumeLabelmapScalarData(kSegmentationId) = labels();

    double gatherMs = 0, maxGapMs = 0, ticks = 0;
    QList<surface::SurfaceData> surfaces;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QFuture<QList<surface::SurfaceData>> future = surface::updateSurfaceDataAsync(kSegmentationId);
        gatherMs = double(clock.nsecsElapsed()) / 1e6;

        QEventLoop loop;
        QFutureWatcher<QList<surface::SurfaceData>> watcher;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        QTimer ticker;
        ticker.setInterval(5);
        QElapsedTimer sinceTick;
        sinceTick.start();
        maxGapMs = 0;
        ticks = 0;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            maxGapMs = std::max(maxGapMs, double(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
            ++ticks;
        });
        ticker.start();
        watcher.setFuture(future);
        if (!future.isFinished()) loop.exec();
        surfaces = future.result();
    }
    state.counters["gatherOnGuiThreadMs"] = gatherMs;
    state.counters["maxGuiTickGapMs"] = maxGapMs;
    state.counters["guiTicks"] = ticks;
    countMesh(state, surfaces);

    manager.removeSegmentation(kSegmentationId, true);
    render::cache::IImageVolumeCache::instance()->removeVolume(kVolumeId);
}

} // namespace

BENCHMARK(BM_LabelmapToSurface_512x512x300_5Labels)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_LabelmapToSurface_GuiThreadDuringTask)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
