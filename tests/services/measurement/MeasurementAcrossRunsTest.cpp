// A length drawn with the mouse on a shown stack viewport is stored in the library and comes
// back, in a second process on the same library, as a record and as an annotation drawn on
// its image. The second process is this test program started again.

#include "data/dicom/ImageId.h"
#include "render/tools/ToolGroup.h"
#include "render/tools/ToolGroupManager.h"
#include "services/tools/ToolService.h"
#include "tests/render/tools/PointerToolTestSupport.h"
#include "tests/services/ShownEngineViewport.h"
#include "tests/services/measurement/MeasurementServiceTestSupport.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

using namespace measurementtest;
using dbtest::sqlite;
using dbtest::sqliteValue;

namespace {

const char* kChildExpected = "SEREVIN_TEST_MEASUREMENT_CHILD_EXPECTED";
const char* kChildData = "SEREVIN_TEST_MEASUREMENT_CHILD_DATA";
constexpr int kCellSize = 256;

QString pointText(const Point& point)
{
    return QStringLiteral("%1 %2 %3").arg(point[0], 0, 'g', 17).arg(point[1], 0, 'g', 17).arg(point[2], 0, 'g', 17);
}

Point pointFromText(const QString& text)
{
    const QStringList parts = text.split(u' ');
    return {parts.value(0).toDouble(), parts.value(1).toDouble(), parts.value(2).toDouble()};
}

// 8 screen pixels per millimetre (32 mm over the 256-pixel cell), centred on the image: every
// number from screen to image is a binary fraction, so whole pixels give exact millimetres.
void zoomToEightPixelsPerMillimetre(render::core::StackViewport& viewport)
{
    render::core::Camera camera = *viewport.getCamera();
    const double shift = 15.75 - camera.focalPoint[0];
    const double rise = 15.75 - camera.focalPoint[1];
    camera.focalPoint[0] += shift;
    camera.position[0] += shift;
    camera.focalPoint[1] += rise;
    camera.position[1] += rise;
    camera.parallelScale = 16.0;
    viewport.setCamera(camera);
    testsupport::drainEvents();
}

void startServices()
{
    services::ToolService::instance().init();
    service().init();
    service().updateImageStudySeriesResolver(
        [](const QString&) { return std::make_pair(QStringLiteral("1.2.3.100"), QStringLiteral("1.2.3.200")); });
}

} // namespace

