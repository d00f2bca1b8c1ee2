// The first load a user waits for: a fresh process of this program (started in a helper mode,
// so it links and starts Qt as the viewer does) loads the 300-slice series through the image
// request queue the way the viewer opens a series: the image on screen first, then the whole
// stack as its preload. Timed on the wall clock from the spawn to the first image and to the
// last frame decoded. Beside it: the GDCM peer (fresh buffers, gdcmpeer/GdcmPeerLoop.h) as the
// small program of its own that such a tool is, timed the same way, so each side pays its own
// start-up and no more; and the in-process decode right after the viewer's own purge, the cold
// pass of DecodeSeriesBenchmark.cpp, which a fresh process costs a multiple of.
// "files_in_page_cache": the files were read just before; "files_dropped_from_page_cache": each
// file is synced and dropped from the page cache (posix_fadvise) before every start, and the
// variant is skipped when the pages stay resident.
#include "benchmarks/DecodeSeriesFixture.h"

#include "data/dicom/ImageId.h"
#include "data/dicom/loaders/FileImageLoader.h"
#include "data/dicom/loaders/ImageRequestIntent.h"
#include "render/cache/IImageRequestQueue.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QThreadPool>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace decodebench;

constexpr int kHelperTimeoutMs = 120000;

enum class CacheState { FilesInPageCache, FilesDroppedFromPageCache };

// Syncs each file and asks the kernel to drop its pages; returns the share of the files' pages
// still resident afterwards (1 when a file cannot be looked at).
double dropFromPageCache(const QStringList& files)
{
    const long page = ::sysconf(_SC_PAGESIZE);
    std::size_t pages = 0;
    std::size_t resident = 0;
    for (const QString& file : files) {
        const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (fd < 0 || ::fstat(fd, &info) != 0 || info.st_size == 0) {
            if (fd >= 0) ::close(fd);
            return 1.0;
        }
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        const std::size_t length = std::size_t(info.st_size);
        void* map = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
        ::close(fd);
        if (map == MAP_FAILED) return 1.0;
        std::vector<unsigned char> inCore((length + std::size_t(page) - 1) / std::size_t(page));
        const bool known = ::mincore(map, length, inCore.data()) == 0;
        ::munmap(map, length);
        if (!known) return 1.0;
        pages += inCore.size();
        resident += std::size_t(std::count_if(inCore.begin(), inCore.end(), [](unsigned char c) { return c & 1; }));
    }
    return pages ? double(resident) / double(pages) : 1.0;
}

// What one process reports, in seconds from its spawn.
struct FreshRun {
    double ready = -1;  // main() reached (ours: Qt started)
    double first = -1;  // the first image decoded
    double series = -1; // every frame decoded
    double cpu = -1;    // the process's CPU time up to then
    int failures = 0;
};

// Runs the program to its end and reads its report; ready stays negative when the process
// failed.
FreshRun runFreshProcess(const QString& program, const QStringList& arguments)
{
    const double spawned = wallSeconds();
    const QMap<QString, double> report = runReportingProgram(program, arguments, kHelperTimeoutMs);
    if (!report.contains(QStringLiteral("first")) || !report.contains(QStringLiteral("series"))) return {};
    FreshRun run;
    run.ready = report.value(QStringLiteral("ready")) - spawned;
    run.first = report.value(QStringLiteral("first")) - spawned;
    run.series = report.value(QStringLiteral("series")) - spawned;
    run.cpu = report.value(QStringLiteral("cpu"));
    run.failures = int(report.value(QStringLiteral("failed")));
    return run;
}

