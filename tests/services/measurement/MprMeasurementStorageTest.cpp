// Lengths drawn with the mouse in volume (MPR) viewports of a real series: on the acquisition
// plane the measurement lies on an acquired image and is stored like a 2D one, and the stored
// row rebuilds an annotation shown on that image in a stack and back where it was drawn in the
// volume; on a reformatted plane it is listed as not stored and told once.

#include "data/dicom/ImageId.h"
#include "render/cache/IImageVolumeCache.h"
#include "render/cache/VolumeAssembly.h"
#include "render/core/AnnotationOverlay.h"
#include "render/tools/TriggerAnnotationRender.h"
#include "services/tools/ToolService.h"
#include "tests/render/tools/PointerToolTestSupport.h"
#include "tests/services/ShownEngineViewport.h"
#include "tests/services/measurement/MeasurementServiceTestSupport.h"

#include <QDir>
#include <QTemporaryDir>

using namespace measurementtest;
using dbtest::sqlite;

namespace {

constexpr int kSlices = 16;
constexpr int kMprCellSize = 256;

class MprMeasurementStorageTest : public MeasurementServiceFixture {
protected:
    void SetUp() override
    {
        REQUIRE_OPENGL();
        MeasurementServiceFixture::SetUp();
        services::ToolService::instance().init();
        services::ToolService::instance().setPrimaryTool(QStringLiteral("Length"));
        service().updateImageStudySeriesResolver(
            [](const QString&) { return std::make_pair(QStringLiteral("1.2.3.100"), QStringLiteral("1.2.3.200")); });
        service().updateUnstorableMeasurementDrawnCallback(
            [this](const MeasurementRecord& record) { unstorableNotices.append(record.recordId); });
        service().updateImageContextResolver([this](const QString& imageId) {
            services::MeasurementService::MeasurementInstanceData data;
            data.seriesNumber = 7;
            data.seriesDescription = QStringLiteral("Phantom");
            data.instanceNumber = int(imageIds.indexOf(imageId)) + 1;
            return data;
        });
        ASSERT_EQ(tooltest::writeCtSeries(folder.path(), kSlices, 32, 32, 1.0), QString());
        for (int k = 0; k < kSlices; ++k) {
            imageIds.append(
                data::dicom::wadouri::buildFileImageId(folder.filePath(QStringLiteral("ct%1.dcm").arg(k)), 1));
        }
        auto future = render::cache::createAndCacheVolume(volumeId, imageIds);
        ASSERT_TRUE(testsupport::waitForFuture(future, 120000));
        ASSERT_EQ(future.resultCount(), 1);
    }

    void TearDown() override
    {
        service().updateUnstorableMeasurementDrawnCallback({});
        MeasurementServiceFixture::TearDown();
        render::cache::IImageVolumeCache::instance()->removeVolume(volumeId);
    }

    QTemporaryDir folder;
    QList<QString> imageIds;
    const QString volumeId = QStringLiteral("streamingImageVolume:mpr-measurement-storage");
    QStringList unstorableNotices;
};

std::optional<MeasurementRecord> recordOf(const QString& recordId)
{
    for (const MeasurementRecord& record : service().data().records) {
        if (record.recordId == recordId) return record;
    }
    return std::nullopt;
}

} // namespace

