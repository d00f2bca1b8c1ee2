#pragma once

#include <QList>
#include <QString>

namespace render::tools {

class ToolGroup;

// Creates and finds tool groups; the groups themselves live in State.
class ToolGroupManager {
public:
    static ToolGroupManager& instance();

    // The existing group of that id, else a new one appended to State's groups.
    ToolGroup* createToolGroup(const QString& id);
    // First group in creation order with that id; null when none.
    ToolGroup* getToolGroup(const QString& id) const;
    // First group in creation order that holds the viewport; null when none.
    ToolGroup* getToolGroupForViewport(const QString& viewportId) const;
    QList<QString> groupIds() const;

private:
    ToolGroupManager() = default;
};

} // namespace render::tools
