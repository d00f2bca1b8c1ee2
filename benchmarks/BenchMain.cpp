#include "benchmarks/PrivateHome.h"
#include "render/core/VtkRenderWidget.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QSurfaceFormat>

void prepareDecodeSeriesBenchmark();
int runBenchHelperMode(int argc, char** argv);

int main(int argc, char** argv)
{
    // Before anything that could open the library, settings or caches.
    const benchsupport::PrivateHome home;
    if (home.path().empty()) return 1;
    // Widgets for the viewport benchmarks; without a display they run on the offscreen platform.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QSurfaceFormat::setDefaultFormat(render::core::VtkRenderWidget::defaultFormat(false));
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("quorvane"));
    QCoreApplication::setApplicationName(QStringLiteral("marlith-app"));
    // A process a benchmark started to do one job, in place of the benchmarks.
    if (const int helper = runBenchHelperMode(argc, argv); helper >= 0) return helper;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    prepareDecodeSeriesBenchmark();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
