// Re-creating the stored segmentations of the library's series as shells at start-up.
#include "services/segmentation/SegmentationService.h"

#include "render/tools/stateManagement/segmentation/SegmentationApi.h"
#include "services/language/LanguageService.h"
#include "services/segmentation/JsonFieldReaders.h"
#include "services/segmentation/SegmentationOwnerSeries.h"
#include "services/standalone/StandaloneDicomDatabase.h"

#include <QDebug>
#include <QSet>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace services {
namespace {

// The segments of a row's segment list JSON with an index above 0, in array order. Invalid
// JSON or anything but an array gives none; an element whose "segmentIndex" or "visible"
// cannot be read is skipped with a warning, so one bad element never stops the restore.
QList<models::SegmentListItem> readStoredSegments(const standalone::StandaloneSegmentationRecord& row)
{
    QList<models::SegmentListItem> items;
    const QByteArray text = row.segmentListJson.trimmed().toUtf8();
    if (text.isEmpty()) return items;
    // With exceptions turned off, invalid JSON gives a discarded value. It fails the array check,
    // so the list is empty.
    const nlohmann::json parsed = nlohmann::json::parse(text.constData(), text.constData() + text.size(), nullptr,
                                                        false);
    if (!parsed.is_array()) return items;
    // Walking by position lets the warning name which element was bad.
    for (qsizetype position = 0; position < qsizetype(parsed.size()); ++position) {
        const nlohmann::json& element = parsed[size_t(position)];
        if (!element.is_object()) continue;
        models::SegmentListItem item;
        try {
            item.segmentationId = jsonFields::readOptionalString(element, "segmentationId").value_or(QString());
            item.label = jsonFields::readOptionalString(element, "label").value_or(QString());
            // A missing index becomes 0, so that element is dropped at the end of the loop.
            item.segmentIndex = jsonFields::readOptionalInt(element, "segmentIndex").value_or(0);
            item.visible = jsonFields::readOptionalBool(element, "visible").value_or(true);
        } catch (const std::exception& error) {
            qWarning() << "单机分割壳恢复跳过损坏的分段元素" << "segmentationId=" << row.segmentationId
                       << "element=" << position << "reason=" << QString::fromUtf8(error.what());
            continue;
        }
        // An element without its own id takes the row's id.
        if (item.segmentationId.isEmpty()) item.segmentationId = row.segmentationId;
        if (item.segmentIndex > 0) items.append(item);
    }
    return items;
}

} // namespace

// Rebuilds records only: segment list, owner series and active segment. No voxels are read here.
// Returns the number of rows restored.
int SegmentationService::restorePersistentSegmentations(
    const QList<PersistentSegmentationDisplaySetInput>& inputs) const
{
    QSet<QString> listedSeries;
    for (const PersistentSegmentationDisplaySetInput& input : inputs) {
        if (!input.seriesInstanceUid.isEmpty()) listedSeries.insert(input.seriesInstanceUid);
    }
    const QList<standalone::StandaloneSegmentationRecord> rows =
        standalone::StandaloneDicomDatabase::instance().loadAllSegmentations();
    int restored = 0;
    for (const standalone::StandaloneSegmentationRecord& row : rows) {
        // Rows whose series is not among the inputs are logged and skipped. That includes every
        // row when no input names a series.
        if (!listedSeries.contains(row.seriesInstanceUid)) {
            qInfo() << "单机分割壳恢复跳过：当前资料库未找到对应序列" << "segmentationId=" << row.segmentationId
                    << "seriesId=" << row.seriesInstanceUid;
            continue;
        }
        if (row.segmentationId.isEmpty()) continue;
        QList<models::SegmentListItem> items = readStoredSegments(row);
        // A row with no usable segments still gets one default segment, so the shell is never
        // empty.
        if (items.isEmpty()) items = {defaultSegmentListItem(row.segmentationId)};
        // A row without a label gets the localised segmentation name, formatted with 1.
        const QString label = row.label.isEmpty() ? LanguageService::instance().formatText(
                                                        QStringLiteral("segmentation.naming.segmentation"), {1})
                                                  : row.label;
        // If the upsert fails, the row is neither owned nor counted.
        if (!upsertLabelmapSegmentation(row.segmentationId, label, items)) continue;
        segmentationOwnerSeries().insert(row.segmentationId, row.seriesInstanceUid);
        render::tools::stateManagement::segmentation::segmentIndex::setActiveSegmentIndex(
            row.segmentationId, row.activeSegmentIndex < 2 ? 1 : row.activeSegmentIndex, true);
        ++restored;
    }
    qInfo() << "单机分割壳恢复完成" << "restoredCount=" << restored << "recordCount=" << rows.size();
    return restored;
}

} // namespace services
