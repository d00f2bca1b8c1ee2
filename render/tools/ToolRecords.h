#pragma once

#include "render/events/RenderEvents.h"

#include <QPointF>
#include <QString>

#include <array>
#include <optional>

namespace render::tools {

// The bus's button codes serve the tools unchanged: 0 Primary (left), 1 Secondary (right),
// 2 Auxiliary (never produced), 3 Wheel.
using MouseButton = render::events::MouseButton;
using render::events::mouseButtonName;

// The one modifier a mouse or key event carries.
enum class ModifierKey : int {
    None = 0,
    Ctrl = 1, // Control, or Command/Meta
    Shift = 2,
    Alt = 3,  // Option
};

enum class ToolMode : int {
    Disabled = 0, // neither draws nor takes input
    Enabled = 1,  // draws; takes no input
    Passive = 2,  // draws; its annotations can be hovered, selected and edited
    Active = 3,   // as Passive, and receives mouse events matching its bindings
};

// Button and modifier codes 1..3 are kept, anything else becomes Primary / None.
MouseButton mouseButtonFromCode(int code);
ModifierKey modifierKeyFromCode(int code);

struct ToolBinding {
    MouseButton mouseButton = MouseButton::Primary;
    ModifierKey modifierKey = ModifierKey::None;

    friend bool operator==(const ToolBinding&, const ToolBinding&) = default;
};

// {Primary, None}: an Active tool holding it is its group's primary tool.
inline constexpr ToolBinding kPrimaryBinding{MouseButton::Primary, ModifierKey::None};

// A pointer position: canvas in widget pixels (origin top left), world when the viewport
// could map it. In a delta, both are differences.
using ToolEventPoint = render::events::EventPoint;

struct ToolEvent {
    QString viewportId;
    MouseButton mouseButton = MouseButton::Primary;
    ModifierKey modifierKey = ModifierKey::None;
    ToolEventPoint startPoint;
    ToolEventPoint lastPoint;
    ToolEventPoint currentPoint;
    ToolEventPoint deltaPoint;
    int wheelDirection = 0; // -1 forward, +1 backward in wheel events; 0 otherwise
};

struct ToolConfiguration {
    bool invertDirection = false;
    bool loop = false;
    int brushStrategy = 0; // 0 fill circle, 1 erase circle, 2 fill sphere, 3 erase sphere
    int brushRadius = 0;   // below 1: the tool group's brush size applies
    bool calculateStats = true;
    bool convertOnCutMergeComplete = false;

    friend bool operator==(const ToolConfiguration&, const ToolConfiguration&) = default;
};

// The single constructor argument of every tool.
struct ToolProps {
    QString name; // registered name, or an instance name ("SphereBrush" from "Brush")
    QString toolGroupId;
    ToolConfiguration configuration;
};

// How addNewAnnotation is being started; the mouse-down activation passes 0.
enum class InteractionType : int {
    Mouse = 0,
};

} // namespace render::tools
