/*
 * Helpers for the mouse dispatchers. They look up a viewport's tool group, filter its tools and
 * annotations, record selection and the interacting tool, and set cursors. Groups come from the
 * ToolGroupManager singleton and viewports from the RenderingEngine singleton. Selection goes to
 * the stateManagement functions and interaction to the State singleton.
 */
#include "render/tools/eventDispatchers/DispatchSupport.h"

#include "render/core/RenderingEngine.h"
#include "render/core/Viewport.h"
#include "render/tools/AnnotationTool.h"
#include "render/tools/State.h"
#include "render/tools/ToolGroup.h"
#include "render/tools/ToolGroupManager.h"
#include "render/tools/cursors/ElementCursor.h"
#include "render/tools/eventDispatchers/MouseDispatch.h"
#include "render/tools/stateManagement/Annotation.h"
#include "render/tools/stateManagement/AnnotationLocking.h"
#include "render/tools/stateManagement/AnnotationSelection.h"
#include "render/tools/stateManagement/AnnotationState.h"
#include "render/tools/stateManagement/AnnotationVisibility.h"

#include <QCursor>

namespace render::tools::dispatch {

namespace sm = render::tools::stateManagement;

ToolGroup* groupForViewport(const QString& viewportId)
{
    // Null when the viewport belongs to no group; every caller here checks for that.
    return ToolGroupManager::instance().getToolGroupForViewport(viewportId);
}

QList<BaseTool*> groupTools(const ToolEvent& event)
{
    // Two queries joined, so every Active tool comes before every Passive one.
    return getToolsWithModesForMouseEvent(event, {ToolMode::Active})
           + getToolsWithModesForMouseEvent(event, {ToolMode::Passive});
}

QList<AnnotationTool*> annotationToolsAmong(const QList<BaseTool*>& tools)
{
    QList<AnnotationTool*> annotationTools;
    for (BaseTool* tool : tools) {
        // Keeps only tools that are AnnotationTool subclasses, in their original order.
        if (auto* annotationTool = dynamic_cast<AnnotationTool*>(tool)) annotationTools.append(annotationTool);
    }
    return annotationTools;
}

sm::AnnotationList interactableAnnotations(const AnnotationTool& tool, const QString& viewportId,
                                           const QString& groupKey)
{
    sm::AnnotationList kept;
    for (const sm::AnnotationPtr& annotation : sm::getAnnotations(tool.getToolName(), groupKey)) {
        // Null entries and annotations not viewable in this viewport are skipped, and so are
        // locked or hidden ones, so hit tests never pick them.
        if (!annotation || !tool.isAnnotationReferenceViewableForViewport(viewportId, annotation)) continue;
        if (sm::isAnnotationLocked(annotation->annotationUID) || !sm::isAnnotationVisible(annotation->annotationUID)) {
            continue;
        }
        kept.append(annotation);
    }
    return kept;
}

void selectAlone(const sm::AnnotationPtr& annotation)
{
    // A null annotation is ignored.
    if (annotation) sm::setAnnotationSelected(annotation->annotationUID, true, false);
}

void noteInteractingTool(const BaseTool& tool)
{
    State& state = State::instance();
    // Records the name only when the tool's callback has already started an interaction.
    if (state.isInteractingWithTool()) state.setInteractingToolName(tool.getToolName());
}

bool isPaintingBrushName(const QString& toolName)
{
    return toolName == QLatin1String("Brush") || toolName == QLatin1String("SphereBrush");
}

bool isNavigationToolName(const QString& toolName)
{
    return toolName == QLatin1String("Pan") || toolName == QLatin1String("WindowLevel")
           || toolName == QLatin1String("Zoom");
}

void setCursorForModifierKey(const QString& viewportId, ModifierKey modifier)
{
    const ToolGroup* group = groupForViewport(viewportId);
    if (!group) return;
    QString name;
    // A modifier with no bound primary tool falls back to the unmodified binding. An empty name
    // still goes on to setViewportsCursorByToolName.
    if (modifier != ModifierKey::None) name = group->getActivePrimaryMouseButtonTool(modifier);
    if (name.isEmpty()) name = group->getActivePrimaryMouseButtonTool(ModifierKey::None);
    group->setViewportsCursorByToolName(name);
}

void removeBrushCursorActorForTool(const QString& viewportId, const QString& toolName)
{
    // Non-brush names return at once.
    if (!ToolGroup::isBrushToolName(toolName)) return;
    if (auto* viewport = render::core::RenderingEngine::instance()->getViewport(viewportId)) {
        viewport->removeBrushCursorActor(toolName);
    }
}

void applyBrushHoverCursor(const QString& viewportId, const QString& toolName, bool hide)
{
    if (!ToolGroup::isBrushToolName(toolName)) return;
    auto* viewport = render::core::RenderingEngine::instance()->getViewport(viewportId);
    if (!viewport) return;
    // The blank cursor is used only when hide is false and the viewport has image data. Otherwise
    // the outline actor is removed and the arrow is shown.
    if (!hide && viewport->getImageData()) {
        cursors::initElementCursor(viewport, QCursor(Qt::BlankCursor));
        return;
    }
    viewport->removeBrushCursorActor(toolName);
    cursors::initElementCursor(viewport, QCursor(Qt::ArrowCursor));
}

} // namespace render::tools::dispatch
