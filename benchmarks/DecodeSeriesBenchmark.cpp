// Decoding a 300-frame 512 x 512 CT series through the image request queue, cold
// caches, in explicit little endian and in JPEG-LS; "gdcmconv --raw" over the same
// files one by one is the baseline. Reports frames per second and peak memory, and what
// stays resident once the series was loaded and the caches with budgets were purged.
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
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <cstring>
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

// A "VmHWM:" or "VmRSS:" line of /proc/self/status in MiB (Linux).
double statusMemoryMiB(const char* key)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return 0.0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key)) return line.mid(int(std::strlen(key))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0.0;
}

double peakMemoryMiB()
{
    return statusMemoryMiB("VmHWM:");
}

// Resident memory once freed heap pages went back to the system.
double residentMemoryMiB()
{
    malloc_trim(0);
    return statusMemoryMiB("VmRSS:");
}

void waitForAll(const QList<QFuture<render::cache::IImage>>& futures)
{
    for (const auto& future : futures) {
        while (!future.isFinished()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    QCoreApplication::processEvents();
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
        waitForAll(futures);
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

// Loads every slice as the background prefetch does, then purges the decoded-file cache and
// the image and frame caches (which have budgets of their own). What stays is what the
// metadata store holds for the loaded images; it is set beside the series' size on disk.
void BM_ResidentAfterLoadAndPurge_ExplicitLittleEndian(benchmark::State& state)
{
    const QStringList& files = Series::instance().files(false);
    QList<QString> ids;
    qint64 diskBytes = 0;
    for (const QString& file : files) {
        ids.append(data::dicom::wadouri::buildFileImageId(file, 1));
        diskBytes += QFileInfo(file).size();
    }
    double retained = 0.0;
    double peak = 0.0;
    for (auto _ : state) {
        purgeCaches();
        const double before = residentMemoryMiB();
        resetPeakMemory();
        waitForAll(render::cache::loadAndCacheIImages(ids, data::dicom::loaders::intentFromInt(2)));
        peak = peakMemoryMiB() - before;
        render::cache::IImageCache::instance()->purgeCache();
        data::dicom::cache::Cache::instance()->purgeCache();
        data::dicom::wadouri::DataSetCacheManager::instance().purge();
        retained = residentMemoryMiB() - before;
    }
    state.counters["series_on_disk_MiB"] = double(diskBytes) / (1024.0 * 1024.0);
    state.counters["peak_over_start_MiB"] = peak;
    state.counters["resident_after_purge_MiB"] = retained;
    purgeCaches();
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
BENCHMARK(BM_ResidentAfterLoadAndPurge_ExplicitLittleEndian)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_GdcmconvRawOneByOne_JpegLs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

// Generates the series before any timing starts.
void prepareDecodeSeriesBenchmark()
{
    Series::instance();
}
