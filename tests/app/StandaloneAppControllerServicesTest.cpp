// Start-up of the services by the application controller on a library filled by the import
// service: the tool groups, a length drawn with the mouse on cell 1-1 becoming a measurement
// card that a second start brings back, and stored segmentations restored as shells.
#include "app/controllers/StandaloneAppController.h"
#include "render/core/stack/StackViewport.h"
#include "render/tools/ToolGroup.h"
#include "render/tools/ToolGroupManager.h"
#include "render/tools/stateManagement/AnnotationState.h"
#include "services/measurement/MeasurementService.h"
#include "services/segmentation/SegmentationService.h"
#include "services/settings/SettingService.h"
#include "services/standalone/StandaloneSegmentationRecord.h"
#include "services/tools/ToolService.h"
#include "tests/app/ControllerUiTest.h"
#include "tests/render/StackViewportTestSupport.h"
#include "tests/services/StandaloneDicomDatabaseTestSupport.h"
#include "tests/support/MessageCapture.h"
#include "tests/ui/LeftPanelLibraryFixture.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/center/CenterViewPanel.h"
#include "ui/center/defaultView/DefaultModeView.h"
#include "ui/center/stack/StackViewportWidget.h"
#include "ui/rightPanel/MeasurementCard.h"
#include "ui/rightPanel/StandaloneRightPanel.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QMouseEvent>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

using app::standalone::controllers::StandaloneAppController;
using services::models::DisplaySet;
using controllertest::usableInOrder;
using stacktest::waitUntil;

namespace {

// Environment variable that names the record id the child run must find; an empty value makes the
// child test skip itself.
const char* kChildRecord = "SEREVIN_TEST_APP_MEASUREMENT_RECORD";
// Environment variable that hands the parent's XDG_DATA_HOME to the child, so both starts read the
// same library and measurement store.
const char* kChildData = "SEREVIN_TEST_APP_MEASUREMENT_DATA";

// Shorthand for the measurement service singleton.
services::MeasurementService& measurements()
{
    return services::MeasurementService::instance();
}

// Fixture that builds the controller with the window left inactive until a test calls showWindow.
class StandaloneAppControllerServicesTest : public controllertest::ControllerUiTest {
protected:
    // Start-up makes the saved "length" button's tool primary; these tests draw lengths.
    StandaloneAppControllerServicesTest() : ControllerUiTest({.activateWindow = false}) {}

    // findChildren searches the whole right-panel tree, so cards nested at any depth are counted.
    int measurementCards() { return right()->findChildren<MeasurementCardWidget*>().size(); }
};

} // namespace

TEST_F(StandaloneAppControllerServicesTest, StartUpCreatesBothToolGroupsAndAppliesTheSavedRuler)
{
    services::SettingService::instance().setRulerVisible(true);
    leftpaneltest::importFixtureLibrary();
    launch();

    render::tools::ToolGroupManager& groups = render::tools::ToolGroupManager::instance();
    render::tools::ToolGroup* defaultGroup = groups.getToolGroup(QStringLiteral("default"));
    render::tools::ToolGroup* mprGroup = groups.getToolGroup(QStringLiteral("mpr"));
    ASSERT_NE(defaultGroup, nullptr);
    ASSERT_NE(mprGroup, nullptr);
    // These six tools must be registered in both groups; only ScaleOverlay and Crosshairs differ
    // between them.
    for (const QString& tool : {QStringLiteral("Length"), QStringLiteral("WindowLevel"), QStringLiteral("Pan"),
                                QStringLiteral("Zoom"), QStringLiteral("StackScroll"), QStringLiteral("Brush")}) {
        EXPECT_TRUE(defaultGroup->toolNames().contains(tool)) << tool.toStdString();
        EXPECT_TRUE(mprGroup->toolNames().contains(tool)) << tool.toStdString();
    }
    EXPECT_TRUE(defaultGroup->toolNames().contains(QStringLiteral("ScaleOverlay")));
    EXPECT_FALSE(mprGroup->toolNames().contains(QStringLiteral("ScaleOverlay")));
    EXPECT_TRUE(mprGroup->toolNames().contains(QStringLiteral("Crosshairs")));
    // Length is primary, which the drag test below relies on.
    EXPECT_EQ(defaultGroup->getActivePrimaryMouseButtonTool(), QStringLiteral("Length"));
    EXPECT_TRUE(services::ToolService::instance().defaultScaleOverlayVisible());

    // The grid's cells were created after the groups, so they joined the default group.
    StackViewportWidget* cell = center()->defaultPage()->findViewportWidgetByRowCol(1, 1);
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(cell->renderViewport(), nullptr);
    // Membership is checked by the render viewport's id, not by the widget.
    EXPECT_TRUE(defaultGroup->hasViewport(cell->renderViewport()->id()));
}

