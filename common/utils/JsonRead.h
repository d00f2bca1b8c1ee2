#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

// Lenient conversion of single JSON values.
namespace common::utils::jsonRead {

QString jsonValueToQString(const nlohmann::json& value);
// Throws std::runtime_error for values that are not numbers or numeric text.
int jsonValueToInt(const nlohmann::json& value);
// Throws std::runtime_error for values that are not booleans, numbers or "true"/"false"/"1"/"0".
bool jsonValueToBool(const nlohmann::json& value);

} // namespace common::utils::jsonRead
