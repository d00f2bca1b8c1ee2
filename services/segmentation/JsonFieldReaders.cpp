/*
 * Reads optional typed fields, point lists and string lists out of JSON objects. Every reader goes
 * through lookup, so a non-object, a missing key and an explicit null all count as absent. Present
 * values go to the shared converters or to jsonValueToDouble.
 */
#include "services/segmentation/JsonFieldReaders.h"

#include "common/utils/JsonRead.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace services::jsonFields {
namespace {

const nlohmann::json* lookup(const nlohmann::json& object, const char* key)
{
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    // A null value is reported the same way as a missing key.
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

} // namespace

std::optional<QString> readOptionalString(const nlohmann::json& object, const char* key)
{
    const nlohmann::json* value = lookup(object, key);
    if (!value) return std::nullopt;
    return common::utils::jsonRead::jsonValueToQString(*value);
}

std::optional<int> readOptionalInt(const nlohmann::json& object, const char* key)
{
    const nlohmann::json* value = lookup(object, key);
    if (!value) return std::nullopt;
    return common::utils::jsonRead::jsonValueToInt(*value);
}

std::optional<bool> readOptionalBool(const nlohmann::json& object, const char* key)
{
    const nlohmann::json* value = lookup(object, key);
    if (!value) return std::nullopt;
    return common::utils::jsonRead::jsonValueToBool(*value);
}

std::optional<nlohmann::json> readOptionalJsonValue(const nlohmann::json& object, const char* key)
{
    const nlohmann::json* value = lookup(object, key);
    if (!value) return std::nullopt;
    return *value;
}

double jsonValueToDouble(const nlohmann::json& value)
{
    // Accepts a JSON number or a numeric string, so " 2.5 " gives 2.5; booleans, objects and
    // non-numeric strings throw.
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) {
        bool ok = false;
        const double number = QString::fromStdString(value.get_ref<const std::string&>()).trimmed().toDouble(&ok);
        if (ok) return number;
    }
    throw std::runtime_error("浮点字段类型不合法");
}

QList<std::array<double, 3>> readJsonPointList(const nlohmann::json& object, const char* key)
{
    QList<std::array<double, 3>> points;
    const nlohmann::json* value = lookup(object, key);
    // A missing or non-array field yields an empty list, not an error.
    if (!value || !value->is_array()) return points;
    for (const nlohmann::json& element : *value) {
        // Entries after the third are ignored. Example: [[1,2,3],[4,5],[6,"x",7]] gives only
        // (1,2,3).
        if (!element.is_array() || element.size() < 3) continue;
        try {
            points.append({jsonValueToDouble(element[0]), jsonValueToDouble(element[1]), jsonValueToDouble(element[2])});
        } catch (const std::runtime_error&) {
            // a point whose numbers cannot be read is left out
        }
    }
    return points;
}

QList<QString> readJsonStringList(const nlohmann::json& object, const char* key,
                                  const std::function<QString(const nlohmann::json&)>& convert)
{
    QList<QString> texts;
    const nlohmann::json* value = lookup(object, key);
    // Every element is passed to convert, with none skipped.
    if (!value || !value->is_array()) return texts;
    for (const nlohmann::json& element : *value) texts.append(convert(element));
    return texts;
}

} // namespace services::jsonFields
