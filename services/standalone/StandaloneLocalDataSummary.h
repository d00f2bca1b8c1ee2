#pragma once

#include <QtGlobal>

namespace services::standalone {

// Row counts of the library; all zero when counting failed.
struct StandaloneLocalDataSummary {
    qint32 studyCount = 0;
    qint32 seriesCount = 0;
    qint32 instanceCount = 0;
    qint32 measurementCount = 0;
};

} // namespace services::standalone
