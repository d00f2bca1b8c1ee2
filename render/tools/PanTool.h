#pragma once

#include "render/tools/BaseTool.h"

namespace render::tools {

// Moves the camera with the pointer: the point under the pointer at the press stays under it.
class PanTool : public BaseTool {
public:
    explicit PanTool(ToolProps props);
    static QString toolName() { return QStringLiteral("Pan"); }

    bool preMouseDownCallback(const ToolEvent& event) override;
    // Starts a pan when the pointer has a world position and the viewport a camera.
    bool mouseDownCallback(const ToolEvent& event) override;
    void mouseDragCallback(const ToolEvent& event) override;
    void mouseUpCallback(const ToolEvent& event) override;
};

} // namespace render::tools
