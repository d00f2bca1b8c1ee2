// Autosave during painting: 20 brush strokes in one second on a 512 x 512 x 300 labelmap,
// each painting a disc into one slice, announcing that slice and asking for an autosave as
// the controller does after every completed edit. Reports the labelmap files written for
// the burst and the longest time the GUI thread went without serving a 2 ms heartbeat timer
// (painting, snapshots and the scheduling of writes all run on it), measured from the first
// stroke until the last write has finished. Beside the longest gap it reports the GUI
// thread's own CPU time within that gap (a gap with little of it was the machine's
// scheduler, not work on the GUI thread), the most CPU time the GUI thread spent between
// two heartbeats anywhere in the run, and the most it spent in one turn of its event loop
// (one event handled; goal: at most 16 ms). Beside that: the most a heartbeat's own turn
// took (what the machine charges to a turn that does nothing) and the most CPU one snapshot
// step took. The variant "/busy_cores:N" runs the same beside N threads that spin for the
// whole run, one per core this process may run on (its CPU affinity): every core it has busy.

#include "benchmarks/ScopedEnvironmentVariable.h"
#include "common/utils/ThreadCpuTime.h"
#include "render/tools/stateManagement/segmentation/SegmentationApi.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"
#include "services/segmentation/LabelmapAutosave.h"
#include "services/segmentation/NiftiLabelmapExport.h"
#include "services/segmentation/SegmentationOwnerSeries.h"
#include "services/segmentation/SegmentationService.h"

#include <benchmark/benchmark.h>

#include <QAtomicInt>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <QTemporaryDir>
#include <QTimer>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>


namespace {

namespace seg = render::tools::stateManagement::segmentation;

constexpr int kX = 512, kY = 512, kZ = 300;
constexpr int kStrokes = 20;
constexpr int kStrokeIntervalMs = 50;

QAtomicInt completedWrites;
QtMessageHandler previousHandler = nullptr;

void countWrites(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (text.startsWith(QStringLiteral("分割自动保存完成"))) completedWrites.fetchAndAddRelaxed(1);
    if (type == QtWarningMsg && previousHandler) previousHandler(type, context, text);
}

// The GUI thread's CPU time per turn of its event loop: every event delivered on the GUI thread
// passes the application's event filters, and the CPU time from one event's start to the next
// one's is charged to the first (the thread uses none while it sleeps between turns). The turns
// of `idle`, whose handler does next to nothing, show what the machine itself charges to a turn
// (interrupts, faults, a busy host).
class TurnCpuMeter : public QObject {
public:
    explicit TurnCpuMeter(const QObject* idle) : idle_(idle) { QCoreApplication::instance()->installEventFilter(this); }
    ~TurnCpuMeter() override { QCoreApplication::instance()->removeEventFilter(this); }
    void restart()
    {
        lastReceiver_ = nullptr;
        lastNs_ = common::utils::threadCpuTimeNs();
    }
    double longestMs() const { return longestNs_ / 1e6; }
    double longestIdleMs() const { return longestIdleNs_ / 1e6; }

protected:
    bool eventFilter(QObject* receiver, QEvent*) override
    {
        const qint64 now = common::utils::threadCpuTimeNs();
        qint64& longest = lastReceiver_ == idle_ ? longestIdleNs_ : longestNs_;
        longest = std::max(longest, now - lastNs_);
        lastNs_ = now;
        lastReceiver_ = receiver;
        return false;
    }

private:
    const QObject* idle_;
    const QObject* lastReceiver_ = nullptr;
    qint64 lastNs_ = 0;
    qint64 longestNs_ = 0;
    qint64 longestIdleNs_ = 0;
};

// Threads that spin until the object goes, one per core asked for.
class BusyCores {
public:
    explicit BusyCores(int count)
    {
        for (int i = 0; i < count; ++i) {
            threads_.emplace_back([this] {
                volatile unsigned spin = 0;
                while (!stop_.load(std::memory_order_relaxed)) spin = spin + 1;
            });
        }
    }
    ~BusyCores()
    {
        stop_ = true;
        for (std::thread& thread : threads_) thread.join();
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// The cores this process may run on; all the machine has when the affinity cannot be read.
int coresOfAffinity()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof(cores), &cores) == 0) return CPU_COUNT(&cores);
    return int(std::thread::hardware_concurrency());
}

