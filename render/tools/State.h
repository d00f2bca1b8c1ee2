#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <vector>

namespace render::tools {

class ToolGroup;

// Process-wide interaction state of the tool layer: whether a tool owns the pointer, the
// viewports that accept tool events, and the tool groups (owned here, in creation order).
class State {
public:
    static State& instance();

    State(const State&) = delete;
    State& operator=(const State&) = delete;

    bool isInteractingWithTool() const { return interactingWithTool_; }
    // Clearing the flag also clears the interacting tool's name.
    void setInteractingWithTool(bool value);
    const QString& interactingToolName() const { return interactingToolName_; }
    void setInteractingToolName(const QString& name) { interactingToolName_ = name; }

    bool isMultiPartToolActive() const { return multiPartToolActive_; }
    void setMultiPartToolActive(bool value) { multiPartToolActive_ = value; }

    // Ignores an empty or already listed id.
    void addEnabledElement(const QString& viewportId);
    void removeEnabledElement(const QString& viewportId);
    bool isEnabledElement(const QString& viewportId) const;
    const QList<QString>& enabledElements() const { return enabledElements_; }

    std::vector<std::unique_ptr<ToolGroup>>& toolGroups() { return toolGroups_; }
    const std::vector<std::unique_ptr<ToolGroup>>& toolGroups() const { return toolGroups_; }

private:
    State();
    ~State();

    bool interactingWithTool_ = false;
    QString interactingToolName_;
    bool multiPartToolActive_ = false;
    QList<QString> enabledElements_;
    std::vector<std::unique_ptr<ToolGroup>> toolGroups_;
};

} // namespace render::tools
