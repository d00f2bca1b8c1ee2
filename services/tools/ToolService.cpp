/*
 * Sets up the tool system once per process and keeps the imaging pointer bindings in force. init
 * sets the default annotation style, registers the tools and builds the "default" and "mpr"
 * groups. It then gives both groups the starting brush size and subscribes to viewport enable and
 * disable events, which route viewports into a group. The list imagingPointerBindings_ is the
 * shared state: init seeds it with the defaults, applyImagingPointerShortcutItems replaces it and
 * re-applies it to both groups, and setPrimaryToolForGroup re-applies it when it demotes the
 * previous primary tool. The list must be seeded before the groups are built, because building
 * them reads it.
 */
#include "services/tools/ToolService.h"

#include "render/core/RenderingEngine.h"
#include "render/tools/BaseTool.h"
#include "render/tools/Init.h"
#include "render/tools/ToolGroup.h"
#include "render/tools/ToolGroupManager.h"
#include "render/tools/stateManagement/config/ToolStyle.h"
#include "render/tools/utilities/segmentation/BrushSize.h"
#include "render/tools/ToolRegistration.h"

#include <QDebug>
#include <QtGlobal>

#include <array>
#include <utility>

namespace services {

namespace {

using render::tools::ModifierKey;
using render::tools::MouseButton;
using render::tools::ToolBinding;
using render::tools::ToolConfiguration;
using render::tools::ToolGroup;

// init applies this size to both groups; updateDefaultBrushSize later changes only "default".
constexpr int kDefaultBrushSize = 25;

// The look of annotations unless a viewport, group or annotation says otherwise.
const std::array<std::pair<const char*, const char*>, 11> kDefaultStyle{{
    {"color", "rgba(255, 112, 112, 1)"},
    {"colorHighlighted", "rgba(26, 212, 255, 1)"},
    {"colorLocked", "rgba(255, 152, 77, 1)"},
    {"colorSelected", "rgba(26, 212, 255, 1)"},
    {"textBoxColor", "rgba(255, 112, 112, 1)"},
    {"textBoxColorHighlighted", "rgba(26, 212, 255, 1)"},
    {"textBoxColorLocked", "rgba(255, 152, 77, 1)"},
    {"textBoxColorSelected", "rgba(26, 212, 255, 1)"},
    {"textBoxFontSize", "14px"},
    {"lineWidth", "2"},
    {"handleRadius", "6"},
}};

// Annotation tools that wait on no binding until the user picks them.
const std::array<const char*, 6> kPassiveAnnotationTools{"Bidirectional", "EllipticalROI", "CircleROI",
                                                         "RectangleROI",  "ArrowAnnotate", "Angle"};

// Brush instances of "Brush" and their strategies (fill sphere, erase circle, erase sphere).
const std::array<std::pair<const char*, int>, 3> kBrushInstances{{{"SphereBrush", 2}, {"Eraser", 1}, {"SphereEraser", 3}}};

// Puts a button and a modifier into one ToolBinding for the group calls below.
ToolBinding binding(MouseButton button, ModifierKey modifier)
{
    return ToolBinding{button, modifier};
}

// The tool has to be in the group before its mode can be set, so addTool comes first.
void addPassive(ToolGroup& group, const QString& name)
{
    group.addTool(name, ToolConfiguration{});
    group.setToolPassive(name);
}

bool brushTraceEnabled()
{
    // Only the variable's presence is checked, not its value. It is read again on every
    // primary-tool switch, not cached.
    return qEnvironmentVariableIsSet("DICOM_BRUSH_TRACE");
}

} // namespace

ToolService& ToolService::instance()
{
    // This is a function-local static with a private constructor, so there is one instance, built
    // on the first call.
    static ToolService service;
    return service;
}

ToolService::~ToolService() = default;

QString ToolService::defaultToolGroupId()
{
    return QStringLiteral("default");
}

QString ToolService::mprToolGroupId()
{
    return QStringLiteral("mpr");
}

QList<ImagingPointerToolBindingConfig> ToolService::defaultImagingPointerBindings()
{
    // In the struct's codes: WindowLevel {1, 0} is Control plus a left drag, Pan {3, 0} is Alt
    // plus a left drag, and Zoom {2, 0} is Shift plus a left drag.
    return {
        ImagingPointerToolBindingConfig{QStringLiteral("WindowLevel"), true, 1, 0},
        ImagingPointerToolBindingConfig{QStringLiteral("Pan"), true, 3, 0},
        ImagingPointerToolBindingConfig{QStringLiteral("Zoom"), true, 2, 0},
    };
}

void ToolService::init()
{
    // initialized_ is set only after the listeners are in place. An early return from a failed
    // group set-up therefore leaves it false.
    if (initialized_) return;
    // Bindings stored by applyImagingPointerShortcutItems before init are overwritten here with
    // the defaults.
    imagingPointerBindings_ = defaultImagingPointerBindings();
    render::tools::init();

    auto& styles = render::tools::stateManagement::config::toolStyle();
    // Read, modify, write: the current defaults are copied and only the eleven global keys are
    // inserted, replacing equal keys. Any other keys keep their values.
    render::tools::ToolStyleConfig defaults = styles.getDefaultToolStyles();
    for (const auto& [key, value] : kDefaultStyle) {
        defaults.global.insert(QString::fromLatin1(key), QString::fromLatin1(value));
    }
    styles.setDefaultToolStyles(defaults);

    // Tools are registered before the groups add them by name.
    render::tools::registerTools();

    if (!setupDefaultToolGroup()) return;
    if (!setupMprToolGroup()) return;
    // Brush sizes are keyed by group id, so this has to run after both groups exist.
    render::tools::utilities::segmentation::setBrushSizeForToolGroup(defaultToolGroupId(), kDefaultBrushSize);
    render::tools::utilities::segmentation::setBrushSizeForToolGroup(mprToolGroupId(), kDefaultBrushSize);

    auto& target = render::core::RenderingEngine::instance()->eventTarget();
    viewportEnabledSubscription_ = {};
    // The listener captures this. The service is a function-local static, so it lives until static
    // destruction.
    viewportEnabledSubscription_ = target.addEventListener<render::events::ViewportEnabledEvent>(
        [this](const render::events::ViewportEnabledEvent& event) { addViewportToMatchedToolGroup(event.viewportId); });
    viewportDisabledSubscription_ = {};
    viewportDisabledSubscription_ = target.addEventListener<render::events::ViewportDisabledEvent>(
        [this](const render::events::ViewportDisabledEvent& event) {
            removeViewportFromMatchedToolGroup(event.viewportId);
        });
    initialized_ = true;
}

bool ToolService::setupDefaultToolGroup() const
{
    // A null group makes init stop before the brush sizes and listeners are set.
    ToolGroup* group = render::tools::ToolGroupManager::instance().createToolGroup(defaultToolGroupId());
    if (!group) return false;
    // In "default", the pointer bindings are applied inside addCommonToolsToGroup, before the
    // spline tools and ScaleOverlay are added.
    addCommonToolsToGroup(*group, true);
    addDefaultOnlyToolsToGroup(*group);
    return true;
}

bool ToolService::setupMprToolGroup() const
{
    ToolGroup* group = render::tools::ToolGroupManager::instance().createToolGroup(mprToolGroupId());
    if (!group) return false;
    // "mpr" passes false here and applies the bindings itself, after Crosshairs has been added.
    addCommonToolsToGroup(*group, false);
    addMprContourSegmentationToolsToGroup(*group);
    const QString crosshairs = QStringLiteral("Crosshairs");
    group->addTool(crosshairs, ToolConfiguration{});
    // Crosshairs starts Disabled; setMprCrosshairsEnabled switches it between Disabled and
    // Passive.
    group->setToolDisabled(crosshairs);
    applyCurrentImagingPointerBindings(*group);
    return true;
}

void ToolService::addCommonToolsToGroup(ToolGroup& group, bool applyPointerBindings) const
{
    // The six annotation tools are passive, bound to no button until one becomes the primary tool.
    for (const char* name : kPassiveAnnotationTools) addPassive(group, QString::fromLatin1(name));
    addPassive(group, QStringLiteral("WindowLevel"));
    addPassive(group, QStringLiteral("Pan"));

    const QString zoom = QStringLiteral("Zoom");
    group.addTool(zoom, ToolConfiguration{});
    // Zoom starts on the right button with no modifier. Its entry in the pointer bindings is later
    // passed to replaceToolActiveBindings as well.
    group.setToolActive(zoom, {binding(MouseButton::Secondary, ModifierKey::None)});
    const QString stackScroll = QStringLiteral("StackScroll");
    group.addTool(stackScroll, ToolConfiguration{});
    group.setToolActive(stackScroll, {binding(MouseButton::Wheel, ModifierKey::None)});
    const QString length = QStringLiteral("Length");
    group.addTool(length, ToolConfiguration{});
    // Length is the first primary tool, on the primary binding. setPrimaryToolForGroup demotes it
    // to Passive when another tool is picked.
    group.setToolActive(length, {render::tools::kPrimaryBinding});

    const QString brush = QStringLiteral("Brush");
    // The base Brush must be in the group before instances can name it as their base.
    addPassive(group, brush);
    for (const auto& [instanceName, strategy] : kBrushInstances) {
        ToolConfiguration configuration;
        configuration.brushStrategy = strategy;
        const QString name = QString::fromLatin1(instanceName);
        // All three instances share the Brush class and differ only in brushStrategy; each is then
        // made passive.
        group.addToolInstance(name, brush, configuration);
        group.setToolPassive(name);
    }
    if (applyPointerBindings) applyCurrentImagingPointerBindings(group);
}

void ToolService::addDefaultOnlyToolsToGroup(ToolGroup& group) const
{
    addPassive(group, QStringLiteral("SplineROI"));
    addPassive(group, QStringLiteral("SplineContourSegmentationTool"));
    group.addTool(QStringLiteral("ScaleOverlay"), ToolConfiguration{});
    // Uses the stored flag, which starts false, so ScaleOverlay begins Disabled unless
    // updateDefaultScaleOverlayVisible ran first.
    applyScaleOverlayVisible(group, defaultScaleOverlayVisible_);
}

void ToolService::addMprContourSegmentationToolsToGroup(ToolGroup& group) const
{
    // "mpr" gets the two spline tools but no ScaleOverlay, so applyScaleOverlayVisible does
    // nothing there.
    addPassive(group, QStringLiteral("SplineROI"));
    addPassive(group, QStringLiteral("SplineContourSegmentationTool"));
}

void ToolService::applyCurrentImagingPointerBindings(ToolGroup& group) const
{
    for (const ImagingPointerToolBindingConfig& config : std::as_const(imagingPointerBindings_)) {
        // An entry with no tool name changes nothing.
        if (config.toolName.isEmpty()) continue;
        QList<ToolBinding> bindings;
        // A disabled entry leaves the list empty, so the tool is left with no active binding. An
        // enabled entry converts its codes; for example Pan {3, 0} becomes Alt plus the left
        // button.
        if (config.enabled) {
            bindings.append(binding(render::tools::mouseButtonFromCode(config.mouseButton),
                                    render::tools::modifierKeyFromCode(config.modifierKey)));
        }
        group.replaceToolActiveBindings(config.toolName, bindings);
    }
}

void ToolService::applyImagingPointerShortcutItems(const QList<ImagingPointerToolBindingConfig>& bindings) const
{
    // The list is stored even when neither group exists yet. A missing group is skipped without
    // error.
    imagingPointerBindings_ = bindings;
    auto& manager = render::tools::ToolGroupManager::instance();
    if (ToolGroup* group = manager.getToolGroup(defaultToolGroupId())) applyCurrentImagingPointerBindings(*group);
    if (ToolGroup* group = manager.getToolGroup(mprToolGroupId())) applyCurrentImagingPointerBindings(*group);
}

bool ToolService::setPrimaryTool(const QString& toolName) const
{
    if (toolName.isEmpty()) return false;
    auto& manager = render::tools::ToolGroupManager::instance();
    ToolGroup* defaultGroup = manager.getToolGroup(defaultToolGroupId());
    ToolGroup* mprGroup = manager.getToolGroup(mprToolGroupId());
    // Each group is tried separately, and a null group yields false without a call. Both groups
    // are switched even when the first one succeeds.
    const bool inDefault = defaultGroup && setPrimaryToolForGroup(*defaultGroup, toolName);
    const bool inMpr = mprGroup && setPrimaryToolForGroup(*mprGroup, toolName);
    return inDefault || inMpr;
}

bool ToolService::setPrimaryToolForGroup(ToolGroup& group, const QString& toolName) const
{
    const bool trace = brushTraceEnabled();
    // The tool must already be in the group; nothing is added here.
    if (!group.getTool(toolName)) {
        if (trace) {
            qInfo() << "BRUSH_DIAG 主工具切换失败: 工具组缺少工具" << "groupId=" << group.id() << "toolName=" << toolName;
        }
        return false;
    }
    const QString current = group.getActivePrimaryMouseButtonTool();
    // If the tool is already primary, true is returned without touching any mode or binding.
    if (current == toolName) {
        if (trace) {
            qInfo() << "BRUSH_DIAG 主工具切换跳过: 已是当前主工具" << "groupId=" << group.id() << "toolName=" << toolName;
        }
        return true;
    }
    if (!current.isEmpty()) {
        // Making the old primary tool passive drops its left-button binding.
        group.setToolPassive(current);
        // A previous primary tool with a pointer binding (window/level, pan, zoom) gets it back.
        if (group.id() == defaultToolGroupId() || group.id() == mprToolGroupId()) {
            applyCurrentImagingPointerBindings(group);
        }
    }
    // The result of activating the new tool on the primary binding is returned as is, even after
    // the old tool has been demoted.
    const bool success = group.setToolActive(toolName, {render::tools::kPrimaryBinding});
    if (trace) {
        // Logged only when DICOM_BRUSH_TRACE is set, with the viewport count of the group.
        qInfo() << "BRUSH_DIAG 主工具切换" << "groupId=" << group.id() << "from=" << current << "to=" << toolName
                << "success=" << success << "viewportCount=" << group.viewportIds().size();
    }
    return success;
}

} // namespace services
