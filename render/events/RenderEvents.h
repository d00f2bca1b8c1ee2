#pragma once

#include "render/core/RenderingRecords.h"

#include <QPointF>
#include <QString>

#include <array>
#include <optional>

namespace render::events {

enum class MouseButton : int {
    Primary = 0,
    Secondary = 1,
    Auxiliary = 2,
    Wheel = 3,
};

// One modifier code per mouse or key event; with several held, Control/Meta wins over
// Shift, Shift over Alt.
enum ModifierCode : int {
    ModifierNone = 0,
    ModifierControl = 1,
    ModifierShift = 2,
    ModifierAlt = 3,
};

// "Primary", "Secondary", "Auxiliary", "Wheel", otherwise "Unknown".
const char* mouseButtonName(MouseButton button);
// "None", "Ctrl", "Shift", "Alt", otherwise "Unknown".
const char* modifierName(int modifier);

// A pointer position: canvas in widget pixels (origin top-left), world when the viewport
// could map it.
struct EventPoint {
    QPointF canvas;
    std::optional<std::array<double, 3>> world;
};

// current - previous; world only when both points have one.
EventPoint pointDelta(const EventPoint& current, const EventPoint& previous);

// 1-based grid cell of a viewport id "<prefix>-<row>-<column>".
struct GridPosition {
    int row = 0;
    int column = 0;
};

// Parses "stack-2-3" (prefix "stack") or "mpr-1-1" (prefix "mpr"): exactly three parts split
// at "-", the first equal to the prefix, the others base-10 integers above 0.
std::optional<GridPosition> parseGridViewportId(const QString& viewportId, const QString& prefix);

struct ViewportEnabledEvent {
    QString viewportId;
};

struct ViewportDisabledEvent {
    QString viewportId;
};

struct CameraModifiedEvent {
    QString viewportId;
    render::core::Camera previousCamera;
    render::core::Camera camera;
};

struct ImageRenderedEvent {
    QString viewportId;
    QString imageId;
};

struct ViewportResizedEvent {
    QString viewportId;
    int width = 0;
    int height = 0;
};

struct PreStackNewImageEvent {
    QString viewportId;
    QString imageId;
    int imageIdIndex = 0;
};

struct StackViewportActiveFrameChangedEvent {
    int kind = 0;
    QString viewportId;
    int row = 0;
    int column = 0;
    QString imageId;
};

struct MprViewportActiveSliceChangedEvent {
    QString viewportId;
    int row = 0;
    int column = 0;
    int sliceIndex = 0;
};

struct VoiModifiedEvent {
    QString viewportId;
    render::core::VoiRange range;
    int voiLutFunction = render::core::kVoiLutLinear;
    bool invert = false;
    bool invertStateChanged = false;
};

struct VolumeNewImageEvent {
    QString viewportId;
    int sliceIndex = 0;
    int numberOfSlices = 0;
};

// Fields shared by the mouse events.
struct MouseEventData {
    QString viewportId;
    MouseButton button = MouseButton::Primary;
    int modifier = ModifierNone;
    EventPoint pressPoint;
    EventPoint previousPoint;
    EventPoint currentPoint;
    EventPoint delta;
};

struct MouseDownEvent : MouseEventData {};
struct MouseUpEvent : MouseEventData {};
struct MouseMoveEvent : MouseEventData {};
struct MouseDragEvent : MouseEventData {};

struct MouseWheelEvent : MouseEventData {
    int direction = 0; // -1 wheel forward, +1 wheel backward
};

struct KeyDownEvent {
    QString viewportId;
    int modifier = ModifierNone;
};

struct KeyUpEvent {
    QString viewportId;
    int modifier = ModifierNone; // the modifier still held after the release
};

} // namespace render::events
