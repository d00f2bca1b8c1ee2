#pragma once

// The tool service started as at launch. Tool classes still missing from this build are
// stood in for by plain test tools registered under their names, so that the groups can be
// checked in full; the service's own registration replaces the stand-ins of every class the
// build has.

#include "render/tools/ToolGroup.h"
#include "render/tools/ToolGroupManager.h"
#include "render/tools/ToolRegistry.h"
#include "services/tools/ToolRegistration.h"
#include "services/tools/ToolService.h"
#include "tests/render/tools/ToolTestSupport.h"

#include <gtest/gtest.h>

#include <iostream>

namespace render::tools {
inline void PrintTo(const ToolBinding& binding, std::ostream* out)
{
    *out << "{" << int(binding.mouseButton) << ", " << int(binding.modifierKey) << "}";
}
} // namespace render::tools

namespace toolservicetest {

using render::tools::ModifierKey;
using render::tools::MouseButton;
using render::tools::ToolBinding;
using render::tools::ToolGroup;
using render::tools::ToolMode;
using services::ToolService;

// The sixteen tool names in registration order.
inline const QList<QString> kToolNames{
    QStringLiteral("Angle"),       QStringLiteral("ArrowAnnotate"), QStringLiteral("Bidirectional"),
    QStringLiteral("CircleROI"),   QStringLiteral("Crosshairs"),    QStringLiteral("EllipticalROI"),
    QStringLiteral("Length"),      QStringLiteral("Pan"),           QStringLiteral("RectangleROI"),
    QStringLiteral("ScaleOverlay"), QStringLiteral("SplineContourSegmentationTool"), QStringLiteral("SplineROI"),
    QStringLiteral("StackScroll"), QStringLiteral("WindowLevel"),   QStringLiteral("Zoom"),
    QStringLiteral("Brush")};

// Names whose class is not in this build.
inline QList<QString> standInNames()
{
    const QList<QString> built = services::registeredToolClassNames();
    QList<QString> missing;
    for (const QString& name : kToolNames) {
        if (!built.contains(name)) missing.append(name);
    }
    return missing;
}

inline ToolService& startToolService()
{
    static const bool registered = [] {
        const QList<QString> missing = standInNames();
        for (const QString& name : missing) {
            render::tools::ToolRegistry::instance().registerFactory(name, [](render::tools::ToolProps props) {
                return std::unique_ptr<render::tools::BaseTool>(new tooltest::PlainTestTool(std::move(props)));
            });
        }
        if (!missing.isEmpty()) {
            std::cout << "[ stand-in ] tool classes not in this build: "
                      << QStringList(missing).join(QStringLiteral(", ")).toStdString() << std::endl;
        }
        return true;
    }();
    (void)registered;
    ToolService::instance().init();
    return ToolService::instance();
}

inline ToolGroup* group(const QString& id)
{
    return render::tools::ToolGroupManager::instance().getToolGroup(id);
}

inline ToolGroup& defaultGroup()
{
    return *group(QStringLiteral("default"));
}

inline ToolGroup& mprGroup()
{
    return *group(QStringLiteral("mpr"));
}

inline std::optional<ToolMode> modeOf(const ToolGroup& g, const QString& name)
{
    const render::tools::ToolOptions* options = g.getToolOptions(name);
    return options ? std::optional<ToolMode>(options->mode) : std::nullopt;
}

inline QList<ToolBinding> bindingsOf(const ToolGroup& g, const QString& name)
{
    const render::tools::ToolOptions* options = g.getToolOptions(name);
    return options ? options->bindings : QList<ToolBinding>();
}

inline ToolBinding bind(int button, int modifier)
{
    return ToolBinding{render::tools::mouseButtonFromCode(button), render::tools::modifierKeyFromCode(modifier)};
}

} // namespace toolservicetest
