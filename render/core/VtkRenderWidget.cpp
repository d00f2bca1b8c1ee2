/*
 * Hosts a VTK OpenGL render window inside a QOpenGLWidget, so that VTK renders with Qt's context.
 * setRenderWindow prepares the window and its interactor and routes VTK's make-current,
 * is-current, frame and render notifications to onWindowEvent. Qt then calls initializeGL and
 * paintGL; paintGL renders VTK into its own framebuffer, blits that into the widget's framebuffer
 * and optionally paints on top with QPainter. painting_ keeps VTK's notifications from scheduling
 * paints during a render, contextInitialized_ records whether VTK holds GL resources, and input
 * events go through the adapter.
 */
#include "render/core/VtkRenderWidget.h"
#include "render/core/VtkGLBlit.h"
#include "render/core/VtkInteractorAdapter.h"

#include <QOpenGLContext>
#include <QPainter>
#include <QPointer>
#include <QWindow>

#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkGenericRenderWindowInteractor.h>
#include <vtkInteractorStyleTrackballCamera.h>

#include <cmath>

namespace render::core {

// Strong focus lets key events arrive, and mouse tracking sends moves without a pressed button to
// the interactor. NoPartialUpdate fits paintGL, which redraws the whole frame every time.
VtkRenderWidget::VtkRenderWidget(QWidget* parent, Qt::WindowFlags flags)
    : QOpenGLWidget(parent, flags), adapter_(std::make_unique<VtkInteractorAdapter>())
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setUpdateBehavior(QOpenGLWidget::NoPartialUpdate);
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    auto window = vtkSmartPointer<vtkGenericOpenGLRenderWindow>::New();
    setRenderWindow(window);
}

// makeCurrent comes first so that resources are freed in their own context. cleanupContext clears
// contextInitialized_, so the following setRenderWindow(nullptr) does not free them a second time.
VtkRenderWidget::~VtkRenderWidget()
{
    // The base class destroys the context after this destructor; its signal must not reach
    // this half-destroyed object.
    QObject::disconnect(contextDestroyedConnection_);
    makeCurrent();
    cleanupContext();
    setRenderWindow(nullptr);
}

// OpenGL 3.2 core with 8-bit RGBA, a 24-bit depth and an 8-bit stencil buffer, and no
// multisampling, which matches SetMultiSamples(0) on the VTK window.
QSurfaceFormat VtkRenderWidget::defaultFormat(bool stereoCapable)
{
    QSurfaceFormat fmt;
    fmt.setRenderableType(QSurfaceFormat::OpenGL);
    fmt.setVersion(3, 2);
    fmt.setProfile(QSurfaceFormat::CoreProfile);
    fmt.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    fmt.setRedBufferSize(8);
    fmt.setGreenBufferSize(8);
    fmt.setBlueBufferSize(8);
    fmt.setDepthBufferSize(24);
    fmt.setStencilBufferSize(8);
    fmt.setAlphaBufferSize(8);
    fmt.setSamples(0);
    fmt.setStereo(stereoCapable);
    return fmt;
}

vtkGenericOpenGLRenderWindow* VtkRenderWidget::renderWindow() const
{
    return window_.Get();
}

vtkRenderWindowInteractor* VtkRenderWidget::interactor() const
{
    return interactor_.Get();
}

double VtkRenderWidget::effectiveDevicePixelRatio() const
{
    return devicePixelRatioF();
}

