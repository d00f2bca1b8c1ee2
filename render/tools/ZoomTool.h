#pragma once

#include "render/tools/BaseTool.h"

namespace render::tools {

// Zooms with vertical drags (down zooms in). A parallel camera's scale stays within
// [f / 3000, 1000 f], f being the scale that fits the image; a perspective camera dollies.
class ZoomTool : public BaseTool {
public:
    explicit ZoomTool(ToolProps props);
    static QString toolName() { return QStringLiteral("Zoom"); }

    bool preMouseDownCallback(const ToolEvent& event) override;
    bool mouseDownCallback(const ToolEvent& event) override;
    void mouseDragCallback(const ToolEvent& event) override;
    void mouseUpCallback(const ToolEvent& event) override;
};

} // namespace render::tools
