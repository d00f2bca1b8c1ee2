#pragma once

#include "data/dicom/MetaData.h"
#include "services/metadata/ImageDto.h"
#include "services/metadata/SeriesImagesData.h"
#include "services/models/StudyDisplaySetGroup.h"

#include <QHash>
#include <QList>
#include <QReadWriteLock>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace services::providers {

// Answers "scalingModule" for the images of PET series with their SUV factors, computed once
// per series and kept per image id.
class ScalingModuleProvider {
public:
    static ScalingModuleProvider& instance();

    // Indexes the PET display sets ("PT") of the library and recomputes the series of the filter
    // (every indexed series without one). A series that cannot be scaled gets no factors.
    void rebuildStandaloneScaling(const QList<services::models::StudyDisplaySetGroup>& groups,
                                  const std::optional<QSet<QString>>& seriesFilter = std::nullopt);
    std::optional<data::dicom::ModuleMetadata> get(const QString& moduleKey, const QString& imageId);
    // Computes a series from its image records on first use. The caller holds the write lock.
    void ensureSeriesCalculated(const QString& seriesKey);
    // Replaces the whole index by the PET image records of the rows ("wadors:" ids).
    void rebuildSeriesIndex(const QList<services::SeriesImagesData>& rows);
    data::dicom::MetaDataProvider createProvider();

    ScalingModuleProvider(const ScalingModuleProvider&) = delete;
    ScalingModuleProvider& operator=(const ScalingModuleProvider&) = delete;

private:
    ScalingModuleProvider() = default;

    struct IndexEntry {
        QString seriesKey;
        std::optional<services::models::ImageDto> imageRecord; // only for record-based entries
    };

    QReadWriteLock lock;
    QHash<QString, IndexEntry> imageIndex;
    QHash<QString, QStringList> seriesImages;
    QHash<QString, data::dicom::ScalingModuleMetadata> factors;
    QSet<QString> calculatedSeries;
};

data::dicom::MetaDataProvider createScalingModuleProvider();

} // namespace services::providers
