/*
 * Converts a measurement record's statistics between its member fields, a QVariantMap and JSON
 * text, and maps tool names to display labels. Two tables pair each external key with the record
 * member it fills, so every conversion walks the same keys in the same order, and a new statistic
 * needs only a new table row. Both readers reset all sixteen fields first, so a key missing from
 * the input leaves its field empty instead of keeping an earlier value.
 */
#include "services/measurement/MeasurementStatistics.h"

#include <QHash>

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

namespace services::measurement {

namespace {

using NumberField = std::optional<double> MeasurementRecord::*;
using TextField = QString MeasurementRecord::*;

// Each row pairs the key used in both the map and the JSON object with the optional number member
// it reads and writes; the declared array size must equal the number of rows.
const std::array<std::pair<const char*, NumberField>, 11> kNumbers{{
    {"length", &MeasurementRecord::length},
    {"width", &MeasurementRecord::width},
    {"area", &MeasurementRecord::area},
    {"mean", &MeasurementRecord::mean},
    {"max", &MeasurementRecord::max},
    {"min", &MeasurementRecord::min},
    {"stdDev", &MeasurementRecord::stdDev},
    {"angle", &MeasurementRecord::angle},
    {"diameter", &MeasurementRecord::diameter},
    {"radius", &MeasurementRecord::radius},
    {"perimeter", &MeasurementRecord::perimeter},
}};

// Same scheme for the unit texts, where an empty QString means the unit is absent.
const std::array<std::pair<const char*, TextField>, 5> kUnits{{
    {"unit", &MeasurementRecord::unit},
    {"radiusUnit", &MeasurementRecord::radiusUnit},
    {"widthUnit", &MeasurementRecord::widthUnit},
    {"areaUnit", &MeasurementRecord::areaUnit},
    {"modalityUnit", &MeasurementRecord::modalityUnit},
}};

// Numbers go back to nullopt and units to empty text before a reader fills them.
void clearStatistics(MeasurementRecord& record)
{
    for (const auto& [key, field] : kNumbers) record.*field = std::nullopt;
    for (const auto& [key, field] : kUnits) (record.*field).clear();
}

QString fromUtf8(const std::string& text)
{
    // Passes the byte count explicitly, so the whole std::string is converted and not just the
    // part before a zero byte.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

void applyStatisticsMap(const QVariantMap& statistics, MeasurementRecord& record)
{
    clearStatistics(record);
    for (const auto& [key, field] : kNumbers) {
        const auto it = statistics.constFind(QString::fromLatin1(key));
        if (it == statistics.constEnd()) continue;
        bool ok = false;
        const double value = it.value().toDouble(&ok);
        if (ok) record.*field = value;
    }
    // A missing key yields an invalid QVariant whose text is empty, so absent units stay empty.
    for (const auto& [key, field] : kUnits) record.*field = statistics.value(QString::fromLatin1(key)).toString();
}

QVariantMap statisticsMap(const MeasurementRecord& record)
{
    QVariantMap map;
    for (const auto& [key, field] : kNumbers) {
        // Unlike the JSON writer, a NaN or an infinity is inserted as it is; only nullopt is
        // skipped.
        if (const std::optional<double>& value = record.*field) map.insert(QString::fromLatin1(key), *value);
    }
    for (const auto& [key, field] : kUnits) {
        if (!(record.*field).isEmpty()) map.insert(QString::fromLatin1(key), record.*field);
    }
    return map;
}

QString statisticsJsonText(const MeasurementRecord& record)
{
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, field] : kNumbers) {
        const std::optional<double>& value = record.*field;
        if (!value) continue;
        // JSON has no NaN or infinity, so those are written as null, and the reader treats null as
        // absent, so they come back as nullopt.
        if (std::isfinite(*value)) object[key] = *value;
        else object[key] = nullptr;
    }
    for (const auto& [key, field] : kUnits) {
        const QString& text = record.*field;
        if (!text.isEmpty()) object[key] = text.toStdString();
    }
    // A record with no statistics gives an empty string, not "{}".
    if (object.empty()) return QString();
    return fromUtf8(object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void applyStatisticsJsonText(const QString& text, MeasurementRecord& record)
{
    clearStatistics(record);
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return;
    // With exceptions off, malformed text gives a discarded value instead of a throw; that value,
    // and valid JSON that is not an object, such as an array, leave the record with no statistics.
    const nlohmann::json object = nlohmann::json::parse(trimmed.toStdString(), nullptr, false);
    if (object.is_discarded() || !object.is_object()) return;

    for (const auto& [key, field] : kNumbers) {
        const auto it = object.find(key);
        if (it == object.end() || it->is_null()) continue;
        if (it->is_number()) {
            // Integer JSON numbers convert to double; booleans are neither number nor string, so
            // they are ignored.
            record.*field = it->get<double>();
        } else if (it->is_string()) {
            bool ok = false;
            // For example, {"mean": "12.5"} sets mean to 12.5, while "n/a" fails to convert and
            // leaves mean empty.
            const double value = fromUtf8(it->get<std::string>()).toDouble(&ok);
            if (ok) record.*field = value;
        }
    }
    for (const auto& [key, field] : kUnits) {
        const auto it = object.find(key);
        if (it == object.end() || it->is_null()) continue;
        // A non-string unit keeps its compact JSON text, so 5 becomes "5" and true becomes "true".
        record.*field = it->is_string() ? fromUtf8(it->get<std::string>())
                                        : fromUtf8(it->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
}

QString measurementToolDisplayName(const QString& toolName)
{
    // Built once, on the first call; the two spline tool names share one label.
    static const QHash<QString, QString> names{
        {QStringLiteral("Length"), QStringLiteral("长度")},
        {QStringLiteral("Angle"), QStringLiteral("角度")},
        {QStringLiteral("Bidirectional"), QStringLiteral("双径")},
        {QStringLiteral("CircleROI"), QStringLiteral("圆形 ROI")},
        {QStringLiteral("EllipticalROI"), QStringLiteral("椭圆 ROI")},
        {QStringLiteral("RectangleROI"), QStringLiteral("矩形 ROI")},
        {QStringLiteral("ArrowAnnotate"), QStringLiteral("箭头标注")},
        {QStringLiteral("SplineROI"), QStringLiteral("轮廓")},
        {QStringLiteral("SplineContourSegmentationTool"), QStringLiteral("轮廓")},
    };
    return names.value(toolName, toolName);
}

} // namespace services::measurement
