/*
 * Builds measurement records and list data for the card and list tests. lengthRecord fills a
 * Length record in millimetres on series 3, instance 12; angleRecord fills an Angle record on
 * series 1, instance 1; listOf wraps records with a loading flag.
 */
#pragma once

// Measurement records for the card and list tests.
#include "services/models/MeasurementListData.h"

#include <QString>

namespace rightpaneltest {

using standalone::services::models::MeasurementListData;
using standalone::services::models::MeasurementRecord;

inline MeasurementRecord lengthRecord(const QString& id, double length, const QString& note = QString())
{
    MeasurementRecord record;
    record.recordId = id;
    record.toolName = QStringLiteral("Length");
    record.toolDisplayName = QStringLiteral("Length");
    // The image id comes from the record id, so "m1" gives "wadouri:/test/m1.dcm" and each
    // distinct id points at its own image.
    record.referencedImageId = QStringLiteral("wadouri:/test/%1.dcm").arg(id);
    record.length = length;
    record.unit = QStringLiteral("mm");
    record.instance.seriesNumber = 3;
    record.instance.instanceNumber = 12;
    record.instance.seriesDescription = QStringLiteral("Axial chest");
    record.note = note;
    return record;
}

inline MeasurementRecord angleRecord(const QString& id, std::optional<double> angle)
{
    MeasurementRecord record;
    record.recordId = id;
    record.toolName = QStringLiteral("Angle");
    record.toolDisplayName = QStringLiteral("Angle");
    record.referencedImageId = QStringLiteral("wadouri:/test/%1.dcm").arg(id);
    // Passing std::nullopt gives an Angle record with no angle value.
    record.angle = angle;
    record.instance.seriesNumber = 1;
    record.instance.instanceNumber = 1;
    return record;
}

inline MeasurementListData listOf(QList<MeasurementRecord> records, bool loading = false)
{
    MeasurementListData data;
    // The list is taken by value and moved in, so callers can pass a temporary without a copy.
    data.records = std::move(records);
    data.loading = loading;
    return data;
}

} // namespace rightpaneltest
