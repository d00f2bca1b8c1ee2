// Volumes of the 300-slice series.
//
// BM_BuildVolume_*: createAndCacheVolume with cold caches (its frames decoded on the way)
// beside decoding the same frames through the request queue alone, both in the same
// iteration. Goal: building <= 1.5x decoding.
//
// BM_OpenSeriesInMpr_*: the series opened as a volume and shown in three MPR viewports
// (axial, coronal, sagittal; rendered when a display is there), with cold caches. Reports
// the peak resident memory over the resident memory before, beside the float voxels of the
// series (300 MiB). Goal: <= 2.5x.
#include "benchmarks/DecodeSeriesFixture.h"

#include "data/dicom/loaders/ImageRequestIntent.h"
#include "render/cache/IImageCache.h"
#include "render/cache/IImageRequestQueue.h"
#include "render/cache/IImageVolumeCache.h"
#include "render/cache/VolumeAssembly.h"
#include "render/core/RenderingEngine.h"
#include "render/core/volume/VolumeViewport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QGuiApplication>

#include <algorithm>
#include <vector>

namespace {

using namespace decodebench;

// Viewports are shown only when this is true, which is whenever Qt's platform plugin is anything
// but offscreen.
bool hasDisplay()
{
    return QGuiApplication::platformName() != QLatin1String("offscreen");
}

QString volumeIdOf(Syntax syntax)
{
    // Each syntax gets its own volume id, so a build for one syntax never finds the other syntax's
    // volume under the same cache key.
    return syntax == Syntax::JpegLs ? QStringLiteral("streamingImageVolume:bench-jls")
                                    : QStringLiteral("streamingImageVolume:bench-el");
}

// Waits in the event loop for the build; false when it failed.
bool waitForVolume(const QFuture<render::cache::IImageVolume>& future)
{
    // When the build is still running, a watcher quits a local event loop on finished. The second
    // isFinished check skips exec when the future completed before the watcher was attached, since
    // the quit could then come before the loop starts.
    if (!future.isFinished()) {
        QFutureWatcher<render::cache::IImageVolume> watcher;
        QEventLoop loop;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        if (!future.isFinished()) loop.exec();
    }
    // Lets queued events from the finished build run before the result is read.
    QCoreApplication::processEvents();
    // A non-const copy is waited on. waitForFinished rethrows an exception stored in the future,
    // so a failed build is caught and reported as false. A finished future with no result also
    // counts as a failure.
    QFuture<render::cache::IImageVolume> copy = future;
    try {
        copy.waitForFinished();
        return copy.resultCount() > 0;
    } catch (...) {
        return false;
    }
}

// Runs in each iteration a decode-only pass and a volume build, each after purgeCaches, so neither
// reuses frames the other decoded. Failure counts from both passes add into one counter.
void buildVolume(benchmark::State& state, Syntax syntax)
{
    const QList<QString> ids = seriesImageIds(syntax);
    std::vector<double> decode;
    std::vector<double> build;
    int failures = 0;
    for (auto _ : state) {
        purgeCaches();
        CostClock decodeClock;
        failures += waitForAll(render::cache::loadAndCacheIImages(ids, data::dicom::loaders::intentFromInt(2)));
        decode.push_back(decodeClock.elapsed().wall);

        purgeCaches();
        CostClock buildClock;
        if (!waitForVolume(render::cache::createAndCacheVolume(volumeIdOf(syntax), ids))) ++failures;
        build.push_back(buildClock.elapsed().wall);
    }
    purgeCaches();
    // The first iteration is reported alone because it is the coldest. With a decode of 2.0 s and
    // a build of 2.6 s, first_build_vs_decode is 1.3. front() needs at least one iteration, which
    // Iterations(3) gives.
    state.counters["decode_ms"] = decode.front() * 1e3;
    state.counters["build_ms"] = build.front() * 1e3;
    state.counters["first_build_vs_decode"] = build.front() / decode.front();
    // Divides the fastest build by the fastest decode; these may come from different iterations.
    state.counters["best_build_vs_decode"] =
        *std::min_element(build.begin(), build.end()) / *std::min_element(decode.begin(), decode.end());
    state.counters["failures"] = failures;
}

void BM_BuildVolume_ExplicitLittleEndian(benchmark::State& state)
{
    buildVolume(state, Syntax::ExplicitLittleEndian);
}

void BM_BuildVolume_JpegLs(benchmark::State& state)
{
    buildVolume(state, Syntax::JpegLs);
}

// Peak memory is reset after the caches are purged and the resident size is sampled, so peak_MiB
// covers only the volume build and the three viewports of this iteration.
void openSeriesInMpr(benchmark::State& state, Syntax syntax)
{
    const QList<QString> ids = seriesImageIds(syntax);
    const bool show = hasDisplay();
    double peakOverStart = 0.0;
    double peak = 0.0;
    double residentAfter = 0.0;
    int failures = 0;
    for (auto _ : state) {
        purgeCaches();
        const double before = residentMemoryMiB();
        resetPeakMemory();
        {
            if (!waitForVolume(render::cache::createAndCacheVolume(volumeIdOf(syntax), ids))) ++failures;
            auto* engine = render::core::RenderingEngine::instance();
            const render::cache::VolumeOrientation orientations[] = {render::cache::Axial, render::cache::Coronal,
                                                                     render::cache::Sagittal};
            QList<QString> viewportIds;
            for (int i = 0; i < 3; ++i) {
                const QString id = QStringLiteral("mpr-bench-open-%1").arg(i);
                engine->addViewport(id, render::core::RenderViewportType::Volume);
                render::core::VolumeViewport* viewport = engine->getVolumeViewport(id);
                viewport->resize(512, 512);
                viewport->setOrientation(orientations[i]);
                if (show) viewport->show();
                // All three viewports show the same cached volume id, so they share one volume.
                viewport->setVolumes({{volumeIdOf(syntax)}});
                viewportIds.append(id);
            }
            // The first processEvents lets the viewport setup run before the refresh. The second
            // lets rendering finish before memory is sampled.
            QCoreApplication::processEvents();
            for (const QString& id : viewportIds) engine->getVolumeViewport(id)->refreshRenderWindow();
            QCoreApplication::processEvents();
            peak = peakMemoryMiB();
            peakOverStart = peak - before;
            residentAfter = residentMemoryMiB() - before;
            for (const QString& id : viewportIds) {
                // The unique_ptr deletes the viewport at the end of each loop pass, after
                // removeViewport has dropped it from the engine.
                std::unique_ptr<render::core::VolumeViewport> owned(engine->getVolumeViewport(id));
                engine->removeViewport(id);
            }
        }
    }
    purgeCaches();
    state.counters["float_voxels_MiB"] = kFloatVoxelMiB;
    state.counters["peak_over_start_MiB"] = peakOverStart;
    // For example, 600 MiB over the starting resident size against the 300 MiB of float voxels
    // gives 2.0. The counters hold the values of the last iteration.
    state.counters["peak_over_start_vs_float_voxels"] = peakOverStart / kFloatVoxelMiB;
    state.counters["peak_MiB"] = peak;
    state.counters["peak_vs_float_voxels"] = peak / kFloatVoxelMiB;
    state.counters["resident_over_start_MiB"] = residentAfter;
    state.counters["failures"] = failures;
}

void BM_OpenSeriesInMpr_ExplicitLittleEndian(benchmark::State& state)
{
    openSeriesInMpr(state, Syntax::ExplicitLittleEndian);
}

void BM_OpenSeriesInMpr_JpegLs(benchmark::State& state)
{
    openSeriesInMpr(state, Syntax::JpegLs);
}

// Real time is reported because decoding and building run on other threads through futures, which
// CPU time of the calling thread would miss.
BENCHMARK(BM_BuildVolume_ExplicitLittleEndian)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_BuildVolume_JpegLs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OpenSeriesInMpr_ExplicitLittleEndian)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_OpenSeriesInMpr_JpegLs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
