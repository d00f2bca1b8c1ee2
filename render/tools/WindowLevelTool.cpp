/*
 * Window-level drags go through three callbacks. Mouse down accepts only a stack or volume
 * viewport that already has a VOI range and marks State as interacting. Each drag reads the
 * viewport's properties, computes a new range with adjustedRange from the canvas delta, and writes
 * it back. Mouse up clears the interacting flag. Stack and volume take parallel paths that differ
 * only in isDefaultVoi.
 */
#include "render/tools/WindowLevelTool.h"

#include "render/core/RenderingEngine.h"
#include "render/core/stack/StackViewport.h"
#include "render/core/volume/VolumeViewport.h"
#include "render/tools/State.h"

#include <algorithm>
#include <cmath>

namespace render::tools {

using render::core::VoiRange;

WindowLevelTool::WindowLevelTool(ToolProps props)
    : BaseTool(std::move(props))
{
}

bool WindowLevelTool::isPetSuv(const render::core::IImageData& image)
{
    // The conditions short-circuit, so missing scaling or scaling parameters are never
    // dereferenced.
    return image.modality == QLatin1String("PT") && image.scaling && image.scaling->scaled
           && image.scaling->scalingParameters && image.scaling->scalingParameters->suvbw;
}

VoiRange WindowLevelTool::adjustedRange(const VoiRange& range, int voiLutFunction, bool petSuv, double dx, double dy,
                                        int height)
{
    if (petSuv) {
        // With height 500, each pixel moves 0.01: a drag of dy = 20 takes upper from 5 to 4.8. The
        // lower bound and dx are ignored, and upper never drops below 0.1.
        const double perPixel = height >= 1 ? 5.0 / height : 4.0;
        return VoiRange{range.lower, std::max(range.upper - dy * perPixel, 0.1)};
    }
    const bool exact = voiLutFunction == render::core::kVoiLutLinearExact;
    const double spread = std::abs(range.upper - range.lower);
    // Non-exact functions use width = spread + 1 and centre = (lower + upper + 1) / 2. For [0,
    // 100] that is width 101 and centre 50.5; exact gives width 100 and centre 50.
    const double width0 = exact ? spread : spread + 1.0;
    const double centre0 = exact ? (range.lower + range.upper) / 2.0 : (range.lower + range.upper + 1.0) / 2.0;
    const double width = std::max(width0 + 4.0 * dx, 1.0);
    const double centre = centre0 + 4.0 * dy;
    // Continuing, dx = 2 and dy = -3 give width 109 and centre 38.5, which maps to [38 - 54, 38 +
    // 54] = [-16, 92]. The exact path reaches the same range from width 108 and centre 38.
    if (exact) return VoiRange{centre - width / 2.0, centre + width / 2.0};
    // At the minimum width of 1 this gives lower equal to upper, which the drag callback rejects.
    return VoiRange{(centre - 0.5) - (width - 1.0) / 2.0, (centre - 0.5) + (width - 1.0) / 2.0};
}

bool WindowLevelTool::mouseDownCallback(const ToolEvent& event)
{
    auto* engine = render::core::RenderingEngine::instance();
    bool hasRange = false;
    if (auto* stack = engine->getStackViewport(event.viewportId)) {
        hasRange = stack->getProperties().voiRange.has_value();
    } else if (auto* volume = engine->getVolumeViewport(event.viewportId)) {
        hasRange = volume->getProperties().voiRange.has_value();
    }
    // Returning false leaves State untouched.
    if (!hasRange) return false;
    State::instance().setInteractingWithTool(true);
    State::instance().setInteractingToolName(toolName());
    return true;
}

void WindowLevelTool::mouseDragCallback(const ToolEvent& event)
{
    auto* engine = render::core::RenderingEngine::instance();
    const double dx = event.deltaPoint.canvas.x();
    const double dy = event.deltaPoint.canvas.y();
    const auto petSuv = [](const render::core::Viewport& viewport) {
        const std::optional<render::core::IImageData> image = viewport.getImageData();
        return image && isPetSuv(*image);
    };

    if (auto* stack = engine->getStackViewport(event.viewportId)) {
        render::core::StackViewportProperties properties = stack->getProperties();
        if (!properties.voiRange) return;
        const VoiRange next = adjustedRange(*properties.voiRange, properties.voiLutFunction, petSuv(*stack), dx, dy,
                                            stack->height());
        // This also rejects NaN bounds, because every comparison with NaN is false.
        if (!(next.lower < next.upper)) return;
        properties.voiRange = next;
        // Only the stack path clears isDefaultVoi; volume properties have no such write.
        properties.isDefaultVoi = false;
        stack->setProperties(properties, false);
        return;
    }
    if (auto* volume = engine->getVolumeViewport(event.viewportId)) {
        render::core::VolumeViewportProperties properties = volume->getProperties();
        if (!properties.voiRange) return;
        const VoiRange next = adjustedRange(*properties.voiRange, properties.voiLutFunction, petSuv(*volume), dx, dy,
                                            volume->height());
        if (!(next.lower < next.upper)) return;
        properties.voiRange = next;
        volume->setProperties(properties, false);
    }
}

void WindowLevelTool::mouseUpCallback(const ToolEvent&)
{
    State::instance().setInteractingWithTool(false);
}

} // namespace render::tools
