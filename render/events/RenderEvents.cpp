/*
 * Small helpers for render events: readable names for the mouse button and modifier codes, the
 * difference between two pointer positions, and parsing of grid viewport ids.
 */
#include "render/events/RenderEvents.h"

#include <QStringList>

namespace render::events {

const char* mouseButtonName(MouseButton button)
{
    switch (button) {
    case MouseButton::Primary: return "Primary";
    case MouseButton::Secondary: return "Secondary";
    case MouseButton::Auxiliary: return "Auxiliary";
    case MouseButton::Wheel: return "Wheel";
    }
    // Reached only for values outside the four enumerators, such as a MouseButton cast from 7.
    return "Unknown";
}

const char* modifierName(int modifier)
{
    switch (modifier) {
    case ModifierNone: return "None";
    case ModifierControl: return "Ctrl";
    case ModifierShift: return "Shift";
    case ModifierAlt: return "Alt";
    default: return "Unknown";
    }
}

EventPoint pointDelta(const EventPoint& current, const EventPoint& previous)
{
    EventPoint delta;
    delta.canvas = current.canvas - previous.canvas;
    // If either point lacks a world position, the delta's world stays empty.
    if (current.world && previous.world) {
        const auto& c = *current.world;
        const auto& p = *previous.world;
        delta.world = std::array<double, 3>{c[0] - p[0], c[1] - p[1], c[2] - p[2]};
    }
    return delta;
}

std::optional<GridPosition> parseGridViewportId(const QString& viewportId, const QString& prefix)
{
    // Keeping empty parts makes "stack--3" fail on the empty row. A prefix that contains '-' can
    // never match, because it would itself be split.
    const QStringList parts = viewportId.split(QLatin1Char('-'), Qt::KeepEmptyParts);
    if (parts.size() != 3 || parts.at(0) != prefix) return std::nullopt;
    bool rowOk = false;
    bool columnOk = false;
    const int row = parts.at(1).toInt(&rowOk, 10);
    const int column = parts.at(2).toInt(&columnOk, 10);
    // "stack-0-1" is rejected for its zero row. "stack-2-3" gives row 2, column 3.
    if (!rowOk || !columnOk || row <= 0 || column <= 0) return std::nullopt;
    return GridPosition{row, column};
}

} // namespace render::events
