/*
 * A Google Test fixture that starts the real StandaloneAppController the way the launcher does and
 * clears the process-wide services afterwards. SetUp saves the grid, panel and primary-tool
 * settings before launch, so the controller reads them when it starts. launch builds the
 * controller, runs it from a zero-delay timer and waits until launch's own deferred step has run.
 * TearDown destroys the controller, then removes annotations, measurements and segmentation state,
 * draining events before and after.
 */
#include "tests/app/ControllerUiTest.h"

#include "render/tools/stateManagement/AnnotationState.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"
#include "services/measurement/MeasurementService.h"
#include "services/settings/SettingService.h"
#include "tests/support/FutureWait.h"
#include "tests/render/StackViewportTestSupport.h"
#include "ui/mainwindow/StandaloneBrowserWindow.h"

#include <QApplication>
#include <QTimer>

using app::standalone::controllers::StandaloneAppController;

namespace controllertest {

void launchAsTheLauncherDoes(StandaloneAppController& controller, const std::function<void()>& afterLaunch)
{
    bool settled = false;
    // The locals are captured by reference, which works because waitUntil keeps this frame alive
    // until settled is true or the wait times out.
    QTimer::singleShot(0, Qt::PreciseTimer, qApp, [&] {
        controller.launch();
        if (afterLaunch) afterLaunch();
        // Posted after launch's own zero-delay step, so it runs after it.
        QTimer::singleShot(0, Qt::PreciseTimer, qApp, [&] { settled = true; });
    });
    // The wait is capped at 30000 ms; on timeout the ASSERT fails and returns from this function.
    ASSERT_TRUE(stacktest::waitUntil([&] { return settled; }, 30000));
}

QList<services::models::DisplaySet> usableInOrder(const QList<services::models::StudyDisplaySetGroup>& groups)
{
    QList<services::models::DisplaySet> sets;
    for (const services::models::StudyDisplaySetGroup& group : groups) {
        for (const services::models::DisplaySet& set : group.displaySets) {
            // Only usable display sets are kept, in study-group order and then in list order
            // within each group.
            if (StandaloneAppController::isUsable(set)) sets << set;
        }
    }
    return sets;
}

ControllerUiTest::ControllerUiTest(ControllerStart start) : start(std::move(start)) {}

ControllerUiTest::~ControllerUiTest() = default;

void ControllerUiTest::SetUp()
{
    EnglishUiTest::SetUp();
    services::SettingService& settings = services::SettingService::instance();
    // These are saved before launch because the controller reads them when it starts. An empty
    // primaryToolButtonId leaves the stored setting unchanged.
    settings.saveStandaloneDefaultGridLayout(start.gridRows, start.gridColumns);
    settings.saveStandaloneLeftPanelVisible(true);
    settings.saveStandaloneRightPanelVisible(true);
    if (!start.primaryToolButtonId.isEmpty()) settings.saveStandalonePrimaryToolButtonId(start.primaryToolButtonId);
}

void ControllerUiTest::TearDown()
{
    // The controller goes first, and draining events lets its deferred work finish before the
    // shared state is cleared.
    controller.reset();
    // The services are process-wide: what this test's start restored, drew or painted must not
    // reach the next test.
    testsupport::drainEvents();
    render::tools::stateManagement::removeAllAnnotations();
    services::MeasurementService& measurements = services::MeasurementService::instance();
    // Each measurement record is deleted by its id.
    for (const auto& record : measurements.data().records) measurements.deleteMeasurement(record.recordId);
    render::tools::stateManagement::segmentation::SegmentationStateManager::instance().resetState();
    testsupport::drainEvents();
    EnglishUiTest::TearDown();
}

void ControllerUiTest::launch()
{
    controller = std::make_unique<StandaloneAppController>(qApp);
    launchAsTheLauncherDoes(*controller, [this] { afterControllerLaunch(); });
    // The window is shown and activated only when the start asks for it.
    if (start.activateWindow) showWindow(&window());
}

CenterViewPanel* ControllerUiTest::center() { return window().centerViewPanel(); }
StandaloneLeftPanel* ControllerUiTest::left() { return window().leftPanel(); }
StandaloneRightPanel* ControllerUiTest::right() { return window().rightPanel(); }

} // namespace controllertest
