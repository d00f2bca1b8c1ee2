// Construction, the stack itself and the loading of the current image.
#include "render/core/stack/StackViewport.h"

#include "render/cache/IImageCache.h"
#include "render/cache/IImageRequestQueue.h"
#include "render/core/StackWheelFrameInteractorStyle.h"
#include "render/core/ToolInteractorStyle.h"
#include "render/core/stack/StackViewportLoadingIndicator.h"
#include "render/core/utilities/StatusOverlay.h"
#include "render/core/utilities/StatusTexts.h"

#include <QException>
#include <QTimer>

#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkImageData.h>
#include <vtkImageSlice.h>
#include <vtkLookupTable.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>

#include <algorithm>

namespace render::core {

using data::dicom::loaders::intentFromInt;

// applyBackground does nothing while renderer is null, so it runs after setUpRenderWindow.
StackViewport::StackViewport(const QString& id, QWidget* parent) : Viewport(id, RenderViewportType::Stack, parent)
{
    setUpRenderWindow(renderWindowObject, renderer);
    applyBackground();

    statusLabel = utilities::createStatusLabel(this);

    loadingIndicator = new StackViewportLoadingIndicator(this);
    loadingIndicator->hide();

    showStatusKey(statustexts::kSeriesNotLoaded);

    playbackTimer = new QTimer(this);
    playbackTimer->setTimerType(Qt::PreciseTimer);
    // PreciseTimer keeps the timing steady for playback; each timeout advances one step.
    connect(playbackTimer, &QTimer::timeout, this, [this] { playbackStep(); });
}

StackViewport::~StackViewport()
{
    // Stored callbacks are dropped first, so nothing kept by this object is called during the rest
    // of the teardown.
    singleRenderCallback = nullptr;
    frameStateChangedCallback = nullptr;
    renderFuture = QFuture<void>();
    overlayActors.clear();
    overlayImages.clear();
    // The interactor lets go of its style before the style pointers are released.
    if (vtkRenderWindowInteractor* iren = interactor()) iren->SetInteractorStyle(nullptr);
    wheelFrameStyle = nullptr;
    toolStyle = nullptr;
}

QString StackViewport::currentImageId() const
{
    // An index of -1, or one past a list that has shrunk, gives an empty id, which render treats
    // as an empty stack.
    if (currentIndex < 0 || currentIndex >= stackImageIds.size()) return {};
    return stackImageIds.at(currentIndex);
}

void StackViewport::setStack(const QList<QString>& imageIds, int index)
{
    // A new stack resets playback, window level, invert, the camera and the rendered image.
    playbackTimer->stop();
    playing = false;

    stackImageIds = imageIds;
    renderedImageId.clear();
    currentVoi.reset();
    voiFromProperties = false;
    imageInvert = false;
    applyBackground();
    clearInitialCamera();
    pipelineStale = true;
    // A preload still waiting on the previous stack's first frame is cancelled.
    disconnect(preloadOnceShownConnection);

    if (!stackImageIds.isEmpty()) {
        // The index is clamped: index 15 into 10 ids shows index 9, and a negative index shows 0.
        currentIndex = std::clamp(index, 0, int(stackImageIds.size()) - 1);
        if (frameStateChangedCallback) frameStateChangedCallback(currentIndex, int(stackImageIds.size()));
        // The rest of the stack is preloaded once the current image is drawn (or has failed),
        // so the image the user waits for does not share the pool with the whole series.
        preloadPending = true;
        render();
        return;
    }

    currentIndex = -1;
    pipelineStale = false;
    if (frameStateChangedCallback) frameStateChangedCallback(-1, 0);
    clearStackToDefaultBackground();
    showStatusKey(statustexts::kEmptyStack);
}

// Unlike setStack, this keeps window level, invert and the camera. If the shown id is still in the
// list, its new position is used: at position 4 the index becomes 4. If it is gone, the old index
// is clamped to the new size.
void StackViewport::updateFrameManifest(const QList<QString>& imageIds)
{
    // An identical list changes nothing and triggers no render.
    if (imageIds == stackImageIds) return;
    const QString previousId = currentImageId();
    const int previousIndex = currentIndex;
    stackImageIds = imageIds;

    if (!stackImageIds.isEmpty()) {
        const int position = previousId.isEmpty() ? -1 : int(stackImageIds.indexOf(previousId));
        currentIndex = position >= 0 ? position : std::clamp(previousIndex, 0, int(stackImageIds.size()) - 1);
        if (frameStateChangedCallback) frameStateChangedCallback(currentIndex, int(stackImageIds.size()));
        render();
        return;
    }

    playbackTimer->stop();
    playing = false;
    currentIndex = -1;
    renderedImageId.clear();
    if (frameStateChangedCallback) frameStateChangedCallback(-1, 0);
    clearStackToDefaultBackground();
    showStatusKey(statustexts::kEmptyStack);
}

void StackViewport::render()
{
    const QString imageId = currentImageId();
    if (imageId.isEmpty()) {
        showStatusKey(statustexts::kEmptyStack);
        return;
    }

    // A cache hit draws at once. An exception while applying it is reported like a failed load,
    // and the preload check still runs.
    if (const std::optional<render::cache::IImage> cached = render::cache::IImageCache::instance()->getImage(imageId)) {
        try {
            applyIImage(*cached);
        } catch (const std::exception& error) {
            onImageLoadFailed(imageId, QString::fromUtf8(error.what()));
        }
        preloadPendingStackOnceShown();
        return;
    }

    // On a cache miss the old image is cleared and the loading overlay shown until the future
    // resolves.
    clearRenderedImage();
    showLoadingOverlay(true);
    // A load for a pending single-picture render of this image asks with intent 1, other loads
    // with 3; the preload uses 2.
    const bool forPicture = singleRenderCallback && singleRenderImageId == imageId;
    startRenderFuture(render::cache::loadAndCacheIImage(imageId, intentFromInt(forPicture ? 1 : 3)), imageId);
}

void StackViewport::preloadPendingStack()
{
    if (!preloadPending || stackImageIds.isEmpty()) return;
    // The flag is cleared before the loads start, so the stack is preloaded at most once per
    // setStack.
    preloadPending = false;
    // The futures are not needed here.
    render::cache::loadAndCacheIImages(stackImageIds, intentFromInt(2));
}

void StackViewport::preloadPendingStackOnceShown()
{
    // Nothing happens if a wait for the first frame is already connected.
    if (!preloadPending || stackImageIds.isEmpty() || preloadOnceShownConnection) return;
    // When frames reach the screen at once, the image is already on screen. Otherwise the preload
    // waits for the next frameSwapped.
    if (framesReachScreenNow()) {
        preloadPendingStack();
        return;
    }
    preloadOnceShownConnection = connect(this, &QOpenGLWidget::frameSwapped, this, [this] {
        // Disconnecting first makes the wait fire only once.
        disconnect(preloadOnceShownConnection);
        preloadPendingStack();
    });
}

void StackViewport::startRenderFuture(QFuture<render::cache::IImage> future, const QString& imageId)
{
    // Continuations run with this object as their context. The failure handlers are tried in
    // order: a QException, then any std::exception, then anything else.
    renderFuture = future
                       .then(this,
                             [this, imageId](const render::cache::IImage& image) {
                                 // A result for an image the user has moved away from is dropped;
                                 // the newer request's own continuation takes over.
                                 const QString current = currentImageId();
                                 // Both the requested id and the loaded image's own id must equal
                                 // the current id.
                                 if (imageId == current && image.imageId == current) applyIImage(image);
                                 preloadPendingStackOnceShown();
                             })
                       .onFailed(this, [this, imageId](const QException&) { onImageLoadFailed(imageId, QString()); })
                       .onFailed(this,
                                 [this, imageId](const std::exception& error) {
                                     onImageLoadFailed(imageId, QString::fromUtf8(error.what()));
                                 })
                       .onFailed(this, [this, imageId]() { onImageLoadFailed(imageId, QString()); });
}

void StackViewport::onImageLoadFailed(const QString& imageId, const QString& reason)
{
    Q_UNUSED(reason); // the user sees only that loading failed
    // A failure also starts the preload, even for an id the user has left, so a broken image does
    // not hold back the rest of the stack.
    preloadPendingStack();
    // A failure for an image no longer current changes no status.
    if (imageId.isEmpty() || imageId != currentImageId()) return;
    showStatusKey(statustexts::kLoadFailed);
    // A pending single-picture render of this image is answered with a null picture.
    if (singleRenderCallback && singleRenderImageId == imageId) finishSingleRender(QImage());
}

void StackViewport::clearStackToDefaultBackground()
{
    userInvert = false;
    imageInvert = false;
    currentVoi.reset();
    voiFromProperties = false;
    applyBackground();
    clearRenderedImage();
}

void StackViewport::refreshRenderWindow()
{
    // From another thread only a render request is made; drawing happens on the widget's own
    // thread.
    if (!isOnOwnThread()) {
        requestRenderWindow();
        return;
    }
    renderNow();
}

void StackViewport::installToolInteractorStyle()
{
    installToolStyle(toolStyle);
}

void StackViewport::applyBackground()
{
    if (!renderer) return;
    // Inverted display uses a white background; otherwise a near-black one.
    if (effectiveInvert()) {
        renderer->SetBackground(1.0, 1.0, 1.0);
    } else {
        renderer->SetBackground(0.02, 0.03, 0.04);
    }
}

vtkRenderer* StackViewport::vtkRendererObject() const
{
    return renderer.Get();
}

vtkImageData* StackViewport::displayedImageData() const
{
    return imageData.Get();
}

vtkImageSlice* StackViewport::imageSliceProp() const
{
    return imageSlice.Get();
}

vtkLookupTable* StackViewport::grayscaleLookupTable() const
{
    return grayLookupTable.Get();
}

bool StackViewport::hasImageOnScreen() const
{
    return imageData.Get() != nullptr;
}

std::array<double, 3> StackViewport::backgroundColor() const
{
    std::array<double, 3> color{0.0, 0.0, 0.0};
    // Black when there is no renderer.
    if (renderer) renderer->GetBackground(color.data());
    return color;
}

} // namespace render::core
