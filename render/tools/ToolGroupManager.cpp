/*
 * Finds and creates tool groups whose storage is State's list of unique_ptrs, so the pointers
 * returned here are owned by State. Every lookup is a linear scan in State's order.
 * createToolGroup returns an existing group of the same id instead of adding one, so groups made
 * here have distinct ids.
 */
#include "render/tools/ToolGroupManager.h"

#include "render/tools/State.h"
#include "render/tools/ToolGroup.h"

namespace render::tools {

ToolGroupManager& ToolGroupManager::instance()
{
    static ToolGroupManager manager;
    return manager;
}

ToolGroup* ToolGroupManager::createToolGroup(const QString& id)
{
    // Asking twice for "A" returns the same group both times and State grows by one.
    if (ToolGroup* existing = getToolGroup(id)) return existing;
    auto& groups = State::instance().toolGroups();
    groups.push_back(std::make_unique<ToolGroup>(id));
    return groups.back().get();
}

ToolGroup* ToolGroupManager::getToolGroup(const QString& id) const
{
    for (const auto& group : State::instance().toolGroups()) {
        if (group->id() == id) return group.get();
    }
    return nullptr;
}

ToolGroup* ToolGroupManager::getToolGroupForViewport(const QString& viewportId) const
{
    for (const auto& group : State::instance().toolGroups()) {
        // A viewport listed in several groups resolves to the earliest of them.
        if (group->hasViewport(viewportId)) return group.get();
    }
    return nullptr;
}

QList<QString> ToolGroupManager::groupIds() const
{
    QList<QString> ids;
    for (const auto& group : State::instance().toolGroups()) ids.append(group->id());
    return ids;
}

} // namespace render::tools
