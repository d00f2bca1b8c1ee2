#pragma once

// Shared pieces of the measurement service tests: a fresh annotation store and library per
// test, a service emptied through its own operations, measurement annotations filed the way
// the tools file them, and a recorder of the lists the service hands out.

#include "render/tools/stateManagement/AnnotationEventTriggers.h"
#include "services/measurement/MeasurementService.h"
#include "tests/render/tools/ToolTestSupport.h"
#include "tests/services/StandaloneDicomDatabaseTestSupport.h"
#include "tests/support/FutureWait.h"
#include "tests/support/MessageCapture.h"

#include <QVariantMap>

#include <gtest/gtest.h>

namespace measurementtest {

namespace sm = render::tools::stateManagement;
using services::MeasurementService;
using services::standalone::StandaloneMeasurementRecord;
using standalone::services::models::MeasurementListData;
using standalone::services::models::MeasurementRecord;
using tooltest::AnnotationPtr;
using Point = std::array<double, 3>;

inline const QString kFrameOfReference = QStringLiteral("1.2.826.0.1.3680043.2.1125.9");
inline const QString kImageId = QStringLiteral("wadouri:file:///library/ct1.dcm?frame=1");

inline MeasurementService& service()
{
    return MeasurementService::instance();
}

// A measurement annotation as a tool leaves it: statistics under "imageId:<image>".
inline AnnotationPtr makeAnnotation(const QString& toolName, const QList<Point>& points, const QVariantMap& statistics = {},
                                    const QString& imageId = kImageId)
{
    auto annotation = std::make_shared<sm::Annotation>();
    annotation->metadata.toolName = toolName;
    annotation->metadata.FrameOfReferenceUID = kFrameOfReference;
    annotation->metadata.referencedImageId = imageId;
    annotation->data.handles.points = points;
    if (!statistics.isEmpty()) annotation->data.cachedStats.insert(QStringLiteral("imageId:") + imageId, statistics);
    return annotation;
}

inline QVariantMap lengthStatistics(double length)
{
    return {{QStringLiteral("length"), length}, {QStringLiteral("unit"), QStringLiteral("mm")}};
}

// Files the annotation and raises what a drawing raises: added, one modified, completed.
inline void drawAnnotation(const AnnotationPtr& annotation, const QString& viewportId = QStringLiteral("stack-1-1"))
{
    sm::addAnnotation(annotation, annotation->metadata.FrameOfReferenceUID);
    sm::triggerAnnotationModified(annotation, viewportId);
    sm::triggerAnnotationCompleted(annotation, viewportId);
    testsupport::drainEvents();
}

inline QStringList recordIds(const MeasurementListData& list)
{
    QStringList ids;
    for (const MeasurementRecord& record : list.records) ids.append(record.recordId);
    return ids;
}

// A stored row written straight to the library.
inline StandaloneMeasurementRecord storedRow(const QString& id, const QString& toolName, const QList<Point>& points,
                                             const QString& statJson, const QDateTime& createdAt)
{
    StandaloneMeasurementRecord row;
    row.id = id;
    row.studyInstanceUid = QStringLiteral("1.2.3.100");
    row.seriesInstanceUid = QStringLiteral("1.2.3.200");
    row.frameOfReferenceUid = kFrameOfReference;
    row.referencedImageId = kImageId;
    row.toolName = toolName;
    row.cachedStatJson = statJson;
    row.createdAt = createdAt;
    row.updatedAt = createdAt.addSecs(60);
    for (int i = 0; i < points.size(); ++i) {
        row.points.append(services::standalone::StandaloneMeasurementPointRecord{i, points[i][0], points[i][1], points[i][2]});
    }
    return row;
}

class MeasurementServiceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        dbtest::dropAllTables();
        dbtest::db().loadAllMeasurements(); // the tables exist from the start
        service().init();
        emptyService();
        service().updateMeasurementsChangedCallback([this](const MeasurementListData& list) { emitted.append(list); });
        emitted.clear();
    }

    void TearDown() override { emptyService(); }

    // Through the service's own operations, so that tests run one after another in a process.
    static void emptyService()
    {
        testsupport::drainEvents();
        service().updateMeasurementsChangedCallback({});
        service().updateImageContextResolver({});
        service().updateImageStudySeriesResolver({});
        for (const MeasurementRecord& record : service().data().records) service().deleteMeasurement(record.recordId);
        testsupport::drainEvents();
    }

    tooltest::FreshAnnotationState state;
    QList<MeasurementListData> emitted;
};

} // namespace measurementtest
