#pragma once

#include <QString>

namespace standalone::services::models {

// Where a measurement lies, as the controller resolves it from the image id; zeros and empty
// texts when nothing is known.
struct MeasurementInstanceData {
    int seriesNumber = 0;
    int instanceNumber = 0;
    QString seriesDescription;
    QString modality;
    QString seriesDate; // as stored in the file (YYYYMMDD)
};

} // namespace standalone::services::models
