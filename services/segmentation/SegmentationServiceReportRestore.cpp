// Restoring segmentations and their contour annotations from report data (JSON).
#include "services/segmentation/SegmentationService.h"

#include "data/dicom/loaders/FutureForwarding.h"
#include "render/cache/IImageVolumeCache.h"
#include "render/cache/VolumeAssembly.h"
#include "render/tools/stateManagement/Annotation.h"
#include "render/tools/stateManagement/AnnotationState.h"
#include "render/tools/stateManagement/segmentation/SegmentationApi.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"
#include "render/tools/utilities/contourSegmentation/ContourSegmentation.h"
#include "services/segmentation/JsonFieldReaders.h"
#include "services/segmentation/SegmentationLabelmapGrid.h"

#include "common/utils/JsonRead.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHash>
#include <QPromise>
#include <QFuture>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>

namespace services {
namespace {

namespace seg = render::tools::stateManagement::segmentation;
namespace annotations = render::tools::stateManagement;
using Point = std::array<double, 3>;

// One contour annotation as read from one element of a report's "contours" array. Absent fields
// stay empty. closed defaults to true.
struct StoredContour {
    QString annotationUID;
    QString parentAnnotationUID;
    QList<QString> childAnnotationUIDs;
    // Empty when absent. restoreOnVolume skips a contour without an index, or with an index of 0
    // or below.
    std::optional<int> segmentIndex;
    QString referencedImageId;
    QString frameOfReferenceUID;
    QString toolName;
    QList<Point> polyline;
    bool closed = true;
    // Control points. When this list is empty, restoreOnVolume uses the polyline as the handles.
    QList<Point> handles;
};

// One report entry: a segmentation id, its label, its segments and its contours.
struct StoredSegmentation {
    QString segmentationId;
    QString label;
    QList<models::SegmentListItem> segments;
    QList<StoredContour> contours;
};

// A non-object element gives a default contour. Its polyline is empty, so restoreOnVolume skips
// it. A field of the wrong type lets the field reader's error escape.
StoredContour parseContour(const nlohmann::json& element)
{
    StoredContour contour;
    if (!element.is_object()) return contour;
    contour.annotationUID = jsonFields::readOptionalString(element, "annotationUID").value_or(QString());
    contour.parentAnnotationUID = jsonFields::readOptionalString(element, "parentAnnotationUID").value_or(QString());
    contour.childAnnotationUIDs =
        jsonFields::readJsonStringList(element, "childAnnotationUIDs", common::utils::jsonRead::jsonValueToQString);
    contour.segmentIndex = jsonFields::readOptionalInt(element, "segmentIndex");
    contour.referencedImageId = jsonFields::readOptionalString(element, "referencedImageId").value_or(QString());
    contour.frameOfReferenceUID = jsonFields::readOptionalString(element, "frameOfReferenceUID").value_or(QString());
    contour.toolName = jsonFields::readOptionalString(element, "toolName").value_or(QString());
    contour.polyline = jsonFields::readJsonPointList(element, "polyline");
    contour.closed = jsonFields::readOptionalBool(element, "closed").value_or(true);
    contour.handles = jsonFields::readJsonPointList(element, "handles");
    return contour;
}

// The entries of the report data; a value of the wrong type throws its converter's error.
QList<StoredSegmentation> parseStoredSegmentations(const QString& reportData)
{
    QList<StoredSegmentation> entries;
    const QByteArray text = reportData.trimmed().toUtf8();
    if (text.isEmpty()) return entries;
    const nlohmann::json parsed =
        nlohmann::json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (!parsed.is_array()) return entries;
    for (const nlohmann::json& element : parsed) {
        StoredSegmentation entry;
        entry.segmentationId = jsonFields::readOptionalString(element, "segmentationId").value_or(QString());
        entry.label = jsonFields::readOptionalString(element, "label").value_or(QString());
        const std::optional<nlohmann::json> segments = jsonFields::readOptionalJsonValue(element, "segmentList");
        if (segments && segments->is_array()) {
            for (const nlohmann::json& item : *segments) {
                const std::optional<int> index = jsonFields::readOptionalInt(item, "segmentIndex");
                // Segments without an index, or with an index below 1, are dropped. For example,
                // indices 0, 1 and 3 keep only 1 and 3.
                if (!index || *index < 1) continue;
                models::SegmentListItem segment;
                segment.segmentationId = jsonFields::readOptionalString(item, "segmentationId").value_or(QString());
                // A segment without its own id takes the entry's id.
                if (segment.segmentationId.isEmpty()) segment.segmentationId = entry.segmentationId;
                segment.label = jsonFields::readOptionalString(item, "label").value_or(QString());
                segment.segmentIndex = *index;
                segment.visible = true;
                entry.segments.append(segment);
            }
        }
        const std::optional<nlohmann::json> contours = jsonFields::readOptionalJsonValue(element, "contours");
        if (contours && contours->is_array()) {
            for (const nlohmann::json& contour : *contours) entry.contours.append(parseContour(contour));
        }
        // Entries need an id and at least one contour. A segments-only entry is dropped. An array
        // of non-object contours still counts, since each element appends a default contour.
        if (!entry.segmentationId.isEmpty() && !entry.contours.isEmpty()) entries.append(entry);
    }
    return entries;
}

// Returns the number of top-level contours linked into the segmentation. Returns 0 if the record,
// the cached volume or the labelmap cannot be set up.
int restoreOnVolume(const StoredSegmentation& entry, const QString& label, const QString& volumeId)
{
    const SegmentationService& service = SegmentationService::instance();
    seg::SegmentationStateManager& manager = seg::SegmentationStateManager::instance();
    const QString& id = entry.segmentationId;
    if (!service.upsertLabelmapSegmentation(id, label.isEmpty() ? QStringLiteral("Report Segmentation") : label,
                                            entry.segments)) {
        return 0;
    }
    // The caller's continuation runs only after createAndCacheVolume has resolved, so the volume
    // is normally in the cache here.
    const std::optional<render::cache::IImageVolume> volume =
        render::cache::IImageVolumeCache::instance()->getVolume(volumeId);
    if (!volume) return 0;
    const std::array<int, 3> dimensions{volume->dimensions[0], volume->dimensions[1], volume->dimensions[2]};
    if (!manager.ensureVolumeLabelmap(id, id, volumeId, dimensions)) return 0;
    rememberLabelmapGrid(id, *volume);
    service.linkStackLabelmapImages(id, volume->imageIds, dimensions);
    // Segment 1 is made active whatever segments the entry lists.
    seg::segmentIndex::setActiveSegmentIndex(id, 1, true);

    QList<StoredContour> contours = entry.contours;
    // Child lists are rebuilt from the parent links. For example, if B names A as its parent and A
    // stores no children, A gets [B]. A contour whose stored child list is not empty keeps that
    // list.
    QHash<QString, QList<QString>> children;
    for (const StoredContour& contour : contours) {
        if (!contour.annotationUID.isEmpty() && !contour.parentAnnotationUID.isEmpty()) {
            children[contour.parentAnnotationUID].append(contour.annotationUID);
        }
    }
    for (StoredContour& contour : contours) {
        if (contour.childAnnotationUIDs.isEmpty()) contour.childAnnotationUIDs = children.value(contour.annotationUID);
    }
    // The comparator is true only when a has no parent and b has one, so parentless contours move
    // ahead and a stable sort keeps order inside each group. For example, [B(child of A), A,
    // C(child of A)] becomes [A, B, C], and parents are added before their children.
    std::stable_sort(contours.begin(), contours.end(), [](const StoredContour& a, const StoredContour& b) {
        return a.parentAnnotationUID.isEmpty() && !b.parentAnnotationUID.isEmpty();
    });

    int linked = 0;
    for (const StoredContour& contour : contours) {
        // A contour without points, an image reference, a frame of reference or a positive segment
        // index is not restored.
        if (contour.polyline.isEmpty() || contour.referencedImageId.isEmpty() || contour.frameOfReferenceUID.isEmpty()
            || !contour.segmentIndex || *contour.segmentIndex <= 0) {
            continue;
        }
        // A UID that already exists is skipped, so running a restore twice does not add
        // duplicates. An empty UID is never looked up.
        if (!contour.annotationUID.isEmpty() && annotations::getAnnotation(contour.annotationUID)) continue;
        auto annotation = std::make_shared<annotations::Annotation>();
        annotation->annotationUID = contour.annotationUID;
        annotation->parentAnnotationUID = contour.parentAnnotationUID;
        annotation->childAnnotationUIDs = contour.childAnnotationUIDs;
        annotation->metadata.toolName =
            contour.toolName.isEmpty() ? QStringLiteral("SplineContourSegmentationTool") : contour.toolName;
        annotation->metadata.FrameOfReferenceUID = contour.frameOfReferenceUID;
        annotation->metadata.referencedImageId = contour.referencedImageId;
        annotation->data.segmentation.segmentationId = id;
        annotation->data.segmentation.segmentIndex = contour.segmentIndex;
        annotation->data.contour.polyline = contour.polyline;
        annotation->data.contour.closed = contour.closed;
        annotation->data.handles.points = contour.handles.isEmpty() ? contour.polyline : contour.handles;
        annotations::addAnnotation(annotation, contour.frameOfReferenceUID);
        // Only parentless contours are linked to the segmentation and counted. Children are added
        // as annotations only.
        if (contour.parentAnnotationUID.isEmpty()
            && render::tools::utilities::contourSegmentation::addContourSegmentationAnnotation(annotation)) {
            ++linked;
        }
    }
    // One data-modified event for the whole entry, fired after every contour is in place.
    manager.triggerSegmentationDataModified(id, {}, std::nullopt);
    return linked;
}

// The entry's label wins over the display set's label. Both failure handlers log and resolve to 0:
// the first handles std::exception, the second anything else. So the caller's whenAll always sees
// a finished future.
QFuture<int> restoreSingleStoredSegmentation(const StoredSegmentation& entry,
                                             const SegmentationService::ReportRestoreDisplaySetInput& displaySet)
{
    const QString label = entry.label.isEmpty() ? displaySet.label : entry.label;
    const QString segmentationId = entry.segmentationId;
    const QString volumeId = displaySet.volumeId;
    return render::cache::createAndCacheVolume(displaySet.volumeId, displaySet.imageIds)
        .then(QCoreApplication::instance(),
              [entry, label, volumeId](const render::cache::IImageVolume&) {
                  return restoreOnVolume(entry, label, volumeId);
              })
        .onFailed([segmentationId](const std::exception& error) {
            qInfo() << "报告分割恢复失败:" << "segmentationId=" << segmentationId
                    << "reason=" << QString::fromUtf8(error.what());
            return 0;
        })
        .onFailed([segmentationId] {
            qInfo() << "报告分割恢复失败:" << "segmentationId=" << segmentationId;
            return 0;
        });
}

} // namespace

QFuture<int> SegmentationService::restoreSegmentationsFromReportData(
    const QString& reportData, const QList<ReportRestoreDisplaySetInput>& displaySets) const
{
    const QList<StoredSegmentation> entries = parseStoredSegmentations(reportData);
    // With no parsable entries or no display sets, the result is a finished 0 and no volume is
    // loaded.
    if (entries.isEmpty() || displaySets.isEmpty()) return data::dicom::loaders::makeFinishedFuture(0);
    QList<QFuture<int>> restores;
    const QString prefix = QStringLiteral("SEGMENTATION_");
    for (const StoredSegmentation& entry : entries) {
        // The series id is whatever follows the prefix. For example, "SEGMENTATION_1.2.3" gives
        // "1.2.3". An id without the prefix gives an empty series id, which the match below
        // refuses.
        const QString seriesId =
            entry.segmentationId.startsWith(prefix) ? entry.segmentationId.mid(prefix.size()) : QString();
        const auto match = std::find_if(displaySets.cbegin(), displaySets.cend(), [&](const auto& displaySet) {
            return !seriesId.isEmpty() && displaySet.seriesId == seriesId;
        });
        // The first display set with that series id is used. It must have image ids, because the
        // volume is built from them.
        if (match == displaySets.cend() || match->imageIds.isEmpty()) {
            qInfo() << "报告分割恢复跳过：未找到匹配序列" << "segmentationId=" << entry.segmentationId
                    << "seriesId=" << seriesId;
            continue;
        }
        restores.append(restoreSingleStoredSegmentation(entry, *match));
    }
    if (restores.isEmpty()) return data::dicom::loaders::makeFinishedFuture(0);
    // The total is the sum of linked contours over all entries. A future with no result adds
    // nothing.
    return QtFuture::whenAll(restores.begin(), restores.end()).then([](const QList<QFuture<int>>& done) {
        int total = 0;
        for (const QFuture<int>& each : done) {
            if (each.resultCount() > 0) total += each.result();
        }
        return total;
    });
}

} // namespace services
