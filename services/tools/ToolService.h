#pragma once

#include "render/events/RenderEventTarget.h"
#include "services/tools/ImagingPointerToolBindingConfig.h"

#include <QList>
#include <QString>

namespace render::tools {
class ToolGroup;
}

namespace services {

// Registers the concrete tools, sets the default annotation look and builds the tool groups
// "default" (the grid's stack viewports) and "mpr" (volume viewports whose id starts with
// "mpr-"); viewports join their group as the engine enables them. Afterwards it carries out
// the controller's tool changes: primary tool, pointer bindings, crosshairs, ruler and brush
// size. Process-wide; GUI thread only.
class ToolService {
public:
    static ToolService& instance();
    static QString defaultToolGroupId();
    static QString mprToolGroupId();

    ToolService(const ToolService&) = delete;
    ToolService& operator=(const ToolService&) = delete;

    // Runs once, before the first viewport exists; a failed group set-up leaves the service
    // uninitialised, and a later call runs every step again.
    void init();
    bool isInitialized() const { return initialized_; }

    bool setupDefaultToolGroup() const;
    bool setupMprToolGroup() const;
    void addCommonToolsToGroup(render::tools::ToolGroup& group, bool applyPointerBindings) const;
    void addDefaultOnlyToolsToGroup(render::tools::ToolGroup& group) const;
    void addMprContourSegmentationToolsToGroup(render::tools::ToolGroup& group) const;

    // The tool on the left button without modifier, in both groups; true when one group took it.
    bool setPrimaryTool(const QString& toolName) const;
    bool setPrimaryToolForGroup(render::tools::ToolGroup& group, const QString& toolName) const;

    // Enabled means Passive: shown and draggable, but on no binding.
    bool setMprCrosshairsEnabled(bool enabled) const;
    bool ensureLabelmapSegmentationForViewport(const QString& viewportId, const QString& segmentationId,
                                               const QString& label) const;
    // The "default" group only; "mpr" keeps its size.
    void updateDefaultBrushSize(int size) const;

    bool addViewportToDefaultToolGroup(const QString& viewportId) const;
    bool removeViewportFromDefaultToolGroup(const QString& viewportId) const;
    void addViewportToMprToolGroup(const QString& viewportId) const;
    bool removeViewportFromMprToolGroup(const QString& viewportId) const;
    void addViewportToMatchedToolGroup(const QString& viewportId) const;
    void removeViewportFromMatchedToolGroup(const QString& viewportId) const;

    void applyImagingPointerShortcutItems(const QList<ImagingPointerToolBindingConfig>& bindings) const;
    void applyCurrentImagingPointerBindings(render::tools::ToolGroup& group) const;
    QList<ImagingPointerToolBindingConfig> imagingPointerBindings() const { return imagingPointerBindings_; }

    void updateDefaultScaleOverlayVisible(bool visible) const;
    void applyScaleOverlayVisible(render::tools::ToolGroup& group, bool visible) const;
    bool defaultScaleOverlayVisible() const { return defaultScaleOverlayVisible_; }

    // The three bindings set by init (WindowLevel Ctrl, Pan Alt, Zoom Shift, all left drag).
    static QList<ImagingPointerToolBindingConfig> defaultImagingPointerBindings();

private:
    ToolService() = default;
    ~ToolService();

    bool initialized_ = false;
    mutable QList<ImagingPointerToolBindingConfig> imagingPointerBindings_;
    mutable bool defaultScaleOverlayVisible_ = false;
    render::events::RenderEventTarget::Subscription viewportEnabledSubscription_;
    render::events::RenderEventTarget::Subscription viewportDisabledSubscription_;
};

} // namespace services
