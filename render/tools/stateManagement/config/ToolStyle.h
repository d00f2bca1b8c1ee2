#pragma once

#include "render/tools/ToolRecords.h"
#include "render/tools/ToolStyleConfig.h"

#include <QHash>
#include <QString>
#include <QVariant>

namespace render::tools::stateManagement::config {

enum class AnnotationStyleState : int {
    Default = 0,
    Highlighted = 1,
    Selected = 2,
    Locked = 3,
};

// The layered store of annotation style properties: one annotation, then a viewport, then a
// tool group, then the built-in defaults. GUI thread only.
class ToolStyle {
public:
    ToolStyle();

    // The first layer that has the property answers; invalid when none does.
    QVariant getStyleProperty(const QString& property, const StyleSpecifier& specifier) const;

    ToolStyleConfig getDefaultToolStyles() const { return defaults_; }
    void setDefaultToolStyles(const ToolStyleConfig& config) { defaults_ = config; }

    // An empty key changes nothing.
    void setAnnotationStyles(const QString& annotationUID, const QHash<QString, QVariant>& styles);
    void setViewportToolStyles(const QString& viewportId, const ToolStyleConfig& config);
    void setToolGroupToolStyles(const QString& toolGroupId, const ToolStyleConfig& config);

    QHash<QString, QVariant> getAnnotationToolStyles(const QString& annotationUID) const;
    ToolStyleConfig getViewportToolStyles(const QString& viewportId) const;
    ToolStyleConfig getToolGroupToolStyles(const QString& toolGroupId) const;

    // The 22 built-in default properties.
    static QHash<QString, QVariant> builtinDefaults();

private:
    ToolStyleConfig defaults_;
    QHash<QString, QHash<QString, QVariant>> annotationStyles_;
    QHash<QString, ToolStyleConfig> viewportStyles_;
    QHash<QString, ToolStyleConfig> toolGroupStyles_;
};

// The process-wide store, made with the built-in defaults on first use.
ToolStyle& toolStyle();

// Name suffixes: "Highlighted", "Selected", "Locked"; "Enabled", "Passive", "Active"; empty
// for Default and Disabled.
QString styleStateSuffix(AnnotationStyleState state);
QString styleModeSuffix(ToolMode mode);

// The property refined by state and mode: tries property + state + mode, then property +
// state (or property + mode without a state), then the property itself.
QVariant getStyleProperty(const QString& property, const StyleSpecifier& specifier, AnnotationStyleState state,
                          ToolMode mode);

} // namespace render::tools::stateManagement::config