void VtkRenderWidget::setRenderWindow(vtkGenericOpenGLRenderWindow* window)
{
    // Passing the current window does nothing. An old window loses its observers, and it releases
    // GL resources in the context only when they were created.
    if (window_.Get() == window) return;
    if (window_) {
        for (unsigned long tag : observerTags_) {
            if (tag) window_->RemoveObserver(tag);
        }
        std::fill(std::begin(observerTags_), std::end(observerTags_), 0);
        if (interactor_ && interactorRenderTag_) interactor_->RemoveObserver(interactorRenderTag_);
        interactorRenderTag_ = 0;
        if (contextInitialized_) {
            makeCurrent();
            window_->ReleaseGraphicsResources(window_);
            doneCurrent();
        }
    }
    window_ = window;
    // The interactor is taken again from the new window, and the new window needs initializeGL
    // before any paint draws it.
    interactor_ = nullptr;
    contextInitialized_ = false;
    if (!window_) return;

    // Qt owns the context and blitToFramebuffer does the copy, so VTK neither creates a context
    // nor blits by itself. The window is not ready for rendering until initializeGL runs.
    window_->SetOwnContext(0);
    window_->SetMultiSamples(0);
    window_->SetFrameBlitModeToNoBlit();
    window_->SetReadyForRendering(false);

    // An interactor already on the window is kept; otherwise one is made with a trackball camera
    // style.
    if (!window_->GetInteractor()) {
        auto iren = vtkSmartPointer<vtkGenericRenderWindowInteractor>::New();
        iren->SetRenderWindow(window_);
        auto style = vtkSmartPointer<vtkInteractorStyleTrackballCamera>::New();
        iren->SetInteractorStyle(style);
        iren->Initialize();
    }
    interactor_ = window_->GetInteractor();
    // The interactor never renders by itself: its render requests (camera moves of VTK's own
    // interaction styles) become one coalesced paint of this widget.
    interactor_->EnableRenderOff();

    // The callback holds a raw pointer to this widget, which is safe only while the observers stay
    // registered. The observers are removed when the window is replaced, and the destructor
    // replaces it with null. The command can be deleted right after AddObserver because the
    // subjects hold their own references to it.
    auto* command = vtkCallbackCommand::New();
    command->SetClientData(this);
    command->SetCallback([](vtkObject* caller, unsigned long id, void* clientData, void* callData) {
        static_cast<VtkRenderWidget*>(clientData)->onWindowEvent(caller, id, callData);
    });
    observerTags_[0] = window_->AddObserver(vtkCommand::WindowMakeCurrentEvent, command);
    observerTags_[1] = window_->AddObserver(vtkCommand::WindowIsCurrentEvent, command);
    observerTags_[2] = window_->AddObserver(vtkCommand::WindowFrameEvent, command);
    interactorRenderTag_ = interactor_->AddObserver(vtkCommand::RenderEvent, command);
    command->Delete();

    // A non-null context means Qt already ran initializeGL, and it will not call it again for this
    // window.
    if (context()) {
        // Already initialised: hook the new window to the existing context.
        makeCurrent();
        initializeGL();
        doneCurrent();
    }
    syncWindowSize();
    update();
}

void VtkRenderWidget::onWindowEvent(vtkObject*, unsigned long eventId, void* callData)
{
    switch (eventId) {
    case vtkCommand::WindowMakeCurrentEvent:
        if (QOpenGLContext* ctx = context()) {
            // Keep the surface the context is current on (rebinding the widget's framebuffer in
            // the middle of a render spoils the frame); after a doneCurrent() it has none, and
            // the widget's own makeCurrent() brings it back.
            if (ctx->surface()) {
                ctx->makeCurrent(ctx->surface());
            } else {
                makeCurrent();
            }
        }
        break;
    // Reports true only when Qt's current context is this widget's context and it is current on
    // the same surface.
    case vtkCommand::WindowIsCurrentEvent: {
        auto* result = static_cast<bool*>(callData);
        QOpenGLContext* ctx = context();
        *result = ctx && QOpenGLContext::currentContext() == ctx
                  && ctx->surface() == QOpenGLContext::currentContext()->surface();
        break;
    }
    case vtkCommand::WindowFrameEvent:
    case vtkCommand::RenderEvent:
        // Without the painting_ guard, frame events raised by the render inside paintGL would
        // queue another paint after every paint.
        if (!painting_) update();
        break;
    default:
        break;
    }
}

// Paints at once when the widget can draw; otherwise it schedules a paint. Calls made during a
// paint are ignored.
void VtkRenderWidget::renderNow()
{
    if (painting_) return;
    if (isVisible() && isValid()) {
        repaint();
    } else {
        update();
    }
}

