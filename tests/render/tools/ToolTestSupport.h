/*
 * Test helpers for the tool framework: two small tool classes that the registry can build by name,
 * a guard that gives each test its own annotation manager, and a log of annotation events. Call
 * registerTestTools before any tool group creates "TestPlain" or "TestDrawing". Construct
 * FreshAnnotationState before the test adds annotations; when it is destroyed it drains pending
 * events and only then puts back the saved manager. DrawingTestTool's pass counts are one static
 * table that every instance and every test in the process shares.
 */
#pragma once

// Shared pieces of the tool framework tests: test tools registered by name, a fresh
// annotation store per test and a recorder of the annotation events.

#include "render/core/AnnotationOverlay.h"
#include "render/core/RenderingEngine.h"
#include "render/core/Viewport.h"
#include "render/tools/AnnotationDisplayTool.h"
#include "render/tools/AnnotationEvents.h"
#include "render/tools/BaseTool.h"
#include "render/tools/ToolRegistry.h"
#include "render/tools/ToolViewportUtilities.h"
#include "render/tools/stateManagement/Annotation.h"
#include "render/tools/stateManagement/AnnotationLocking.h"
#include "render/tools/stateManagement/AnnotationSelection.h"
#include "render/tools/stateManagement/AnnotationState.h"
#include "render/tools/stateManagement/AnnotationVisibility.h"
#include "tests/support/FutureWait.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <memory>
#include <vector>

namespace tooltest {

using render::tools::ToolEvent;
using render::tools::ToolMode;
using render::tools::ToolProps;
using render::tools::stateManagement::Annotation;
using render::tools::stateManagement::AnnotationPtr;
using Vec3 = std::array<double, 3>;

// A group id no earlier test used: groups live for the whole process.
inline QString uniqueGroupId(const QString& name)
{
    // Id128 gives 32 hex digits with no braces or hyphens, and left(8) keeps the first eight, so
    // "Tools" becomes something like "Tools-3f2a9c1b".
    return name + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::Id128).left(8);
}

// A tool without drawing that logs its mode hooks with the mode and primary flag it had then.
class PlainTestTool : public render::tools::BaseTool {
public:
    explicit PlainTestTool(ToolProps props)
        : BaseTool(std::move(props))
    {
    }
    static QString toolName() { return QStringLiteral("TestPlain"); }

    // Each hook records mode() and isPrimary() as they are while it runs, so a test can tell
    // whether the mode had already changed when the hook fired.
    void onSetToolActive() override { note(QStringLiteral("active")); }
    void onSetToolEnabled() override { note(QStringLiteral("enabled")); }
    void onSetToolPassive() override { note(QStringLiteral("passive")); }
    void onSetToolDisabled() override { note(QStringLiteral("disabled")); }

    // Entries have the form "hook:N:P", where N is int(mode()) and P is 1 for primary and 0
    // otherwise. They are kept in call order and never cleared here.
    QStringList hooks;

private:
    void note(const QString& hook)
    {
        // The chained arg calls fill %1, %2 and %3 in turn.
        hooks.append(QStringLiteral("%1:%2:%3").arg(hook).arg(int(mode())).arg(isPrimary() ? 1 : 0));
    }
};

// Draws each of its viewable annotations: a line through the first two handles and a
// point per handle, in red, and counts its render passes per viewport.
class DrawingTestTool : public render::tools::AnnotationDisplayTool {
public:
    explicit DrawingTestTool(ToolProps props)
        : AnnotationDisplayTool(std::move(props))
    {
    }
    static QString toolName() { return QStringLiteral("TestDrawing"); }

    // Returns true only if at least one annotation produced canvas coordinates; a viewport with no
    // matching annotations still counts as a pass.
    bool renderAnnotation(const QString& viewportId) override
    {
        // The pass is counted before anything else. operator[] inserts 0 for a viewport seen for
        // the first time, so its first pass reads 1.
        ++passes()[viewportId];
        render::core::Viewport* viewport = render::core::RenderingEngine::instance()->getViewport(viewportId);
        const QString groupKey = render::tools::getAnnotationGroupSelectorForViewport(viewportId);
        // Only annotations stored under this tool's current name, in this viewport's group key,
        // and interactable in this viewport are drawn.
        const auto annotations = filterInteractableAnnotationsForViewport(
            viewportId, render::tools::stateManagement::getAnnotations(currentToolName(), groupKey));
        bool drew = false;
        for (const AnnotationPtr& annotation : annotations) {
            const auto canvas = canvasCoordinatesForAnnotation(viewport, annotation, 1);
            // An annotation without canvas coordinates is skipped and does not set drew.
            if (!canvas) continue;
            const QString uid = annotation->annotationUID;
            // A line needs at least two handles; an annotation with a single handle gets only its
            // point.
            if (canvas->size() >= 2) {
                render::core::Viewport::AnnotationLineActorStyle line;
                line.red = 1.0;
                line.green = 0.0;
                line.blue = 0.0;
                line.lineWidth = 3.0;
                // Actor ids are built from the annotation uid, so each later pass writes the same
                // id for the same annotation instead of adding another actor.
                viewport->upsertLineAnnotationActor(uid + QStringLiteral("-line"), canvas->at(0), canvas->at(1), line);
            }
            for (qsizetype i = 0; i < canvas->size(); ++i) {
                render::core::Viewport::AnnotationPointActorStyle point;
                point.red = 1.0;
                point.green = 0.0;
                point.blue = 0.0;
                point.radius = 4.0;
                point.lineWidth = 2.0;
                // Handle ids carry their index, for example "<uid>-handle-0" and "<uid>-handle-1".
                viewport->upsertPointAnnotationActor(uid + QStringLiteral("-handle-%1").arg(i), canvas->at(i), point);
            }
            // Set for any annotation that has coordinates, even when the list is empty and nothing
            // was drawn.
            drew = true;
        }
        return drew;
    }

