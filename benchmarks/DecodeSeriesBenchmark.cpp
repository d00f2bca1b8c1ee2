// Decoding the 300-frame series through the image request queue in this process, with the
// image caches and the metadata store emptied and freed heap handed back to the system, beside
// the GDCM peer over the same files in the same process (gdcmpeer/GdcmPeerLoop.h): with a
// buffer kept per frame ("/vs_gdcm_peer_fresh_buffers"), from huge-page mappings kept from pass
// to pass as the viewer's decoded images get theirs, and with one reused buffer
// ("/vs_gdcm_peer_reused_buffer"). Both sides read the files from the page cache. Each
// iteration runs the peer, then our decode; the ratios compare the first pass and the best
// pass of each side. Goals: wall time <= 0.5x and CPU time <= 1.2x the peer's.
//
// "/after_viewer_purge_files_in_page_cache_vs_read_copy_limit" (uncompressed series) sets a
// decode right after the viewer's own purge beside the least any decode must do
// ("read_copy_limit_ms", one thread): read every file (from the page cache, into one reused
// buffer) and copy each frame's decoded bytes (its image's samples, here floats) into memory
// that is already touched. After the viewer's purge the next pass decodes every frame again,
// while freed image memory kept for reuse stays mapped, as it does in the viewer: it is not
// the first load a user waits for (DecodeFreshProcessBenchmark.cpp times that). Goal: cold
// CPU time <= 3x the limit ("cold_cpu_vs_read_copy_limit"). The passes that follow a purge
// that also trims the heap are set beside the limit too ("trimmed_cold_cpu_vs_read_copy_limit").
//
// BM_ResidentAfterLoadAndPurge: what stays resident once the series was loaded and the caches
// with budgets were purged (the metadata store keeps its data sets), measured in a process of
// its own: in this one, memory that earlier benchmarks left mapped would hide it.
#include "benchmarks/DecodeSeriesFixture.h"

#include "data/dicom/DataSetCacheManager.h"
#include "data/dicom/ImageId.h"
#include "data/dicom/cache/Cache.h"
#include "data/dicom/loaders/FileImageLoader.h"
#include "data/dicom/loaders/ImageRequestIntent.h"
#include "render/cache/IImageCache.h"
#include "render/cache/IImageRequestQueue.h"
#include "render/cache/ScalarBuffers.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QThreadPool>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace decodebench;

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

Cost best(const std::vector<Cost>& costs)
{
    Cost b = costs.front();
    for (const Cost& c : costs) {
        b.wall = std::min(b.wall, c.wall);
        b.cpu = std::min(b.cpu, c.cpu);
    }
    return b;
}

enum class Peer { FreshBuffers, ReusedBuffer };

void decodeSeriesVsGdcm(benchmark::State& state, Syntax syntax, Peer peerKind)
{
    const QStringList& files = seriesFiles(syntax);
    const QList<QString> ids = seriesImageIds(syntax);
    const bool reuse = peerKind == Peer::ReusedBuffer;
    const std::string peerName = reuse ? "gdcm_peer_reused_buffer" : "gdcm_peer_fresh_buffers";
    int failures = 0;
    std::vector<Cost> ours;
    std::vector<Cost> peer;
    const bool oursOnly = qEnvironmentVariableIsSet("SEREVIN_BENCH_OURS_ONLY");
    for (auto _ : state) {
        if (oursOnly) {
            // After the viewer's own purge, as in the pass set beside the read-plus-copy limit.
            purgeAppCaches();
            const double start = wallSeconds();
            ours.push_back(decodeThroughQueue(ids, failures));
            std::fprintf(stderr, "ours from %.3f wall %.3f cpu %.3f\n", start, ours.back().wall, ours.back().cpu);
            peer.push_back(ours.back());
            continue;
        }
        purgeCaches();
        peer.push_back(gdcmLoop(files, reuse, failures));
        purgeCaches();
        ours.push_back(decodeThroughQueue(ids, failures));
    }
    purgeCaches();
    const Cost oursBest = best(ours);
    const Cost peerBest = best(peer);
    // The peer decodes on one thread, ours on every thread of the frame read pool: the wall
    // ratio alone would credit ours with the extra cores, the CPU ratio does not.
    const std::string threads = QStringLiteral("the GDCM peer on 1 thread, ours on %1: compare the CPU time too")
                                    .arg(data::dicom::wadouri::frameReadPool()->maxThreadCount())
                                    .toStdString();
    state.SetLabel(oursOnly ? "ours only, after the viewer's purge"
                            : "files in page cache, caches purged and heap trimmed before each pass; " + threads);
    state.counters["ours_wall_ms"] = ours.front().wall * 1e3;
    state.counters["ours_cpu_ms"] = ours.front().cpu * 1e3;
    state.counters[peerName + "_wall_ms"] = peer.front().wall * 1e3;
    state.counters[peerName + "_cpu_ms"] = peer.front().cpu * 1e3;
    state.counters["first_wall_ratio"] = ours.front().wall / peer.front().wall;
    state.counters["first_cpu_ratio"] = ours.front().cpu / peer.front().cpu;
    state.counters["best_wall_ratio"] = oursBest.wall / peerBest.wall;
    state.counters["best_cpu_ratio"] = oursBest.cpu / peerBest.cpu;
    state.counters["failed_frames"] = failures;
}

