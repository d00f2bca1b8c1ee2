#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <array>
#include <optional>

namespace render::tools::stateManagement {

using AnnotationPoint = std::array<double, 3>; // world coordinates, millimetres

// The plane an annotation is bound to.
struct PlaneRestriction {
    QString FrameOfReferenceUID;
    std::optional<AnnotationPoint> point;
    std::optional<AnnotationPoint> inPlaneVector1; // the view-up
    std::optional<AnnotationPoint> inPlaneVector2; // view-up x view-plane normal
};

// Where an annotation was drawn.
struct AnnotationMetadata {
    QString toolName; // the tool instance that made it; second key of the store
    QString FrameOfReferenceUID;
    QString volumeId;
    QString referencedImageId;
    std::optional<AnnotationPoint> cameraFocalPoint;
    std::optional<AnnotationPoint> viewPlaneNormal;
    std::optional<AnnotationPoint> cameraPosition;
    std::optional<AnnotationPoint> viewUp;
    std::optional<int> sliceIndex;
    std::optional<PlaneRestriction> planeRestriction;
};

struct TextBoxWorldBoundingBox {
    AnnotationPoint topLeft{0.0, 0.0, 0.0};
    AnnotationPoint topRight{0.0, 0.0, 0.0};
    AnnotationPoint bottomLeft{0.0, 0.0, 0.0};
    AnnotationPoint bottomRight{0.0, 0.0, 0.0};
};

struct AnnotationTextBox {
    bool hasMoved = false; // once dragged, its position is no longer computed
    AnnotationPoint worldPosition{0.0, 0.0, 0.0};
    TextBoxWorldBoundingBox worldBoundingBox;
};

struct AnnotationHandles {
    QList<AnnotationPoint> points;
    std::optional<int> activeHandleIndex;
    AnnotationTextBox textBox;
};

struct AnnotationSegmentationLink {
    QString segmentationId;
    std::optional<int> segmentIndex;
};

struct AnnotationContour {
    QList<AnnotationPoint> polyline;
    bool closed = false;
};

struct AnnotationData {
    AnnotationHandles handles;
    AnnotationSegmentationLink segmentation;
    AnnotationContour contour;
    QString label;
    // Values the owning tool computed, one variant map per view reference id among them.
    QMap<QString, QVariant> cachedStats;
};

// One measurement or drawing, always held by shared pointer and edited in place. isLocked,
// isSelected and isVisible mirror the process-wide UID sets, which are the truth.
struct Annotation {
    QString annotationUID;
    QString parentAnnotationUID;
    QList<QString> childAnnotationUIDs;
    bool highlighted = false;
    bool isLocked = false;
    bool isVisible = true;
    bool invalidated = false;
    bool isSelected = false;
    AnnotationMetadata metadata;
    AnnotationData data;
};

} // namespace render::tools::stateManagement
