#pragma once

#include <QString>

#include <optional>

namespace render::tools::cursors {

// Template of one named tool cursor. Colours in the SVG fragments are written as the
// placeholder "{{color}}".
struct SVGCursorDescriptor {
    QString name;
    QString iconContent;
    int iconSize = 16;
    int viewBox[2] = {0, 0};    // width, height of the icon's coordinate system
    int mousePoint[2] = {8, 8}; // hot spot in pixels of the finished image
    QString mousePointerContent;
};

// The descriptor of a tool name (whole name, case-sensitive); nothing for other names.
std::optional<SVGCursorDescriptor> getDefinedSVGCursorDescriptor(const QString& name);

} // namespace render::tools::cursors
