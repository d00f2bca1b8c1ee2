/*
 * Helpers for tests of the tool service. They start the service singleton and fetch the tool
 * groups "default" and "mpr" through the group manager. They read a tool's mode and mouse bindings
 * from a group's options, giving nullopt or an empty list when the group has no options for that
 * name. They also build bindings from numeric codes, and PrintTo lets gtest show bindings in
 * failure messages.
 */
#pragma once

// The tool service started as at launch.

#include "render/tools/ToolGroup.h"
#include "render/tools/ToolGroupManager.h"
#include "render/tools/ToolRegistry.h"
#include "services/tools/ToolService.h"
#include "tests/render/tools/ToolTestSupport.h"

#include <gtest/gtest.h>

#include <iostream>

namespace render::tools {
// gtest finds this overload in the type's namespace and uses it in failure messages, printing both
// enum values as integers in the form {button, modifier}.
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

// Initializes the singleton and returns it, so tests can call this before looking up groups.
inline ToolService& startToolService()
{
    ToolService::instance().init();
    return ToolService::instance();
}

inline ToolGroup* group(const QString& id)
{
    return render::tools::ToolGroupManager::instance().getToolGroup(id);
}

// Dereferences the lookup result, so a group with this id must already exist.
inline ToolGroup& defaultGroup()
{
    return *group(QStringLiteral("default"));
}

inline ToolGroup& mprGroup()
{
    return *group(QStringLiteral("mpr"));
}

// A missing options entry for the name gives nullopt, which tells "tool not in this group" apart
// from any mode.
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

// Maps the numeric button and modifier codes through the library's converters, so tests can write
// expected bindings as plain numbers.
inline ToolBinding bind(int button, int modifier)
{
    return ToolBinding{render::tools::mouseButtonFromCode(button), render::tools::modifierKeyFromCode(modifier)};
}

} // namespace toolservicetest
