/*
 * Keeps factories in a hash for lookup and names in a list for registration order. registerFactory
 * updates both, so they always hold the same names. createTool is one lookup plus one factory
 * call.
 */
#include "render/tools/ToolRegistry.h"

#include "render/tools/BaseTool.h"

namespace render::tools {

ToolRegistry& ToolRegistry::instance()
{
    static ToolRegistry registry;
    return registry;
}

void ToolRegistry::registerFactory(const QString& name, Factory factory)
{
    if (name.isEmpty() || !factory) return;
    // Re-registering moves the name to the end: with order [A, B], registering A again gives [B,
    // A].
    order_.removeOne(name);
    order_.append(name);
    factories_.insert(name, std::move(factory));
}

bool ToolRegistry::hasTool(const QString& name) const
{
    return factories_.contains(name);
}

std::unique_ptr<BaseTool> ToolRegistry::createTool(const QString& name, ToolProps props) const
{
    const auto it = factories_.constFind(name);
    if (it == factories_.constEnd()) return nullptr;
    // The props are moved into the factory, which forwards them to the tool's constructor.
    return it.value()(std::move(props));
}

QList<QString> ToolRegistry::toolNames() const
{
    return order_;
}

} // namespace render::tools