    // A function-local static, so one table is shared by every instance and every test. Nothing
    // here resets it, so tests should compare counts before and after, or clear the table
    // themselves.
    static QHash<QString, int>& passes()
    {
        static QHash<QString, int> counts;
        return counts;
    }
};

inline void registerTestTools()
{
    auto& registry = render::tools::ToolRegistry::instance();
    registry.addTool<PlainTestTool>();
    registry.addTool<DrawingTestTool>();
}

// Gives the test its own empty annotation store and empty locked, selected and hidden sets,
// and puts the previous store back afterwards.
class FreshAnnotationState {
public:
    // previous_ is captured in the initializer list, before the replacement below, so the
    // destructor can restore it.
    FreshAnnotationState()
        : previous_(render::tools::stateManagement::getAnnotationManager())
    {
        render::tools::stateManagement::setAnnotationManager(
            std::make_shared<render::tools::stateManagement::FrameOfReferenceSpecificAnnotationManager>(
                QStringLiteral("test")));
        clearSets();
    }

    // Events are drained first so that queued handlers still run against this test's store and
    // sets. Only then are the sets cleared and the old manager restored.
    ~FreshAnnotationState()
    {
        testsupport::drainEvents();
        clearSets();
        render::tools::stateManagement::setAnnotationManager(previous_);
    }

    // Copying is removed so that exactly one object restores the saved manager.
    FreshAnnotationState(const FreshAnnotationState&) = delete;
    FreshAnnotationState& operator=(const FreshAnnotationState&) = delete;

private:
    static void clearSets()
    {
        namespace sm = render::tools::stateManagement;
        sm::deselectAnnotation();
        sm::unlockAllAnnotations();
        sm::showAllAnnotations();
    }

    // Holding the previous manager by shared pointer keeps it alive while the test's manager
    // replaces it.
    render::tools::stateManagement::AnnotationManagerPtr previous_;
};

// Logs the five annotation events in order: "added:<uid>", "modified:<uid>@<viewport>",
// "completed:...", "removed:<uid>", "selection:<uids sorted and joined by ,>".
class AnnotationEventLog {
public:
    // Every lambda captures this, so entries go to this object for as long as subscriptions_ keeps
    // the listeners alive.
    AnnotationEventLog()
    {
        auto& target = render::core::RenderingEngine::instance()->eventTarget();
        using namespace render::tools;
        subscriptions_.push_back(target.addEventListener<AnnotationAddedEvent>(
            [this](const AnnotationAddedEvent& e) { note(QStringLiteral("added"), e.annotation, e.viewportId); }));
        subscriptions_.push_back(target.addEventListener<AnnotationModifiedEvent>(
            [this](const AnnotationModifiedEvent& e) { note(QStringLiteral("modified"), e.annotation, e.viewportId); }));
        subscriptions_.push_back(target.addEventListener<AnnotationCompletedEvent>(
            [this](const AnnotationCompletedEvent& e) { note(QStringLiteral("completed"), e.annotation, e.viewportId); }));
        subscriptions_.push_back(target.addEventListener<AnnotationRemovedEvent>(
            [this](const AnnotationRemovedEvent& e) { note(QStringLiteral("removed"), e.annotation, e.viewportId); }));
        subscriptions_.push_back(
            target.addEventListener<AnnotationSelectionChangedEvent>([this](const AnnotationSelectionChangedEvent& e) {
                QStringList uids = e.selectedAnnotationUIDs;
                // Sorting makes the entry independent of selection order: {"b","a"} gives
                // "selection:a,b", and an empty selection gives "selection:".
                uids.sort();
                entries.append(QStringLiteral("selection:") + uids.join(QLatin1Char(',')));
            }));
    }

    QStringList entries;

private:
    void note(const QString& kind, const AnnotationPtr& annotation, const QString& viewportId)
    {
        // A null annotation is logged as "<null>". An empty viewport id adds no "@" part, so the
        // entry reads, for example, "removed:abc".
        QString entry = kind + QLatin1Char(':') + (annotation ? annotation->annotationUID : QStringLiteral("<null>"));
        if (!viewportId.isEmpty()) entry += QLatin1Char('@') + viewportId;
        entries.append(entry);
    }

    std::vector<render::events::Subscription> subscriptions_;
};

// The viewport's render window with its annotation overlay painted on top.
inline QImage composedPicture(render::core::Viewport& viewport)
{
    QImage image = viewport.grabFramebuffer();
    image.reinterpretAsFormat(QImage::Format_RGB32); // VTK leaves alpha 0 behind the scene
    QPainter painter(&image);
    // An empty QRegion renders the whole overlay at the image origin. DrawChildren without
    // DrawWindowBackground leaves the overlay background unpainted, so the scene stays visible
    // underneath.
    viewport.annotationOverlay()->render(&painter, QPoint(0, 0), QRegion(), QWidget::DrawChildren);
    return image;
}

// A stored-ready record of a tool on a frame of reference.
inline AnnotationPtr makeAnnotation(const QString& toolName, const QString& frameOfReference,
                                    const QList<Vec3>& points = {})
{
    // Only the tool name, frame of reference and handle points are set; every other field,
    // including annotationUID, keeps its default.
    auto annotation = std::make_shared<Annotation>();
    annotation->metadata.toolName = toolName;
    annotation->metadata.FrameOfReferenceUID = frameOfReference;
    annotation->data.handles.points = points;
    return annotation;
}

} // namespace tooltest
