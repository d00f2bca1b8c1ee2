// Cine playback of the 300-frame 512 x 512 CT series at 50 fps once every frame is decoded
// and cached: how many frames reach the screen per second, and how long each frame takes
// from the playback step to the image-rendered event (overlay refreshes included). The cell
// (StackViewportWidget with its frame, overlays and view memory) is measured against the
// bare stack viewport as the baseline. Needs a display (run under xvfb-run); on the
// offscreen platform both are skipped.
#include "benchmarks/DecodeSeriesFixture.h"
#include "data/dicom/ImageId.h"
#include "render/cache/IImageCache.h"
#include "render/core/stack/StackViewport.h"
#include "render/events/RenderEvents.h"
#include "ui/center/stack/StackViewportWidget.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

constexpr int kFps = 50;
constexpr int kPlaySeconds = 4;

bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

QList<QString> seriesImageIds()
{
    QList<QString> ids;
    for (const QString& file : decodebench::seriesFiles(decodebench::Syntax::ExplicitLittleEndian)) {
        ids.append(data::dicom::wadouri::buildFileImageId(file, 1));
    }
    return ids;
}

bool allCached(const QList<QString>& ids)
{
    return std::all_of(ids.begin(), ids.end(),
                       [](const QString& id) { return bool(render::cache::IImageCache::instance()->getImage(id)); });
}

using StepHook = std::function<void()>;

// Plays the viewport's stack (already shown and cached) for a few seconds per iteration.
// `play` and `pause` drive the cell or the bare viewport; `installStepHook` makes the given
// hook run when a playback step reports its new frame, which starts the frame's clock.
void measureCine(benchmark::State& state, render::core::StackViewport* viewport,
                 const std::function<void(StepHook)>& installStepHook, const std::function<void()>& play,
                 const std::function<void()>& pause)
{
    QElapsedTimer clock;
    clock.start();
    qint64 stepStartNs = -1;
    qint64 frameNs = 0;
    int shown = 0;
    installStepHook([&, viewport] {
        if (viewport->isPlaying()) stepStartNs = clock.nsecsElapsed();
    });
    auto rendered = viewport->eventTarget().addEventListener<render::events::ImageRenderedEvent>(
        [&](const render::events::ImageRenderedEvent&) {
            ++shown;
            if (stepStartNs >= 0) frameNs += clock.nsecsElapsed() - stepStartNs;
            stepStartNs = -1;
        });

    qint64 totalShown = 0;
    qint64 totalFrameNs = 0;
    double totalSeconds = 0.0;
    for (auto _ : state) {
        shown = 0;
        frameNs = 0;
        QEventLoop loop;
        QTimer::singleShot(kPlaySeconds * 1000, &loop, &QEventLoop::quit);
        const qint64 start = clock.nsecsElapsed();
        play();
        loop.exec();
        pause();
        const double seconds = (clock.nsecsElapsed() - start) / 1e9;
        state.SetIterationTime(seconds);
        totalShown += shown;
        totalFrameNs += frameNs;
        totalSeconds += seconds;
    }
    state.counters["shown_per_s"] = totalSeconds > 0 ? totalShown / totalSeconds : 0.0;
    state.counters["ms_per_frame"] = totalShown > 0 ? totalFrameNs / 1e6 / totalShown : 0.0;
    state.counters["target_fps"] = kFps;
}

bool needsDisplay(benchmark::State& state)
{
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) return false;
    state.SkipWithError("needs a display: run under xvfb-run");
    return true;
}

void BM_StackCellCine50FpsCached(benchmark::State& state)
{
    if (needsDisplay(state)) return;
    const QList<QString> ids = seriesImageIds();
    auto cell = std::make_unique<StackViewportWidget>(1, 1);
    cell->resize(700, 700);
    cell->show();
    render::core::StackViewport* viewport = cell->renderViewport();
    cell->updateStackData(QStringLiteral("bench-cine-series"), ids, 0);
    if (!viewport || !waitFor([&] { return allCached(ids); }, 600000)) {
        state.SkipWithError("the series did not load");
        return;
    }
    // The cell reports the frame state first thing in its frame handler, before it refreshes
    // its overlays, so the clock covers the cell's whole work on the frame.
    measureCine(
        state, viewport,
        [&](StepHook hook) { cell->updatePlaybackFrameStateChangedCallback([hook](int, int, bool) { hook(); }); },
        [&] { cell->play(kFps); }, [&] { cell->pause(); });
    cell.reset();
}

void BM_StackViewportCine50FpsCached_BareViewport(benchmark::State& state)
{
    if (needsDisplay(state)) return;
    const QList<QString> ids = seriesImageIds();
    auto viewport = std::make_unique<render::core::StackViewport>(QStringLiteral("bench-bare-cine"));
    viewport->resize(700, 700);
    viewport->show();
    viewport->setStack(ids, 0);
    if (!waitFor([&] { return allCached(ids); }, 600000)) {
        state.SkipWithError("the series did not load");
        return;
    }
    measureCine(
        state, viewport.get(),
        [&](StepHook hook) { viewport->updateFrameStateChangedCallback([hook](int, int) { hook(); }); },
        [&] { viewport->play(kFps, true); }, [&] { viewport->pause(); });
}

BENCHMARK(BM_StackCellCine50FpsCached)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_StackViewportCine50FpsCached_BareViewport)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