void paintDisc(const QString& id, int z, int value)
{
    int* voxels = seg::SegmentationStateManager::instance().mutableVolumeLabelmapScalarData(id)->data();
    const int cx = 256 + z % 40, cy = 256 - z % 30, radius = 20;
    for (int y = cy - radius; y <= cy + radius; ++y) {
        for (int x = cx - radius; x <= cx + radius; ++x) {
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius) {
                voxels[x + qsizetype(kX) * (y + qsizetype(kY) * z)] = value;
            }
        }
    }
}

void BM_AutosaveDuringTwentyStrokesInOneSecond(benchmark::State& state)
{
    QTemporaryDir home;
    // Restored before the folder goes: later benchmarks read the run's library through it.
    const benchsupport::ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", home.path().toUtf8());
    seg::SegmentationStateManager& manager = seg::SegmentationStateManager::instance();
    services::LabelmapAutosave& autosave = services::LabelmapAutosave::instance();
    const services::SegmentationService& service = services::SegmentationService::instance();
    previousHandler = qInstallMessageHandler(countWrites);

    double maxGapMs = 0, maxGapCpuMs = 0, maxBusyMs = 0, maxTurnCpuMs = 0, maxIdleTurnCpuMs = 0, maxStrokeMs = 0,
           savedAfterMs = 0;
    int gapsOver50 = 0;
    int writes = 0;
    const BusyCores load(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        const QString id = QStringLiteral("bench-autosave-%1").arg(state.iterations());
        manager.addSegmentation(seg::helpers::createLabelmapSegmentation(id, QStringLiteral("Bench")), true);
        manager.ensureVolumeLabelmap(id, id, QStringLiteral("bench-volume"), {kX, kY, kZ});
        services::segmentationOwnerSeries().insert(id, QStringLiteral("1.2.3.bench"));
        completedWrites.storeRelaxed(0);
        const int startedBefore = autosave.writesStarted();
        state.ResumeTiming();

        QEventLoop loop;
        QElapsedTimer clock;
        clock.start();
        qint64 lastBeat = 0, lastBeatCpu = common::utils::threadCpuTimeNs();
        double gap = 0, gapCpu = 0, strokeMax = 0;
        QTimer heartbeat;
        heartbeat.setInterval(2);
        TurnCpuMeter turns(&heartbeat);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            const qint64 cpu = common::utils::threadCpuTimeNs();
            if ((now - lastBeat) / 1e6 > gap) {
                gap = (now - lastBeat) / 1e6;
                gapCpu = (cpu - lastBeatCpu) / 1e6;
            }
            if ((now - lastBeat) / 1e6 > 50) ++gapsOver50;
            maxBusyMs = std::max(maxBusyMs, (cpu - lastBeatCpu) / 1e6);
            lastBeat = now;
            lastBeatCpu = cpu;
        });
        int stroke = 0;
        QTimer strokes;
        strokes.setInterval(kStrokeIntervalMs);
        QObject::connect(&strokes, &QTimer::timeout, [&] {
            QElapsedTimer own;
            own.start();
            const int z = 100 + stroke;
            paintDisc(id, z, 1 + stroke % 3);
            manager.triggerSegmentationDataModified(id, {z}, 1 + stroke % 3);
            service.requestAutosavePlaceholder({id, QStringLiteral("bench-viewport"), QStringLiteral("Brush"), 1});
            strokeMax = std::max(strokeMax, own.nsecsElapsed() / 1e6);
            if (++stroke == kStrokes) strokes.stop();
        });
        QTimer done;
        done.setInterval(5);
        QObject::connect(&done, &QTimer::timeout, [&] {
            if (stroke == kStrokes && autosave.isIdle()) loop.quit();
        });
        heartbeat.start();
        strokes.start();
        done.start();
        lastBeat = clock.nsecsElapsed();
        lastBeatCpu = common::utils::threadCpuTimeNs();
        turns.restart();
        loop.exec();
        savedAfterMs = clock.nsecsElapsed() / 1e6;
        maxTurnCpuMs = std::max(maxTurnCpuMs, turns.longestMs());
        maxIdleTurnCpuMs = std::max(maxIdleTurnCpuMs, turns.longestIdleMs());

        state.PauseTiming();
        if (gap > maxGapMs) {
            maxGapMs = gap;
            maxGapCpuMs = gapCpu;
        }
        maxStrokeMs = std::max(maxStrokeMs, strokeMax);
        writes = std::max(writes, autosave.writesStarted() - startedBefore);
        QCoreApplication::processEvents();
        service.deleteSegmentation(id);
        state.ResumeTiming();
    }
    qInstallMessageHandler(previousHandler);
    state.counters["writes"] = writes;
    state.counters["completed_writes"] = completedWrites.loadRelaxed();
    state.counters["max_gui_gap_ms"] = maxGapMs;
    state.counters["max_gap_gui_cpu_ms"] = maxGapCpuMs;
    state.counters["max_gui_busy_ms"] = maxBusyMs;
    state.counters["max_turn_gui_cpu_ms"] = maxTurnCpuMs;
    state.counters["max_heartbeat_turn_gui_cpu_ms"] = maxIdleTurnCpuMs;
    state.counters["max_snapshot_step_gui_cpu_ms"] = autosave.longestStepCpuNs() / 1e6;
    state.counters["max_stroke_ms"] = maxStrokeMs;
    state.counters["gaps_over_50ms"] = gapsOver50;
    state.counters["max_snapshot_step_ms"] = autosave.longestStepNs() / 1e6;
    state.counters["saved_after_ms"] = savedAfterMs;
}

