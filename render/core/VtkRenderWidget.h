#pragma once

#include <QOpenGLWidget>
#include <QSurfaceFormat>

#include <vtkSmartPointer.h>

#include <functional>

class vtkGenericOpenGLRenderWindow;
class vtkRenderWindowInteractor;
class vtkObject;
class QOpenGLContext;
class QPainter;

namespace render::core {

class VtkInteractorAdapter;

// A QOpenGLWidget that hosts a vtkGenericOpenGLRenderWindow: VTK renders into its own
// framebuffer inside paintGL, and the result is blitted into the widget's framebuffer.
// Qt input events are handed to the window's interactor.
class VtkRenderWidget : public QOpenGLWidget {
    Q_OBJECT
public:
    explicit VtkRenderWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~VtkRenderWidget() override;

    // The surface format VTK needs; install it with QSurfaceFormat::setDefaultFormat
    // before the application object exists.
    static QSurfaceFormat defaultFormat(bool stereoCapable = false);

    vtkGenericOpenGLRenderWindow* renderWindow() const;
    void setRenderWindow(vtkGenericOpenGLRenderWindow* window);
    vtkRenderWindowInteractor* interactor() const;

    // Device pixels per logical pixel of this widget.
    double effectiveDevicePixelRatio() const;

    // Draws the window into the widget now: one render pass, then the frame is on screen.
    // A hidden or not yet initialised widget only schedules a paint; inside a paint nothing
    // happens, since the frame is being drawn already.
    void renderNow();
    // Whether a frame drawn now is on screen when the draw returns: the widget is shown and
    // initialised and its window exposed. Otherwise the frame reaches the screen with the
    // window's next composition, announced by frameSwapped().
    bool framesReachScreenNow() const;

    // Paints over every rendered frame on the same surface, after VTK's image. A drawing
    // that changes with each frame belongs here rather than in a widget over this one: a
    // widget repainted together with this one makes Qt repaint and upload the whole window
    // behind it, where a frame alone only composes this widget's texture. Null removes it.
    using ForegroundPainter = std::function<void(QPainter&)>;
    void setForegroundPainter(ForegroundPainter painter);
    bool hasForegroundPainter() const { return bool(foregroundPainter_); }

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    bool event(QEvent* e) override;

    // What a paint draws into the widget's framebuffer (the context is current): by default one
    // render pass of the window, copied into the framebuffer.
    virtual void drawFrame(unsigned int framebuffer);
    // One render pass of the window into its own framebuffer outside a paint, waited for until
    // it is done: nothing reaches the screen until a paint copies it. False when the widget
    // has no ready context.
    bool renderWithoutPaint();

private:
    void onWindowEvent(vtkObject* caller, unsigned long eventId, void* callData);
    void cleanupContext();
    void syncWindowSize();

    vtkSmartPointer<vtkGenericOpenGLRenderWindow> window_;
    vtkSmartPointer<vtkRenderWindowInteractor> interactor_;
    std::unique_ptr<VtkInteractorAdapter> adapter_;
    unsigned long observerTags_[3] = {0, 0, 0};
    unsigned long interactorRenderTag_ = 0;
    QOpenGLContext* watchedContext_ = nullptr;
    QMetaObject::Connection contextDestroyedConnection_;
    ForegroundPainter foregroundPainter_;
    bool painting_ = false;
    bool contextInitialized_ = false;
};

} // namespace render::core
