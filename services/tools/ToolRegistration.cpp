/*
 * Registers the concrete tool classes with the tool registry and reports their names. One visitor
 * template, forEachToolClass, lists the classes; registerToolClasses and registeredToolClassNames
 * both walk it, so the registration order and the name list stay in step. Optional classes take
 * part only when their header can be included, because __has_include defines the macro that
 * forEachToolClass tests. Each class is passed as a std::type_identity tag, so no tool object is
 * built while visiting.
 */
#include "services/tools/ToolRegistration.h"

#include "render/tools/BrushTool.h"
#include "render/tools/CrosshairsTool.h"
#include "render/tools/LengthTool.h"
#include "render/tools/PanTool.h"
#include "render/tools/StackScrollTool.h"
#include "render/tools/ToolRegistry.h"
#include "render/tools/WindowLevelTool.h"
#include "render/tools/ZoomTool.h"

// Tools still being written elsewhere join the list as soon as their headers exist.
#if __has_include("render/tools/AngleTool.h")
#include "render/tools/AngleTool.h"
// This macro exists only when the header above was found, and the matching visit call compiles
// only then. The other optional tools below follow the same pattern.
#define SEREVIN_HAS_ANGLE_TOOL 1
#endif
#if __has_include("render/tools/ArrowAnnotateTool.h")
#include "render/tools/ArrowAnnotateTool.h"
#define SEREVIN_HAS_ARROW_TOOL 1
#endif
#if __has_include("render/tools/BidirectionalTool.h")
#include "render/tools/BidirectionalTool.h"
#define SEREVIN_HAS_BIDIRECTIONAL_TOOL 1
#endif
#if __has_include("render/tools/CircleROITool.h")
#include "render/tools/CircleROITool.h"
#define SEREVIN_HAS_CIRCLE_TOOL 1
#endif
#if __has_include("render/tools/EllipticalROITool.h")
#include "render/tools/EllipticalROITool.h"
#define SEREVIN_HAS_ELLIPSE_TOOL 1
#endif
#if __has_include("render/tools/RectangleROITool.h")
#include "render/tools/RectangleROITool.h"
#define SEREVIN_HAS_RECTANGLE_TOOL 1
#endif
#if __has_include("render/tools/ScaleOverlayTool.h")
#include "render/tools/ScaleOverlayTool.h"
#define SEREVIN_HAS_SCALE_OVERLAY_TOOL 1
#endif
#if __has_include("render/tools/SplineContourSegmentationTool.h")
#include "render/tools/SplineContourSegmentationTool.h"
#define SEREVIN_HAS_SPLINE_CONTOUR_TOOL 1
#endif
#if __has_include("render/tools/SplineROITool.h")
#include "render/tools/SplineROITool.h"
#define SEREVIN_HAS_SPLINE_ROI_TOOL 1
#endif

#include <type_traits>

namespace services {

namespace {

// Visits the tool classes of this build in registration order.
template <class Visitor>
void forEachToolClass(Visitor&& visit)
{
    using namespace render::tools;
#ifdef SEREVIN_HAS_ANGLE_TOOL
    // Classes are visited in alphabetical order, optional or not, with BrushTool added after the
    // run.
    visit(std::type_identity<AngleTool>{});
#endif
#ifdef SEREVIN_HAS_ARROW_TOOL
    visit(std::type_identity<ArrowAnnotateTool>{});
#endif
#ifdef SEREVIN_HAS_BIDIRECTIONAL_TOOL
    visit(std::type_identity<BidirectionalTool>{});
#endif
#ifdef SEREVIN_HAS_CIRCLE_TOOL
    visit(std::type_identity<CircleROITool>{});
#endif
    visit(std::type_identity<CrosshairsTool>{});
#ifdef SEREVIN_HAS_ELLIPSE_TOOL
    visit(std::type_identity<EllipticalROITool>{});
#endif
    visit(std::type_identity<LengthTool>{});
    visit(std::type_identity<PanTool>{});
#ifdef SEREVIN_HAS_RECTANGLE_TOOL
    visit(std::type_identity<RectangleROITool>{});
#endif
#ifdef SEREVIN_HAS_SCALE_OVERLAY_TOOL
    visit(std::type_identity<ScaleOverlayTool>{});
#endif
#ifdef SEREVIN_HAS_SPLINE_CONTOUR_TOOL
    visit(std::type_identity<SplineContourSegmentationTool>{});
#endif
#ifdef SEREVIN_HAS_SPLINE_ROI_TOOL
    visit(std::type_identity<SplineROITool>{});
#endif
    visit(std::type_identity<StackScrollTool>{});
    visit(std::type_identity<WindowLevelTool>{});
    visit(std::type_identity<ZoomTool>{});
    // BrushTool comes last, after Zoom, in both the registration order and the name list.
    visit(std::type_identity<BrushTool>{});
}

} // namespace

void registerToolClasses()
{
    auto& registry = render::tools::ToolRegistry::instance();
    forEachToolClass([&registry](auto tag) {
        using T = typename decltype(tag)::type;
        // addTool<T> is instantiated once for each visited class; the tag only carries the type.
        registry.addTool<T>();
    });
}

QList<QString> registeredToolClassNames()
{
    QList<QString> names;
    forEachToolClass([&names](auto tag) {
        using T = typename decltype(tag)::type;
        // toolName is called as a static member, so every visited class must provide it without an
        // instance. A build with none of the optional headers yields seven names: Crosshairs,
        // Length, Pan, StackScroll, WindowLevel, Zoom, Brush.
        names.append(T::toolName());
    });
    return names;
}

} // namespace services
