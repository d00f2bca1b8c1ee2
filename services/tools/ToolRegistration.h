#pragma once

#include <QList>
#include <QString>

namespace services {

// Registers every concrete tool class with the tool registry under its tool name, in the
// fixed order Angle, ArrowAnnotate, Bidirectional, CircleROI, Crosshairs, EllipticalROI,
// Length, Pan, RectangleROI, ScaleOverlay, SplineContourSegmentationTool, SplineROI,
// StackScroll, WindowLevel, Zoom, Brush. Registering again replaces the factories.
void registerToolClasses();

// The tool names registerToolClasses registers, in its order (all sixteen once every tool
// class is in the build).
QList<QString> registeredToolClassNames();

} // namespace services
