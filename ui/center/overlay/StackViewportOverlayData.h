#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// What the corner overlays of a viewport cell show. Every field is optional; an absent
// field, or text that is blank after trimming, hides its part of the display.

struct StackViewportLeftTopOverlayData {
    std::optional<QString> patientName;
    std::optional<QString> patientId;
    std::optional<QString> patientSex;
    std::optional<double> patientAge; // years

    bool operator==(const StackViewportLeftTopOverlayData&) const = default;
};

struct StackViewportRightTopOverlayData {
    std::optional<QString> modality;
    std::optional<double> seriesNumber;
    std::optional<QString> seriesDescription;
    std::optional<QString> seriesDateTime; // already formatted by the cell
    std::optional<std::int32_t> imageNumber; // 1-based
    std::optional<std::int32_t> imageCount;
    std::optional<double> sliceThickness; // mm
    std::optional<double> sliceLocation;  // mm

    bool operator==(const StackViewportRightTopOverlayData&) const = default;
};

struct StackViewportLeftBottomOverlayData {
    std::optional<double> windowWidth;
    std::optional<double> windowCenter;
    std::optional<double> zoomPercent; // 100 at the initial camera
    std::optional<std::int32_t> rows;
    std::optional<std::int32_t> columns;
    std::optional<double> rowSpacing;    // mm
    std::optional<double> columnSpacing; // mm

    bool operator==(const StackViewportLeftBottomOverlayData&) const = default;
};

struct StackViewportTopOrientationOverlayData {
    std::optional<QString> label;

    bool operator==(const StackViewportTopOrientationOverlayData&) const = default;
};

struct StackViewportLeftOrientationOverlayData {
    std::optional<QString> label;

    bool operator==(const StackViewportLeftOrientationOverlayData&) const = default;
};
