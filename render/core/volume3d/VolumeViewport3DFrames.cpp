// Frames of the 3D viewport: drawn whole when they fit one turn of the event loop, else as a
// preview followed by a refinement in bands of rows (VolumeFramePlan).
#include "render/core/volume3d/VolumeViewport3D.h"

#include "render/core/VtkGLBlit.h"

#include <QElapsedTimer>
#include <QTimer>

#include <vtkCamera.h>
#include <vtkGPUVolumeRayCastMapper.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkImageData.h>
#include <vtkPropCollection.h>
#include <vtkRect.h>
#include <vtkRenderer.h>
#include <vtkVolume.h>

#include <algorithm>
#include <cmath>

namespace render::core {

namespace {

double elapsedMs(const QElapsedTimer& clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

void VolumeViewport3D::markSceneChanged()
{
    sceneChanged_ = true;
    stopRefining();
    planFrame();
    // A costly frame waits for the next turn, so that what called for it (a list closing, a
    // second change in the same turn) is done and shown first.
    if (volumeDrawn() && !framePlan_.fitsOneTurn()) {
        update();
    } else {
        renderNow();
    }
}

bool VolumeViewport3D::isFrameFinal() const
{
    return finalShown_ && !sceneChangedSinceDrawn();
}

unsigned long VolumeViewport3D::sceneStamp() const
{
    if (!renderer_) return 0;
    vtkMTimeType stamp = renderer_->GetMTime();
    if (vtkCamera* camera = renderer_->GetActiveCamera()) stamp = std::max(stamp, camera->GetMTime());
    vtkPropCollection* props = renderer_->GetViewProps();
    vtkCollectionSimpleIterator it;
    props->InitTraversal(it);
    while (vtkProp* prop = props->GetNextProp(it)) stamp = std::max(stamp, prop->GetMTime());
    return static_cast<unsigned long>(stamp) + static_cast<unsigned long>(props->GetNumberOfItems());
}

bool VolumeViewport3D::sceneChangedSinceDrawn() const
{
    return sceneChanged_ || sceneStamp() != drawnStamp_;
}

bool VolumeViewport3D::volumeDrawn() const
{
    return volumeActor_ && volumeMapper_ && imageData_ && volumeActor_->GetVisibility();
}

void VolumeViewport3D::planFrame()
{
    if (!volumeDrawn()) {
        framePlan_.setFrame(0, 0, 0.0);
        return;
    }
    const int* size = renderWindow_->GetSize();
    int width = size[0];
    int height = size[1];
    if (width <= 1 || height <= 1) {
        const double ratio = devicePixelRatioF();
        width = int(std::lround(this->width() * ratio));
        height = int(std::lround(this->height() * ratio));
    }
    const double diagonal = imageData_->GetLength();
    framePlan_.setFrame(width, height, diagonal / std::max(fullSampleDistance_, 1e-6));
}

void VolumeViewport3D::useFullQuality()
{
    if (!volumeMapper_) return;
    volumeMapper_->SetImageSampleDistance(1.0f);
    volumeMapper_->SetSampleDistance(static_cast<float>(fullSampleDistance_));
}

void VolumeViewport3D::usePreview(const VolumeFramePlan::Preview& preview)
{
    if (!volumeMapper_) return;
    volumeMapper_->SetImageSampleDistance(preview.imageSampleDistance);
    volumeMapper_->SetSampleDistance(static_cast<float>(fullSampleDistance_ * preview.sampleDistanceFactor));
}

void VolumeViewport3D::stopRefining()
{
    refining_ = false;
    if (refineTimer_) refineTimer_->stop();
}

void VolumeViewport3D::initializeGL()
{
    Viewport::initializeGL();
    sceneChanged_ = true;
}

void VolumeViewport3D::resizeGL(int w, int h)
{
    Viewport::resizeGL(w, h);
    sceneChanged_ = true;
}

void VolumeViewport3D::drawFrame(unsigned int framebuffer)
{
    vtkGenericOpenGLRenderWindow* window = renderWindow_;
    if (!sceneChangedSinceDrawn()) {
        // Nothing changed: a finished frame is copied again; during a refinement the widget
        // keeps the preview it shows.
        if (frameFinal_ && !refining_) {
            detail::blitToFramebuffer(window, framebuffer);
            finalShown_ = true;
        }
        return;
    }
    stopRefining();
    sceneChanged_ = false;
    planFrame();
    const bool costly = volumeDrawn() && !framePlan_.fitsOneTurn();
    const VolumeFramePlan::Preview preview = costly ? framePlan_.preview() : VolumeFramePlan::Preview{};
    if (costly && firstFrameOfPipeline_) {
        // The first frame uploads the volume, which cannot be split; readying the renderer for
        // the refinement's full quality (one pixel of it) joins that step rather than making a
        // long turn of its own later. The preview then covers the pixel.
        useFullQuality();
        vtkCamera* camera = renderer_->GetActiveCamera();
        camera->SetScissorRect(vtkRecti(0, 0, 1, 1));
        camera->SetUseScissor(true);
        detail::renderWithSavedState(window);
        camera->SetUseScissor(false);
    }
    usePreview(preview);

    QElapsedTimer clock;
    clock.start();
    detail::renderWithSavedState(window);
    detail::finish();
    const double ms = elapsedMs(clock);
    // The first frame of a pipeline also uploads the volume: it says nothing of the sampling.
    if (volumeDrawn() && !firstFrameOfPipeline_) {
        if (costly) {
            framePlan_.recordPreview(preview, ms);
        } else {
            framePlan_.recordFullFrame(ms);
        }
    }
    if (volumeDrawn()) firstFrameOfPipeline_ = false;

    detail::blitToFramebuffer(window, framebuffer);
    drawnStamp_ = sceneStamp();
    frameFinal_ = !costly;
    finalShown_ = !costly;
    if (costly) {
        refining_ = true;
        nextTile_ = framePlan_.firstTile();
        refinedMs_ = 0.0;
        refinedPixels_ = 0.0;
        refineTimer_->start();
    }
}

void VolumeViewport3D::refineNextTile()
{
    if (!refining_) return;
    if (!isVisible()) {
        // The next paint, once shown, draws the scene afresh.
        stopRefining();
        sceneChanged_ = true;
        return;
    }
    if (sceneChangedSinceDrawn() || !volumeDrawn()) {
        // A paint draws the changed scene afresh.
        stopRefining();
        sceneChanged_ = true;
        update();
        return;
    }
    const VolumeFramePlan::Tile tile = nextTile_;
    const int height = framePlan_.height();
    vtkCamera* camera = renderer_->GetActiveCamera();
    useFullQuality();
    // Scissored to the tile: VTK clears and casts rays there only; the rest of its framebuffer
    // keeps what earlier tiles drew. Tiles count rows from the top, the rectangle from the bottom.
    camera->SetScissorRect(vtkRecti(tile.left, height - tile.top - tile.rows, tile.columns, tile.rows));
    camera->SetUseScissor(true);
    QElapsedTimer clock;
    clock.start();
    const bool drawn = renderWithoutPaint();
    const double ms = elapsedMs(clock);
    camera->SetUseScissor(false);
    drawnStamp_ = sceneStamp();
    if (!drawn) {
        stopRefining();
        sceneChanged_ = true;
        return;
    }
    const bool firstTile = tile.top == 0 && tile.left == 0;
    if (!firstTile) {
        refinedMs_ += ms;
        refinedPixels_ += double(tile.rows) * tile.columns;
    }
    if (framePlan_.nextTile(tile, ms, nextTile_)) {
        refineTimer_->start();
        return;
    }
    refining_ = false;
    frameFinal_ = true;
    // What the whole frame took at full quality, the first tile counted at the others' rate.
    if (refinedPixels_ > 0.0) {
        framePlan_.recordFullFrame(refinedMs_ * double(framePlan_.width()) * height / refinedPixels_);
    }
    update(); // copies the finished frame into the widget
}

} // namespace render::core
