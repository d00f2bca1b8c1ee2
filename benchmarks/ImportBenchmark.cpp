// Importing a generated 1,000-file series, beside what a user could do by hand with the same
// files: a plain copy plus a loop that reads each file with GDCM (goal: import at most 1.2x
// that), also with the system's cp as the copy, and beside the two halves of the import's
// reading: the separate reader process and the in-process read.
#include "benchmarks/ImportBenchmarkSeries.h"

#include "services/standalone/StandaloneDicomDatabase.h"
#include "services/standalone/StandaloneDicomImportProbe.h"
#include "services/standalone/StandaloneDicomImportService.h"
#include "services/standalone/StandaloneDicomImportSupport.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>

namespace {

using services::standalone::StandaloneDicomDatabase;
using services::standalone::StandaloneDicomImportService;

void emptyLibrary()
{
    StandaloneDicomDatabase::instance().init();
    StandaloneDicomDatabase::instance().clearAllLocalData();
    QDir(StandaloneDicomImportService::instance().managedDicomDir()).removeRecursively();
}

void BM_ImportSeries1000(benchmark::State& state)
{
    auto& fixture = importbench::SeriesFixture::instance();
    const QStringList files = fixture.seriesFiles();
    double importSeconds = 0;
    double copySeconds = 0;
    double readSeconds = 0;
    double systemCopy = 0;
    for (auto _ : state) {
        state.PauseTiming();
        emptyLibrary();
        copySeconds += importbench::plainCopySeconds(files, fixture.scratchFolder());
        readSeconds += importbench::gdcmReadLoopSeconds(files);
        systemCopy += importbench::systemCopySeconds(fixture.seriesFolder(), fixture.scratchFolder());
        QElapsedTimer timer;
        timer.start();
        state.ResumeTiming();

        const auto result = StandaloneDicomImportService::runImport({fixture.seriesFolder()});

        state.PauseTiming();
        importSeconds += timer.nsecsElapsed() / 1e9;
        if (result.importedFileCount != importbench::kSeriesFileCount) {
            state.SkipWithError("not every file was imported");
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * importbench::kSeriesFileCount);
    state.counters["plain_copy_files_per_s"] = state.iterations() * importbench::kSeriesFileCount / copySeconds;
    state.counters["copy_plus_gdcm_read_files_per_s"] =
        state.iterations() * importbench::kSeriesFileCount / (copySeconds + readSeconds);
    state.counters["import_vs_plain_copy"] = importSeconds / copySeconds;
    state.counters["import_vs_copy_plus_gdcm_read"] = importSeconds / (copySeconds + readSeconds);
    state.counters["import_vs_system_cp_plus_gdcm_read"] = importSeconds / (systemCopy + readSeconds);
}
BENCHMARK(BM_ImportSeries1000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PlainCopy1000(benchmark::State& state)
{
    auto& fixture = importbench::SeriesFixture::instance();
    const QStringList files = fixture.seriesFiles();
    for (auto _ : state) {
        state.PauseTiming();
        QDir(fixture.scratchFolder()).removeRecursively();
        QDir().mkpath(fixture.scratchFolder());
        state.ResumeTiming();
        for (const QString& file : files) {
            QFile::copy(file, fixture.scratchFolder() + QLatin1Char('/') + QFileInfo(file).fileName());
        }
    }
    state.SetItemsProcessed(state.iterations() * importbench::kSeriesFileCount);
}
BENCHMARK(BM_PlainCopy1000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// What the separate reader process adds: it reads every file once more, ahead of the import.
void BM_ImportReaderProcessOnly1000(benchmark::State& state)
{
    const QStringList files = importbench::SeriesFixture::instance().seriesFiles();
    for (auto _ : state) {
        services::standalone::StandaloneDicomImportProbe probe(files);
        int passed = 0;
        for (int i = 0; i < files.size(); ++i) {
            passed += probe.passed(i) ? 1 : 0;
        }
        benchmark::DoNotOptimize(passed);
    }
    state.SetItemsProcessed(state.iterations() * importbench::kSeriesFileCount);
}
BENCHMARK(BM_ImportReaderProcessOnly1000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ImportInProcessReadOnly1000(benchmark::State& state)
{
    const QStringList files = importbench::SeriesFixture::instance().seriesFiles();
    for (auto _ : state) {
        int records = 0;
        for (const QString& file : files) {
            records += services::standalone::importing::readInstanceRecord(file) ? 1 : 0;
        }
        benchmark::DoNotOptimize(records);
    }
    state.SetItemsProcessed(state.iterations() * importbench::kSeriesFileCount);
}
BENCHMARK(BM_ImportInProcessReadOnly1000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
