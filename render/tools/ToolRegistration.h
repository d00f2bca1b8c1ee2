#pragma once

namespace render::tools {

// Registers the factory of every concrete tool class with the tool registry, in this order:
// Angle, ArrowAnnotate, Bidirectional, CircleROI, Crosshairs, EllipticalROI, Length, Pan,
// RectangleROI, ScaleOverlay, SplineContourSegmentationTool, SplineROI, StackScroll,
// WindowLevel, Zoom, Brush. The tool service calls it once at start-up, before it builds the
// tool groups. "SphereBrush", "Eraser" and "SphereEraser" are instances of "Brush", not
// registry names.
void registerTools();

} // namespace render::tools
