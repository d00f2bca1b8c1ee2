// The study list of a 10,000-instance library beside the same queries run straight through
// SQLite's C API (sqlite3_prepare_v2, sqlite3_step, sqlite3_column_text) on the same file, in
// one read transaction, reading every row's text and building nothing. Each side is timed on a
// connection opened for the load (the file opened afresh; the list, as at start-up, also sets
// up its connection and checks the schema) and on one that stays open. The list also checks
// that every stored file is there; "queries_and_grouping" is the list's database read alone
// (the same queries, then the studies and series built from the rows), on an open connection.
#include "benchmarks/ImportBenchmarkSeries.h"
#include "benchmarks/LibraryFill.h"

#include "services/standalone/StandaloneDicomDatabase.h"
#include "services/standalone/StandaloneDicomImportService.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

using services::standalone::StandaloneDicomDatabase;
using services::standalone::StandaloneDicomImportService;
using services::standalone::StandaloneDicomInstanceRecord;

using librarybench::kStudies;
constexpr int kRounds = 25;

// The statements of the list's load, in its order.
const char* const kListQueries[] = {
    "SELECT study_instance_uid, patient_name, patient_id, study_description, study_date, study_time FROM "
    "standalone_studies ORDER BY study_date DESC, study_time DESC, study_instance_uid",
    "SELECT series_instance_uid, study_instance_uid, frame_of_reference_uid, modality, series_number, "
    "series_description FROM standalone_series ORDER BY CAST(series_number AS INTEGER), series_instance_uid",
    "SELECT series_instance_uid, CAST(instance_number AS INTEGER), sop_instance_uid FROM standalone_instances "
    "ORDER BY series_instance_uid, CAST(instance_number AS INTEGER), sop_instance_uid",
    "SELECT sop_instance_uid, image_id FROM standalone_frames ORDER BY sop_instance_uid, sort_index, image_id",
};

struct RawRows {
    qsizetype studies = -1;
    qsizetype frames = -1;
};

