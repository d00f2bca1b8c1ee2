#pragma once

#include <QColor>
#include <QCursor>
#include <QString>

#include <optional>

namespace render::tools::cursors {

struct SVGCursorDescriptor;

// The SVG text of a cursor in the given colour: with the pointer, a (iconSize + 16) square
// with the crosshair top left and the icon below and right of it; without, the icon alone.
QString buildSVGCursorText(const SVGCursorDescriptor& descriptor, bool withPointer, const QColor& color);

// The cursor of a tool name drawn in the colour; nothing when the name has no descriptor or
// its SVG cannot be rendered.
std::optional<QCursor> getDefinedSVGCursor(const QString& name, bool withPointer, const QColor& color);

} // namespace render::tools::cursors
