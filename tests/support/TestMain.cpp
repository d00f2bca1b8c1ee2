// Shared main for the test executables. Each test process gets its own temporary
// HOME and XDG folders so settings, the library and caches never touch the user's.
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#ifdef SEREVIN_TEST_GUI
#include "render/core/VtkRenderWidget.h"
#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QSurfaceFormat>
#else
#include <QCoreApplication>
#endif

#include <QThreadPool>

#include <cstring>
#include <memory>

int main(int argc, char** argv)
{
    // First, before anything could open the library, settings or caches; removed at the end.
    const testsupport::ScopedHome home;
    ::testing::InitGoogleTest(&argc, argv);
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) listing = true;
    }
    if (::testing::GTEST_FLAG(list_tests)) listing = true;
    if (listing) return RUN_ALL_TESTS();

    // The global pool of a one-core machine, whatever this one has: work that waits for work
    // queued on the same pool hangs here as it would there. A test that needs more threads sets
    // and restores the count itself; SEREVIN_TEST_POOL_THREADS runs a whole binary with another.
    const int poolThreads = qEnvironmentVariableIntValue("SEREVIN_TEST_POOL_THREADS");
    QThreadPool::globalInstance()->setMaxThreadCount(poolThreads > 0 ? poolThreads : 1);
#ifdef SEREVIN_TEST_GUI
    QSurfaceFormat::setDefaultFormat(render::core::VtkRenderWidget::defaultFormat(false));
    QApplication app(argc, argv);
    // Each test process may have a fresh X server whose pointer rests mid-screen; windows open
    // from the top left, so park the pointer in the far corner where no widget starts out hovered.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        QCursor::setPos(screen->geometry().bottomRight());
#else
    QCoreApplication app(argc, argv);
#endif
    QCoreApplication::setOrganizationName(QStringLiteral("quorvane"));
    QCoreApplication::setApplicationName(QStringLiteral("marlith-app"));
    return RUN_ALL_TESTS();
}
