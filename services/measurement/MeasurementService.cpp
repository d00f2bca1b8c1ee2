/*
 * Turns the annotations of the measurement tools into measurement records, holds them in memory
 * and writes each one to the standalone database. init subscribes to the rendering engine's event
 * target. Added, modified and completed events go through scheduleUpsertMeasurement, which merges
 * requests per annotation UID and posts one flushPendingUpserts to the event loop. There,
 * upsertMeasurement rebuilds the record from the annotation's current state and persists it.
 * records_ holds the records by UID and recordOrder_ holds their list order, which data() walks to
 * build the list handed to the changed callback after each change. While restoring_ is set, no
 * upsert is scheduled.
 */
#include "services/measurement/MeasurementService.h"

#include "render/core/RenderingEngine.h"
#include "render/cache/IImageVolumeCache.h"
#include "render/core/Viewport.h"
#include "render/core/volume/VolumeViewport.h"
#include "render/tools/AnnotationEvents.h"
#include "render/tools/stateManagement/Annotation.h"
#include "render/tools/stateManagement/AnnotationRenderingEngine.h"
#include "render/tools/stateManagement/AnnotationSelection.h"
#include "render/tools/stateManagement/AnnotationState.h"
#include "services/measurement/MeasurementStatistics.h"
#include "services/standalone/StandaloneDicomDatabase.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QSet>
#include <QTimer>
#include <QVariantMap>

