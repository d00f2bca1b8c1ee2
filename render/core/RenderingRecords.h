#pragma once

#include "render/cache/ImageRecords.h"

#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace render::core {

// Camera snapshot in world coordinates. viewPlaneNormal points from the scene toward the viewer.
struct Camera {
    std::array<double, 3> viewPlaneNormal{0.0, 0.0, 1.0};
    std::array<double, 3> viewUp{0.0, 1.0, 0.0};
    std::array<double, 3> focalPoint{0.0, 0.0, 0.0};
    std::array<double, 3> position{0.0, 0.0, 1.0};
    double parallelScale = 1.0;
    bool parallelProjection = false;
};

inline constexpr double kCameraTolerance = 1e-6;

// Field-by-field comparison: every number within the tolerance, the projection flag exactly.
bool camerasEqual(const Camera& a, const Camera& b, double tolerance = kCameraTolerance);

// A VOI window as a value range; meaningful when lower < upper.
struct VoiRange {
    double lower = 0.0;
    double upper = 0.0;

    bool isValid() const { return lower < upper; }
};

// VOI LUT function codes: 1 exact linear, anything else DICOM linear.
inline constexpr int kVoiLutLinear = 0;
inline constexpr int kVoiLutLinearExact = 1;

struct StackViewportProperties {
    std::optional<VoiRange> voiRange;
    int voiLutFunction = kVoiLutLinear;
    bool isDefaultVoi = true;
    std::optional<bool> invert;
};

struct VolumeViewportProperties {
    std::optional<VoiRange> voiRange;
    int voiLutFunction = kVoiLutLinear;
    std::optional<bool> invert;
};

struct IImageCalibration {
    std::optional<double> rowPixelSpacing;
    std::optional<double> columnPixelSpacing;
    std::optional<double> scale;
    QString label;
};

// What a viewport currently shows. The accessors read the live viewport when called, so the
// record must not outlive the viewport that built it.
struct IImageData {
    using Vec3 = std::array<double, 3>;

    std::array<int, 3> dimensions{0, 0, 0};
    std::array<double, 9> direction{1, 0, 0, 0, 1, 0, 0, 0, 1};
    Vec3 spacing{1.0, 1.0, 1.0};
    Vec3 origin{0.0, 0.0, 0.0};

    std::function<std::optional<Vec3>(const Vec3&)> worldToIndex;
    std::function<std::optional<Vec3>(const Vec3&)> indexToWorld;
    std::function<Vec3()> spacingOf;
    std::function<std::array<double, 9>()> directionOf;
    std::function<std::array<int, 3>()> dimensionsOf;
    std::function<std::optional<double>(int, int, int)> scalarValueAt;

    QString modality;
    QString frameOfReferenceUID;
    bool hasPixelSpacing = true;
    std::optional<IImageCalibration> calibration;
    std::optional<render::cache::PreScale> scaling;
};

} // namespace render::core