double decodeAfterViewerPurge(const QList<QString>& ids, int& failures)
{
    purgeCaches();
    failures += waitForAll(render::cache::loadAndCacheIImages(ids, data::dicom::loaders::intentFromInt(2)));
    purgeAppCaches();
    const CostClock clock;
    failures += waitForAll(render::cache::loadAndCacheIImages(ids, data::dicom::loaders::intentFromInt(2)));
    const double seconds = clock.elapsed().wall;
    purgeCaches();
    return seconds;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void freshProcessFirstLoad(benchmark::State& state, Syntax syntax, CacheState cache)
{
    const QStringList& files = seriesFiles(syntax);
    const QList<QString> ids = seriesImageIds(syntax);
    const bool drop = cache == CacheState::FilesDroppedFromPageCache;
    std::vector<double> ready, first, series, cpu, peerReady, peerFirst, peerSeries, peerCpu, inProcess;
    int failures = 0;
    const QStringList oursArguments = QStringList{QString::fromLatin1(kHelperFlag), QStringLiteral("ours")} + files;
    const QStringList peerArguments = QStringList{QStringLiteral("fresh")} + files;
    for (auto _ : state) {
        inProcess.push_back(decodeAfterViewerPurge(ids, failures));
        for (const bool ours : {true, false}) {
            if (drop && dropFromPageCache(files) > 0.05) {
                state.SkipWithError("the files stay in the page cache");
                return;
            }
            const FreshRun run = ours ? runFreshProcess(QCoreApplication::applicationFilePath(), oursArguments)
                                      : runFreshProcess(QStringLiteral(SEREVIN_GDCM_PEER_BINARY), peerArguments);
            if (run.ready < 0) {
                state.SkipWithError(ours ? "the fresh process failed" : "the GDCM peer's process failed");
                return;
            }
            failures += run.failures;
            (ours ? ready : peerReady).push_back(run.ready);
            (ours ? first : peerFirst).push_back(run.first);
            (ours ? series : peerSeries).push_back(run.series);
            (ours ? cpu : peerCpu).push_back(run.cpu);
        }
    }
    // The peer decodes on one thread, ours on every thread of the frame read pool.
    const std::string threads = QStringLiteral("; the GDCM peer on 1 thread, ours on %1: compare the CPU time too")
                                    .arg(data::dicom::wadouri::frameReadPool()->maxThreadCount())
                                    .toStdString();
    state.SetLabel((drop ? "files dropped from the page cache before each start; medians of the starts"
                         : "files in the page cache; medians of the starts") +
                   threads);
    state.counters["fresh_process_ready_ms"] = median(ready) * 1e3;
    state.counters["fresh_process_first_image_ms"] = median(first) * 1e3;
    state.counters["fresh_process_series_ms"] = median(series) * 1e3;
    state.counters["fresh_process_cpu_ms"] = median(cpu) * 1e3;
    state.counters["gdcm_peer_fresh_process_ready_ms"] = median(peerReady) * 1e3;
    state.counters["gdcm_peer_fresh_process_first_frame_ms"] = median(peerFirst) * 1e3;
    state.counters["gdcm_peer_fresh_process_series_ms"] = median(peerSeries) * 1e3;
    state.counters["gdcm_peer_fresh_process_cpu_ms"] = median(peerCpu) * 1e3;
    state.counters["fresh_process_series_vs_gdcm_peer_fresh_process"] = median(series) / median(peerSeries);
    state.counters["fresh_process_cpu_vs_gdcm_peer_fresh_process_cpu"] = median(cpu) / median(peerCpu);
    state.counters["after_viewer_purge_series_ms"] = median(inProcess) * 1e3;
    state.counters["fresh_process_series_vs_after_viewer_purge"] = median(series) / median(inProcess);
    state.counters["failed_frames"] = failures;
}

// The helper's work: ours loads as the viewer opens a series.
int runOursHelper(const QStringList& files)
{
    std::printf("ready %.9f\n", wallSeconds());
    int failures = 0;
    QList<QString> ids;
    for (const QString& file : files) ids.append(data::dicom::wadouri::buildFileImageId(file, 1));
    failures += waitForAll({render::cache::loadAndCacheIImage(ids.value(0), data::dicom::loaders::intentFromInt(3))});
    const double first = wallSeconds();
    failures += waitForAll(render::cache::loadAndCacheIImages(ids, data::dicom::loaders::intentFromInt(2)));
    const double done = wallSeconds();
    std::printf("first %.9f\nseries %.9f\ncpu %.9f\nfailed %d\n", first, done, processCpuSeconds(), failures);
    std::fflush(stdout);
    return 0;
}

} // namespace

int runBenchHelperMode(int argc, char** argv)
{
    if (argc < 3 || std::strcmp(argv[1], kHelperFlag) != 0) return -1;
    if (std::strcmp(argv[2], "browse-mpr") == 0) return browseThenMprHelper();
    QStringList files;
    for (int i = 3; i < argc; ++i) files.append(QString::fromLocal8Bit(argv[i]));
    if (files.isEmpty()) return 2;
    if (std::strcmp(argv[2], "ours") == 0) return runOursHelper(files);
    if (std::strcmp(argv[2], "resident") == 0) return residentAfterLoadAndPurgeHelper(files);
    return 2;
}

namespace {

BENCHMARK_CAPTURE(freshProcessFirstLoad, cached, Syntax::ExplicitLittleEndian, CacheState::FilesInPageCache)
    ->Name("BM_DecodeSeries_ExplicitLittleEndian/fresh_process_first_load_files_in_page_cache")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(freshProcessFirstLoad, dropped, Syntax::ExplicitLittleEndian, CacheState::FilesDroppedFromPageCache)
    ->Name("BM_DecodeSeries_ExplicitLittleEndian/fresh_process_first_load_files_dropped_from_page_cache")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(freshProcessFirstLoad, cached, Syntax::JpegLs, CacheState::FilesInPageCache)
    ->Name("BM_DecodeSeries_JpegLs/fresh_process_first_load_files_in_page_cache")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace
