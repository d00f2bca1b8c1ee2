// The memory a user's path to MPR takes: the program started on a library that holds the
// 300-slice 512 x 512 CT series (16-bit samples with a rescale, so float voxels) shows the series
// in the 2D grid and decodes all of its frames into the image cache (the start's prefetch), then
// the MPR button is clicked and the three views show the volume. The program (the real
// launcher, window and controller, in a process of this program started for the job so that no
// earlier benchmark's memory counts) reports the peak resident memory up to the browse and up to
// the three views shown, set beside the size of the series as float voxels (goal: at most 2.5x),
// and the time from the click to the three views drawn.
// BM_MprRequestToThreeViewsShown measures the MPR page alone, without the browse before it.
// Needs a display (run under xvfb-run); skipped offscreen.
#include "app/ApplicationLauncher.h"
#include "benchmarks/WaitFor.h"
#include "benchmarks/DecodeSeriesFixture.h"
#include "benchmarks/ScopedEnvironmentVariable.h"
#include "render/cache/IImageCache.h"
#include "render/core/stack/StackViewport.h"
#include "render/core/volume/VolumeViewport.h"
#include "render/events/RenderEvents.h"
#include "services/standalone/StandaloneDicomDatabase.h"
#include "services/standalone/StandaloneDicomImportService.h"
#include "ui/center/CenterViewPanel.h"
#include "ui/center/defaultView/DefaultModeView.h"
#include "ui/center/mpr/MprGridView.h"
#include "ui/center/mpr/MprModeView.h"
#include "ui/center/mpr/VolumeViewportWidget.h"
#include "ui/center/stack/StackViewportWidget.h"
#include "ui/mainwindow/StandaloneBrowserWindow.h"
#include "ui/topbar/TopBarButtonIds.h"
#include "ui/topbar/TopNavToolButton.h"
#include "ui/topbar/TopPanel.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kStepTimeoutMs = 300000;

using bench::waitFor;

StandaloneBrowserWindow* shownWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<StandaloneBrowserWindow*>(widget);
        if (window && window->isVisible()) return window;
    }
    return nullptr;
}

render::core::StackViewport* firstCell(StandaloneBrowserWindow* window)
{
    DefaultModeView* page = window->centerViewPanel()->defaultPage();
    StackViewportWidget* cell = page ? page->findViewportWidgetByRowCol(1, 1) : nullptr;
    return cell ? cell->renderViewport() : nullptr;
}

QList<VolumeViewportWidget*> mprCells(StandaloneBrowserWindow* window)
{
    MprModeView* page = window->centerViewPanel()->mprPage();
    if (!page || !page->currentGridView()) return {};
    return page->currentGridView()->orderedVolumeViewportWidgets();
}

// Resident memory now in MiB, as it is: nothing is trimmed for the reading.
double residentNowMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0.0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0.0;
}

// A click as the mouse makes it.
void click(QWidget* widget)
{
    const QPointF at = QRectF(widget->rect()).center();
    const QPointF global = widget->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// The user's path in the program; prints the report, or why it stopped, and returns the exit code.
int walkBrowseThenMpr()
{
    StandaloneBrowserWindow* window = nullptr;
    if (!waitFor([&] { return (window = shownWindow()) != nullptr; }, kStepTimeoutMs)) {
        std::fprintf(stderr, "browse-mpr: the window did not appear\n");
        return 2;
    }
    // Browse: the series in the first cell, every frame of it decoded into the image cache.
    render::core::StackViewport* cell = nullptr;
    const bool browsed = waitFor(
        [&] {
            cell = firstCell(window);
            if (!cell || cell->imageIds().size() != decodebench::kFrames) return false;
            if (cell->renderedImageIdValue().isEmpty()) return false;
            for (const QString& id : cell->imageIds()) {
                if (!render::cache::IImageCache::instance()->getImage(id)) return false;
            }
            return true;
        },
        kStepTimeoutMs);
    if (!browsed) {
        std::fprintf(stderr, "browse-mpr: the series was not shown and decoded in the grid\n");
        return 3;
    }
    const double browsePeak = decodebench::peakMemoryMiB();
    const double browseResident = residentNowMiB();

    TopNavToolButton* mpr = window->topPanel()->findButton(ui::topbar::kMprButtonId);
    if (!mpr) {
        std::fprintf(stderr, "browse-mpr: no MPR button\n");
        return 4;
    }
    // Shown: each view has the volume and has drawn it.
    QSet<QString> drawn;
    std::vector<render::events::Subscription> subscriptions;
    QElapsedTimer clock;
    clock.start();
    click(mpr);
    const QList<VolumeViewportWidget*> views = mprCells(window);
    for (VolumeViewportWidget* view : views) {
        render::core::VolumeViewport* viewport = view->renderViewport();
        subscriptions.push_back(viewport->eventTarget().addEventListener<render::events::ImageRenderedEvent>(
            [&drawn, viewport](const render::events::ImageRenderedEvent& event) {
                if (!viewport->volumeId().isEmpty()) drawn.insert(event.viewportId);
            }));
    }
    const bool shown = views.size() == 3 && waitFor([&] { return drawn.size() == 3; }, kStepTimeoutMs);
    const double mprMs = double(clock.nsecsElapsed()) / 1e6;
    subscriptions.clear();
    if (!shown) {
        std::fprintf(stderr, "browse-mpr: the three MPR views were not shown\n");
        return 5;
    }
    const double peak = decodebench::peakMemoryMiB();
    std::printf("browse_peak_MiB %.3f\nbrowse_resident_MiB %.3f\npeak_MiB %.3f\nresident_MiB %.3f\nmpr_ms %.3f\n",
                browsePeak, browseResident, peak, residentNowMiB(), mprMs);
    std::fflush(stdout);
    return 0;
}

// The series in the library of this process's home, which the program started for the job
// inherits; false when it could not be imported.
bool importSeries()
{
    services::standalone::StandaloneDicomDatabase::instance().clearAllLocalData();
    const auto result = services::standalone::StandaloneDicomImportService::runImport(
        decodebench::seriesFiles(decodebench::Syntax::ExplicitLittleEndian));
    return result.failedFileCount == 0 && result.importedFileCount == decodebench::kFrames;
}

void BM_BrowseThenMprPeak(benchmark::State& state)
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        state.SkipWithError("needs a display (run under xvfb-run)");
        return;
    }
    if (!importSeries()) {
        state.SkipWithError("the 300-slice series could not be imported");
        return;
    }
    // The heap the program users start runs with (app/launcher/ViewerStart.cpp).
    const benchsupport::ScopedEnvironmentVariable tunables("GLIBC_TUNABLES", "glibc.malloc.hugetlb=1");
    QMap<QString, double> report;
    std::vector<double> peaks;
    std::vector<double> mprMs;
    for (auto _ : state) {
        report = decodebench::runReportingProgram(QCoreApplication::applicationFilePath(),
                                                  {QString::fromLatin1(decodebench::kHelperFlag),
                                                   QStringLiteral("browse-mpr")},
                                                  kStepTimeoutMs * 2);
        if (!report.contains(QStringLiteral("peak_MiB"))) {
            state.SkipWithError("the program did not show the series, then MPR");
            break;
        }
        peaks.push_back(report.value(QStringLiteral("peak_MiB")));
        mprMs.push_back(report.value(QStringLiteral("mpr_ms")));
    }
    services::standalone::StandaloneDicomDatabase::instance().clearAllLocalData();
    if (peaks.empty()) return;
    std::sort(peaks.begin(), peaks.end());
    std::sort(mprMs.begin(), mprMs.end());
    const double peak = peaks[peaks.size() / 2];
    state.SetLabel("the program: series browsed (every frame decoded), then MPR; median of the starts");
    state.counters["float_voxels_MiB"] = decodebench::kFloatVoxelMiB;
    state.counters["browse_peak_MiB"] = report.value(QStringLiteral("browse_peak_MiB"));
    state.counters["browse_resident_MiB"] = report.value(QStringLiteral("browse_resident_MiB"));
    state.counters["peak_rss_MiB"] = peak;
    state.counters["resident_after_MiB"] = report.value(QStringLiteral("resident_MiB"));
    state.counters["peak_over_float_voxels"] = peak / decodebench::kFloatVoxelMiB;
    // From the click on MPR to the three views drawn.
    state.counters["mpr_click_to_three_views_ms"] = mprMs[mprMs.size() / 2];
}
BENCHMARK(BM_BrowseThenMprPeak)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

namespace decodebench {

int browseThenMprHelper()
{
    std::unique_ptr<app::ApplicationLauncher> launcher = app::createApplicationLauncher();
    int walked = 1;
    // The walk starts once the program's own start has shown the window, from the program's
    // event loop (not from a loop nested in a task queued before the start).
    QTimer poll;
    poll.setInterval(20);
    QDeadlineTimer deadline(kStepTimeoutMs);
    QObject::connect(&poll, &QTimer::timeout, qApp, [&] {
        if (!shownWindow() && !deadline.hasExpired()) return;
        poll.stop();
        walked = walkBrowseThenMpr();
        if (StandaloneBrowserWindow* window = shownWindow()) window->close();
        QTimer::singleShot(20000, qApp, [] { QApplication::exit(6); });
    });
    poll.start();
    const int exitCode = launcher->run(*qApp);
    launcher.reset();
    return walked != 0 ? walked : exitCode;
}

} // namespace decodebench
