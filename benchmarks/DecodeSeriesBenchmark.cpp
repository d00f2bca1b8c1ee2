// Decoding the 300-frame series through the image request queue with cold caches, beside a
// single-threaded GDCM loop over the same files in this process (gdcm::ImageReader, then the
// image's buffer into one reused vector). Each iteration runs the loop, then our decode; the
// ratios compare the first (cold) pass and the best pass of each side. Goals: wall time
// <= 0.5x and CPU time <= 1.2x the loop's.
//
// For the uncompressed series it also sets a cold decode beside the least any decode must do
// ("read_copy_limit_ms", one thread): read every file (from the page cache, into one reused
// buffer) and copy each frame's decoded bytes (its image's samples, here floats) into memory
// that is already touched. Cold means as after the viewer's purge: the caches are emptied and
// the next pass decodes every frame again; freed image memory kept for reuse stays mapped, as
// it does in the viewer. Goal: cold CPU time <= 3x the limit ("cold_cpu_vs_read_copy_limit").
// The passes above also hand the freed heap back to the system before they start, which the
// viewer never does ("trimmed_cold_cpu_vs_read_copy_limit", the passes after the first).
//
// BM_ResidentAfterLoadAndPurge: what stays resident once the series was loaded and the caches
// with budgets were purged (the metadata store keeps its data sets).
#include "benchmarks/DecodeSeriesFixture.h"

#include "data/dicom/DataSetCacheManager.h"
#include "data/dicom/cache/Cache.h"
#include "data/dicom/loaders/ImageRequestIntent.h"
#include "render/cache/IImageCache.h"
#include "render/cache/IImageRequestQueue.h"

#include <benchmark/benchmark.h>

#include <gdcmImage.h>
#include <gdcmImageReader.h>

#include <QCoreApplication>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace decodebench;

// The peer: one file after the other, decoded by GDCM, each frame into a buffer of its own
// that is kept until the pass ends, as a viewer keeps the frames it decoded. With `reuse`,
// every frame goes into the same buffer and nothing is kept.
Cost gdcmLoop(const QStringList& files, bool reuse, int& failures)
{
    std::vector<std::unique_ptr<char[]>> frames(reuse ? 1 : files.size());
    std::size_t reusedLength = 0;
    const CostClock clock;
    for (qsizetype i = 0; i < files.size(); ++i) {
        gdcm::ImageReader reader;
        reader.SetFileName(files[i].toUtf8().constData());
        if (!reader.Read()) {
            ++failures;
            continue;
        }
        const gdcm::Image& image = reader.GetImage();
        const std::size_t length = image.GetBufferLength();
        std::unique_ptr<char[]>& buffer = frames[reuse ? 0 : i];
        if (!buffer || length > reusedLength) {
            buffer.reset(new char[length]);
            reusedLength = length;
        }
        if (!image.GetBuffer(buffer.get())) ++failures;
    }
    const Cost cost = clock.elapsed();
    return cost;
}

