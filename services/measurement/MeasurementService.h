#pragma once

#include "render/events/RenderEventTarget.h"
#include "services/models/MeasurementListData.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace render::tools::stateManagement {
struct Annotation;
}

namespace services::standalone {
struct StandaloneMeasurementRecord;
}

namespace services {

// Mirrors every annotation of the eight measurement tools into a measurement record, stores
// each change in the library and hands the whole list to one listener after every change.
// Only a completed drawing creates a record; later events of its annotation refresh it. At
// start-up restoreAllMeasurements brings the stored measurements back as annotations and
// records. Process-wide; GUI thread only.
class MeasurementService {
public:
    using MeasurementRecord = ::standalone::services::models::MeasurementRecord;
    using MeasurementListData = ::standalone::services::models::MeasurementListData;
    using MeasurementInstanceData = ::standalone::services::models::MeasurementInstanceData;
    using AnnotationPtr = std::shared_ptr<render::tools::stateManagement::Annotation>;
    using StoredRecord = services::standalone::StandaloneMeasurementRecord;
    using ImageContextResolver = std::function<MeasurementInstanceData(const QString& imageId)>;
    // Study Instance UID, then Series Instance UID.
    using ImageStudySeriesResolver = std::function<std::pair<QString, QString>(const QString& imageId)>;
    using MeasurementsChangedCallback = std::function<void(const MeasurementListData&)>;
    using UnstorableMeasurementDrawnCallback = std::function<void(const MeasurementRecord&)>;

    static MeasurementService& instance();
    static bool isMeasurementTool(const QString& toolName);

    MeasurementService(const MeasurementService&) = delete;
    MeasurementService& operator=(const MeasurementService&) = delete;

    // Subscribes to the annotation events once.
    void init();

    void updateImageContextResolver(ImageContextResolver resolver);
    void updateImageStudySeriesResolver(ImageStudySeriesResolver resolver);
    // Delivers the current list at once.
    void updateMeasurementsChangedCallback(MeasurementsChangedCallback callback);
    void emitChanged() const;
    // Called once for each new measurement that lies on no acquired image (a reformatted MPR
    // plane), which the library cannot store.
    void updateUnstorableMeasurementDrawnCallback(UnstorableMeasurementDrawnCallback callback);

    // Defers the upsert to the event loop. Requests for one annotation made before the loop
    // turns are merged into one write; an annotation that has left the store by then is not
    // written.
    void scheduleUpsertMeasurement(const AnnotationPtr& annotation, const QString& viewportId, bool allowInsert);
    void upsertMeasurement(const AnnotationPtr& annotation, const QString& viewportId, bool allowInsert);
    void removeMeasurement(const AnnotationPtr& annotation);
    std::optional<MeasurementRecord> selectMeasurement(const QString& recordId);
    void syncSelectionFromAnnotations();
    void updateNote(const QString& recordId, const QString& note);
    void deleteMeasurement(const QString& recordId);
    // Held measurements on these images first, then stored ones not held; each id once.
    QStringList measurementRecordIdsForImageIds(const QStringList& imageIds) const;
    MeasurementListData data() const;
    // True when the record's row was written.
    bool persistMeasurementRecord(const MeasurementRecord& record) const;

    // Restore of the stored measurements, once at start-up.
    void restoreAllMeasurements();
    bool restoreStoredMeasurementRecord(const StoredRecord& row);
    AnnotationPtr buildAnnotationFromStoredRecord(const StoredRecord& row) const;
    MeasurementRecord buildMeasurementRecordFromStoredRecord(const StoredRecord& row) const;

private:
    MeasurementService() = default;
    ~MeasurementService();

    // One deferred upsert per annotation UID; later requests of the same turn merge into it.
    struct PendingUpsert {
        AnnotationPtr annotation;
        QString viewportId;
        bool allowInsert = false;
    };

    void flushPendingUpserts();
    MeasurementInstanceData resolveInstance(const QString& imageId) const;
    // An image of the series a volume viewport shows; empty for other viewports.
    static QString volumeImageIdOfViewport(const QString& viewportId);

    bool initialized_ = false;
    bool restoring_ = false;
    std::array<render::events::RenderEventTarget::Subscription, 5> subscriptions_;
    QHash<QString, MeasurementRecord> records_;
    QList<QString> recordOrder_;
    ImageContextResolver imageContextResolver_;
    ImageStudySeriesResolver imageStudySeriesResolver_;
    MeasurementsChangedCallback measurementsChangedCallback_;
    UnstorableMeasurementDrawnCallback unstorableMeasurementDrawnCallback_;
    QHash<QString, PendingUpsert> pendingUpserts_;
    QList<QString> pendingOrder_;
    bool flushPosted_ = false;
};

} // namespace services
