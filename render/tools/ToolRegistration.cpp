#include "render/tools/ToolRegistration.h"

#include "render/tools/BrushTool.h"
#include "render/tools/CrosshairsTool.h"
#include "render/tools/LengthTool.h"
#include "render/tools/PanTool.h"
#include "render/tools/SplineContourSegmentationTool.h"
#include "render/tools/SplineROITool.h"
#include "render/tools/StackScrollTool.h"
#include "render/tools/ToolRegistry.h"
#include "render/tools/WindowLevelTool.h"
#include "render/tools/ZoomTool.h"

// The measurement tools come from their own branch; each is registered once its class is in
// the tree, at its place in the order.
#if __has_include("render/tools/AngleTool.h")
#include "render/tools/AngleTool.h"
#define SEREVIN_HAS_ANGLE_TOOL 1
#endif
#if __has_include("render/tools/ArrowAnnotateTool.h")
#include "render/tools/ArrowAnnotateTool.h"
#define SEREVIN_HAS_ARROW_ANNOTATE_TOOL 1
#endif
#if __has_include("render/tools/BidirectionalTool.h")
#include "render/tools/BidirectionalTool.h"
#define SEREVIN_HAS_BIDIRECTIONAL_TOOL 1
#endif
#if __has_include("render/tools/CircleROITool.h")
#include "render/tools/CircleROITool.h"
#define SEREVIN_HAS_CIRCLE_ROI_TOOL 1
#endif
#if __has_include("render/tools/EllipticalROITool.h")
#include "render/tools/EllipticalROITool.h"
#define SEREVIN_HAS_ELLIPTICAL_ROI_TOOL 1
#endif
#if __has_include("render/tools/RectangleROITool.h")
#include "render/tools/RectangleROITool.h"
#define SEREVIN_HAS_RECTANGLE_ROI_TOOL 1
#endif
#if __has_include("render/tools/ScaleOverlayTool.h")
#include "render/tools/ScaleOverlayTool.h"
#define SEREVIN_HAS_SCALE_OVERLAY_TOOL 1
#endif

namespace render::tools {

void registerTools()
{
    ToolRegistry& registry = ToolRegistry::instance();
#ifdef SEREVIN_HAS_ANGLE_TOOL
    registry.addTool<AngleTool>();
#endif
#ifdef SEREVIN_HAS_ARROW_ANNOTATE_TOOL
    registry.addTool<ArrowAnnotateTool>();
#endif
#ifdef SEREVIN_HAS_BIDIRECTIONAL_TOOL
    registry.addTool<BidirectionalTool>();
#endif
#ifdef SEREVIN_HAS_CIRCLE_ROI_TOOL
    registry.addTool<CircleROITool>();
#endif
    registry.addTool<CrosshairsTool>();
#ifdef SEREVIN_HAS_ELLIPTICAL_ROI_TOOL
    registry.addTool<EllipticalROITool>();
#endif
    registry.addTool<LengthTool>();
    registry.addTool<PanTool>();
#ifdef SEREVIN_HAS_RECTANGLE_ROI_TOOL
    registry.addTool<RectangleROITool>();
#endif
#ifdef SEREVIN_HAS_SCALE_OVERLAY_TOOL
    registry.addTool<ScaleOverlayTool>();
#endif
    registry.addTool<SplineContourSegmentationTool>();
    registry.addTool<SplineROITool>();
    registry.addTool<StackScrollTool>();
    registry.addTool<WindowLevelTool>();
    registry.addTool<ZoomTool>();
    registry.addTool<BrushTool>();
}

} // namespace render::tools
