// Creating labelmap segmentations on a series' volume: ids, default names and segments, and
// the steps that bind a new segmentation to its volume and its viewports.
#include "services/segmentation/SegmentationService.h"

#include "data/dicom/loaders/FutureForwarding.h"
#include "render/cache/IImageVolumeCache.h"
#include "render/cache/VolumeAssembly.h"
#include "render/tools/stateManagement/segmentation/SegmentationApi.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"
#include "services/language/LanguageService.h"
#include "services/segmentation/SegmentationLabelmapGrid.h"
#include "services/segmentation/SegmentationOwnerSeries.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPromise>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <stdexcept>

namespace services {
namespace {

namespace seg = render::tools::stateManagement::segmentation;

// Each helper below reaches the process-wide state manager through this function.
seg::SegmentationStateManager& manager()
{
    return seg::SegmentationStateManager::instance();
}

// The first "segmentation.naming.segmentation" name that no segmentation uses yet.
QString nextDefaultSegmentationLabel()
{
    // Both the label and, when the label is empty, the fallback label count as taken, and null
    // entries are skipped.
    QSet<QString> used;
    for (const auto& stored : manager().state().segmentations) {
        if (!stored) continue;
        const QString name = stored->label.isEmpty() ? stored->fallbackLabel : stored->label;
        if (!name.isEmpty()) used.insert(name);
    }
    const LanguageService& language = LanguageService::instance();
    // This counts up from 1 and returns the first formatted name not yet taken. For example, if
    // the names for 1 and 2 are in use, the name for 3 is returned.
    for (int n = 1;; ++n) {
        const QString candidate = language.formatText(QStringLiteral("segmentation.naming.segmentation"), {n});
        if (!used.contains(candidate)) return candidate;
    }
}

} // namespace

// This wraps the loaders helper so that creation paths can fail with a QFuture<bool> carrying the
// message, without starting any work.
QFuture<bool> SegmentationService::makeFailedFuture(const QString& message)
{
    return data::dicom::loaders::makeFailedFuture<bool>(message);
}

QString SegmentationService::generateSegmentationId()
{
    // The id is a fresh UUID without braces after the SEG_ prefix. addLocalSegmentation uses it
    // when the caller gives no id.
    return QStringLiteral("SEG_%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
}

QString SegmentationService::generateVolumeSegmentationId(const QString& kind)
{
    // Milliseconds alone repeat when two segmentations are made within one: every id takes
    // a number above the last one issued, and skips numbers already in use.
    static qint64 lastIssued = 0;
    // Example: the clock reads 1000 and lastIssued is 1000, so stamp starts at 1001. If
    // "stack-segmentation:1001" already exists, the loop moves on to 1002.
    qint64 stamp = std::max(QDateTime::currentMSecsSinceEpoch(), lastIssued + 1);
    QString id;
    for (;; ++stamp) {
        id = QStringLiteral("%1-segmentation:%2").arg(kind).arg(stamp);
        if (!manager().hasSegmentation(id)) break;
    }
    // lastIssued is a single static shared by every kind, so stamps rise across stack and other
    // kinds alike.
    lastIssued = stamp;
    return id;
}

// The default segment uses index 1 because createSegmentationOnVolume makes index 1 the active
// segment.
models::SegmentListItem SegmentationService::defaultSegmentListItem(const QString& segmentationId) const
{
    models::SegmentListItem item;
    item.segmentationId = segmentationId;
    item.label = LanguageService::instance().formatText(QStringLiteral("segmentation.naming.segment"), {1});
    item.segmentIndex = 1;
    item.visible = true;
    return item;
}

void SegmentationService::applySegmentListItems(seg::Segmentation& segmentation,
                                                const QList<models::SegmentListItem>& items)
{
    // An empty list leaves the segments as they are, so an upsert without items keeps the existing
    // segments.
    if (items.isEmpty()) return;
    // The segment map is rebuilt from scratch, and index 0 is always a locked background segment.
    segmentation.segments.clear();
    seg::Segment background;
    background.segmentIndex = 0;
    background.label = QStringLiteral("Background");
    background.locked = true;
    segmentation.segments.insert(0, background);
    bool first = true;
    for (const models::SegmentListItem& item : items) {
        // Non-positive indices are dropped because index 0 belongs to the background.
        if (item.segmentIndex <= 0) continue;
        seg::Segment segment;
        segment.segmentIndex = item.segmentIndex;
        segment.label = item.label;
        // Only the first kept item is marked active. A later item with the same index replaces the
        // earlier entry.
        segment.active = first;
        first = false;
        segmentation.segments.insert(item.segmentIndex, segment);
    }
}

bool SegmentationService::upsertLabelmapSegmentation(const QString& segmentationId, const QString& label,
                                                     const QList<models::SegmentListItem>& items) const
{
    // An existing segmentation is relabelled only when a non-empty label is given, and both label
    // and fallback label change together.
    if (std::optional<seg::Segmentation> existing = manager().getSegmentation(segmentationId)) {
        if (!label.isEmpty()) {
            existing->label = label;
            existing->fallbackLabel = label;
        }
        applySegmentListItems(*existing, items);
        manager().updateSegmentation(*existing, false);
        return true;
    }
    seg::Segmentation created = seg::helpers::createLabelmapSegmentation(segmentationId, label);
    applySegmentListItems(created, items);
    seg::addSegmentations({created}, false);
    // Success is judged by whether the segmentation is present after the add, not by a return
    // value.
    return manager().hasSegmentation(segmentationId);
}

void SegmentationService::linkStackLabelmapImages(const QString& segmentationId, const QStringList& imageIds,
                                                  const std::array<int, 3>& dimensions) const
{
    // Both in-plane sizes must be positive; the third dimension is not used here.
    if (imageIds.isEmpty() || dimensions[0] <= 0 || dimensions[1] <= 0) return;
    for (const QString& imageId : imageIds) {
        if (imageId.isEmpty()) continue;
        // Each source image gets its own labelmap image id of the form
        // labelmap:<segmentationId>:<imageId>, and the reference maps the source id to it.
        const QString labelmapImageId = QStringLiteral("labelmap:%1:%2").arg(segmentationId, imageId);
        manager().ensureStackLabelmapImage(segmentationId, labelmapImageId, dimensions[1], dimensions[0]);
        manager().setLabelmapImageIdReference(segmentationId, imageId, labelmapImageId);
    }
}

bool SegmentationService::attachSegmentationToViewports(const QString& segmentationId,
                                                        const QStringList& viewportIds, bool activate) const
{
    if (segmentationId.isEmpty() || viewportIds.isEmpty()) return false;
    bool any = false;
    for (const QString& viewportId : viewportIds) {
        if (viewportId.isEmpty()) continue;
        any = true;
        // The previously active segmentation is read before the representations are added, so it
        // can be restored when activate is false.
        const std::optional<seg::SegmentationRepresentation> previous = manager().getActiveSegmentation(viewportId);
        seg::addContourRepresentationToViewport(viewportId, segmentationId, 0, false);
        seg::addLabelmapRepresentationToViewport(viewportId, segmentationId, 0, false);
        if (activate) {
            manager().setActiveSegmentation(viewportId, segmentationId, false);
            manager().setSegmentationRepresentationVisibility(viewportId, segmentationId, true, std::nullopt, false);
        } else if (previous) {
            manager().setActiveSegmentation(viewportId, previous->segmentationId, false);
        }
    }
    // This is true as soon as one non-empty viewport id was seen, whatever the add calls did.
    return any;
}

bool SegmentationService::addSegmentationRepresentationsToViewports(const QString& segmentationId,
                                                                    const QStringList& viewportIds,
                                                                    bool activate) const
{
    // Unlike createSegmentationOnVolume, this path never creates the segmentation; it only
    // attaches one that already exists.
    if (!manager().hasSegmentation(segmentationId)) return false;
    return attachSegmentationToViewports(segmentationId, viewportIds, activate);
}

// The steps run in order: upsert the segmentation, look up the volume, size the labelmap to the
// volume, remember its grid, optionally link stack images, attach to the viewports, and activate
// segment 1. A failure after the upsert returns false but leaves the segmentation registered.
bool SegmentationService::createSegmentationOnVolume(const AddSegmentationInput& input, const QString& kind,
                                                     const QString& defaultLabel, bool linkStackImages) const
{
    const QString id =
        input.segmentationId.isEmpty() ? generateVolumeSegmentationId(kind) : input.segmentationId;
    const QString label = input.label.isEmpty() ? defaultLabel : input.label;
    if (!upsertLabelmapSegmentation(id, label, input.segments)) return false;
    const std::optional<render::cache::IImageVolume> volume =
        render::cache::IImageVolumeCache::instance()->getVolume(input.volumeId);
    if (!volume) return false;
    const std::array<int, 3> dimensions{volume->dimensions[0], volume->dimensions[1], volume->dimensions[2]};
    if (!manager().ensureVolumeLabelmap(id, id, input.volumeId, dimensions)) return false;
    rememberLabelmapGrid(id, *volume);
    if (linkStackImages) linkStackLabelmapImages(id, volume->imageIds, dimensions);
    if (!attachSegmentationToViewports(id, input.viewportIds, true)) return false;
    seg::segmentIndex::setActiveSegmentIndex(id, 1, true);
    // The owner series is recorded only at the end and only when one is given. Without it,
    // autosave and the metadata row both skip this segmentation.
    if (!input.seriesId.isEmpty()) segmentationOwnerSeries().insert(id, input.seriesId);
    return true;
}

QFuture<bool> SegmentationService::addStackSegmentation(const AddSegmentationInput& input) const
{
    if (input.volumeId.isEmpty() || input.imageIds.isEmpty() || input.viewportIds.isEmpty()) {
        return makeFailedFuture(QStringLiteral("addStackSegmentation: volumeId、imageIds 和 viewportIds 不能为空"));
    }
    // The volume is built and cached first. The continuation runs in the application object's
    // context and reaches the service through instance(), because the lambda captures only a copy
    // of input.
    return render::cache::createAndCacheVolume(input.volumeId, input.imageIds)
        .then(QCoreApplication::instance(), [input](const render::cache::IImageVolume&) {
            return SegmentationService::instance().createSegmentationOnVolume(
                input, QStringLiteral("stack"), QStringLiteral("Stack Segmentation"), true);
        });
}

QFuture<bool> SegmentationService::addLocalSegmentation(const AddSegmentationInput& input) const
{
    if (input.seriesId.isEmpty() || input.volumeId.isEmpty() || input.imageIds.isEmpty()
        || input.viewportIds.isEmpty()) {
        return makeFailedFuture(
            QStringLiteral("addLocalSegmentation: seriesId、volumeId、imageIds 和 viewportIds 不能为空"));
    }
    // Defaults fill the copy, and every segment item is rewritten to carry the final segmentation
    // id.
    AddSegmentationInput copy = input;
    if (copy.segmentationId.isEmpty()) copy.segmentationId = generateSegmentationId();
    if (copy.label.isEmpty()) copy.label = nextDefaultSegmentationLabel();
    if (copy.segments.isEmpty()) copy.segments = {defaultSegmentListItem(copy.segmentationId)};
    for (models::SegmentListItem& item : copy.segments) item.segmentationId = copy.segmentationId;

    const QString id = copy.segmentationId;
    // The metadata row is stored only after a successful creation, and with an empty labelmap
    // path.
    return addStackSegmentation(copy).then(QCoreApplication::instance(), [id](bool created) {
        if (created) SegmentationService::instance().saveSegmentationMetadata(id, QString());
        return created;
    });
}

} // namespace services
