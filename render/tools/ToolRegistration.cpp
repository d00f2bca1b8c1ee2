/*
 * Fills the process-wide ToolRegistry with one factory per concrete tool class, keyed by that
 * class's toolName(). Registering a name again replaces its factory and moves it to the end of the
 * registry's order. Calling this twice therefore leaves the same names in the same order. Groups
 * can only create tools whose names are registered, so this must run before ToolGroup::addTool
 * asks for any of these names.
 */
#include "render/tools/ToolRegistration.h"

#include "render/tools/AngleTool.h"
#include "render/tools/ArrowAnnotateTool.h"
#include "render/tools/BidirectionalTool.h"
#include "render/tools/BrushTool.h"
#include "render/tools/CircleROITool.h"
#include "render/tools/CrosshairsTool.h"
#include "render/tools/EllipticalROITool.h"
#include "render/tools/LengthTool.h"
#include "render/tools/PanTool.h"
#include "render/tools/RectangleROITool.h"
#include "render/tools/ScaleOverlayTool.h"
#include "render/tools/SplineContourSegmentationTool.h"
#include "render/tools/SplineROITool.h"
#include "render/tools/StackScrollTool.h"
#include "render/tools/ToolRegistry.h"
#include "render/tools/WindowLevelTool.h"
#include "render/tools/ZoomTool.h"

namespace render::tools {

void registerTools()
{
    ToolRegistry& registry = ToolRegistry::instance();
    registry.addTool<AngleTool>();
    registry.addTool<ArrowAnnotateTool>();
    registry.addTool<BidirectionalTool>();
    registry.addTool<CircleROITool>();
    registry.addTool<CrosshairsTool>();
    registry.addTool<EllipticalROITool>();
    registry.addTool<LengthTool>();
    registry.addTool<PanTool>();
    registry.addTool<RectangleROITool>();
    registry.addTool<ScaleOverlayTool>();
    registry.addTool<SplineContourSegmentationTool>();
    registry.addTool<SplineROITool>();
    registry.addTool<StackScrollTool>();
    registry.addTool<WindowLevelTool>();
    registry.addTool<ZoomTool>();
    // Variant names reach this factory only through ToolGroup::addToolInstance with the registered
    // name of the brush tool, because createTool looks up the registered name and not the instance
    // name.
    registry.addTool<BrushTool>();
}

} // namespace render::tools