TEST_F(MprMeasurementStorageTest, AcquisitionPlaneLengthsAreStoredAndReformattedOnesAreMarked)
{
    servicetest::ShownVolume axial(QStringLiteral("mpr-1-1"), volumeId, render::cache::Axial, kMprCellSize);
    servicetest::ShownVolume sagittal(QStringLiteral("mpr-1-2"), volumeId, render::cache::Sagittal, kMprCellSize);
    ASSERT_TRUE(axial.shown() && sagittal.shown());
    // The axial plane lies on the acquired slice z = 8 (the middle one).
    ASSERT_EQ(axial.viewport()->getCurrentImageId(), imageIds[8]);
    ASSERT_TRUE(sagittal.viewport()->getCurrentImageId().isEmpty());
    testsupport::MessageCapture messages;

    servicetest::dragOver(axial.viewport(), QPoint(78, 128), QPoint(178, 128));
    ASSERT_TRUE(stacktest::waitUntil([] { return service().data().records.size() == 1; }));
    testsupport::drainEvents();
    const MeasurementRecord onAxial = service().data().records.first();
    EXPECT_EQ(onAxial.referencedImageId, imageIds[8]);
    EXPECT_FALSE(onAxial.notStored);
    ASSERT_EQ(onAxial.points.size(), 2);
    EXPECT_DOUBLE_EQ(onAxial.points[0][2], 8.0);
    ASSERT_TRUE(onAxial.length.has_value());
    EXPECT_EQ(onAxial.instance.instanceNumber, 9);
    EXPECT_EQ(sqlite(QStringLiteral("SELECT id, referenced_image_id, series_instance_uid FROM standalone_measurements")),
              (QStringList{QStringList{onAxial.recordId, imageIds[8], QStringLiteral("1.2.3.200")}.join(u'|')}));
    EXPECT_TRUE(unstorableNotices.isEmpty());

    // On the sagittal plane no acquired image lies: listed, not stored, told once although the
    // drag raised several changes and a completion.
    servicetest::dragOver(sagittal.viewport(), QPoint(78, 128), QPoint(178, 150));
    ASSERT_TRUE(stacktest::waitUntil([] { return service().data().records.size() == 2; }));
    testsupport::drainEvents();
    const MeasurementRecord onSagittal = service().data().records.first();
    EXPECT_TRUE(onSagittal.referencedImageId.isEmpty());
    EXPECT_TRUE(onSagittal.notStored);
    EXPECT_TRUE(onSagittal.length.has_value());
    EXPECT_EQ(unstorableNotices, QStringList{onSagittal.recordId});
    // Its card names the series the view shows, on no image of it.
    EXPECT_EQ(onSagittal.instance.seriesNumber, 7);
    EXPECT_EQ(onSagittal.instance.seriesDescription, QStringLiteral("Phantom"));
    EXPECT_EQ(onSagittal.instance.instanceNumber, 0);
    EXPECT_GE(messages.count(QStringLiteral("单机测量持久化跳过：关键字段为空")), 1);
    // An edit of it later is no new measurement: no second notice.
    const auto* sagittalOverlay = sagittal.viewport()->annotationOverlay();
    const auto drawnLine = sagittalOverlay->lineItems().value(onSagittal.recordId + QStringLiteral("-line"));
    servicetest::dragOver(sagittal.viewport(), drawnLine.end.toPoint(), drawnLine.end.toPoint() + QPoint(0, 20));
    testsupport::drainEvents();
    EXPECT_EQ(unstorableNotices.size(), 1);
    ASSERT_TRUE(recordOf(onSagittal.recordId));
    EXPECT_TRUE(recordOf(onSagittal.recordId)->notStored);
    EXPECT_EQ(sqlite(QStringLiteral("SELECT COUNT(*) FROM standalone_measurements")), QStringList{QStringLiteral("1")});

    // What the next start makes of the stored row, in an empty annotation store: the same
    // points, drawn on image 8 in a stack and where the pointer drew it in the axial volume.
    const QList<StandaloneMeasurementRecord> rows = dbtest::db().loadAllMeasurements();
    ASSERT_EQ(rows.size(), 1);
    tooltest::FreshAnnotationState nextStart;
    const AnnotationPtr restored = service().buildAnnotationFromStoredRecord(rows.first());
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->data.handles.points, onAxial.points);
    sm::addAnnotation(restored, rows.first().frameOfReferenceUid);
    servicetest::ShownStack stack(QStringLiteral("stack-1-1"), imageIds, 8, kMprCellSize);
    ASSERT_TRUE(stack.shown());
    const QString lineId = onAxial.recordId + QStringLiteral("-line");
    ASSERT_TRUE(stacktest::waitUntil([&] { return stack.viewport()->annotationOverlay()->lineItems().contains(lineId); }));
    EXPECT_EQ(stack.viewport()->annotationOverlay()->textItems().value(onAxial.recordId + QStringLiteral("-text-1")).lines,
              QList<QString>{QStringLiteral("%1 mm").arg(*onAxial.length, 0, 'f', 2)});
    stack.viewport()->setStack(imageIds, 9);
    ASSERT_TRUE(stacktest::waitShown(*stack.viewport(), imageIds[9]));
    testsupport::drainEvents();
    EXPECT_FALSE(stack.viewport()->annotationOverlay()->lineItems().contains(lineId)) << "another image";

    render::tools::triggerAnnotationRenderForViewportIds({axial.viewport()->id(), sagittal.viewport()->id()});
    testsupport::drainEvents();
    const auto line = axial.viewport()->annotationOverlay()->lineItems().value(lineId);
    EXPECT_NEAR(line.start.x(), 78.0, 1.0);
    EXPECT_NEAR(line.start.y(), 128.0, 1.0);
    EXPECT_NEAR(line.end.x(), 178.0, 1.0);
    EXPECT_NEAR(line.end.y(), 128.0, 1.0);
    EXPECT_FALSE(sagittalOverlay->lineItems().contains(lineId));
    tooltest::composedPicture(*axial.viewport())
        .save(QDir(QStringLiteral(SEREVIN_TEST_BINARY_DIR)).filePath(QStringLiteral("mpr-measurement-restored.png")));
}
