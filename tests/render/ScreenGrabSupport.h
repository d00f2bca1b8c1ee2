#pragma once

// What a viewport really shows after an interaction. `paintedFrame` reads back the frame the
// widget last painted (the picture Qt puts on screen) without painting again, unlike
// grabFramebuffer() or grab(), which render afresh and so would hide a view that stopped
// repainting. The X server's own picture is not used for assertions: the test processes
// that ctest runs side by side share one Xvfb screen, where their windows overlap.

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkNew.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>

#include <cstdlib>

namespace screentest {

// Counts the passes of one renderer (its end-of-render events).
class RenderPassCounter {
public:
    explicit RenderPassCounter(vtkRenderer* renderer) : renderer_(renderer)
    {
        command_->SetClientData(this);
        command_->SetCallback([](vtkObject*, unsigned long, void* self, void*) {
            ++static_cast<RenderPassCounter*>(self)->count_;
        });
        tag_ = renderer_->AddObserver(vtkCommand::EndEvent, command_);
    }
    ~RenderPassCounter() { renderer_->RemoveObserver(tag_); }
    RenderPassCounter(const RenderPassCounter&) = delete;
    RenderPassCounter& operator=(const RenderPassCounter&) = delete;

    int count() const { return count_; }
    void reset() { count_ = 0; }

private:
    vtkSmartPointer<vtkRenderer> renderer_;
    vtkNew<vtkCallbackCommand> command_;
    unsigned long tag_ = 0;
    int count_ = 0;
};

// Runs every pending event, paint requests and queued calls included, so that whatever the
// widget has been asked to show has been painted.
inline void settle()
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// Waits until the counter has seen at least `passes` passes. False on time-out.
inline bool waitForPasses(const RenderPassCounter& counter, int passes, int timeoutMs = 10000)
{
    return QTest::qWaitFor([&] { return counter.count() >= passes; }, timeoutMs);
}

// The frame the widget last painted, in device pixels, read back without painting; null
// before the widget has painted at all.
inline QImage paintedFrame(QOpenGLWidget& widget)
{
    if (!widget.isValid()) return {};
    const qreal ratio = widget.devicePixelRatioF();
    const int w = qRound(widget.width() * ratio);
    const int h = qRound(widget.height() * ratio);
    if (w < 1 || h < 1) return {};
    QImage frame(w, h, QImage::Format_RGBA8888);
    widget.makeCurrent(); // binds the widget's framebuffer
    QOpenGLFunctions* gl = widget.context()->functions();
    gl->glBindFramebuffer(GL_FRAMEBUFFER, widget.defaultFramebufferObject());
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl->glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, frame.bits());
    widget.doneCurrent();
    // OpenGL rows run bottom-up; the alpha channel is not part of what the screen shows.
    return frame.mirrored().convertToFormat(QImage::Format_RGB32);
}

// What the widget shows once the event loop has run: pending paints are done, nothing is
// painted for the sake of the reading.
inline QImage shownFrame(QOpenGLWidget& widget)
{
    settle();
    return paintedFrame(widget);
}

// Colour of the shown frame at a widget point (logical pixels).
inline QColor shownPixel(QOpenGLWidget& widget, const QPointF& point)
{
    const QImage frame = shownFrame(widget);
    if (frame.isNull()) return {};
    const qreal ratio = widget.devicePixelRatioF();
    return frame.pixelColor(qBound(0, int(point.x() * ratio), frame.width() - 1),
                            qBound(0, int(point.y() * ratio), frame.height() - 1));
}

// Number of pixels whose colour differs by more than `tolerance` in any channel.
inline int differingPixels(const QImage& a, const QImage& b, int tolerance = 8)
{
    if (a.size() != b.size()) return a.width() * a.height();
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance ||
                std::abs(qBlue(p) - qBlue(q)) > tolerance) {
                ++count;
            }
        }
    }
    return count;
}

// With SEREVIN_TEST_GRAB_DIR set, writes the picture and the X server's picture of the
// widget there as PNG files, for looking at by eye.
inline void keepForInspection(const QWidget& widget, const QImage& picture, const QString& name)
{
    const QString folder = qEnvironmentVariable("SEREVIN_TEST_GRAB_DIR");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    picture.save(folder + QLatin1Char('/') + name + QStringLiteral("-painted.png"));
    QScreen* screen = widget.screen() ? widget.screen() : QGuiApplication::primaryScreen();
    const QPoint origin = widget.mapToGlobal(QPoint(0, 0)) - screen->geometry().topLeft();
    screen->grabWindow(0, origin.x(), origin.y(), widget.width(), widget.height())
        .save(folder + QLatin1Char('/') + name + QStringLiteral("-screen.png"));
}

} // namespace screentest