// The same heartbeat while a pool thread writes the same 512 x 512 x 300 labelmap and the GUI
// thread does nothing else: the gaps the machine itself causes, for comparison.
void BM_HeartbeatWhileALabelmapIsWrittenOnThePool(benchmark::State& state)
{
    QTemporaryDir folder;
    services::segmentationExport::NiftiLabelmapExportInput input;
    input.path = folder.filePath(QStringLiteral("baseline.nii.gz"));
    input.width = kX;
    input.height = kY;
    input.depth = kZ;
    input.voxelSlices = QList<QList<int>>(kZ, QList<int>(qsizetype(kX) * kY, 0));
    double maxGapMs = 0;
    int gapsOver50 = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QElapsedTimer clock;
        clock.start();
        qint64 lastBeat = 0;
        QTimer heartbeat;
        heartbeat.setInterval(2);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            maxGapMs = std::max(maxGapMs, (now - lastBeat) / 1e6);
            if ((now - lastBeat) / 1e6 > 50) ++gapsOver50;
            lastBeat = now;
        });
        QFuture<void> write = QtConcurrent::run([&] {
            services::segmentationExport::exportNiftiLabelmap(input);
            services::segmentationExport::exportNiftiLabelmap(input);
        });
        QFutureWatcher<void> watcher;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(write);
        heartbeat.start();
        lastBeat = clock.nsecsElapsed();
        loop.exec();
    }
    state.counters["max_gui_gap_ms"] = maxGapMs;
    state.counters["gaps_over_50ms"] = gapsOver50;
}

} // namespace

BENCHMARK(BM_HeartbeatWhileALabelmapIsWrittenOnThePool)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_AutosaveDuringTwentyStrokesInOneSecond)
    ->ArgName("busy_cores")
    ->Arg(0)
    ->Arg(coresOfAffinity())
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
