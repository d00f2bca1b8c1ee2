/*
 * Holds the single State, built on the first call to instance(), and keeps enabledElements_ free
 * of empty and repeated ids, in the order they were added.
 */
#include "render/tools/State.h"

#include "render/tools/ToolGroup.h"

namespace render::tools {

State& State::instance()
{
    static State state;
    return state;
}

State::State() = default;
State::~State() = default;

void State::setInteractingWithTool(bool value)
{
    interactingWithTool_ = value;
    if (!value) interactingToolName_.clear();
}

void State::addEnabledElement(const QString& viewportId)
{
    if (viewportId.isEmpty() || enabledElements_.contains(viewportId)) return;
    enabledElements_.append(viewportId);
}

void State::removeEnabledElement(const QString& viewportId)
{
    // Because adding skips duplicates, at most one entry is removed.
    enabledElements_.removeAll(viewportId);
}

bool State::isEnabledElement(const QString& viewportId) const
{
    return enabledElements_.contains(viewportId);
}

} // namespace render::tools
