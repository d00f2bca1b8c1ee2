#pragma once

#include "render/tools/AnnotationTool.h"

namespace render::tools {

// Base of the tools whose annotations carry a contour (a polyline of world points): every
// annotation it creates starts with an empty, open contour.
class ContourBaseTool : public AnnotationTool {
public:
    explicit ContourBaseTool(ToolProps props);

    stateManagement::AnnotationPtr createAnnotation(const ToolEvent& event,
                                                    const QList<std::array<double, 3>>& points) const override;
};

} // namespace render::tools