bool VtkRenderWidget::framesReachScreenNow() const
{
    // True only when the widget is visible with a valid context and its top-level window is
    // exposed.
    const QWindow* handle = window() ? window()->windowHandle() : nullptr;
    return isVisible() && isValid() && handle && handle->isExposed();
}

void VtkRenderWidget::initializeGL()
{
    if (!window_) return;
    // The destruction handler is connected again only when the context object changes, so each
    // context has one handler; it frees VTK's resources while that context is still current.
    if (context() != watchedContext_) {
        watchedContext_ = context();
        QObject::disconnect(contextDestroyedConnection_);
        contextDestroyedConnection_ = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
            makeCurrent();
            cleanupContext();
            doneCurrent();
        });
    }
    // The window is marked ready before OpenGLInitContext runs.
    window_->SetReadyForRendering(true);
    window_->OpenGLInitContext();
    contextInitialized_ = true;
    syncWindowSize();
}

void VtkRenderWidget::syncWindowSize()
{
    if (!window_) return;
    const double dpr = devicePixelRatioF();
    // Converted to device pixels with a minimum of 1. A 101-pixel-wide widget at ratio 1.5 gives
    // 151.5, which rounds to 152; a zero width gives 1.
    const int w = std::max(1, static_cast<int>(std::lround(width() * dpr)));
    const int h = std::max(1, static_cast<int>(std::lround(height() * dpr)));
    window_->SetSize(w, h);
    if (interactor_) interactor_->SetSize(w, h);
}

void VtkRenderWidget::resizeGL(int, int)
{
    syncWindowSize();
    // ConfigureEvent tells the interaction style that the size changed.
    if (interactor_) interactor_->InvokeEvent(vtkCommand::ConfigureEvent);
}

void VtkRenderWidget::paintGL()
{
    if (!window_ || !contextInitialized_) return;
    painting_ = true;
    syncWindowSize();
    // defaultFramebufferObject is the widget's own framebuffer, not 0.
    drawFrame(defaultFramebufferObject());
    if (foregroundPainter_) {
        {
            QPainter painter(this);
            foregroundPainter_(painter);
        }
        // The painter changed GL state behind VTK's cached copy of it.
        detail::resyncState(window_);
    }
    painting_ = false;
}

void VtkRenderWidget::drawFrame(unsigned int framebuffer)
{
    detail::renderWithSavedState(window_);
    detail::blitToFramebuffer(window_, framebuffer);
}

bool VtkRenderWidget::renderWithoutPaint()
{
    // Returns false during a paint or before initialization. Otherwise it renders into VTK's
    // framebuffer and waits for the GPU, but copies nothing to the widget.
    if (painting_ || !window_ || !contextInitialized_ || !isValid()) return false;
    makeCurrent();
    // The frame event of the pass must not schedule a paint: the caller decides when to show it.
    painting_ = true;
    syncWindowSize();
    detail::renderWithSavedState(window_);
    detail::finish();
    painting_ = false;
    doneCurrent();
    return true;
}

void VtkRenderWidget::setForegroundPainter(ForegroundPainter painter)
{
    const bool had = bool(foregroundPainter_);
    foregroundPainter_ = std::move(painter);
    // Repaints only when a painter existed before or exists now; replacing nothing with nothing
    // does not repaint.
    if (had || foregroundPainter_) update();
}

void VtkRenderWidget::cleanupContext()
{
    // Resources are freed only if they were created, and the flag is cleared in every case.
    if (window_ && contextInitialized_) {
        window_->ReleaseGraphicsResources(window_);
        window_->SetReadyForRendering(false);
    }
    contextInitialized_ = false;
}

bool VtkRenderWidget::event(QEvent* e)
{
    // Input goes to the interactor; Qt's own handling (focus, cursor, handlers) still runs.
    if (interactor_) adapter_->processEvent(e, interactor_, devicePixelRatioF());
    // The base class still sees every event, whether or not the adapter forwarded it.
    return QOpenGLWidget::event(e);
}

} // namespace render::core
