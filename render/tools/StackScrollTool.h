#pragma once

#include "render/tools/BaseTool.h"

namespace render::tools {

// Steps through a stack's images or a volume viewport's slices with the wheel. In an MPR grid
// cell ("mpr-<row>-<column>") it announces the new slice with MprViewportActiveSliceChangedEvent.
class StackScrollTool : public BaseTool {
public:
    explicit StackScrollTool(ToolProps props);
    static QString toolName() { return QStringLiteral("StackScroll"); }

    void mouseWheelCallback(const ToolEvent& event) override;
};

} // namespace render::tools
