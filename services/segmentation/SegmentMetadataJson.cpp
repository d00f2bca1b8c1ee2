/*
 * Serializes segment list items into one compact JSON array for a metadata row.
 */
#include "services/segmentation/SegmentMetadataJson.h"

#include <nlohmann/json.hpp>

namespace services {

QString segmentListJson(const QList<models::SegmentListItem>& items)
{
    // nlohmann::json keeps object keys sorted, which gives the stored key order.
    nlohmann::json array = nlohmann::json::array();
    for (const models::SegmentListItem& item : items) {
        if (item.segmentIndex <= 0) continue;
        array.push_back({{"segmentationId", item.segmentationId.toStdString()},
                         {"label", item.label.toStdString()},
                         {"segmentIndex", item.segmentIndex},
                         {"visible", true}});
    }
    // An indent of -1 gives output without whitespace. Passing false for ensure_ascii keeps
    // non-ASCII text as is, and replace puts U+FFFD in place of invalid UTF-8 instead of throwing.
    const std::string text = array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return QString::fromStdString(text);
}

} // namespace services
