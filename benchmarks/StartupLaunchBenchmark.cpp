// Launch to the first image: the real serevin started on a library that holds a 300-slice
// 512 x 512 CT, timed until the first image of cell 1-1 is painted (the program logs that
// moment with a steady-clock stamp at debug level), beside Aeskulap started with the same
// files on its command line, timed until its first image is seen on the screen (goal: serevin
// at most 1.0x Aeskulap). Both run on a private Xvfb, one after the other, after one start of
// each that warms the page cache and the shader cache. Serevin's first image is also looked
// for on the screen, with the same test as Aeskulap's, as a check on the comparison.
#include "benchmarks/ImportBenchmarkSeries.h"
#include "benchmarks/LaunchScreen.h"
#include "services/standalone/StandaloneDicomDatabase.h"
#include "services/standalone/StandaloneDicomImportService.h"

#include <benchmark/benchmark.h>

#include <QDeadlineTimer>
#include <QThread>
#include <QDir>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

constexpr int kRuns = 5;
constexpr int kLaunchTimeoutMs = 60000;
constexpr int kPollMs = 10;

qint64 steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct LaunchTimes {
    double loggedSeconds = -1; // the program's own stamp of its first painted image
    double screenSeconds = -1; // the first root-window grab that shows a picture
    double pollSeconds = 0;    // mean time between two grabs
};

QProcessEnvironment programEnvironment(const launchbench::PrivateDisplay& display)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("DISPLAY"), display.name());
    // The benchmark's private home: its XDG folders hold the library both programs read.
    environment.insert(QStringLiteral("HOME"), importbench::SeriesFixture::instance().scratchFolder() + "/home");
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("serevin.launch.debug=true"));
    return environment;
}

void stopProgram(QProcess& process)
{
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(10000);
    }
}

// One start: polls the screen (and, when logged is set, the program's output) until the
// picture is seen and the stamp was read, or the time runs out.
LaunchTimes timeOneLaunch(const launchbench::PrivateDisplay& display, const QString& program,
                          const QStringList& arguments, bool logged)
{
    static const QRegularExpression stamp(QStringLiteral("first image painted: .*steady clock (\\d+) ns"));
    QProcess process;
    process.setProcessEnvironment(programEnvironment(display));
    process.setProcessChannelMode(QProcess::MergedChannels);
    LaunchTimes times;
    QString output;
    int grabs = 0;
    qint64 lastGrab = 0;
    const qint64 started = steadyNanoseconds();
    process.start(program, arguments);
    const QDeadlineTimer deadline(kLaunchTimeoutMs);
    while (!deadline.hasExpired() && process.state() != QProcess::NotRunning) {
        if (logged && times.loggedSeconds < 0) {
            process.waitForReadyRead(0);
            output += QString::fromLocal8Bit(process.readAll());
            const QRegularExpressionMatch match = stamp.match(output);
            if (match.hasMatch()) times.loggedSeconds = (match.captured(1).toLongLong() - started) / 1e9;
        } else {
            process.readAll();
        }
        if (times.screenSeconds < 0) {
            const qint64 grabbed = steadyNanoseconds();
            ++grabs;
            lastGrab = grabbed;
            if (launchbench::showsGreyPicture(display.grabRoot())) times.screenSeconds = (grabbed - started) / 1e9;
        }
        if (times.screenSeconds >= 0 && (!logged || times.loggedSeconds >= 0)) break;
        process.waitForReadyRead(kPollMs);
    }
    if (grabs > 1) times.pollSeconds = (lastGrab - started) / 1e9 / (grabs - 1);
    stopProgram(process);
    // The next start begins on an empty screen.
    const QDeadlineTimer cleared(10000);
    while (!cleared.hasExpired() && launchbench::showsGreyPicture(display.grabRoot())) QThread::msleep(kPollMs);
    return times;
}

double median(std::vector<double> values)
{
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool importLargeSeries()
{
    auto& fixture = importbench::SeriesFixture::instance();
    const QString folder = fixture.largeSeriesFolder();
    QDir().mkpath(fixture.scratchFolder() + "/home");
    services::standalone::StandaloneDicomDatabase::instance().clearAllLocalData();
    const auto result = services::standalone::StandaloneDicomImportService::runImport({folder});
    return result.importedFileCount == importbench::kLargeSeriesFileCount;
}

void BM_LaunchToFirstImageVsAeskulap(benchmark::State& state)
{
    launchbench::PrivateDisplay display;
    QString problem;
    if (!display.start(&problem)) {
        state.SkipWithError(problem.toStdString().c_str());
        return;
    }
    if (!importLargeSeries()) {
        state.SkipWithError("the 300-slice series could not be imported");
        return;
    }
    const QString serevin = QStringLiteral(SEREVIN_APP_BINARY);
    const QString aeskulap = QStandardPaths::findExecutable(QStringLiteral("aeskulap"));
    const QStringList files = importbench::SeriesFixture::filesOf(importbench::SeriesFixture::instance().largeSeriesFolder());

    for (auto _ : state) {
        // Warm starts: the files in the page cache, the shader cache filled.
        timeOneLaunch(display, serevin, {}, true);
        if (!aeskulap.isEmpty()) timeOneLaunch(display, aeskulap, files, false);

        std::vector<double> logged;
        std::vector<double> onScreen;
        std::vector<double> peer;
        double poll = 0;
        for (int run = 0; run < kRuns; ++run) {
            const LaunchTimes own = timeOneLaunch(display, serevin, {}, true);
            if (own.loggedSeconds < 0) {
                state.SkipWithError("serevin did not log its first painted image");
                return;
            }
            logged.push_back(own.loggedSeconds);
            if (own.screenSeconds >= 0) onScreen.push_back(own.screenSeconds);
            poll = std::max(poll, own.pollSeconds);
            if (aeskulap.isEmpty()) continue;
            const LaunchTimes other = timeOneLaunch(display, aeskulap, files, false);
            if (other.screenSeconds >= 0) peer.push_back(other.screenSeconds);
            poll = std::max(poll, other.pollSeconds);
        }
        state.counters["serevin_first_image_ms"] = median(logged) * 1e3;
        state.counters["serevin_first_image_on_screen_ms"] = median(onScreen) * 1e3;
        state.counters["screen_poll_ms"] = poll * 1e3;
        if (aeskulap.isEmpty()) {
            state.SetLabel("aeskulap is not installed: no comparison");
            continue;
        }
        if (peer.empty()) {
            state.SkipWithError("aeskulap's image never appeared on the screen");
            return;
        }
        state.counters["aeskulap_first_image_ms"] = median(peer) * 1e3;
        state.counters["serevin_vs_aeskulap"] = median(logged) / median(peer);
        state.counters["serevin_vs_aeskulap_on_screen"] = median(onScreen) / median(peer);
    }
    // The next benchmark starts on an empty library, as it would without this one.
    services::standalone::StandaloneDicomDatabase::instance().clearAllLocalData();
}
BENCHMARK(BM_LaunchToFirstImageVsAeskulap)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
