/*
 * Keeps a named group's tools, each made through the tool registry and paired with a ToolOptions
 * record (mode and bindings) in a hash keyed by tool name. Mode changes go through setToolActive,
 * replaceToolActiveBindings or setToolInactiveMode. Each one stores the record, gives the tool its
 * mode and primary flag, calls the tool's mode hook, and then makes or drops it as the primary
 * tool. The primary name decides the cursor in every viewport of the group, and makePrimary and
 * dropPrimary also record the name it replaced. Cursor application also removes or keeps brush
 * outline actors depending on whether the viewport has image data.
 */
#include "render/tools/ToolGroup.h"

#include "render/core/RenderingEngine.h"
#include "render/core/Viewport.h"
#include "render/tools/BaseTool.h"
#include "render/tools/ToolRegistry.h"
#include "render/tools/ToolViewportUtilities.h"
#include "render/tools/cursors/ElementCursor.h"
#include "render/tools/cursors/SVGCursor.h"

#include <QColor>

namespace render::tools {

namespace {

// The tint passed to getDefinedSVGCursor for every tool cursor that is not a brush.
const QColor kToolCursorColor(26, 212, 255);

} // namespace

ToolGroup::ToolGroup(QString id)
    : id_(std::move(id))
{
}

ToolGroup::~ToolGroup() = default;

bool ToolGroup::insertTool(const QString& name, const QString& registeredName,
                           const ToolConfiguration& configuration)
{
    // A taken name returns true without creating anything, so the first instance and its
    // configuration stay, even when registeredName or configuration differ.
    if (getTool(name)) return true;
    // The tool receives its own name, which may differ from registeredName, and this group's id; a
    // registered name with no factory yields null.
    std::unique_ptr<BaseTool> tool = ToolRegistry::instance().createTool(registeredName, ToolProps{name, id_, configuration});
    if (!tool) return false;
    tools_.push_back(std::move(tool));
    // Every new tool starts Disabled with no bindings, so getToolOptions finds a record for each
    // tool in tools_.
    toolOptions_.insert(name, ToolOptions{ToolMode::Disabled, {}});
    return true;
}

bool ToolGroup::addTool(const QString& name, const ToolConfiguration& configuration)
{
    return insertTool(name, name, configuration);
}

bool ToolGroup::addToolInstance(const QString& instanceName, const QString& toolName,
                                const ToolConfiguration& configuration)
{
    return insertTool(instanceName, toolName, configuration);
}

BaseTool* ToolGroup::getTool(const QString& name) const
{
    // Linear search in insertion order; tools_ never holds two tools with one name because
    // insertTool checks first.
    for (const auto& tool : tools_) {
        if (tool->name() == name) return tool.get();
    }
    return nullptr;
}

bool ToolGroup::setToolActive(const QString& name, const QList<ToolBinding>& bindings)
{
    BaseTool* tool = getTool(name);
    if (!tool) return false;
    // Held bindings keep their order and new ones are appended: holding [{Primary,None}] and
    // passing [{Secondary,None},{Primary,None}] gives [{Primary,None},{Secondary,None}].
    QList<ToolBinding> merged;
    if (const ToolOptions* options = getToolOptions(name)) merged = options->bindings;
    for (const ToolBinding& binding : bindings) {
        if (!merged.contains(binding)) merged.append(binding);
    }
    // Computed from the merged list, so a tool that already held {Primary,None} stays primary even
    // when the new bindings omit it.
    const bool primary = merged.contains(kPrimaryBinding);
    toolOptions_.insert(name, ToolOptions{ToolMode::Active, merged});
    tool->setMode(ToolMode::Active);
    tool->setPrimary(primary);
    tool->onSetToolActive();
    if (primary) makePrimary(name);
    return true;
}

bool ToolGroup::replaceToolActiveBindings(const QString& name, const QList<ToolBinding>& bindings)
{
    BaseTool* tool = getTool(name);
    if (!tool) return false;
    const bool primary = bindings.contains(kPrimaryBinding);
    toolOptions_.insert(name, ToolOptions{ToolMode::Active, bindings});
    tool->setMode(ToolMode::Active);
    tool->setPrimary(primary);
    tool->onSetToolActive();
    if (primary) {
        makePrimary(name);
    } else {
        // Replacing can take away the primary binding, so the tool is dropped as primary here;
        // dropPrimary does nothing if another tool is primary.
        dropPrimary(name);
    }
    return true;
}

bool ToolGroup::setToolInactiveMode(const QString& name, ToolMode mode)
{
    BaseTool* tool = getTool(name);
    if (!tool) return false;
    // Bindings are cleared in every non-Active mode, so a later setToolActive starts merging from
    // an empty list.
    toolOptions_.insert(name, ToolOptions{mode, {}});
    tool->setMode(mode);
    tool->setPrimary(false);
    switch (mode) {
    case ToolMode::Enabled: tool->onSetToolEnabled(); break;
    case ToolMode::Passive: tool->onSetToolPassive(); break;
    case ToolMode::Disabled: tool->onSetToolDisabled(); break;
    // The three public callers pass only Enabled, Passive or Disabled; this case only keeps the
    // switch exhaustive.
    case ToolMode::Active: break;
    }
    dropPrimary(name);
    return true;
}

bool ToolGroup::setToolEnabled(const QString& name)
{
    return setToolInactiveMode(name, ToolMode::Enabled);
}

bool ToolGroup::setToolPassive(const QString& name)
{
    return setToolInactiveMode(name, ToolMode::Passive);
}

bool ToolGroup::setToolDisabled(const QString& name)
{
    return setToolInactiveMode(name, ToolMode::Disabled);
}

void ToolGroup::makePrimary(const QString& name)
{
    // Runs even when name is already primary, so activating the primary tool again makes
    // previousPrimaryToolName_ equal to it.
    previousPrimaryToolName_ = primaryToolName_;
    primaryToolName_ = name;
    setViewportsCursorByToolName(primaryToolName_);
}

void ToolGroup::dropPrimary(const QString& name)
{
    // A tool that is not primary leaves the primary name, the previous name and the cursors
    // untouched.
    if (primaryToolName_ != name) return;
    previousPrimaryToolName_ = primaryToolName_;
    primaryToolName_.clear();
    setViewportsCursorByToolName(QString());
}

bool ToolGroup::addViewport(const QString& viewportId)
{
    // Empty and duplicate ids are rejected; an accepted viewport gets the primary cursor at once,
    // by reapplying it to every viewport of the group.
    if (viewportId.isEmpty() || viewportIds_.contains(viewportId)) return false;
    viewportIds_.append(viewportId);
    setViewportsCursorByToolName(primaryToolName_);
    return true;
}

bool ToolGroup::hasViewport(const QString& viewportId) const
{
    return viewportIds_.contains(viewportId);
}

void ToolGroup::removeViewport(const QString& viewportId)
{
    // The viewport's cursor is left as it was.
    viewportIds_.removeAll(viewportId);
}

const ToolOptions* ToolGroup::getToolOptions(const QString& name) const
{
    const auto it = toolOptions_.constFind(name);
    // The pointer refers into the hash and is only good until toolOptions_ is next changed.
    return it == toolOptions_.constEnd() ? nullptr : &it.value();
}

QString ToolGroup::getActivePrimaryMouseButtonTool(ModifierKey modifierKey) const
{
    const ToolBinding wanted{MouseButton::Primary, modifierKey};
    for (const auto& tool : tools_) {
        const ToolOptions* options = getToolOptions(tool->name());
        // The first match in insertion order wins; the result is empty when no Active tool holds
        // {Primary, modifierKey}.
        if (options && options->mode == ToolMode::Active && options->bindings.contains(wanted)) return tool->name();
    }
    return {};
}

QList<QString> ToolGroup::toolNames() const
{
    QList<QString> names;
    names.reserve(qsizetype(tools_.size()));
    for (const auto& tool : tools_) names.append(tool->name());
    return names;
}

bool ToolGroup::isBrushToolName(const QString& toolName)
{
    return toolName == QLatin1String("Brush") || toolName == QLatin1String("Eraser")
           || toolName == QLatin1String("SphereBrush") || toolName == QLatin1String("SphereEraser");
}

QCursor ToolGroup::getCursorForToolName(const QString& toolName)
{
    if (toolName.isEmpty()) return QCursor(Qt::ArrowCursor);
    // Brushes are checked before SVG cursors, so a brush never shows an SVG cursor.
    if (isBrushToolName(toolName)) return QCursor(Qt::BlankCursor);
    return cursors::getDefinedSVGCursor(toolName, true, kToolCursorColor).value_or(QCursor(Qt::ArrowCursor));
}

void ToolGroup::applyCursorToViewport(const QString& viewportId, const QString& toolName, const QCursor& cursor) const
{
    render::core::Viewport* viewport = render::core::RenderingEngine::instance()->getViewport(viewportId);
    if (!viewport) return;
    const bool brush = isBrushToolName(toolName);
    QCursor chosen = cursor;
    // With image data, a brush keeps its outline actors and blank cursor. Without image data, the
    // outlines go and a brush shows the arrow, so the pointer stays visible.
    if (viewport->getImageData()) {
        if (!brush) removeBrushCursorActors(viewport);
    } else {
        removeBrushCursorActors(viewport);
        if (brush) chosen = QCursor(Qt::ArrowCursor);
    }
    cursors::initElementCursor(viewport, chosen);
}

void ToolGroup::setViewportCursorByToolName(const QString& viewportId, const QString& toolName) const
{
    // Viewports outside this group are ignored.
    if (!hasViewport(viewportId)) return;
    applyCursorToViewport(viewportId, toolName, getCursorForToolName(toolName));
}

void ToolGroup::setViewportsCursorByToolName(const QString& toolName) const
{
    const QCursor cursor = getCursorForToolName(toolName);
    const QList<QString> ids = viewportIds_; // a copy: applying may reach back into the group
    for (const QString& viewportId : ids) applyCursorToViewport(viewportId, toolName, cursor);
}

} // namespace render::tools
