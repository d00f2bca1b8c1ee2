#pragma once

#include "data/dicom/MetaData.h"
#include "services/metadata/SeriesImagesData.h"
#include "services/models/StudyDisplaySetGroup.h"

#include <QFuture>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>

#include <optional>

namespace services {

// Process-wide front of the metadata registry: registers the SUV scaling provider and
// refreshes its factors after library changes.
class MetaDataService {
public:
    static MetaDataService& instance();

    // Registers the scaling provider once (priority 9999, below the data-set providers).
    void init();
    void rebuildStandaloneScaling(const QList<services::models::StudyDisplaySetGroup>& groups,
                                  const std::optional<QSet<QString>>& seriesFilter = std::nullopt);
    std::optional<data::dicom::ModuleMetadata> get(const QString& moduleKey, const QString& imageId) const;
    data::dicom::MetaData& metaData() const { return metaData_; }

    // Indexes the records for SUV scaling at once, then maps each record with a storage URL to a
    // data set in the store on the thread pool. The future fails when a record cannot be mapped.
    QFuture<void> buildMetaDataFeature(const QList<services::SeriesImagesData>& rows);

    MetaDataService(const MetaDataService&) = delete;
    MetaDataService& operator=(const MetaDataService&) = delete;

private:
    MetaDataService();

    QMutex initMutex_;
    bool initialized_ = false;
    data::dicom::MetaData& metaData_;
};

} // namespace services
