#pragma once

#include "data/dicom/MetadataModules.h"

#include <QReadWriteLock>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace data::dicom {

// Answers one module (by key) of one image (by id); nothing when no provider does.
using MetaDataProvider = std::function<std::optional<ModuleMetadata>(const QString& moduleType, const QString& imageId)>;

// The metadata registry: providers asked in priority order (highest first, earlier registered first
// among equals); the first answer wins.
class MetaData {
public:
    static MetaData& instance();

    MetaData();
    void registerDefaultProviders();
    void addProvider(MetaDataProvider provider, int priority);
    std::optional<ModuleMetadata> get(const QString& moduleType, const QString& imageId) const;

    MetaData(const MetaData&) = delete;
    MetaData& operator=(const MetaData&) = delete;

private:
    struct Entry {
        int priority = 0;
        MetaDataProvider provider;
    };
    mutable QReadWriteLock lock;
    std::vector<Entry> providers;
};

std::optional<GeneralSeriesModuleMetadata> getGeneralSeriesModuleMetadata(const MetaData& metaData,
                                                                          const QString& imageId);
std::optional<ScalingModuleMetadata> getScalingModuleMetadata(const MetaData& metaData, const QString& imageId);
std::optional<ImagePlaneModuleMetadata> getImagePlaneModuleMetadata(const MetaData& metaData, const QString& imageId);

} // namespace data::dicom
