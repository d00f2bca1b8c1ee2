#pragma once

#include <QList>
#include <QString>

#include <vtkSmartPointer.h>

#include <optional>

class vtkImageData;

namespace render::cache {

struct ScalingParameters {
    QString modality;
    double rescaleSlope = 1.0;
    double rescaleIntercept = 0.0;
    std::optional<double> suvbw;
};

// What was applied to an image's samples.
struct PreScale {
    bool enabled = false;
    bool scaled = false;
    std::optional<ScalingParameters> scalingParameters;
};

// A decoded frame. Copies share the image data.
struct IImage {
    QString imageId;
    vtkSmartPointer<vtkImageData> imageData;
    double windowWidth = 0.0;
    double windowCenter = 0.0;
    bool invert = false;
    qint64 sizeInBytes = 0;
    PreScale preScale;
};

// Slices stacked into one volume. Copies share the image data.
struct IImageVolume {
    QString volumeId;
    QList<QString> imageIds;
    vtkSmartPointer<vtkImageData> imageData;
    int dimensions[3] = {0, 0, 0};
    double spacing[3] = {1.0, 1.0, 1.0};
    double origin[3] = {0.0, 0.0, 0.0};
    double direction[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    QString frameOfReferenceUID;
    QString modality;
    std::optional<PreScale> preScale;
    qint64 sizeInBytes = 0;
};

struct VolumeInput {
    QString volumeId;
};

enum VolumeOrientation : int {
    Axial = 0,
    Coronal = 1,
    Sagittal = 2,
};

// "Axial", "Coronal", "Sagittal"; "Unknown" for any other value.
QString volumeOrientationName(int orientation);

} // namespace render::cache
