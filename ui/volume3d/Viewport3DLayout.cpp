/*
 * Builds the layout of a 3D window's central widget: a vertical layout with no margins or spacing,
 * whose only entry is a volume viewport that the rendering engine singleton registers and returns.
 */
#include "ui/volume3d/Viewport3DLayout.h"

#include "render/core/RenderingEngine.h"
#include "render/core/volume3d/VolumeViewport3D.h"
#include "ui/volume3d/Volume3DStatusOverlay.h"

#include <QDebug>
#include <QVBoxLayout>

namespace ui::volume3d {

render::core::VolumeViewport3D* addFilledViewport3D(QWidget* host, const QString& viewportId,
                                                    const QString& failureMessage)
{
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    render::core::VolumeViewport3D* viewport = nullptr;
    auto* engine = render::core::RenderingEngine::instance();
    if (engine->addViewport(viewportId, render::core::RenderViewportType::Volume3D)) {
        viewport = engine->getVolumeViewport3D(viewportId);
    }
    if (viewport) {
        // Stretch 1, with no margins and no spacing, lets the viewport cover the whole host.
        layout->addWidget(viewport, 1);
        hideViewportLabels(viewport);
    } else {
        // The log line joins the caller's message with the id, so two widgets' failures can be
        // told apart.
        qWarning().noquote() << QStringLiteral("%1 viewportId=%2").arg(failureMessage, viewportId);
    }
    return viewport;
}

} // namespace ui::volume3d