TEST(MeasurementAcrossRuns, ALengthDrawnWithTheMouseIsStoredAndComesBackInTheNextProcess)
{
    REQUIRE_OPENGL();
    dbtest::dropAllTables();
    QTemporaryDir folder;
    ASSERT_EQ(tooltest::writeCtSeries(folder.path(), 1, 64, 64, 0.5), QString());
    const QString imageId = data::dicom::wadouri::buildFileImageId(folder.filePath(QStringLiteral("ct0.dcm")), 1);
    startServices();
    tooltest::FreshAnnotationState state;

    // The grid's first cell: the engine announces it and it joins the "default" group, whose
    // primary tool is Length.
    servicetest::ShownStack cell(QStringLiteral("stack-1-1"), {imageId}, 0, kCellSize);
    ASSERT_TRUE(cell.shown());
    ASSERT_TRUE(render::tools::ToolGroupManager::instance().getToolGroup(QStringLiteral("default"))->hasViewport(
        QStringLiteral("stack-1-1")));

    // At 8 screen pixels per millimetre, 100 pixels across are 12.5 mm.
    zoomToEightPixelsPerMillimetre(*cell.viewport());
    cell.drag(QPoint(78, 128), QPoint(178, 128));
    ASSERT_TRUE(stacktest::waitUntil([] { return service().data().records.size() == 1; }));
    testsupport::drainEvents();
    const MeasurementRecord record = service().data().records.first();
    EXPECT_EQ(record.toolName, QStringLiteral("Length"));
    EXPECT_EQ(record.referencedImageId, imageId);
    ASSERT_EQ(record.points.size(), 2);
    EXPECT_EQ(record.length, 12.5);

    EXPECT_EQ(sqlite(QStringLiteral("SELECT id, tool_name, study_instance_uid, series_instance_uid, "
                                    "frame_of_reference_uid, cached_stat_json FROM standalone_measurements")),
              (QStringList{QStringList{record.recordId, QStringLiteral("Length"), QStringLiteral("1.2.3.100"),
                                      QStringLiteral("1.2.3.200"), QStringLiteral("1.2.826.0.1.3680043.2.1125.2201"),
                                      QStringLiteral(R"({"length":12.5,"unit":"mm"})")}
                              .join(u'|')}));
    EXPECT_EQ(sqliteValue(QStringLiteral("SELECT group_concat(point_index) FROM standalone_measurement_points")),
              QStringLiteral("0,1"));
    QImage drawn = tooltest::composedPicture(*cell.viewport());
    drawn.save(QDir(QStringLiteral(SEREVIN_TEST_BINARY_DIR)).filePath(QStringLiteral("measurement-drawn.png")));

    // Two rows the next run cannot rebuild: a tool nobody draws, and a point that is no number.
    sqlite(QStringLiteral(
        "INSERT INTO standalone_measurements (id, referenced_image_id, tool_name, contour_closed, cached_stat_json, "
        "created_at, updated_at) VALUES ('bad-tool', '%1', 'NoSuchTool', 0, '', '2026-01-01T10:00:00.000', "
        "'2026-01-01T10:00:00.000'), ('bad-point', '%1', 'Length', 0, '', '2026-01-01T10:00:00.000', "
        "'2026-01-01T10:00:00.000'); "
        "INSERT INTO standalone_measurement_points (record_id, point_index, x, y, z) VALUES "
        "('bad-tool', 0, 1, 1, 0), ('bad-tool', 1, 2, 2, 0), ('bad-point', 0, 1, 1, 0), ('bad-point', 1, 'abc', 2, 0);")
               .arg(imageId));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildData), qEnvironmentVariable("XDG_DATA_HOME"));
    environment.insert(QString::fromLatin1(kChildExpected),
                       QStringList{record.recordId, imageId, pointText(record.points[0]), pointText(record.points[1])}
                           .join(u'\n'));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=MeasurementAcrossRunsChild.*")});
    ASSERT_TRUE(child.waitForFinished(240000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    // The restore wrote nothing: the rows are as the first run left them.
    EXPECT_EQ(sqliteValue(QStringLiteral("SELECT COUNT(*) FROM standalone_measurements")), QStringLiteral("3"));
    EXPECT_EQ(sqliteValue(QStringLiteral("SELECT cached_stat_json FROM standalone_measurements WHERE id = '%1'")
                              .arg(record.recordId)),
              QStringLiteral(R"({"length":12.5,"unit":"mm"})"));
}

// The second run of the test above; it runs only when that test starts it.
TEST(MeasurementAcrossRunsChild, RestoresWhatTheFirstRunStored)
{
    const QStringList expected = qEnvironmentVariable(kChildExpected).split(u'\n');
    if (expected.size() != 4) GTEST_SKIP() << "runs only as the second process of MeasurementAcrossRuns";
    REQUIRE_OPENGL();
    // The first run's library, not the fresh one of this process.
    qputenv("XDG_DATA_HOME", qgetenv(kChildData));
    const QString recordId = expected[0];
    const QString imageId = expected[1];
    const QList<Point> points{pointFromText(expected[2]), pointFromText(expected[3])};

    startServices();
    testsupport::MessageCapture messages;
    service().restoreAllMeasurements();

    ASSERT_EQ(service().data().records.size(), 1);
    const MeasurementRecord record = service().data().records.first();
    EXPECT_EQ(record.recordId, recordId);
    EXPECT_EQ(record.toolName, QStringLiteral("Length"));
    EXPECT_EQ(record.referencedImageId, imageId);
    EXPECT_EQ(record.points, points);
    EXPECT_EQ(record.length, 12.5);
    EXPECT_EQ(record.unit, QStringLiteral("mm"));
    const QStringList warnings = messages.lines(QtWarningMsg, QStringLiteral("单机测量恢复失败：无法构造 annotation"));
    EXPECT_EQ(warnings.size(), 2) << warnings.join(u'\n').toStdString();
    EXPECT_EQ(warnings.filter(QStringLiteral("\"bad-tool\"")).size(), 1);
    EXPECT_EQ(warnings.filter(QStringLiteral("\"bad-point\"")).size(), 1);
    ASSERT_NE(sm::getAnnotation(recordId), nullptr);

    // Shown again, the image carries the measurement with its value.
    servicetest::ShownStack cell(QStringLiteral("stack-1-1"), {imageId}, 0, kCellSize);
    ASSERT_TRUE(cell.shown());
    zoomToEightPixelsPerMillimetre(*cell.viewport());
    const auto* overlay = cell.viewport()->annotationOverlay();
    ASSERT_TRUE(stacktest::waitUntil([&] { return overlay->lineItems().contains(recordId + QStringLiteral("-line")); }));
    testsupport::drainEvents();
    EXPECT_EQ(overlay->textItems().value(recordId + QStringLiteral("-text-1")).lines,
              QList<QString>{QStringLiteral("12.50 mm")});
    // Where the first run's pointer drew it, in a cell of the same size.
    const auto line = overlay->lineItems().value(recordId + QStringLiteral("-line"));
    EXPECT_NEAR(line.start.x(), 78.0, 1.0);
    EXPECT_NEAR(line.start.y(), 128.0, 1.0);
    EXPECT_NEAR(line.end.x(), 178.0, 1.0);
    EXPECT_NEAR(line.end.y(), 128.0, 1.0);
    QImage picture = tooltest::composedPicture(*cell.viewport());
    picture.save(QDir(QStringLiteral(SEREVIN_TEST_BINARY_DIR)).filePath(QStringLiteral("measurement-restored.png")));
}