// The list's queries on the raw C API: every row stepped through and its columns' text read.
RawRows runRawQueries(sqlite3* db)
{
    RawRows rows;
    std::size_t textBytes = 0;
    if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return {};
    bool ok = true;
    for (std::size_t q = 0; ok && q < std::size(kListQueries); ++q) {
        sqlite3_stmt* statement = nullptr;
        ok = sqlite3_prepare_v2(db, kListQueries[q], -1, &statement, nullptr) == SQLITE_OK;
        qsizetype count = 0;
        int result = SQLITE_DONE;
        while (ok && (result = sqlite3_step(statement)) == SQLITE_ROW) {
            for (int column = 0, columns = sqlite3_column_count(statement); column < columns; ++column) {
                if (sqlite3_column_text(statement, column)) textBytes += std::size_t(sqlite3_column_bytes(statement, column));
            }
            ++count;
        }
        ok = ok && result == SQLITE_DONE;
        sqlite3_finalize(statement);
        if (q == 0) rows.studies = count;
        if (q == 3) rows.frames = count;
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(textBytes);
    return ok ? rows : RawRows{};
}

sqlite3* openRaw()
{
    const QByteArray path = QFile::encodeName(StandaloneDicomDatabase::instance().databasePath());
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

double median(std::vector<double> seconds)
{
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

// Median seconds of one load; prepare runs untimed before each. 0 when a load failed.
double medianSeconds(const std::function<void()>& prepare, const std::function<bool()>& load)
{
    std::vector<double> seconds;
    for (int round = 0; round < kRounds; ++round) {
        prepare();
        QElapsedTimer timer;
        timer.start();
        const bool loaded = load();
        seconds.push_back(timer.nsecsElapsed() / 1e9);
        if (!loaded) return 0;
    }
    return median(seconds);
}

void BM_StudyList10000(benchmark::State& state)
{
    const qsizetype frames = qsizetype(kStudies) * librarybench::kSeriesPerStudy * librarybench::kInstancesPerSeries;
    const auto closeListConnection = [] {
        QSqlDatabase::database(StandaloneDicomDatabase::instance().connectionName(), false).close();
    };
    const auto listLoad = [] { return StandaloneDicomImportService::instance().loadStudyDisplaySetGroups().size() == kStudies; };
    const auto databaseLoad = [] { return StandaloneDicomDatabase::instance().loadStudyDisplaySetGroups().size() == kStudies; };
    sqlite3* raw = nullptr;
    const auto closeRaw = [&raw] {
        sqlite3_close(raw);
        raw = nullptr;
    };
    const auto rawLoad = [&raw, frames] {
        if (!raw) raw = openRaw();
        const RawRows rows = raw ? runRawQueries(raw) : RawRows{};
        return rows.studies == kStudies && rows.frames == frames;
    };
    for (auto _ : state) {
        state.PauseTiming();
        librarybench::fillTenThousandInstanceLibrary();
        state.ResumeTiming();
        const double listNew = medianSeconds(closeListConnection, listLoad);
        const double listOpen = medianSeconds([] {}, listLoad);
        const double databaseOpen = medianSeconds([] {}, databaseLoad);
        const double rawNew = medianSeconds(closeRaw, rawLoad);
        const double rawOpen = medianSeconds([] {}, rawLoad);
        closeRaw();
        if (listNew == 0 || listOpen == 0 || databaseOpen == 0) {
            state.SkipWithError("the study list was not what the library holds");
            return;
        }
        if (rawNew == 0 || rawOpen == 0) {
            state.SkipWithError("the raw SQLite queries failed");
            return;
        }
        state.counters["new_connection_list_ms"] = listNew * 1e3;
        state.counters["new_connection_raw_sqlite_c_api_ms"] = rawNew * 1e3;
        state.counters["new_connection_list_vs_raw_sqlite_c_api"] = listNew / rawNew;
        state.counters["open_connection_list_ms"] = listOpen * 1e3;
        state.counters["open_connection_raw_sqlite_c_api_ms"] = rawOpen * 1e3;
        state.counters["open_connection_list_vs_raw_sqlite_c_api"] = listOpen / rawOpen;
        state.counters["queries_and_grouping_ms"] = databaseOpen * 1e3;
        state.counters["queries_and_grouping_vs_raw_sqlite_c_api"] = databaseOpen / rawOpen;
    }
    state.SetLabel("the list also checks every stored file; the raw queries read the rows only");
    // The next benchmark starts on an empty library, as it would without this one.
    StandaloneDicomDatabase::instance().clearAllLocalData();
}
BENCHMARK(BM_StudyList10000)
    ->Name("BM_StudyList10000/vs_raw_sqlite_c_api")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

namespace librarybench {

void fillLibrary(int studies, int seriesPerStudy)
{
    StandaloneDicomDatabase& database = StandaloneDicomDatabase::instance();
    database.init();
    database.clearAllLocalData();
    const QString root = StandaloneDicomImportService::instance().managedDicomDir();
    // Every stored file is there, as the start-up load checks: links to one generated slice.
    const QByteArray slice = QFile::encodeName(importbench::SeriesFixture::instance().seriesFiles().value(0));
    for (int study = 0; study < studies; ++study) {
        QList<StandaloneDicomInstanceRecord> records;
        const QString studyUid = QStringLiteral("1.2.826.0.1.3680043.8.498.50.%1").arg(study + 1);
        for (int series = 0; series < seriesPerStudy; ++series) {
            const QString seriesUid = QStringLiteral("%1.%2").arg(studyUid).arg(series + 1);
            QDir().mkpath(QStringLiteral("%1/%2/%3").arg(root, studyUid, seriesUid));
            for (int instance = 0; instance < kInstancesPerSeries; ++instance) {
                StandaloneDicomInstanceRecord record;
                record.studyInstanceUid = studyUid;
                record.patientName = QStringLiteral("PATIENT^%1").arg(study);
                record.patientId = QStringLiteral("P%1").arg(study);
                record.studyDescription = QStringLiteral("CT CHEST ABDOMEN");
                record.studyDate = QStringLiteral("2024%1").arg(study + 101, 4, 10, QLatin1Char('0'));
                record.studyTime = QStringLiteral("101500");
                record.seriesInstanceUid = seriesUid;
                record.modality = QStringLiteral("CT");
                record.seriesNumber = QString::number(series + 1);
                record.seriesDescription = QStringLiteral("AXIAL 1.25");
                record.sopClassUid = QStringLiteral("1.2.840.10008.5.1.4.1.1.2");
                record.sopInstanceUid = QStringLiteral("%1.%2").arg(seriesUid).arg(instance + 1);
                record.instanceNumber = QString::number(instance + 1);
                record.numberOfFrames = 1;
                record.filePath =
                    QStringLiteral("%1/%2/%3/%4.dcm").arg(root, studyUid, seriesUid, record.sopInstanceUid);
                record.fileUri = QStringLiteral("file://") + record.filePath;
                ::link(slice.constData(), QFile::encodeName(record.filePath).constData());
                record.transferSyntaxUid = QStringLiteral("1.2.840.10008.1.2.1");
                records.append(record);
            }
        }
        database.upsertInstances(records);
    }
    // As a library is found at start-up: its last connection closed, the log written back.
    QSqlQuery checkpoint(database.currentDatabase());
    checkpoint.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}

} // namespace librarybench
