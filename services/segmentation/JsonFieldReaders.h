#pragma once

// Lenient lookups of keys in JSON objects for the segmentation restores. A missing key, a
// null value and a value that is not an object all read as absent; a value of the wrong
// kind throws the converter's std::runtime_error.

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <functional>
#include <optional>

namespace services::jsonFields {

std::optional<QString> readOptionalString(const nlohmann::json& object, const char* key);
std::optional<int> readOptionalInt(const nlohmann::json& object, const char* key);
std::optional<bool> readOptionalBool(const nlohmann::json& object, const char* key);
std::optional<nlohmann::json> readOptionalJsonValue(const nlohmann::json& object, const char* key);

// A JSON number, or a string holding one; throws "浮点字段类型不合法" otherwise.
double jsonValueToDouble(const nlohmann::json& value);
// Each element that is an array of at least three numbers gives a point; others are skipped.
QList<std::array<double, 3>> readJsonPointList(const nlohmann::json& object, const char* key);
// Each element converted in order; anything but an array gives an empty list.
QList<QString> readJsonStringList(const nlohmann::json& object, const char* key,
                                  const std::function<QString(const nlohmann::json&)>& convert);

} // namespace services::jsonFields
