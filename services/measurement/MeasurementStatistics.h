#pragma once

#include "services/models/MeasurementRecord.h"

#include <QString>
#include <QVariantMap>

// The statistics a measurement record carries (eleven numbers, five unit texts), as read from
// a tool's cached statistics and as stored in the cached_stat_json column.
namespace services::measurement {

using ::standalone::services::models::MeasurementRecord;

// Sets every statistic of the record from the map: a number when the key is present and its
// value converts to a number, a unit as the value's text (empty when absent).
void applyStatisticsMap(const QVariantMap& statistics, MeasurementRecord& record);

// Present numbers as doubles and non-empty units as texts; empty when there is neither.
QVariantMap statisticsMap(const MeasurementRecord& record);

// Compact JSON, keys in ascending byte order, UTF-8 unescaped, non-finite numbers as null;
// empty when no number is present and every unit is empty.
QString statisticsJsonText(const MeasurementRecord& record);

// Reads the text back leniently: anything that is not a JSON object gives no statistics; a
// number may also be given as a string, and a unit that is not a string is taken as its JSON
// text. Every statistic of the record is replaced.
void applyStatisticsJsonText(const QString& text, MeasurementRecord& record);

// The measurement list's name of a tool; any other tool name is its own display name.
QString measurementToolDisplayName(const QString& toolName);

} // namespace services::measurement
