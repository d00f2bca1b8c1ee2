#pragma once

#include "services/models/MeasurementRecord.h"

#include <QList>

namespace standalone::services::models {

// The whole measurement list, pushed as one value on every change.
struct MeasurementListData {
    QList<MeasurementRecord> records; // in the order of the list
    bool loading = false;
};

} // namespace standalone::services::models
