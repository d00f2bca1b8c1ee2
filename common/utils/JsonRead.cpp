/*
 * Converts single nlohmann::json values to QString, int or bool, accepting several JSON types for
 * each. Strings and numbers turn into text directly, and other values into compact dumped JSON.
 * Integers come from numbers (floats truncated and clamped) or from base-10 text. Booleans come
 * from booleans, from numbers through jsonValueToInt, or from the words true, false, 1 and 0.
 * Values that fit none of these throw std::runtime_error with one of two fixed messages.
 */
#include "common/utils/JsonRead.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace common::utils::jsonRead {

namespace {
// Messages of the runtime_error thrown for unusable numeric and boolean values.
const char* const kBadNumber = "数值字段类型不合法";
const char* const kBadBool = "布尔字段类型不合法";
} // namespace

QString jsonValueToQString(const nlohmann::json& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::string:
        return QString::fromStdString(value.get_ref<const std::string&>());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
        return QString::number(value.get<std::int64_t>());
    case nlohmann::json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case nlohmann::json::value_t::number_float:
        // Six significant digits, so 3.14159265 becomes "3.14159".
        return QString::number(value.get<double>(), 'g', 6);
    default:
        // Arrays, objects and null become compact JSON text. replace swaps invalid UTF-8 for a
        // replacement character instead of throwing.
        return QString::fromStdString(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
}

int jsonValueToInt(const nlohmann::json& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
        // Passing through uint32 keeps the low 32 bits: 4294967297 gives 1 and 4294967295 gives
        // -1.
        return static_cast<int>(static_cast<std::uint32_t>(value.get<std::int64_t>()));
    case nlohmann::json::value_t::number_float: {
        // Values outside the int range (and NaN) saturate instead of invoking undefined behaviour.
        const double d = std::trunc(value.get<double>());
        if (std::isnan(d)) return 0;
        // Truncation comes first, so -2.7 gives -2, while 3e9 clamps to the int maximum.
        if (d >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
        if (d <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
        return static_cast<int>(d);
    }
    case nlohmann::json::value_t::string: {
        bool ok = false;
        // Text must parse as a base-10 int, so "1.5" or "0x10" throws.
        const int v = QString::fromStdString(value.get_ref<const std::string&>()).toInt(&ok, 10);
        if (!ok) throw std::runtime_error(kBadNumber);
        return v;
    }
    default:
        throw std::runtime_error(kBadNumber);
    }
}

bool jsonValueToBool(const nlohmann::json& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::boolean:
        return value.get<bool>();
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
        // Numbers go through jsonValueToInt, so 0.4 truncates to 0 and is false, while -3 is true.
        return jsonValueToInt(value) != 0;
    case nlohmann::json::value_t::string: {
        // Trimming and lower-casing make " TRUE " true. Any other word, such as "yes", throws.
        const QString text = QString::fromStdString(value.get_ref<const std::string&>()).trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("1")) return true;
        if (text == QLatin1String("false") || text == QLatin1String("0")) return false;
        throw std::runtime_error(kBadBool);
    }
    default:
        throw std::runtime_error(kBadBool);
    }
}

} // namespace common::utils::jsonRead
