#pragma once

#include "render/tools/ToolRecords.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace render::tools {

class BaseTool;

// Process-wide map from tool name to the factory that makes a new tool of that name.
class ToolRegistry {
public:
    using Factory = std::function<std::unique_ptr<BaseTool>(ToolProps)>;

    static ToolRegistry& instance();

    ToolRegistry(const ToolRegistry&) = delete;
    ToolRegistry& operator=(const ToolRegistry&) = delete;

    // Registers T's factory under T::toolName(), replacing an earlier one.
    template <class T>
    void addTool()
    {
        registerFactory(T::toolName(), [](ToolProps props) -> std::unique_ptr<BaseTool> {
            return std::make_unique<T>(std::move(props));
        });
    }

    // An empty name or factory is ignored.
    void registerFactory(const QString& name, Factory factory);
    bool hasTool(const QString& name) const;
    // A new tool from the factory of `name`; null when none is registered.
    std::unique_ptr<BaseTool> createTool(const QString& name, ToolProps props) const;
    // In the order of their latest registration.
    QList<QString> toolNames() const;

private:
    ToolRegistry() = default;

    QHash<QString, Factory> factories_;
    QList<QString> order_;
};

} // namespace render::tools
