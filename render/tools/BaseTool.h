#pragma once

#include "render/tools/ToolRecords.h"

#include <QString>

namespace render::tools {

// Root of every interactive tool. A tool belongs to one tool group, which creates it through
// the tool registry, owns it and moves it between modes (setMode, setPrimary, then the
// matching onSetTool* hook). Callbacks run on the GUI thread.
class BaseTool {
public:
    explicit BaseTool(ToolProps props);
    virtual ~BaseTool();

    BaseTool(const BaseTool&) = delete;
    BaseTool& operator=(const BaseTool&) = delete;

    const QString& name() const { return name_; }
    const QString& getToolName() const { return name_; }
    const QString& toolGroupId() const { return toolGroupId_; }

    const ToolConfiguration& configuration() const { return configuration_; }
    ToolConfiguration& mutableConfiguration() { return configuration_; }
    void setConfiguration(const ToolConfiguration& configuration) { configuration_ = configuration; }

    ToolMode mode() const { return mode_; }
    void setMode(ToolMode mode) { mode_ = mode; }
    bool isPrimary() const { return primary_; }
    void setPrimary(bool primary) { primary_ = primary; }

    // Offered to the active tool before annotation hit testing; true consumes the press.
    virtual bool preMouseDownCallback(const ToolEvent& event);
    // Offered to every Active and Passive tool of the group first; true consumes the press.
    virtual bool mouseDownAnnotationAction(const ToolEvent& event);
    // The press reached the tool; true when the tool started an interaction.
    virtual bool mouseDownCallback(const ToolEvent& event);
    virtual void mouseDragCallback(const ToolEvent& event);
    virtual void mouseMoveCallback(const ToolEvent& event);
    virtual void mouseUpCallback(const ToolEvent& event);
    virtual void mouseWheelCallback(const ToolEvent& event);
    virtual void onSetToolActive();
    virtual void onSetToolEnabled();
    virtual void onSetToolPassive();
    virtual void onSetToolDisabled();

private:
    QString name_;
    QString toolGroupId_;
    ToolConfiguration configuration_;
    ToolMode mode_ = ToolMode::Disabled;
    bool primary_ = false;
};

} // namespace render::tools
