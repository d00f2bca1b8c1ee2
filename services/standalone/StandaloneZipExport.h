#pragma once

#include "services/standalone/StandaloneZipExportWriter.h"

#include <QFuture>
#include <QString>

namespace services::standalone {

struct StandaloneDicomExportSeriesResult {
    bool success = false;
    QString seriesInstanceUid;
    QString zipFilePath;
    int exportedFileCount = 0; // entries in the committed archive; 0 on failure
    int skippedFileCount = 0;  // stored paths without a readable regular file
    int errorCode = 0;         // StandaloneDicomExportErrorCode
    QString errorDetail;       // the path that belongs to codes 3, 4, 8 and 12
};

// Writes the stored files of one series into a zip archive, on the global thread pool.
class StandaloneDicomExportService {
public:
    static StandaloneDicomExportService& instance();

    QFuture<StandaloneDicomExportSeriesResult> exportSeriesToZip(const QString& seriesInstanceUid,
                                                                 const QString& zipPath);

    // The export task itself, run on the calling thread.
    static StandaloneDicomExportSeriesResult runExport(const QString& seriesInstanceUid, const QString& zipPath);

    StandaloneDicomExportService(const StandaloneDicomExportService&) = delete;
    StandaloneDicomExportService& operator=(const StandaloneDicomExportService&) = delete;

private:
    StandaloneDicomExportService() = default;
};

} // namespace services::standalone
