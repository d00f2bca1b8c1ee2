// The 3D volume window on the 300-slice 512 x 512 CT series: the longest GUI-thread turn,
// that is the longest time the GUI thread went without serving a 2 ms heartbeat timer.
//
// BM_Volume3DLongestGuiTurn_FirstOpening: the window shown and asked for the series as the
// application asks it, with cold caches (frames decoded, volume assembled, first frame drawn),
// until the picture on screen is the final, full-quality one.
// BM_Volume3DLongestGuiTurn_PresetChange: with that picture on screen, the preset list opened
// and a row released on as a click does, until the new preset's final picture is on screen.
//
// Goal: at most 100 ms each. Beside the longest turn: the GUI thread's own CPU time within it
// (little of it means the machine's scheduler took the time, not work on the GUI thread), how
// many turns took over 100 ms, when the volume was shown, when the list had closed, and when
// the final picture was on screen; each the worst over the iterations. Needs a display (run
// under xvfb-run: Mesa's software renderer); on the offscreen platform both are skipped.
#include "benchmarks/DecodeSeriesFixture.h"

#include "common/utils/ThreadCpuTime.h"
#include "render/core/volume3d/VolumeViewport3D.h"
#include "ui/volume3d/Volume3DLoadingIndicator.h"
#include "ui/volume3d/Volume3DViewportWidget.h"
#include "ui/volume3d/Volume3DWindow.h"

#include <benchmark/benchmark.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

using namespace decodebench;

constexpr int kTimeoutMs = 180000;
const QString kSeriesId = QStringLiteral("bench-volume3d-turns");

bool hasDisplay()
{
    return QGuiApplication::platformName() != QLatin1String("offscreen");
}

// The event loop runs until `done` holds (checked every 5 ms) while a 2 ms heartbeat records
// the longest gap between its beats. `step` names moments: the time since the start when a
// condition first held.
struct TurnRecord {
    double longestMs = 0.0;
    double longestCpuMs = 0.0;
    int turnsOver100Ms = 0;
    double totalMs = 0.0;
    bool finished = false;
};

TurnRecord runUntil(const std::function<void()>& start, const std::function<bool()>& done,
                    const std::function<void(double elapsedMs)>& onCheck = {})
{
    TurnRecord record;
    QEventLoop loop;
    QElapsedTimer clock;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(2);
    qint64 lastBeat = 0;
    qint64 lastCpu = 0;
    const auto beat = [&] {
        const qint64 now = clock.nsecsElapsed();
        const qint64 cpu = common::utils::threadCpuTimeNs();
        const double gap = double(now - lastBeat) / 1e6;
        if (gap > record.longestMs) {
            record.longestMs = gap;
            record.longestCpuMs = double(cpu - lastCpu) / 1e6;
        }
        if (gap > 100.0) ++record.turnsOver100Ms;
        lastBeat = now;
        lastCpu = cpu;
    };
    QObject::connect(&heartbeat, &QTimer::timeout, beat);
    QTimer check;
    check.setInterval(5);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (onCheck) onCheck(double(clock.nsecsElapsed()) / 1e6);
        if (done()) {
            record.finished = true;
            loop.quit();
        } else if (clock.elapsed() > kTimeoutMs) {
            loop.quit();
        }
    });
    clock.start();
    lastCpu = common::utils::threadCpuTimeNs();
    heartbeat.start();
    check.start();
    // The start itself is a turn of its own: what it does before returning counts.
    QTimer::singleShot(0, [&] {
        start();
        beat();
    });
    loop.exec();
    beat();
    record.totalMs = double(clock.nsecsElapsed()) / 1e6;
    return record;
}

bool finalPictureShown(Volume3DViewportWidget* widget)
{
    render::core::VolumeViewport3D* viewport = widget->viewport3D();
    return viewport && viewport->volumeId() == QStringLiteral("streamingImageVolume:") + kSeriesId &&
           widget->spinner()->isHidden() && viewport->isFrameFinal();
}