void decodeAfterViewerPurgeVsReadCopyLimit(benchmark::State& state)
{
    const QStringList& files = seriesFiles(Syntax::ExplicitLittleEndian);
    const QList<QString> ids = seriesImageIds(Syntax::ExplicitLittleEndian);
    int failures = 0;
    std::vector<Cost> trimmed;
    std::vector<Cost> appCold;
    std::vector<Cost> limit;
    for (auto _ : state) {
        purgeCaches();
        trimmed.push_back(decodeThroughQueue(ids, failures));
        // Again right away, after the purge the viewer itself does.
        purgeAppCaches();
        appCold.push_back(decodeThroughQueue(ids, failures));
        limit.push_back(readPlusCopyLimit(files, std::size_t(kSize) * kSize * sizeof(float), failures));
    }
    purgeCaches();
    const Cost limitBest = best(limit);
    state.SetLabel("not a first load: freed image memory still mapped, files in page cache");
    state.counters["read_copy_limit_ms"] = limitBest.cpu * 1e3;
    state.counters["cold_cpu_ms"] = best(appCold).cpu * 1e3;
    state.counters["cold_wall_ms"] = best(appCold).wall * 1e3;
    state.counters["cold_cpu_vs_read_copy_limit"] = best(appCold).cpu / limitBest.cpu;
    state.counters["cold_wall_vs_read_copy_limit"] = best(appCold).wall / limitBest.wall;
    // The first pass of the run also pays for the heap the process had never used before.
    const std::vector<Cost> later(trimmed.begin() + std::min<std::size_t>(1, trimmed.size() - 1), trimmed.end());
    state.counters["trimmed_cold_cpu_vs_read_copy_limit"] = best(later).cpu / limitBest.cpu;
    state.counters["failed_frames"] = failures;
}

// Loads every slice as the background prefetch does, then purges the decoded-file cache and
// the image and frame caches (which have budgets of their own). What stays is what the
// metadata store holds for the loaded images; it is set beside the series' size on disk.
void BM_ResidentAfterLoadAndPurge_ExplicitLittleEndian(benchmark::State& state)
{
    const QStringList& files = seriesFiles(Syntax::ExplicitLittleEndian);
    const QStringList arguments = QStringList{QString::fromLatin1(kHelperFlag), QStringLiteral("resident")} + files;
    QMap<QString, double> report;
    for (auto _ : state) {
        report = runReportingProgram(QCoreApplication::applicationFilePath(), arguments);
        if (!report.contains(QStringLiteral("retained_MiB"))) {
            state.SkipWithError("the process that loads the series failed");
            return;
        }
    }
    state.SetLabel("in a process of its own");
    state.counters["series_on_disk_MiB"] = double(seriesBytesOnDisk(Syntax::ExplicitLittleEndian)) / (1024.0 * 1024.0);
    state.counters["resident_before_load_MiB"] = report.value(QStringLiteral("before_MiB"));
    state.counters["peak_over_start_MiB"] = report.value(QStringLiteral("peak_MiB"));
    state.counters["resident_after_purge_MiB"] = report.value(QStringLiteral("retained_MiB"));
    // Of it, freed image memory kept mapped for the next images (within the image cache's budget).
    state.counters["kept_for_reuse_MiB"] = report.value(QStringLiteral("kept_MiB"));
    state.counters["failed_frames"] = report.value(QStringLiteral("failed"));
}

BENCHMARK_CAPTURE(decodeSeriesVsGdcm, fresh, Syntax::ExplicitLittleEndian, Peer::FreshBuffers)
    ->Name("BM_DecodeSeries_ExplicitLittleEndian/vs_gdcm_peer_fresh_buffers")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(decodeSeriesVsGdcm, reused, Syntax::ExplicitLittleEndian, Peer::ReusedBuffer)
    ->Name("BM_DecodeSeries_ExplicitLittleEndian/vs_gdcm_peer_reused_buffer")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(decodeAfterViewerPurgeVsReadCopyLimit)
    ->Name("BM_DecodeSeries_ExplicitLittleEndian/after_viewer_purge_files_in_page_cache_vs_read_copy_limit")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(decodeSeriesVsGdcm, fresh, Syntax::JpegLs, Peer::FreshBuffers)
    ->Name("BM_DecodeSeries_JpegLs/vs_gdcm_peer_fresh_buffers")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(decodeSeriesVsGdcm, reused, Syntax::JpegLs, Peer::ReusedBuffer)
    ->Name("BM_DecodeSeries_JpegLs/vs_gdcm_peer_reused_buffer")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_ResidentAfterLoadAndPurge_ExplicitLittleEndian)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

namespace decodebench {

int residentAfterLoadAndPurgeHelper(const QStringList& files)
{
    QList<QString> ids;
    for (const QString& file : files) ids.append(data::dicom::wadouri::buildFileImageId(file, 1));
    const double before = residentMemoryMiB();
    resetPeakMemory();
    const int failures =
        waitForAll(render::cache::loadAndCacheIImages(ids, data::dicom::loaders::intentFromInt(0)));
    const double peak = peakMemoryMiB() - before;
    render::cache::IImageCache::instance()->purgeCache();
    data::dicom::cache::Cache::instance()->purgeCache();
    data::dicom::wadouri::DataSetCacheManager::instance().purge();
    const double retained = residentMemoryMiB() - before;
    const double kept = double(render::cache::keptScalarBytes()) / (1024.0 * 1024.0);
    std::printf("before_MiB %.3f\npeak_MiB %.3f\nretained_MiB %.3f\nkept_MiB %.3f\nfailed %d\n", before, peak,
                retained, kept, failures);
    std::fflush(stdout);
    return 0;
}

} // namespace decodebench
