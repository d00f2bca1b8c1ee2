// Deleting a 5,000-file series from the library, and the start-up sweep that finishes such a
// deletion killed right after its rows went, beside `rm -r` of the same folder. Both hold the
// store against every import meanwhile, so they should cost about what the removal itself costs.
#include "benchmarks/ImportBenchmarkSeries.h"

#include "services/standalone/StandaloneDicomDatabase.h"
#include "services/standalone/StandaloneDicomImportJournal.h"
#include "services/standalone/StandaloneDicomImportService.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QUrl>

namespace {

using services::standalone::StandaloneDicomDatabase;
using services::standalone::StandaloneDicomImportService;
using services::standalone::StandaloneDicomInstanceRecord;

constexpr int kDeletedFileCount = 5000;
const QString kStudyUid = QStringLiteral("1.2.826.0.1.3680043.8.498.60");
const QString kSeriesUid = kStudyUid + QStringLiteral(".1");

QString seriesFolder()
{
    return StandaloneDicomImportService::instance().managedDicomDir() + QLatin1Char('/') + kStudyUid +
           QLatin1Char('/') + kSeriesUid;
}

// An empty library, then one series of kDeletedFileCount instances written straight into it,
// each stored file a link to one generated slice. Returns the stored paths.
QStringList fillSeries()
{
    StandaloneDicomDatabase& database = StandaloneDicomDatabase::instance();
    database.init();
    database.clearAllLocalData();
    QDir(StandaloneDicomImportService::instance().managedDicomDir()).removeRecursively();
    const QByteArray slice = QFile::encodeName(importbench::SeriesFixture::instance().seriesFiles().value(0));
    QDir().mkpath(seriesFolder());
    QList<StandaloneDicomInstanceRecord> records;
    QStringList paths;
    for (int i = 0; i < kDeletedFileCount; ++i) {
        StandaloneDicomInstanceRecord record;
        record.studyInstanceUid = kStudyUid;
        record.seriesInstanceUid = kSeriesUid;
        record.modality = QStringLiteral("CT");
        record.sopInstanceUid = QStringLiteral("%1.%2").arg(kSeriesUid).arg(i + 1);
        record.instanceNumber = QString::number(i + 1);
        record.numberOfFrames = 1;
        record.filePath = seriesFolder() + QLatin1Char('/') + record.sopInstanceUid + QStringLiteral(".dcm");
        record.fileUri = QUrl::fromLocalFile(record.filePath).toString(QUrl::FullyEncoded);
        ::link(slice.constData(), QFile::encodeName(record.filePath).constData());
        paths.append(record.filePath);
        records.append(record);
    }
    database.upsertInstances(records);
    return paths;
}

// What the deletion costs at least: removing the folder with the system's own tool.
double systemRemoveSeconds()
{
    fillSeries();
    QElapsedTimer timer;
    timer.start();
    if (importbench::runProgram(QStringLiteral("rm"), {QStringLiteral("-r"), seriesFolder()}) != 0) return 0;
    return timer.nsecsElapsed() / 1e9;
}

void BM_DeleteSeries5000(benchmark::State& state)
{
    double deleteSeconds = 0;
    double peerSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        peerSeconds += systemRemoveSeconds();
        fillSeries();
        QElapsedTimer timer;
        timer.start();
        state.ResumeTiming();

        const auto result = StandaloneDicomImportService::runDeleteSeries(kSeriesUid);

        state.PauseTiming();
        deleteSeconds += timer.nsecsElapsed() / 1e9;
        if (!result.success || result.deletedFileCount != kDeletedFileCount) {
            state.SkipWithError("the series was not deleted whole");
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kDeletedFileCount);
    state.SetLabel("rows, then files; the store held throughout");
    state.counters["delete_vs_rm_r"] = peerSeconds > 0 ? deleteSeconds / peerSeconds : 0;
}
BENCHMARK(BM_DeleteSeries5000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A deletion killed after its commit: its journal names every file, no row does.
void BM_SweepKilledDeletion5000(benchmark::State& state)
{
    const QString root = StandaloneDicomImportService::instance().managedDicomDir();
    for (auto _ : state) {
        state.PauseTiming();
        const QStringList paths = fillSeries();
        QByteArray noted;
        for (const QString& path : paths) noted += QDir(root).relativeFilePath(path).toUtf8() + '\n';
        QFile journal(services::standalone::importing::importJournalFolder(root) +
                      QStringLiteral("/1-0000000000000000.journal"));
        QDir().mkpath(QFileInfo(journal).absolutePath());
        if (!journal.open(QIODevice::WriteOnly) || journal.write(noted) != noted.size()) {
            state.SkipWithError("the journal could not be written");
            return;
        }
        journal.close();
        StandaloneDicomDatabase::instance().deleteSeries(kSeriesUid);
        state.ResumeTiming();

        const int removed = services::standalone::importing::removeAbandonedImportFiles(root);

        state.PauseTiming();
        if (removed != kDeletedFileCount) state.SkipWithError("the sweep did not remove every file");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kDeletedFileCount);
}
BENCHMARK(BM_SweepKilledDeletion5000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
