#pragma once

#include "render/tools/BaseTool.h"

namespace render::core {
struct VoiRange;
struct IImageData;
}

namespace render::tools {

// Changes the VOI range of a stack or volume viewport with drags: horizontal moves the width,
// vertical the centre, 4 units per pixel. On PET images scaled to SUV only the upper bound
// moves, 5 SUV per viewport height.
class WindowLevelTool : public BaseTool {
public:
    explicit WindowLevelTool(ToolProps props);
    static QString toolName() { return QStringLiteral("WindowLevel"); }

    bool mouseDownCallback(const ToolEvent& event) override;
    void mouseDragCallback(const ToolEvent& event) override;
    void mouseUpCallback(const ToolEvent& event) override;

    // The range after a drag by (dx, dy) canvas pixels in a viewport `height` pixels high;
    // may be empty (lower >= upper), in which case the viewport keeps its range.
    static render::core::VoiRange adjustedRange(const render::core::VoiRange& range, int voiLutFunction,
                                                bool petSuv, double dx, double dy, int height);
    // PT image data whose pixels were scaled to SUV (body weight).
    static bool isPetSuv(const render::core::IImageData& image);
};

} // namespace render::tools