std::unique_ptr<Volume3DWindow> shownWindow()
{
    auto window = std::make_unique<Volume3DWindow>();
    window->show();
    QElapsedTimer clock;
    clock.start();
    while (!window->windowHandle() || !window->windowHandle()->isExposed()) {
        if (clock.elapsed() > 10000) break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    QCoreApplication::processEvents();
    return window;
}

// The worst of the iterations so far and one more: the longest turn (with its own CPU time),
// the most turns over 100 ms, the latest final picture; finished only when every one finished.
TurnRecord worstOf(const TurnRecord& sofar, const TurnRecord& next, bool first)
{
    if (first) return next;
    TurnRecord worst = sofar;
    if (next.longestMs > worst.longestMs) {
        worst.longestMs = next.longestMs;
        worst.longestCpuMs = next.longestCpuMs;
    }
    worst.turnsOver100Ms = std::max(worst.turnsOver100Ms, next.turnsOver100Ms);
    worst.totalMs = std::max(worst.totalMs, next.totalMs);
    worst.finished = worst.finished && next.finished;
    return worst;
}

// The later of two moments, first taking the first iteration's; unknown (-1) once any is.
double latestOf(double sofar, double next, bool first)
{
    if (first) return next;
    return sofar < 0 || next < 0 ? -1.0 : std::max(sofar, next);
}

void reportRecord(benchmark::State& state, const TurnRecord& record)
{
    state.counters["longest_gui_turn_ms"] = record.longestMs;
    state.counters["longest_gui_turn_gui_cpu_ms"] = record.longestCpuMs;
    state.counters["gui_turns_over_100ms"] = record.turnsOver100Ms;
    state.counters["final_picture_ms"] = record.totalMs;
    state.counters["finished"] = record.finished ? 1 : 0;
}

void BM_Volume3DLongestGuiTurn_FirstOpening(benchmark::State& state)
{
    if (!hasDisplay()) {
        state.SkipWithError("needs a display: run under xvfb-run");
        return;
    }
    const QList<QString> ids = seriesImageIds(Syntax::ExplicitLittleEndian);
    TurnRecord record;
    double latestShownMs = -1.0;
    bool firstIteration = true;
    for (auto _ : state) {
        state.PauseTiming();
        purgeCaches();
        std::unique_ptr<Volume3DWindow> window = shownWindow();
        Volume3DViewportWidget* widget = window->centralViewport();
        state.ResumeTiming();
        double shownMs = -1.0;
        const TurnRecord turn = runUntil([&] { window->updateVolumeData(kSeriesId, ids); },
                                         [&] { return finalPictureShown(widget); },
                                         [&](double elapsed) {
                                             if (shownMs < 0 && widget->spinner()->isHidden()) shownMs = elapsed;
                                         });
        state.PauseTiming();
        record = worstOf(record, turn, firstIteration);
        latestShownMs = latestOf(latestShownMs, shownMs, firstIteration);
        firstIteration = false;
        window.reset();
        purgeCaches();
        state.ResumeTiming();
    }
    reportRecord(state, record);
    state.counters["volume_shown_ms"] = latestShownMs;
}

void BM_Volume3DLongestGuiTurn_PresetChange(benchmark::State& state)
{
    if (!hasDisplay()) {
        state.SkipWithError("needs a display: run under xvfb-run");
        return;
    }
    const QList<QString> ids = seriesImageIds(Syntax::ExplicitLittleEndian);
    purgeCaches();
    std::unique_ptr<Volume3DWindow> window = shownWindow();
    Volume3DViewportWidget* widget = window->centralViewport();
    const TurnRecord opening = runUntil([&] { window->updateVolumeData(kSeriesId, ids); },
                                        [&] { return finalPictureShown(widget); });
    if (!opening.finished) {
        state.SkipWithError("the volume was not shown");
        return;
    }
    QComboBox* presets = widget->presetList();
    QAbstractItemView* list = presets->view();
    QWidget* popup = list->window();
    const QStringList names{QStringLiteral("CT-Bone"), QStringLiteral("CT-Soft-Tissue"), QStringLiteral("CT-AAA")};
    TurnRecord record;
    double latestClosedMs = -1.0;
    int turn = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString name = names.at(turn++ % names.size());
        presets->showPopup();
        // The list ignores a release that comes within a double click of its opening.
        QElapsedTimer opened;
        opened.start();
        while (opened.elapsed() < QApplication::doubleClickInterval() + 100) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        const QModelIndex row = presets->model()->index(presets->findText(name), 0);
        list->scrollTo(row);
        list->setCurrentIndex(row);
        QCoreApplication::processEvents();
        const QPointF at = list->visualRect(row).center();
        state.ResumeTiming();
        double closedMs = -1.0;
        const TurnRecord change = runUntil(
            [&] {
                // What a click's release on the row delivers to the list.
                QMouseEvent release(QEvent::MouseButtonRelease, at, list->viewport()->mapToGlobal(at),
                                    Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
                QCoreApplication::sendEvent(list->viewport(), &release);
            },
            [&] { return presets->currentText() == name && !popup->isVisible() && finalPictureShown(widget); },
            [&](double elapsed) {
                if (closedMs < 0 && !popup->isVisible()) closedMs = elapsed;
            });
        record = worstOf(record, change, turn == 1);
        latestClosedMs = latestOf(latestClosedMs, closedMs, turn == 1);
    }
    reportRecord(state, record);
    state.counters["list_closed_ms"] = latestClosedMs;
    state.counters["opening_longest_gui_turn_ms"] = opening.longestMs;
    window.reset();
    purgeCaches();
}

BENCHMARK(BM_Volume3DLongestGuiTurn_FirstOpening)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Volume3DLongestGuiTurn_PresetChange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
