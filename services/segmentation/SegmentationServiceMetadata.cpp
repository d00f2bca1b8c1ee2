// The service object and its metadata blocks: the segment list, the metadata row and the
// stored labelmap file's path.
#include "services/segmentation/SegmentationService.h"

#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"
#include "services/segmentation/LabelmapAutosave.h"
#include "services/segmentation/LabelmapFileName.h"
#include "services/segmentation/SegmentMetadataJson.h"
#include "services/segmentation/SegmentationOwnerSeries.h"
#include "services/standalone/StandaloneDicomDatabase.h"

#include <QDateTime>
#include <QDebug>
#include <QSet>
#include <QDir>
#include <QStandardPaths>

#include <algorithm>

namespace services {
namespace {

namespace seg = render::tools::stateManagement::segmentation;

// Segmentations made or changed while the library was read-only. GUI thread.
QSet<QString>& notStoredSegmentations()
{
    // This is a function-local static that lives for the whole process. Entries leave only through
    // isNotStored's pruning.
    static QSet<QString> ids;
    return ids;
}

} // namespace

bool SegmentationService::libraryIsReadOnly()
{
    // The database is asked on every call, so a change to read-only takes effect at the next
    // check.
    return standalone::StandaloneDicomDatabase::instance().isReadOnly();
}

void SegmentationService::markNotStored(const QString& segmentationId) const
{
    // Only ids of segmentations that currently exist are recorded.
    if (!segmentationId.isEmpty() && seg::SegmentationStateManager::instance().hasSegmentation(segmentationId)) {
        notStoredSegmentations().insert(segmentationId);
    }
}

bool SegmentationService::isNotStored(const QString& segmentationId) const
{
    // Ids whose segmentation is gone are pruned here lazily, which is why deleteSegmentation calls
    // this method.
    if (!seg::SegmentationStateManager::instance().hasSegmentation(segmentationId)) notStoredSegmentations().remove(segmentationId);
    return notStoredSegmentations().contains(segmentationId);
}

// The result joins two sources: edits made while the library was read-only, and segmentations
// whose last autosave write failed.
QStringList SegmentationService::segmentationsWithUnstoredEdits() const
{
    QStringList ids;
    for (const models::SegmentationListItem& item : segmentations()) {
        if (item.notStored || LabelmapAutosave::instance().lastWriteFailed(item.segmentationId)) {
            ids.append(item.segmentationId);
        }
    }
    return ids;
}

bool SegmentationService::hasStoredRow(const QString& segmentationId) const
{
    return !segmentationId.isEmpty()
        && standalone::StandaloneDicomDatabase::instance().loadSegmentation(segmentationId).has_value();
}

SegmentationService& SegmentationService::instance()
{
    // This is a function-local static, so construction happens once, on first use.
    static SegmentationService service;
    return service;
}

// Segments are listed in ascending index order without background, and each is stored as visible.
// Per-segment visibility is not kept in the row.
QList<models::SegmentListItem> SegmentationService::segmentListItems(const seg::Segmentation& segmentation) const
{
    QList<int> indices;
    for (auto it = segmentation.segments.cbegin(); it != segmentation.segments.cend(); ++it) {
        if (it.key() > 0) indices.append(it.key());
    }
    std::sort(indices.begin(), indices.end());
    QList<models::SegmentListItem> items;
    items.reserve(indices.size());
    for (const int index : indices) {
        models::SegmentListItem item;
        item.segmentationId = segmentation.segmentationId;
        item.label = segmentation.segments.value(index).label;
        item.segmentIndex = index;
        item.visible = true;
        items.append(item);
    }
    return items;
}

// The first viewport, in the manager's order, that holds a labelmap representation supplies the
// result.
std::optional<seg::SegmentationRepresentation>
SegmentationService::firstLabelmapRepresentation(const QString& segmentationId) const
{
    if (segmentationId.isEmpty()) return std::nullopt;
    const seg::SegmentationStateManager& manager = seg::SegmentationStateManager::instance();
    for (const QString& viewportId : manager.getViewportIdsWithSegmentation(segmentationId)) {
        std::optional<seg::SegmentationRepresentation> representation = manager.getSegmentationRepresentation(
            viewportId, segmentationId, seg::SegmentationRepresentationType::Labelmap);
        if (representation) return representation;
    }
    return std::nullopt;
}

QString SegmentationService::segmentationLabelmapFilePath(const QString& segmentationId) const
{
    if (segmentationId.isEmpty()) return QString();
    // The base is the app-data location; when that is empty, a data folder under the current
    // directory is used instead.
    QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).trimmed();
    if (base.isEmpty()) base = QDir::currentPath() + QStringLiteral("/data");
    QDir folder(base);
    const QString segmentations = QStringLiteral("segmentations");
    // Folders are created only when the library is writable, so a read-only library leaves the
    // disk untouched.
    if (!libraryIsReadOnly()) {
        folder.mkpath(QStringLiteral("."));
        if (!folder.exists(segmentations)) folder.mkpath(segmentations);
    }
    // The path names this folder even when it could not be made (the write then fails and
    // says so); the file name never holds a separator, so the file stays in it.
    return QDir(folder.absoluteFilePath(segmentations)).absoluteFilePath(labelmapFileName(segmentationId));
}

void SegmentationService::saveSegmentationMetadata(const QString& segmentationId, const QString& labelmapPath) const
{
    // Under a read-only library the row is not written, and the segmentation is flagged as not
    // stored instead.
    if (libraryIsReadOnly()) {
        qInfo() << "单机分割元数据未保存：影像库为只读" << "segmentationId=" << segmentationId;
        markNotStored(segmentationId);
        return;
    }
    const seg::SegmentationStateManager& manager = seg::SegmentationStateManager::instance();
    const auto stored = manager.state().segmentations.constFind(segmentationId);
    // Nothing is stored for an unknown id or a null entry.
    if (stored == manager.state().segmentations.cend() || !stored.value()) return;
    const seg::Segmentation& segmentation = *stored.value();

    standalone::StandaloneSegmentationRecord record;
    record.segmentationId = segmentationId;
    record.seriesInstanceUid = segmentationOwnerSeries().value(segmentationId);
    record.label = segmentation.label.isEmpty() ? segmentation.fallbackLabel : segmentation.label;
    record.segmentListJson = segmentListJson(segmentListItems(segmentation));
    // When the manager has no active segment, index 1 is stored.
    record.activeSegmentIndex = manager.getActiveSegmentIndex(segmentationId).value_or(1);
    const std::optional<seg::SegmentationRepresentation> representation = firstLabelmapRepresentation(segmentationId);
    record.visible = representation ? representation->visible : true;
    record.labelmapPath = labelmapPath;
    // Both timestamps are set to the current time on every save.
    record.createdAt = QDateTime::currentDateTime();
    record.updatedAt = record.createdAt;

    // A segmentation without an owner series gets no row. This check comes after the record is
    // built, so nothing is written in that case.
    if (record.seriesInstanceUid.isEmpty()) {
        qInfo() << "单机分割元数据保存跳过：未找到所属序列" << "segmentationId=" << segmentationId;
        return;
    }
    standalone::StandaloneDicomDatabase::instance().upsertSegmentation(record);
}

} // namespace services
