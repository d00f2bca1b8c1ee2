/*
 * Draws a 2D volume viewport's window on the viewport's own thread and reports each finished draw.
 * Calls from other threads are turned into render requests. A draw with an image sends an
 * ImageRenderedEvent to both the viewport's event target and the engine's. When the trace variable
 * is set and a thick slab is active, each VTK draw is timed and logged. getImageData hands out
 * image-data accessors that stay usable after the viewport is gone.
 */
#include "render/core/volume/VolumeViewport.h"

#include "render/core/RenderingEngine.h"
#include "render/core/utilities/VolumeImageDataAccess.h"
#include "render/events/RenderEvents.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QPointer>

#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkImageData.h>

namespace render::core {

namespace {

// Thickness at or below this is the thin single-plane case (0.05 as stored by setSlabThickness,
// plus a margin for rounding), and renders in that case are never timed.
constexpr double kThinSlab = 0.050001;

// "DICOM_CROSSHAIRS_SLAB_TRACE", read at the first render that reaches a window.
bool slabTraceEnabled()
{
    // A static local, so the environment is read once per process; setting or clearing the
    // variable later has no effect.
    static const bool enabled = qEnvironmentVariableIsSet("DICOM_CROSSHAIRS_SLAB_TRACE");
    return enabled;
}

} // namespace

void VolumeViewport::renderWindowTimed(const char* label)
{
    if (!slabTraceEnabled() || slabThickness_ <= kThinSlab) {
        renderNow();
        return;
    }
    QElapsedTimer timer;
    timer.start();
    renderNow();
    // nsecsElapsed gives nanoseconds, so dividing by 1e6 gives milliseconds, e.g. 12,500,000 ns
    // becomes 12.50 ms.
    const double elapsedMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    qDebug().noquote() << QStringLiteral("CROSSHAIRS_SLAB_TRACE %1 视口=%2 厚层=%3 VTK渲染耗时ms=%4")
                              .arg(QString::fromUtf8(label), id())
                              .arg(slabThickness_, 0, 'f', 3)
                              .arg(elapsedMs, 0, 'f', 2);
}

void VolumeViewport::render()
{
    // Without a window or an image nothing is drawn and no event is sent.
    if (!renderWindow_ || !imageData_) return;
    // Off the own thread the draw is only requested through requestRenderWindow, and no event is
    // sent from here.
    if (!isOnOwnThread()) {
        requestRenderWindow();
        return;
    }
    renderWindowTimed("渲染");
    dispatchImageRenderedEvent();
}

void VolumeViewport::refreshRenderWindow()
{
    if (!isOnOwnThread()) {
        requestRenderWindow();
        return;
    }
    // Unlike render, a refresh draws even without image data, but it announces a rendered image
    // only when data exists.
    if (!renderWindow_) return;
    renderWindowTimed("排队渲染");
    if (imageData_) dispatchImageRenderedEvent();
}

void VolumeViewport::dispatchImageRenderedEvent() const
{
    // The event carries the id of the source image whose plane the focal point lies on; it is
    // empty for oblique views or off every image (see getClosestImageId).
    const render::events::ImageRenderedEvent event{id(), getClosestImageId(camera_.focalPoint, camera_.viewPlaneNormal)};
    eventTarget().dispatchEvent(event);
    RenderingEngine::instance()->eventTarget().dispatchEvent(event);
}

std::optional<IImageData> VolumeViewport::getImageData() const
{
    if (!imageData_ || !volume_) return std::nullopt;
    // The accessors may outlive the viewport; they then answer as without an image.
    const QPointer<const VolumeViewport> self(this);
    return utilities::describeVolumeImageData(
        imageData_, [self]() -> vtkImageData* { return self ? self->imageData_.Get() : nullptr; }, *volume_,
        getCalibration());
}

} // namespace render::core