// A length drawn with the mouse on cell 1-1 becomes a card in the right panel, with the series
// resolved from the library, and is stored; the child test below starts again on that library.
TEST_F(StandaloneAppControllerServicesTest, ALengthDrawnOnCellOneOneIsListedStoredAndRestoredAtTheNextStart)
{
    const QList<DisplaySet> series = usableInOrder(leftpaneltest::importFixtureLibrary());
    ASSERT_FALSE(series.isEmpty());
    launch();
    showWindow(&controller->mainWindow());
    EXPECT_EQ(measurementCards(), 0);

    StackViewportWidget* cell = center()->defaultPage()->findViewportWidgetByRowCol(1, 1);
    ASSERT_NE(cell, nullptr);
    render::core::StackViewport* viewport = cell->renderViewport();
    ASSERT_NE(viewport, nullptr);
    // The drag waits, for up to 30 s, until that image is current and neither the loading nor the
    // status overlay is shown.
    ASSERT_TRUE(waitUntil(
        [&] { return viewport->currentImageId() == series[0].imageIds.first() && !viewport->isLoadingOverlayShown() &&
                   !viewport->isStatusOverlayShown(); }, 30000));

    // The drag runs 120 px across and 20 px down around the centre, so the length is never zero.
    // For a centre of (200,150), it goes from (140,150) to (260,170).
    const QPoint from = viewport->rect().center() - QPoint(60, 0);
    const QPoint to = viewport->rect().center() + QPoint(60, 20);
    uitest::leftDrag(viewport, from, to);

    // Polls for 10 s until there is exactly one record and one card; on failure it prints the
    // annotation, record and card counts, the primary tool and the viewport's group membership.
    ASSERT_TRUE(waitUntil([&] { return measurements().data().records.size() == 1 && measurementCards() == 1; }, 10000))
        << "annotations=" << render::tools::stateManagement::getAllAnnotations().size()
        << " records=" << measurements().data().records.size() << " cards=" << measurementCards()
        << " primary=" << render::tools::ToolGroupManager::instance().getToolGroup(QStringLiteral("default"))
                              ->getActivePrimaryMouseButtonTool().toStdString()
        << " inGroup=" << render::tools::ToolGroupManager::instance().getToolGroup(QStringLiteral("default"))
                              ->hasViewport(viewport->id());
    // A copy of the record; the child run later looks for its recordId.
    const auto record = measurements().data().records.first();
    EXPECT_EQ(record.toolName, QStringLiteral("Length"));
    EXPECT_EQ(record.referencedImageId, series[0].imageIds.first());
    ASSERT_TRUE(record.length.has_value());
    EXPECT_GT(*record.length, 0.0);
    // The controller's resolvers: the instance data and the study and series of the image.
    EXPECT_EQ(record.instance.seriesDescription, series[0].seriesDescription);
    EXPECT_EQ(record.instance.modality, series[0].modality);
    EXPECT_EQ(record.instance.instanceNumber >= 1, true);
    // Reads back the stored row and joins study and series UIDs with '|', building the expected
    // value the same way.
    EXPECT_EQ(dbtest::sqliteValue(QStringLiteral("SELECT study_instance_uid || '|' || series_instance_uid FROM "
                                                 "standalone_measurements WHERE id = '%1'")
                                      .arg(record.recordId)),
              series[0].studyInstanceUid + u'|' + series[0].seriesInstanceUid);
    uitest::saveGrab(&controller->mainWindow(), QStringLiteral("app-measurement-drawn"));

    // A second start of the program on the same library.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildData), qEnvironmentVariable("XDG_DATA_HOME"));
    environment.insert(QString::fromLatin1(kChildRecord), record.recordId);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Re-runs this same test binary, filtered to the child suite only.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=StandaloneAppControllerServicesChild.*")});
    // The child is given up to 240 s.
    ASSERT_TRUE(child.waitForFinished(240000));
    const QString output = QString::fromUtf8(child.readAll());
    // Output is merged, so the child's full log is printed if it fails or if the summary line is
    // missing.
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

// The second start of the test above; it runs only when that test starts it.
TEST(StandaloneAppControllerServicesChild, RestoresTheStoredMeasurementAtStartUp)
{
    // Normal runs leave the variable unset, so this test skips instead of failing.
    const QString recordId = qEnvironmentVariable(kChildRecord);
    if (recordId.isEmpty()) GTEST_SKIP() << "runs only as the second start of the measurement test";
    // Must be set before the controller is built, so that start-up opens the parent's store.
    qputenv("XDG_DATA_HOME", qgetenv(kChildData));
    StandaloneAppController controller(qApp);
    // Launches the controller the same way the launcher does, which restores stored measurements.
    controllertest::launchAsTheLauncherDoes(controller);

    // Exactly one record must come back, and it must carry the parent's id.
    ASSERT_EQ(measurements().data().records.size(), 1);
    const auto record = measurements().data().records.first();
    EXPECT_EQ(record.recordId, recordId);
    EXPECT_EQ(record.toolName, QStringLiteral("Length"));
    // The restored record must also produce one card in the right panel.
    EXPECT_EQ(controller.mainWindow().rightPanel()->findChildren<MeasurementCardWidget*>().size(), 1);
}

TEST_F(StandaloneAppControllerServicesTest, StoredSegmentationsOfTheLibraryAreRestoredAsShells)
{
    const QList<DisplaySet> series = usableInOrder(leftpaneltest::importFixtureLibrary());
    ASSERT_FALSE(series.isEmpty());
    // Writes a segmentation record straight into the database. Its one-entry segment list uses
    // segmentIndex 1, matching activeSegmentIndex. It returns whether the upsert succeeded.
    const auto store = [](const QString& id, const QString& seriesUid) {
        services::standalone::StandaloneSegmentationRecord record;
        record.segmentationId = id;
        record.seriesInstanceUid = seriesUid;
        record.label = QStringLiteral("Stored ") + id;
        record.segmentListJson =
            QStringLiteral(R"([{"label":"Liver","segmentIndex":1,"segmentationId":"%1","visible":true}])").arg(id);
        record.activeSegmentIndex = 1;
        record.createdAt = QDateTime::currentDateTime();
        record.updatedAt = record.createdAt;
        return dbtest::db().upsertSegmentation(record);
    };
    ASSERT_TRUE(store(QStringLiteral("seg-listed"), series[0].seriesInstanceUid));
    // The second record points at a series UID that the fixture library does not hold; the test
    // expects only the first record to come back.
    ASSERT_TRUE(store(QStringLiteral("seg-gone"), QStringLiteral("1.2.3.4.5.404")));

    // The capture is created before launch, so that it sees the start-up log.
    testsupport::MessageCapture log;
    launch();
    // Exactly one info line with this text and restoredCount= 1 is expected.
    EXPECT_EQ(log.lines(QtInfoMsg, QStringLiteral("单机控制器分割壳恢复完成 restoredCount= 1")).size(), 1);
    const auto shells = services::SegmentationService::instance().segmentations();
    // Only the record whose series is in the library becomes a shell, keeping its id, series UID
    // and label.
    ASSERT_EQ(shells.size(), 1);
    EXPECT_EQ(shells.first().segmentationId, QStringLiteral("seg-listed"));
    EXPECT_EQ(shells.first().seriesId, series[0].seriesInstanceUid);
    EXPECT_EQ(shells.first().label, QStringLiteral("Stored seg-listed"));
}
