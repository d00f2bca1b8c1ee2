// Brings the stored measurements back as annotations and records at start-up.
#include "services/measurement/MeasurementService.h"

#include "render/tools/stateManagement/Annotation.h"
#include "render/tools/stateManagement/AnnotationSelection.h"
#include "render/tools/stateManagement/AnnotationState.h"
#include "services/measurement/MeasurementStatistics.h"
#include "services/standalone/StandaloneDicomDatabase.h"

#include <QDebug>
#include <QVariantMap>

#include <cmath>

namespace services {

namespace {

namespace sm = render::tools::stateManagement;
using services::standalone::StandaloneMeasurementPointRecord;
using services::standalone::StandaloneMeasurementRecord;

// Converts the stored points to annotation points in their stored order, as x, y, z.
QList<sm::AnnotationPoint> pointsOf(const StandaloneMeasurementRecord& row)
{
    QList<sm::AnnotationPoint> points;
    points.reserve(row.points.size());
    for (const StandaloneMeasurementPointRecord& point : row.points) points.append({point.x, point.y, point.z});
    return points;
}

// An empty point list also counts as all finite; the empty case is refused separately by the
// caller.
bool allPointsFinite(const StandaloneMeasurementRecord& row)
{
    for (const StandaloneMeasurementPointRecord& point : row.points) {
        if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) return false;
    }
    return true;
}

QString imageGroupKey(const QString& imageId)
{
    return QStringLiteral("imageId:%1").arg(imageId);
}

} // namespace

void MeasurementService::restoreAllMeasurements()
{
    // restoring_ stays true for the whole loop, so the events that addAnnotation raises schedule
    // no upserts.
    restoring_ = true;
    const QList<StandaloneMeasurementRecord> rows = standalone::StandaloneDicomDatabase::instance().loadAllMeasurements();
    int restored = 0;
    for (const StandaloneMeasurementRecord& row : rows) {
        if (restoreStoredMeasurementRecord(row)) ++restored;
    }
    restoring_ = false;
    // The list is emitted once, after all rows are processed, and only when at least one row came
    // back.
    if (restored > 0) emitChanged();
    qInfo() << "单机测量全量恢复完成" << "storedCount=" << rows.size() << "restoredCount=" << restored;
}

bool MeasurementService::restoreStoredMeasurementRecord(const StandaloneMeasurementRecord& row)
{
    // A row with an empty id, or with an id already held, is skipped and returns false.
    if (row.id.isEmpty() || records_.contains(row.id)) return false;
    // An annotation already in the store is kept as it is; only the record is built from the row.
    if (!sm::getAnnotation(row.id)) {
        const AnnotationPtr annotation = buildAnnotationFromStoredRecord(row);
        if (!annotation) {
            qWarning() << "单机测量恢复失败：无法构造 annotation" << "recordId=" << row.id << "toolName=" << row.toolName
                       << "referencedImageId=" << row.referencedImageId << "pointCount=" << row.points.size();
            return false;
        }
        // Annotations are grouped by their frame of reference, or by their image when the row has
        // none.
        const QString groupKey =
            row.frameOfReferenceUid.isEmpty() ? imageGroupKey(row.referencedImageId) : row.frameOfReferenceUid;
        // An empty result from addAnnotation counts as a failure, and the row is not held as a
        // record.
        if (sm::addAnnotation(annotation, groupKey).isEmpty()) {
            qWarning() << "单机测量恢复失败：无法构造 annotation" << "recordId=" << row.id << "toolName=" << row.toolName
                       << "referencedImageId=" << row.referencedImageId << "pointCount=" << row.points.size();
            return false;
        }
    }
    records_.insert(row.id, buildMeasurementRecordFromStoredRecord(row));
    if (!recordOrder_.contains(row.id)) recordOrder_.append(row.id);
    return true;
}

MeasurementService::AnnotationPtr MeasurementService::buildAnnotationFromStoredRecord(
    const StandaloneMeasurementRecord& row) const
{
    if (row.id.isEmpty() || row.referencedImageId.isEmpty() || row.toolName.isEmpty() || row.points.isEmpty()) {
        return nullptr;
    }
    // Only what a measurement tool drew can be drawn and edited again; a point that is not a
    // number would put the measurement nowhere. Such rows stay stored for a later run.
    if (!isMeasurementTool(row.toolName) || !allPointsFinite(row)) return nullptr;

    auto annotation = std::make_shared<sm::Annotation>();
    annotation->annotationUID = row.id;
    annotation->highlighted = false;
    annotation->isLocked = false;
    annotation->isVisible = true;
    annotation->invalidated = true;
    annotation->metadata.toolName = row.toolName;
    annotation->metadata.FrameOfReferenceUID = row.frameOfReferenceUid;
    annotation->metadata.referencedImageId = row.referencedImageId;
    annotation->data.handles.points = pointsOf(row);
    annotation->data.label = row.label;
    annotation->data.contour.closed = row.contourClosed;

    // The statistics are parsed into a scratch record and turned into a map under the image key,
    // which pickStatistics tries before its fallback.
    MeasurementRecord statistics;
    measurement::applyStatisticsJsonText(row.cachedStatJson, statistics);
    const QVariantMap map = measurement::statisticsMap(statistics);
    if (!map.isEmpty()) annotation->data.cachedStats.insert(imageGroupKey(row.referencedImageId), map);
    // A spline ROI also gets its closed flag in cachedStats, which upsertMeasurement reads back
    // when it rebuilds the record.
    if (row.toolName == QStringLiteral("SplineROI")) {
        annotation->data.cachedStats.insert(QStringLiteral("splineClosed"), row.contourClosed);
    }
    return annotation;
}

MeasurementService::MeasurementRecord MeasurementService::buildMeasurementRecordFromStoredRecord(
    const StandaloneMeasurementRecord& row) const
{
    MeasurementRecord record;
    record.recordId = row.id;
    record.toolName = row.toolName;
    record.toolDisplayName = measurement::measurementToolDisplayName(row.toolName);
    record.frameOfReferenceUid = row.frameOfReferenceUid;
    record.referencedImageId = row.referencedImageId;
    record.points = pointsOf(row);
    measurement::applyStatisticsJsonText(row.cachedStatJson, record);
    record.label = row.label;
    record.contourClosed = row.contourClosed;
    // The instance data is resolved from the image with the resolver set at that moment; without a
    // resolver it stays default.
    record.instance = resolveInstance(row.referencedImageId);
    record.note = row.note;
    record.createdAt = row.createdAt;
    record.updatedAt = row.updatedAt;
    // The selected flag is taken from the selection state current at the time of the restore.
    record.selected = sm::isAnnotationSelected(row.id);
    return record;
}

} // namespace services
