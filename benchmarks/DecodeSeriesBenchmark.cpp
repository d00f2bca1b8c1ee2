// Decoding a 300-frame 512 x 512 CT series through the image request queue, cold
// caches, in explicit little endian and in JPEG-LS; "gdcmconv --raw" over the same
// files one by one is the baseline. Reports frames per second and peak memory.
#include "benchmarks/CtSeriesFiles.h"
#include "data/dicom/DataSetCacheManager.h"
#include "data/dicom/ImageId.h"
#include "data/dicom/MetaDataManager.h"
#include "data/dicom/cache/Cache.h"
#include "data/dicom/loaders/ImageRequestIntent.h"
#include "render/cache/IImageCache.h"
#include "render/cache/IImageRequestQueue.h"
#include "render/core/VtkRenderWidget.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QSurfaceFormat>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using benchct::Series;

void purgeCaches()
{
    render::cache::IImageCache::instance()->purgeCache();
    data::dicom::cache::Cache::instance()->purgeCache();
    data::dicom::wadouri::DataSetCacheManager::instance().purge();
    data::dicom::MetaDataManager::instance().purge();
}

// Peak resident memory since the last reset, in MiB (Linux).
void resetPeakMemory()
{
    if (FILE* file = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", file);
        std::fclose(file);
    }
}

double peakMemoryMiB()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return 0.0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0.0;
}

void decodeSeries(benchmark::State& state, bool jpegLs)
{
    const QStringList& files = Series::instance().files(jpegLs);
    QList<QString> ids;
    for (const QString& file : files) ids.append(data::dicom::wadouri::buildFileImageId(file, 1));

    resetPeakMemory();
    int failures = 0;
    for (auto _ : state) {
        state.PauseTiming();
        purgeCaches();
        state.ResumeTiming();

        const auto futures = render::cache::loadAndCacheIImages(ids, data::dicom::loaders::intentFromInt(2));
        for (const auto& future : futures) {
            while (!future.isFinished()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        QCoreApplication::processEvents();
        for (const auto& future : futures) {
            QFuture<render::cache::IImage> copy = future;
            try {
                copy.waitForFinished();
                if (copy.resultCount() == 0) ++failures;
            } catch (...) {
                ++failures;
            }
        }
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(files.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_MiB"] = peakMemoryMiB();
    state.counters["failed_frames"] = failures;
    purgeCaches();
}

void BM_LoadAndCacheIImages_ExplicitLittleEndian(benchmark::State& state)
{
    decodeSeries(state, false);
}

void BM_LoadAndCacheIImages_JpegLs(benchmark::State& state)
{
    decodeSeries(state, true);
}

// What a one-file-at-a-time decoder costs: "gdcmconv --raw" over every file.
void BM_GdcmconvRawOneByOne_JpegLs(benchmark::State& state)
{
    const QStringList& files = Series::instance().files(true);
    const QString program = QStandardPaths::findExecutable("gdcmconv");
    if (program.isEmpty()) {
        state.SkipWithError("gdcmconv is not installed");
        return;
    }
    QTemporaryDir out;
    int failures = 0;
    for (auto _ : state) {
        for (int i = 0; i < files.size(); ++i) {
            QProcess process;
            process.start(program, {"--raw", files[i], out.filePath("raw.dcm")});
            if (!process.waitForFinished(-1) || process.exitCode() != 0) ++failures;
        }
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(files.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["failed_frames"] = failures;
}

BENCHMARK(BM_LoadAndCacheIImages_ExplicitLittleEndian)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LoadAndCacheIImages_JpegLs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_GdcmconvRawOneByOne_JpegLs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    // Widgets for the viewport benchmarks; without a display they run on the offscreen platform.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QSurfaceFormat::setDefaultFormat(render::core::VtkRenderWidget::defaultFormat(false));
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("quorvane"));
    QCoreApplication::setApplicationName(QStringLiteral("marlith-app"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Series::instance(); // generate the files before any timing starts
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
