// From the MPR request to the three views showing the 300-slice 512 x 512 CT series: the
// MPR page asks for the volume (decode of every file, assembly, cache) and each cell shows
// its plane. Caches are emptied before each iteration, so every iteration loads from disk.
// Reports the peak resident memory of the process during the loads beside the size the
// voxels would take as floats. Needs a display (run under xvfb-run); skipped offscreen.
#include "benchmarks/DecodeSeriesFixture.h"
#include "benchmarks/WaitFor.h"
#include "render/core/volume/VolumeViewport.h"
#include "render/events/RenderEvents.h"
#include "ui/center/mpr/MprGridView.h"
#include "ui/center/mpr/MprModeView.h"
#include "ui/center/mpr/VolumeViewportWidget.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QSet>

#include <functional>
#include <memory>

namespace {

using bench::waitFor;

void BM_MprRequestToThreeViewsShown(benchmark::State& state)
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        state.SkipWithError("needs a display (run under xvfb-run)");
        return;
    }
    const QList<QString> ids = decodebench::seriesImageIds(decodebench::Syntax::ExplicitLittleEndian);
    const QString seriesId = QStringLiteral("1.2.826.0.1.3680043.8.498.9901");
    const QString volumeId = QStringLiteral("streamingImageVolume:") + seriesId;

    MprModeView view;
    view.resize(1280, 900);
    view.show();
    waitFor([&] { return view.isVisible(); }, 5000);

    double peak = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        view.unloadMprViewportsForModeExit();
        decodebench::purgeCaches();
        QCoreApplication::processEvents();
        decodebench::resetPeakMemory();
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        view.updateMprData(seriesId, ids);
        // Shown: each cell has set the volume and rendered its first plane.
        QSet<QString> rendered;
        std::vector<render::events::Subscription> subscriptions;
        for (VolumeViewportWidget* cell : view.currentGridView()->orderedVolumeViewportWidgets()) {
            subscriptions.push_back(cell->renderViewport()->eventTarget().addEventListener<
                                    render::events::ImageRenderedEvent>([&](const render::events::ImageRenderedEvent& e) {
                if (e.viewportId.startsWith(QLatin1String("mpr-"))) rendered.insert(e.viewportId);
            }));
        }
        const bool shown = waitFor(
            [&] {
                if (rendered.size() < 3) return false;
                for (VolumeViewportWidget* cell : view.currentGridView()->orderedVolumeViewportWidgets()) {
                    if (cell->renderViewport()->volumeId() != volumeId) return false;
                }
                return true;
            },
            300000);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!shown) {
            state.SkipWithError("the three views were not shown");
            return;
        }
        peak = std::max(peak, decodebench::peakMemoryMiB());
    }
    state.counters["peak_rss_MiB"] = peak;
    state.counters["float_voxels_MiB"] = decodebench::kFloatVoxelMiB;
    state.counters["peak_over_float_voxels"] = peak / decodebench::kFloatVoxelMiB;
}

} // namespace

BENCHMARK(BM_MprRequestToThreeViewsShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