namespace services {

namespace {

namespace sm = render::tools::stateManagement;
using services::standalone::StandaloneDicomDatabase;
using services::standalone::StandaloneMeasurementPointRecord;
using services::standalone::StandaloneMeasurementRecord;

// True only for a non-null annotation that has a UID and whose tool is one of the measurement
// tools; every other annotation is kept out of the records.
bool isMeasurementAnnotation(const MeasurementService::AnnotationPtr& annotation)
{
    return annotation && !annotation->annotationUID.isEmpty()
           && MeasurementService::isMeasurementTool(annotation->metadata.toolName);
}

// The statistics of the annotation for the viewport it was changed in: the viewport's view
// reference, then its own image, then the first entry that holds a map.
std::optional<QVariantMap> pickStatistics(const sm::Annotation& annotation, const QString& viewportId)
{
    const QMap<QString, QVariant>& cached = annotation.data.cachedStats;
    // With no cached statistics, nothing is returned and the record is built without applying any
    // statistics.
    if (cached.isEmpty()) return std::nullopt;
    QStringList candidates;
    if (!viewportId.isEmpty()) {
        // If the viewport id is unknown, no viewport is found and only the image key is tried.
        if (const render::core::Viewport* viewport = render::core::RenderingEngine::instance()->getViewport(viewportId)) {
            const QString reference = viewport->getViewReferenceId();
            if (!reference.isEmpty()) candidates.append(reference);
        }
    }
    if (!annotation.metadata.referencedImageId.isEmpty()) {
        // This is the same "imageId:" key form that the restore code uses when it stores
        // statistics for an image.
        candidates.append(QStringLiteral("imageId:%1").arg(annotation.metadata.referencedImageId));
    }
    for (const QString& candidate : std::as_const(candidates)) {
        const auto it = cached.constFind(candidate);
        if (it != cached.constEnd() && it.value().canConvert<QVariantMap>()) return it.value().toMap();
    }
    // As a fallback, the first entry in the QMap's key order that converts to a map is used;
    // entries such as the bool "splineClosed" flag are passed over.
    for (auto it = cached.constBegin(); it != cached.constEnd(); ++it) {
        if (it.value().canConvert<QVariantMap>()) return it.value().toMap();
    }
    return std::nullopt;
}

} // namespace

MeasurementService& MeasurementService::instance()
{
    // This function-local static is created on the first call and lives until the program ends.
    static MeasurementService service;
    return service;
}

MeasurementService::~MeasurementService() = default;

bool MeasurementService::isMeasurementTool(const QString& toolName)
{
    // These are the eight tool names whose annotations count as measurements; the restore code
    // checks rows against the same set.
    static const QSet<QString> tools{
        QStringLiteral("Angle"),        QStringLiteral("ArrowAnnotate"), QStringLiteral("Bidirectional"),
        QStringLiteral("CircleROI"),    QStringLiteral("RectangleROI"),  QStringLiteral("EllipticalROI"),
        QStringLiteral("Length"),       QStringLiteral("SplineROI"),
    };
    return tools.contains(toolName);
}

void MeasurementService::init()
{
    // Repeated calls add no second set of listeners.
    if (initialized_) return;
    auto& target = render::core::RenderingEngine::instance()->eventTarget();
    // Added and modified events pass allowInsert false, so they only refresh a record that already
    // exists; only the completed event may create one.
    subscriptions_[0] = target.addEventListener<render::tools::AnnotationAddedEvent>(
        [this](const render::tools::AnnotationAddedEvent& event) {
            scheduleUpsertMeasurement(event.annotation, event.viewportId, false);
        });
    subscriptions_[1] = target.addEventListener<render::tools::AnnotationModifiedEvent>(
        [this](const render::tools::AnnotationModifiedEvent& event) {
            scheduleUpsertMeasurement(event.annotation, event.viewportId, false);
        });
    subscriptions_[2] = target.addEventListener<render::tools::AnnotationCompletedEvent>(
        [this](const render::tools::AnnotationCompletedEvent& event) {
            scheduleUpsertMeasurement(event.annotation, event.viewportId, true);
        });
    // Removal bypasses the queue and also drops any write still pending for that annotation.
    subscriptions_[3] = target.addEventListener<render::tools::AnnotationRemovedEvent>(
        [this](const render::tools::AnnotationRemovedEvent& event) { removeMeasurement(event.annotation); });
    // A selection change recomputes the selected flag of every held record.
    subscriptions_[4] = target.addEventListener<render::tools::AnnotationSelectionChangedEvent>(
        [this](const render::tools::AnnotationSelectionChangedEvent&) { syncSelectionFromAnnotations(); });
    initialized_ = true;
}

void MeasurementService::updateImageContextResolver(ImageContextResolver resolver)
{
    imageContextResolver_ = std::move(resolver);
}

void MeasurementService::updateImageStudySeriesResolver(ImageStudySeriesResolver resolver)
{
    imageStudySeriesResolver_ = std::move(resolver);
}

void MeasurementService::updateMeasurementsChangedCallback(MeasurementsChangedCallback callback)
{
    measurementsChangedCallback_ = std::move(callback);
    // The new listener receives the current list at once, even when it is empty.
    emitChanged();
}

void MeasurementService::emitChanged() const
{
    // data() copies the whole ordered list on every emit.
    if (measurementsChangedCallback_) measurementsChangedCallback_(data());
}

void MeasurementService::updateUnstorableMeasurementDrawnCallback(UnstorableMeasurementDrawnCallback callback)
{
    unstorableMeasurementDrawnCallback_ = std::move(callback);
}

QString MeasurementService::volumeImageIdOfViewport(const QString& viewportId)
{
    // Only a volume viewport yields an image; a missing viewport or one of another type gives an
    // empty string.
    const auto* volumeViewport =
        dynamic_cast<render::core::VolumeViewport*>(render::core::RenderingEngine::instance()->getViewport(viewportId));
    if (!volumeViewport) return QString();
    const auto volume = render::cache::IImageVolumeCache::instance()->getVolume(volumeViewport->volumeId());
    // The first image id of the volume is the one resolved for the series; a volume with no images
    // gives an empty string.
    return volume && !volume->imageIds.isEmpty() ? volume->imageIds.first() : QString();
}

MeasurementService::MeasurementInstanceData MeasurementService::resolveInstance(const QString& imageId) const
{
    // Without a resolver, the instance data is default-constructed.
    return imageContextResolver_ ? imageContextResolver_(imageId) : MeasurementInstanceData{};
}

void MeasurementService::scheduleUpsertMeasurement(const AnnotationPtr& annotation, const QString& viewportId,
                                                   bool allowInsert)
{
    if (!isMeasurementAnnotation(annotation)) {
        qInfo() << "单机测量同步跳过：annotation 无效或不是测量工具" << "hasAnnotation=" << bool(annotation)
                << "viewportId=" << viewportId << "allowInsert=" << allowInsert;
        return;
    }
    // During a restore, the events raised by addAnnotation write nothing, because the records are
    // built from the stored rows instead.
    if (restoring_) return;
    qInfo() << "单机测量同步排队" << "recordId=" << annotation->annotationUID
            << "toolName=" << annotation->metadata.toolName << "viewportId=" << viewportId
            << "allowInsert=" << allowInsert << "referencedImageId=" << annotation->metadata.referencedImageId
            << "frameOfReferenceUid=" << annotation->metadata.FrameOfReferenceUID
            << "pointCount=" << annotation->data.handles.points.size();
    QCoreApplication* application = QCoreApplication::instance();
    // Without an application object there is no event loop, so the upsert runs at once.
    if (!application) {
        upsertMeasurement(annotation, viewportId, allowInsert);
        return;
    }

    const QString uid = annotation->annotationUID;
    auto it = pendingUpserts_.find(uid);
    if (it == pendingUpserts_.end()) {
        // pendingOrder_ keeps the order of the first request for each UID, and that order sets the
        // order of the writes in the flush.
        pendingUpserts_.insert(uid, PendingUpsert{annotation, viewportId, allowInsert});
        pendingOrder_.append(uid);
    } else {
        // Each upsert reads the annotation as it is when it runs, so one run covers them all.
        it->annotation = annotation;
        // An empty viewport id does not replace a known one, so the statistics lookup can still
        // use that viewport's view reference.
        if (!viewportId.isEmpty()) it->viewportId = viewportId;
        // Once any merged request allowed insertion, the merged write may create the record. For
        // example, a modified event followed by a completed event in the same turn gives
        // allowInsert true.
        it->allowInsert = it->allowInsert || allowInsert;
    }
    // Only one flush is posted per turn. flushPosted_ is cleared at the start of the flush, so a
    // request made during the flush posts a new one.
    if (flushPosted_) return;
    flushPosted_ = true;
    // A zero-delay timer with the application as its context runs the flush on the next pass of
    // the event loop.
    QTimer::singleShot(0, application, [this] { flushPendingUpserts(); });
}

void MeasurementService::flushPendingUpserts()
{
    flushPosted_ = false;
    // The tools compute their statistics when they draw: a redraw still queued for these
    // changes runs first, so that the record gets the values of the points it stores.
    auto& annotationRenderer = sm::AnnotationRenderingEngine::instance();
    if (annotationRenderer.isRenderPending()) annotationRenderer.renderFlaggedViewports();
    // Both containers are emptied before any write, so requests raised while writing, for example
    // from the listener, queue for the next flush instead of changing this loop.
    const QList<QString> order = std::exchange(pendingOrder_, {});
    const QHash<QString, PendingUpsert> pending = std::exchange(pendingUpserts_, {});
    for (const QString& uid : order) {
        const PendingUpsert request = pending.value(uid);
        // A measurement deleted since the event must not come back.
        const AnnotationPtr current = sm::getAnnotation(uid);
        if (!current) {
            qInfo() << "单机测量同步跳过：annotation 已不在存储中" << "recordId=" << uid
                    << "toolName=" << request.annotation->metadata.toolName;
            continue;
        }
        // The annotation now in the store is written, not the queued pointer.
        upsertMeasurement(current, request.viewportId, request.allowInsert);
    }
}

void MeasurementService::upsertMeasurement(const AnnotationPtr& annotation, const QString& viewportId,
                                           bool allowInsert)
{
    if (!isMeasurementAnnotation(annotation)) {
        qInfo() << "单机测量同步跳过：upsert 入参无效";
        return;
    }
    // One timestamp serves both as createdAt for a new record and as updatedAt.
    const QDateTime now = QDateTime::currentDateTime();
    const QString recordId = annotation->annotationUID;
    const auto held = records_.constFind(recordId);
    const bool isNew = held == records_.constEnd();
    // A modified event for an annotation that has no record yet, such as one still being drawn,
    // creates nothing.
    if (isNew && !allowInsert) {
        qInfo() << "单机测量同步跳过：非完成事件且记录尚不存在" << "recordId=" << recordId
                << "toolName=" << annotation->metadata.toolName;
        return;
    }

    // The record is rebuilt from scratch on each write. Only instance, note and createdAt carry
    // over from the held record.
    MeasurementRecord record;
    record.recordId = recordId;
    record.toolName = annotation->metadata.toolName;
    record.toolDisplayName = measurement::measurementToolDisplayName(record.toolName);
    record.frameOfReferenceUid = annotation->metadata.FrameOfReferenceUID;
    record.referencedImageId = annotation->metadata.referencedImageId;
    record.points = annotation->data.handles.points;
    if (const std::optional<QVariantMap> statistics = pickStatistics(*annotation, viewportId)) {
        measurement::applyStatisticsMap(*statistics, record);
    }
    record.label = annotation->data.label;
    // A spline ROI keeps its closed state in cachedStats under "splineClosed"; either source marks
    // the contour as closed.
    record.contourClosed = annotation->data.contour.closed
                           || annotation->data.cachedStats.value(QStringLiteral("splineClosed")).toBool();
    // The instance data comes from the referenced image when there is one, otherwise from the
    // series of the volume viewport, otherwise from the held record; a new record with neither
    // keeps the default.
    if (!record.referencedImageId.isEmpty()) {
        record.instance = resolveInstance(record.referencedImageId);
    } else if (const QString seriesImage = volumeImageIdOfViewport(viewportId); !seriesImage.isEmpty()) {
        // On a reformatted plane: the series the view shows, on no image of it.
        record.instance = resolveInstance(seriesImage);
        // The instance number is set to 0 because the reformatted plane lies on no acquired image.
        record.instance.instanceNumber = 0;
    } else if (!isNew) {
        record.instance = held->instance;
    }
    record.note = isNew ? QString() : held->note;
    record.createdAt = isNew ? now : held->createdAt;
    record.updatedAt = now;
    record.selected = sm::isAnnotationSelected(recordId);
    // A failed write does not stop the record from being held; it is kept with notStored set. A
    // record without a referencedImageId always fails the checks in persistMeasurementRecord, so
    // such a record lives in memory only.
    record.notStored = !persistMeasurementRecord(record);

    records_.insert(recordId, record);
    // A new record goes to the front of the list. An updated record keeps its place and is
    // appended only if its id is missing from recordOrder_.
    if (isNew) {
        recordOrder_.removeAll(recordId);
        recordOrder_.prepend(recordId);
    } else if (!recordOrder_.contains(recordId)) {
        recordOrder_.append(recordId);
    }
    qInfo() << "单机测量内存记录已同步" << "recordId=" << recordId << "toolName=" << record.toolName
            << "referencedImageId=" << record.referencedImageId << "frameOfReferenceUid=" << record.frameOfReferenceUid
            << "pointCount=" << record.points.size();
    emitChanged();
    // The unstorable callback fires only for a new record without an image, and only after the
    // list has been emitted; later updates of that record do not trigger it.
    if (isNew && record.referencedImageId.isEmpty() && unstorableMeasurementDrawnCallback_) {
        unstorableMeasurementDrawnCallback_(record);
    }
}

bool MeasurementService::persistMeasurementRecord(const MeasurementRecord& record) const
{
    // A row needs an id, an image, a tool name and at least one point; anything else is refused
    // before the database is touched.
    if (record.recordId.isEmpty() || record.referencedImageId.isEmpty() || record.toolName.isEmpty()
        || record.points.isEmpty()) {
        qWarning() << "单机测量持久化跳过：关键字段为空" << "recordId=" << record.recordId
                   << "toolName=" << record.toolName << "referencedImageId=" << record.referencedImageId
                   << "frameOfReferenceUid=" << record.frameOfReferenceUid << "pointCount=" << record.points.size();
        return false;
    }
    std::pair<QString, QString> studySeries;
    // Without a resolver, the study and series UIDs stay as empty strings.
    if (imageStudySeriesResolver_) studySeries = imageStudySeriesResolver_(record.referencedImageId);

    StandaloneMeasurementRecord stored;
    stored.id = record.recordId;
    stored.studyInstanceUid = studySeries.first;
    stored.seriesInstanceUid = studySeries.second;
    stored.frameOfReferenceUid = record.frameOfReferenceUid;
    stored.referencedImageId = record.referencedImageId;
    stored.toolName = record.toolName;
    stored.label = record.label;
    stored.note = record.note;
    stored.contourClosed = record.contourClosed;
    stored.cachedStatJson = measurement::statisticsJsonText(record);
    stored.createdAt = record.createdAt;
    stored.updatedAt = record.updatedAt;
    // Each point is stored with its index i, followed by its x, y and z coordinates.
    for (qsizetype i = 0; i < record.points.size(); ++i) {
        const auto& point = record.points.at(i);
        stored.points.append(StandaloneMeasurementPointRecord{int(i), point[0], point[1], point[2]});
    }
    // The result of this call becomes the inverse of the record's notStored flag.
    const bool saved = StandaloneDicomDatabase::instance().upsertMeasurement(stored);
    qInfo() << "单机测量持久化结果" << "saved=" << saved << "recordId=" << stored.id << "toolName=" << stored.toolName
            << "studyInstanceUid=" << stored.studyInstanceUid << "seriesInstanceUid=" << stored.seriesInstanceUid
            << "referencedImageId=" << stored.referencedImageId << "frameOfReferenceUid=" << stored.frameOfReferenceUid
            << "pointCount=" << stored.points.size();
    return saved;
}

void MeasurementService::removeMeasurement(const AnnotationPtr& annotation)
{
    if (!annotation || annotation->annotationUID.isEmpty()) return;
    const QString uid = annotation->annotationUID;
    // A write still waiting for this annotation is dropped with it.
    if (pendingUpserts_.remove(uid) > 0) pendingOrder_.removeAll(uid);
    // A UID with no held record, such as an annotation that was never completed, causes no
    // database delete and no emit.
    if (records_.remove(uid) == 0) return;
    recordOrder_.removeAll(uid);
    // A database failure is only logged; the record has already left memory.
    if (StandaloneDicomDatabase::instance().deleteMeasurement(uid)) {
        qInfo() << "单机测量记录已删除持久化" << "recordId=" << uid;
    } else {
        qWarning() << "单机测量记录删除持久化失败" << "recordId=" << uid;
    }
    emitChanged();
}

void MeasurementService::deleteMeasurement(const QString& recordId)
{
    if (recordId.isEmpty()) return;
    if (sm::getAnnotation(recordId)) {
        // The removed event forgets the record, deletes its row and emits.
        sm::removeAnnotation(recordId);
        return;
    }
    // Without an annotation, the record and the stored row are removed directly. The row is
    // deleted even when no record was held, but only a held record causes an emit.
    const bool held = records_.remove(recordId) > 0;
    recordOrder_.removeAll(recordId);
    if (!StandaloneDicomDatabase::instance().deleteMeasurement(recordId)) {
        qWarning() << "单机测量记录删除持久化失败" << "recordId=" << recordId;
    }
    if (held) emitChanged();
}

std::optional<MeasurementService::MeasurementRecord> MeasurementService::selectMeasurement(const QString& recordId)
{
    // An unknown id returns nullopt without touching the selection.
    if (recordId.isEmpty() || !records_.contains(recordId)) return std::nullopt;
    sm::setAnnotationSelected(recordId, true, false);
    // The flags are synced here directly, so the returned copy carries the new selection.
    syncSelectionFromAnnotations();
    const auto it = records_.constFind(recordId);
    // The record is looked up again after the sync, because the sync may hand the list to the
    // listener.
    if (it == records_.constEnd()) return std::nullopt;
    return *it;
}

void MeasurementService::syncSelectionFromAnnotations()
{
    if (records_.isEmpty()) return;
    bool changed = false;
    for (auto it = records_.begin(); it != records_.end(); ++it) {
        const bool selected = sm::isAnnotationSelected(it.key());
        if (it->selected == selected) continue;
        it->selected = selected;
        changed = true;
    }
    // The listener is told only when at least one flag actually changed.
    if (changed) emitChanged();
}

void MeasurementService::updateNote(const QString& recordId, const QString& note)
{
    const auto it = records_.find(recordId);
    if (recordId.isEmpty() || it == records_.end()) return;
    // The note is trimmed, and updatedAt is refreshed in memory even if the database write fails.
    it->note = note.trimmed();
    it->updatedAt = QDateTime::currentDateTime();
    if (!StandaloneDicomDatabase::instance().updateMeasurementNote(recordId, it->note, it->updatedAt)) {
        qWarning() << "单机测量备注持久化失败" << "recordId=" << recordId;
    }
    emitChanged();
}

QStringList MeasurementService::measurementRecordIdsForImageIds(const QStringList& imageIds) const
{
    if (imageIds.isEmpty()) return {};
    QSet<QString> wanted;
    for (const QString& imageId : imageIds) {
        // Empty ids are left out of the in-memory match, but the database query below receives the
        // full list unchanged.
        if (!imageId.isEmpty()) wanted.insert(imageId);
    }
    QStringList result;
    QSet<QString> seen;
    for (auto it = records_.constBegin(); it != records_.constEnd(); ++it) {
        // Held records follow the hash order of records_, not the list order; seen stops the
        // stored rows below from repeating them.
        if (!wanted.contains(it->referencedImageId) || seen.contains(it.key())) continue;
        seen.insert(it.key());
        result.append(it.key());
    }
    const QList<StandaloneMeasurementRecord> stored =
        StandaloneDicomDatabase::instance().loadMeasurementsForImageIds(imageIds);
    for (const StandaloneMeasurementRecord& row : stored) {
        // Stored rows with an empty id, or whose id was already found, are skipped.
        if (row.id.isEmpty() || seen.contains(row.id)) continue;
        seen.insert(row.id);
        result.append(row.id);
    }
    return result;
}

MeasurementService::MeasurementListData MeasurementService::data() const
{
    MeasurementListData list;
    list.records.reserve(recordOrder_.size());
    for (const QString& id : recordOrder_) {
        const auto it = records_.constFind(id);
        // Ids in recordOrder_ that have no record are skipped.
        if (it != records_.constEnd()) list.records.append(*it);
    }
    // loading is always false in the list this returns.
    list.loading = false;
    return list;
}

} // namespace services
