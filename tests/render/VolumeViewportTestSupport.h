#pragma once

// Generated volumes and a shown volume viewport for the volume viewport and labelmap tests.

#include "data/dicom/MetaData.h"
#include "render/cache/IImageVolumeCache.h"
#include "render/core/RenderingEngine.h"
#include "render/core/volume/VolumeViewport.h"
#include "tests/render/ScreenGrabSupport.h"

#include <QCoreApplication>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QTest>

#include <vtkImageData.h>
#include <vtkMatrix3x3.h>

#include <array>
#include <functional>
#include <memory>

namespace vvtest {

using Vec3 = std::array<double, 3>;

// Image plane positions of generated image ids, answered through the metadata registry.
class GeneratedPlanes {
public:
    static GeneratedPlanes& instance()
    {
        static GeneratedPlanes planes;
        return planes;
    }

    void set(const QString& imageId, const Vec3& position)
    {
        QMutexLocker locker(&mutex_);
        positions_.insert(imageId, position);
    }

private:
    GeneratedPlanes()
    {
        data::dicom::MetaData::instance().addProvider(
            [this](const QString& moduleType, const QString& imageId) -> std::optional<data::dicom::ModuleMetadata> {
                if (moduleType != QLatin1String(data::dicom::metadataModules::imagePlaneModule)) return std::nullopt;
                QMutexLocker locker(&mutex_);
                const auto it = positions_.constFind(imageId);
                if (it == positions_.constEnd()) return std::nullopt;
                data::dicom::ImagePlaneModuleMetadata plane;
                plane.imagePositionPatient = std::vector<double>{(*it)[0], (*it)[1], (*it)[2]};
                plane.rowCosines = std::vector<double>{1, 0, 0};
                plane.columnCosines = std::vector<double>{0, 1, 0};
                plane.frameOfReferenceUID = QStringLiteral("1.2.826.0.1.3680043.8.498.1");
                return data::dicom::ModuleMetadata{plane};
            },
            10000);
    }

    QMutex mutex_;
    QHash<QString, Vec3> positions_;
};

struct VolumeSpec {
    QString volumeId;
    std::array<int, 3> dimensions{8, 8, 8};
    Vec3 spacing{1.0, 1.0, 1.0};
    Vec3 origin{0.0, 0.0, 0.0};
    // Value of voxel (i, j, k); 0 when empty.
    std::function<short(int, int, int)> value;
    // When set, one image id per slice ("<prefix>/<k>") with its plane position registered.
    QString imageIdPrefix;
    QString modality = QStringLiteral("CT");
    bool cache = true;
};

inline render::cache::IImageVolume makeVolume(const VolumeSpec& spec)
{
    auto image = vtkSmartPointer<vtkImageData>::New();
    image->SetDimensions(spec.dimensions[0], spec.dimensions[1], spec.dimensions[2]);
    image->SetSpacing(spec.spacing.data());
    image->SetOrigin(spec.origin.data());
    image->AllocateScalars(VTK_SHORT, 1);
    auto* voxels = static_cast<short*>(image->GetScalarPointer());
    const auto [nx, ny, nz] = spec.dimensions;
    for (int k = 0; k < nz; ++k) {
        for (int j = 0; j < ny; ++j) {
            for (int i = 0; i < nx; ++i) voxels[i + nx * (j + ny * k)] = spec.value ? spec.value(i, j, k) : 0;
        }
    }
    render::cache::IImageVolume volume;
    volume.volumeId = spec.volumeId;
    volume.imageData = image;
    for (int a = 0; a < 3; ++a) {
        volume.dimensions[a] = spec.dimensions[a];
        volume.spacing[a] = spec.spacing[a];
        volume.origin[a] = spec.origin[a];
    }
    volume.modality = spec.modality;
    volume.frameOfReferenceUID = QStringLiteral("1.2.826.0.1.3680043.8.498.1");
    volume.preScale = render::cache::PreScale{true, false, std::nullopt};
    volume.sizeInBytes = static_cast<qint64>(nx) * ny * nz * 2;
    if (!spec.imageIdPrefix.isEmpty()) {
        for (int k = 0; k < nz; ++k) {
            const QString id = spec.imageIdPrefix + QLatin1Char('/') + QString::number(k);
            volume.imageIds.append(id);
            GeneratedPlanes::instance().set(
                id, {spec.origin[0], spec.origin[1], spec.origin[2] + spec.spacing[2] * k});
        }
    }
    if (spec.cache) render::cache::IImageVolumeCache::instance()->putVolume(volume);
    return volume;
}

// A volume viewport of the given size, registered nowhere, shown on screen when asked.
inline std::unique_ptr<render::core::VolumeViewport> makeViewport(const QString& id, int width = 200,
                                                                  int height = 200, bool show = false)
{
    auto viewport = std::make_unique<render::core::VolumeViewport>(id);
    viewport->resize(width, height);
    if (show) {
        viewport->show();
        if (!QTest::qWaitForWindowExposed(viewport.get())) return viewport;
        viewport->grabFramebuffer(); // the first paint initialises the GL context
    }
    return viewport;
}

// RGB the viewport shows at a canvas point (logical pixels): the frame it last painted once
// the event loop has run, never a render made for the reading.
inline QColor pixelAt(render::core::VolumeViewport& viewport, const QPointF& canvas)
{
    return screentest::shownPixel(viewport, canvas);
}

} // namespace vvtest
