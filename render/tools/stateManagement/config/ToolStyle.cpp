/*
 * Resolves annotation style properties through four layers in one shared store: per-annotation
 * property maps, per-viewport configs, per-tool-group configs and the defaults. The first layer
 * that holds the property wins. Inside a viewport, tool-group or default config, lookupInLayer
 * lets a tool's own entry shadow that config's global entry. The free getStyleProperty builds
 * longer property names from the annotation state and tool mode, and runs the full layered lookup
 * for each name, most specific name first. Each setter replaces a whole layer entry at once.
 */
#include "render/tools/stateManagement/config/ToolStyle.h"

#include <QList>

namespace render::tools::stateManagement::config {

namespace {

// Answers from the tool's entry only when that entry exists and holds the property; an empty tool
// name, an unknown tool or a tool entry without the property falls to the global map. For example,
// with perTool {Probe: {color: red}} and global {color: blue}, "color" gives red for Probe and
// blue for Length.
QVariant lookupInLayer(const ToolStyleConfig& layer, const QString& property, const QString& toolName)
{
    if (!toolName.isEmpty()) {
        const auto tool = layer.perTool.constFind(toolName);
        if (tool != layer.perTool.constEnd()) {
            const auto value = tool->constFind(property);
            if (value != tool->constEnd()) return *value;
        }
    }
    // QHash::value yields a default-constructed, invalid QVariant when the key is absent, and
    // callers read that as "this layer has no value".
    return layer.global.value(property);
}

} // namespace

// Most values are stored as strings (lineWidth is "1", not an int) and the shadow flags as bools,
// so readers must convert them. Empty strings are valid QVariants, so they answer a lookup instead
// of letting it fall through.
QHash<QString, QVariant> ToolStyle::builtinDefaults()
{
    const QString yellow = QStringLiteral("rgb(255, 255, 0)");
    const QString green = QStringLiteral("rgb(0, 255, 0)");
    const QString locked = QStringLiteral("rgb(209, 193, 90)");
    return {
        {QStringLiteral("color"), yellow},
        {QStringLiteral("colorHighlighted"), green},
        {QStringLiteral("colorSelected"), QStringLiteral("rgb(0, 220, 0)")},
        {QStringLiteral("colorLocked"), locked},
        {QStringLiteral("lineWidth"), QStringLiteral("1")},
        {QStringLiteral("lineDash"), QStringLiteral("")},
        {QStringLiteral("shadow"), true},
        {QStringLiteral("handleRadius"), QStringLiteral("6")},
        {QStringLiteral("textBoxVisibility"), true},
        {QStringLiteral("textBoxFontFamily"), QStringLiteral("Helvetica Neue, Helvetica, Arial, sans-serif")},
        {QStringLiteral("textBoxFontSize"), QStringLiteral("14px")},
        {QStringLiteral("textBoxColor"), yellow},
        {QStringLiteral("textBoxColorHighlighted"), green},
        {QStringLiteral("textBoxColorSelected"), green},
        {QStringLiteral("textBoxColorLocked"), locked},
        {QStringLiteral("textBoxBackground"), QStringLiteral("")},
        {QStringLiteral("textBoxLinkLineWidth"), QStringLiteral("1")},
        {QStringLiteral("textBoxLinkLineDash"), QStringLiteral("2,3")},
        {QStringLiteral("textBoxShadow"), true},
        {QStringLiteral("textBoxBorderRadius"), QStringLiteral("0")},
        {QStringLiteral("textBoxMargin"), QStringLiteral("0")},
        {QStringLiteral("textBoxLinkLineColor"), QStringLiteral("")},
    };
}

// Only the global map of the defaults is seeded; its per-tool part starts empty, and
// setDefaultToolStyles replaces both parts.
ToolStyle::ToolStyle()
{
    defaults_.global = builtinDefaults();
}

QVariant ToolStyle::getStyleProperty(const QString& property, const StyleSpecifier& specifier) const
{
    if (!specifier.annotationUID.isEmpty()) {
        const auto annotation = annotationStyles_.constFind(specifier.annotationUID);
        if (annotation != annotationStyles_.constEnd()) {
            const auto value = annotation->constFind(property);
            if (value != annotation->constEnd()) return *value;
        }
    }
    // A viewport's global entry outranks a tool group's per-tool entry. With viewport global
    // {color: red} and tool group perTool {Probe: {color: green}}, Probe gets red. An id left
    // empty in the specifier skips its layer.
    if (!specifier.viewportId.isEmpty()) {
        const auto layer = viewportStyles_.constFind(specifier.viewportId);
        if (layer != viewportStyles_.constEnd()) {
            QVariant value = lookupInLayer(*layer, property, specifier.toolName);
            if (value.isValid()) return value;
        }
    }
    if (!specifier.toolGroupId.isEmpty()) {
        const auto layer = toolGroupStyles_.constFind(specifier.toolGroupId);
        if (layer != toolGroupStyles_.constEnd()) {
            QVariant value = lookupInLayer(*layer, property, specifier.toolName);
            if (value.isValid()) return value;
        }
    }
    return lookupInLayer(defaults_, property, specifier.toolName);
}

void ToolStyle::setAnnotationStyles(const QString& annotationUID, const QHash<QString, QVariant>& styles)
{
    // Replaces the whole map for that UID, so properties missing from the new map are no longer
    // found at the annotation layer.
    if (!annotationUID.isEmpty()) annotationStyles_.insert(annotationUID, styles);
}

void ToolStyle::setViewportToolStyles(const QString& viewportId, const ToolStyleConfig& config)
{
    if (!viewportId.isEmpty()) viewportStyles_.insert(viewportId, config);
}

void ToolStyle::setToolGroupToolStyles(const QString& toolGroupId, const ToolStyleConfig& config)
{
    if (!toolGroupId.isEmpty()) toolGroupStyles_.insert(toolGroupId, config);
}

QHash<QString, QVariant> ToolStyle::getAnnotationToolStyles(const QString& annotationUID) const
{
    return annotationStyles_.value(annotationUID);
}

ToolStyleConfig ToolStyle::getViewportToolStyles(const QString& viewportId) const
{
    return viewportStyles_.value(viewportId);
}

ToolStyleConfig ToolStyle::getToolGroupToolStyles(const QString& toolGroupId) const
{
    return toolGroupStyles_.value(toolGroupId);
}

ToolStyle& toolStyle()
{
    static ToolStyle store; // thread-safe one-time initialisation
    return store;
}

QString styleStateSuffix(AnnotationStyleState state)
{
    switch (state) {
    case AnnotationStyleState::Highlighted: return QStringLiteral("Highlighted");
    case AnnotationStyleState::Selected: return QStringLiteral("Selected");
    case AnnotationStyleState::Locked: return QStringLiteral("Locked");
    case AnnotationStyleState::Default: break;
    }
    return {};
}

QString styleModeSuffix(ToolMode mode)
{
    switch (mode) {
    case ToolMode::Enabled: return QStringLiteral("Enabled");
    case ToolMode::Passive: return QStringLiteral("Passive");
    case ToolMode::Active: return QStringLiteral("Active");
    case ToolMode::Disabled: break;
    }
    return {};
}

// Each suffix is appended to the longest name so far. State Selected with mode Active tries
// "colorSelectedActive", then "colorSelected", then "color", and never tries "colorActive" while a
// state is set. Each name gets the full layered lookup before the next shorter name is tried, so
// for a selected annotation the default "colorSelected" wins over an annotation-level "color".
QVariant getStyleProperty(const QString& property, const StyleSpecifier& specifier, AnnotationStyleState state,
                          ToolMode mode)
{
    QList<QString> candidates{property};
    const QString stateSuffix = styleStateSuffix(state);
    if (!stateSuffix.isEmpty()) candidates.append(candidates.last() + stateSuffix);
    const QString modeSuffix = styleModeSuffix(mode);
    if (!modeSuffix.isEmpty()) candidates.append(candidates.last() + modeSuffix);
    const ToolStyle& store = toolStyle();
    for (auto it = candidates.crbegin(); it != candidates.crend(); ++it) {
        QVariant value = store.getStyleProperty(*it, specifier);
        if (value.isValid()) return value;
    }
    return {};
}

} // namespace render::tools::stateManagement::config
