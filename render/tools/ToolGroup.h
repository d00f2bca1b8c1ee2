#pragma once

#include "render/tools/ToolRecords.h"

#include <QCursor>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

namespace render::tools {

class BaseTool;

struct ToolOptions {
    ToolMode mode = ToolMode::Disabled;
    QList<ToolBinding> bindings; // empty unless Active
};

// A named set of tools, each with a mode and mouse bindings, applied to a set of viewports.
// The group owns its tools; a tool name occurs once. The primary tool is the one that most
// recently became Active holding {Primary, None}; every viewport of the group shows its
// cursor. GUI thread only.
class ToolGroup {
public:
    explicit ToolGroup(QString id);
    ~ToolGroup();

    ToolGroup(const ToolGroup&) = delete;
    ToolGroup& operator=(const ToolGroup&) = delete;

    const QString& id() const { return id_; }

    // True when the tool is in the group afterwards; false when no factory is registered.
    // A name already present keeps its first instance and configuration.
    bool addTool(const QString& name, const ToolConfiguration& configuration = {});
    // A second instance of a registered tool under its own name.
    bool addToolInstance(const QString& instanceName, const QString& toolName,
                         const ToolConfiguration& configuration = {});
    BaseTool* getTool(const QString& name) const;

    // Adds the bindings to those the tool holds (no duplicates) and makes it Active.
    bool setToolActive(const QString& name, const QList<ToolBinding>& bindings);
    // Makes the tool Active with exactly these bindings.
    bool replaceToolActiveBindings(const QString& name, const QList<ToolBinding>& bindings);
    bool setToolEnabled(const QString& name);
    bool setToolPassive(const QString& name);
    bool setToolDisabled(const QString& name);

    bool addViewport(const QString& viewportId);
    bool hasViewport(const QString& viewportId) const;
    void removeViewport(const QString& viewportId);
    const QList<QString>& viewportIds() const { return viewportIds_; }

    const ToolOptions* getToolOptions(const QString& name) const;
    // The primary tool's name; empty when there is none.
    const QString& getActivePrimaryMouseButtonTool() const { return primaryToolName_; }
    // The first tool, in insertion order, Active with the binding {Primary, modifierKey}.
    QString getActivePrimaryMouseButtonTool(ModifierKey modifierKey) const;
    const QString& previousPrimaryToolName() const { return previousPrimaryToolName_; }
    QList<QString> toolNames() const;

    // Arrow for no name, blank for the brushes, else the tool's SVG cursor (arrow without one).
    static QCursor getCursorForToolName(const QString& toolName);
    static bool isBrushToolName(const QString& toolName);
    void applyCursorToViewport(const QString& viewportId, const QString& toolName, const QCursor& cursor) const;
    // Only for a viewport of this group.
    void setViewportCursorByToolName(const QString& viewportId, const QString& toolName) const;
    void setViewportsCursorByToolName(const QString& toolName) const;

private:
    bool insertTool(const QString& name, const QString& registeredName, const ToolConfiguration& configuration);
    bool setToolInactiveMode(const QString& name, ToolMode mode);
    void makePrimary(const QString& name);
    void dropPrimary(const QString& name);

    QString id_;
    std::vector<std::unique_ptr<BaseTool>> tools_;
    QHash<QString, ToolOptions> toolOptions_;
    QString previousPrimaryToolName_;
    QString primaryToolName_;
    QList<QString> viewportIds_;
};

} // namespace render::tools