// The read-plus-copy limit: each file read whole into one reused buffer, then `frameBytes`
// copied from one touched buffer into the frame's place in a buffer that was touched before the
// clock started.
Cost readPlusCopyLimit(const QStringList& files, std::size_t frameBytes, int& failures)
{
    std::vector<char> file(std::size_t(4) << 20, 1);
    const std::vector<char> decoded(frameBytes, 1);
    std::vector<char> frames(frameBytes * std::size_t(files.size()), 1);
    const CostClock clock;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const int fd = ::open(files[i].toUtf8().constData(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (fd < 0 || ::fstat(fd, &info) != 0 || std::size_t(info.st_size) > file.size() ||
            ::read(fd, file.data(), file.size()) != info.st_size) {
            ++failures;
        }
        if (fd >= 0) ::close(fd);
        std::memcpy(frames.data() + std::size_t(i) * frameBytes, decoded.data(), frameBytes);
    }
    return clock.elapsed();
}

Cost decodeThroughQueue(const QList<QString>& ids, int& failures)
{
    const CostClock clock;
    failures += waitForAll(render::cache::loadAndCacheIImages(ids, data::dicom::loaders::intentFromInt(2)));
    return clock.elapsed();
}

void decodeSeries(benchmark::State& state, Syntax syntax)
{
    const QStringList& files = seriesFiles(syntax);
    const QList<QString> ids = seriesImageIds(syntax);
    int failures = 0;
    std::vector<Cost> ours;
    std::vector<Cost> peer;
    std::vector<Cost> reusing;
    std::vector<Cost> limit;
    std::vector<Cost> appCold;
    const bool oursOnly = qEnvironmentVariableIsSet("SEREVIN_BENCH_OURS_ONLY");
    for (auto _ : state) {
        if (oursOnly) {
            // The viewer's own purge, as before the cold pass that the goal measures.
            purgeAppCaches();
            const double start = wallSeconds();
            ours.push_back(decodeThroughQueue(ids, failures));
            std::fprintf(stderr, "ours from %.3f wall %.3f cpu %.3f\n", start, ours.back().wall, ours.back().cpu);
            peer.push_back(ours.back());
            reusing.push_back(ours.back());
            continue;
        }
        purgeCaches();
        peer.push_back(gdcmLoop(files, false, failures));
        purgeCaches();
        ours.push_back(decodeThroughQueue(ids, failures));
        if (syntax == Syntax::ExplicitLittleEndian) {
            // Again right away, after the purge the viewer itself does.
            purgeAppCaches();
            appCold.push_back(decodeThroughQueue(ids, failures));
        }
        purgeCaches();
        reusing.push_back(gdcmLoop(files, true, failures));
        if (syntax == Syntax::ExplicitLittleEndian) {
            limit.push_back(readPlusCopyLimit(files, std::size_t(kSize) * kSize * sizeof(float), failures));
        }
    }
    purgeCaches();
    const auto best = [](const std::vector<Cost>& costs) {
        Cost b = costs.front();
        for (const Cost& c : costs) {
            b.wall = std::min(b.wall, c.wall);
            b.cpu = std::min(b.cpu, c.cpu);
        }
        return b;
    };
    const Cost oursBest = best(ours);
    const Cost peerBest = best(peer);
    state.counters["ours_wall_ms"] = ours.front().wall * 1e3;
    state.counters["ours_cpu_ms"] = ours.front().cpu * 1e3;
    state.counters["gdcm_wall_ms"] = peer.front().wall * 1e3;
    state.counters["gdcm_cpu_ms"] = peer.front().cpu * 1e3;
    state.counters["first_wall_ratio"] = ours.front().wall / peer.front().wall;
    state.counters["first_cpu_ratio"] = ours.front().cpu / peer.front().cpu;
    state.counters["best_wall_ratio"] = oursBest.wall / peerBest.wall;
    state.counters["best_cpu_ratio"] = oursBest.cpu / peerBest.cpu;
    state.counters["gdcm_reused_buffer_cpu_ms"] = best(reusing).cpu * 1e3;
    state.counters["best_cpu_vs_reused_buffer"] = oursBest.cpu / best(reusing).cpu;
    if (!limit.empty()) {
        const Cost limitBest = best(limit);
        const std::vector<Cost> trimmed(ours.begin() + std::min<std::size_t>(1, ours.size() - 1), ours.end());
        state.counters["read_copy_limit_ms"] = limitBest.cpu * 1e3;
        state.counters["cold_cpu_ms"] = best(appCold).cpu * 1e3;
        state.counters["cold_cpu_vs_read_copy_limit"] = best(appCold).cpu / limitBest.cpu;
        state.counters["cold_wall_vs_read_copy_limit"] = best(appCold).wall / limitBest.wall;
        state.counters["trimmed_cold_cpu_vs_read_copy_limit"] = best(trimmed).cpu / limitBest.cpu;
    }
    state.counters["failed_frames"] = failures;
}

void BM_DecodeSeries_ExplicitLittleEndian(benchmark::State& state)
{
    decodeSeries(state, Syntax::ExplicitLittleEndian);
}

void BM_DecodeSeries_JpegLs(benchmark::State& state)
{
    decodeSeries(state, Syntax::JpegLs);
}

// Loads every slice as the background prefetch does, then purges the decoded-file cache and
// the image and frame caches (which have budgets of their own). What stays is what the
// metadata store holds for the loaded images; it is set beside the series' size on disk.
void BM_ResidentAfterLoadAndPurge_ExplicitLittleEndian(benchmark::State& state)
{
    const QList<QString> ids = seriesImageIds(Syntax::ExplicitLittleEndian);
    double retained = 0.0;
    double peak = 0.0;
    for (auto _ : state) {
        purgeCaches();
        const double before = residentMemoryMiB();
        resetPeakMemory();
        waitForAll(render::cache::loadAndCacheIImages(ids, data::dicom::loaders::intentFromInt(0)));
        peak = peakMemoryMiB() - before;
        render::cache::IImageCache::instance()->purgeCache();
        data::dicom::cache::Cache::instance()->purgeCache();
        data::dicom::wadouri::DataSetCacheManager::instance().purge();
        retained = residentMemoryMiB() - before;
    }
    purgeCaches();
    state.counters["series_on_disk_MiB"] = double(seriesBytesOnDisk(Syntax::ExplicitLittleEndian)) / (1024.0 * 1024.0);
    state.counters["peak_over_start_MiB"] = peak;
    state.counters["resident_after_purge_MiB"] = retained;
}

BENCHMARK(BM_DecodeSeries_ExplicitLittleEndian)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DecodeSeries_JpegLs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ResidentAfterLoadAndPurge_ExplicitLittleEndian)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
