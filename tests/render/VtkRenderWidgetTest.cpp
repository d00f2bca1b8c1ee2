/*
 * Checks that VtkRenderWidget puts VTK rendering into a Qt widget faithfully. Each test adds
 * renderers to the widget's render window, shows the widget, then reads the Qt framebuffer and
 * compares exact or bounded pixel values. The cases cover a plain background, an image slice, a
 * GPU ray-cast volume, two widgets side by side and a resize. The last test observes the widget's
 * interactor. It checks that Qt mouse, wheel and key events arrive as VTK events with device-pixel
 * positions, y flipped to VTK's bottom-left origin, and the right modifier and key-symbol fields.
 */
#include "render/core/VtkRenderWidget.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QTest>
#include <QWheelEvent>

#include <vtkCallbackCommand.h>
#include <vtkCamera.h>
#include <vtkColorTransferFunction.h>
#include <vtkCommand.h>
#include <vtkGPUVolumeRayCastMapper.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkImageData.h>
#include <vtkImageProperty.h>
#include <vtkImageSlice.h>
#include <vtkImageSliceMapper.h>
#include <vtkNew.h>
#include <vtkPiecewiseFunction.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>
#include <vtkVolume.h>
#include <vtkVolumeProperty.h>

#include <vector>

using render::core::VtkRenderWidget;

namespace {

// The renderer is built in a local vtkNew. Returning the raw pointer works because the render
// window took its own reference when the renderer was added.
vtkRenderer* addRenderer(VtkRenderWidget& w, double r, double g, double b)
{
    vtkNew<vtkRenderer> renderer;
    renderer->SetBackground(r, g, b);
    w.renderWindow()->AddRenderer(renderer);
    return renderer;
}

void showAndWait(QWidget& w)
{
    w.show();
    // An ASSERT here returns only from this helper, so a window that never exposes logs a failure
    // but the calling test carries on.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
}

QRgb rgbAt(const QImage& img, int x, int y)
{
    // Drops the alpha byte so pixels compare as 0xRRGGBB.
    return img.pixel(x, y) & 0xFFFFFFu;
}

int grey(QRgb c)
{
    return qGray(c);
}

} // namespace

TEST(VtkRenderWidget, BackgroundColourArrivesExactly)
{
    VtkRenderWidget w;
    w.resize(200, 150);
    addRenderer(w, 0.2, 0.4, 0.6);
    showAndWait(w);
    const QImage img = w.grabFramebuffer();
    ASSERT_FALSE(img.isNull());
    // 0.2, 0.4 and 0.6 times 255 give exactly 51, 102 and 153, checked at two corners and the
    // centre.
    for (QPoint p : {QPoint(1, 1), QPoint(100, 75), QPoint(198, 148)}) {
        const QColor c = img.pixelColor(p);
        EXPECT_EQ(c.red(), 51);
        EXPECT_EQ(c.green(), 102);
        EXPECT_EQ(c.blue(), 153);
    }
}

TEST(VtkRenderWidget, ImageSliceShowsGradient)
{
    VtkRenderWidget w;
    w.resize(200, 200);
    vtkRenderer* renderer = addRenderer(w, 0, 0, 0);

    vtkNew<vtkImageData> image;
    image->SetDimensions(64, 64, 1);
    image->AllocateScalars(VTK_UNSIGNED_CHAR, 1);
    auto* px = static_cast<unsigned char*>(image->GetScalarPointer());
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) px[y * 64 + x] = static_cast<unsigned char>(x * 4);
    vtkNew<vtkImageSliceMapper> mapper;
    mapper->SetInputData(image);
    vtkNew<vtkImageSlice> slice;
    slice->SetMapper(mapper);
    // Width 256 at level 127.5 maps the 0 to 255 range almost one to one, and nearest
    // interpolation keeps the steps sharp.
    slice->GetProperty()->SetColorWindow(256);
    slice->GetProperty()->SetColorLevel(127.5);
    slice->GetProperty()->SetInterpolationTypeToNearest();
    renderer->AddViewProp(slice);
    renderer->GetActiveCamera()->ParallelProjectionOn();
    renderer->ResetCamera();
    // A parallel scale of 32, half the 64-pixel image height, makes the image fill the view
    // vertically.
    renderer->GetActiveCamera()->SetParallelScale(32);

    showAndWait(w);
    const QImage img = w.grabFramebuffer();
    std::vector<int> row;
    // Eight samples at x = 20 to 160 along the middle row must rise strictly.
    for (int x = 20; x < 180; x += 20) row.push_back(grey(img.pixel(x, 100)));
    for (size_t i = 1; i < row.size(); ++i) EXPECT_GT(row[i], row[i - 1]) << "at sample " << i;
    EXPECT_LT(row.front(), 60);
    EXPECT_GT(row.back(), 190);
    // The gradient runs along x only.
    EXPECT_NEAR(grey(img.pixel(100, 30)), grey(img.pixel(100, 170)), 2);
}

TEST(VtkRenderWidget, GpuRayCastVolumeShowsSphere)
{
    VtkRenderWidget w;
    w.resize(160, 160);
    vtkRenderer* renderer = addRenderer(w, 0, 0, 0);

    constexpr int n = 48;
    vtkNew<vtkImageData> image;
    image->SetDimensions(n, n, n);
    image->AllocateScalars(VTK_UNSIGNED_CHAR, 1);
    auto* px = static_cast<unsigned char*>(image->GetScalarPointer());
    const double c = (n - 1) / 2.0;
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const double d2 = (x - c) * (x - c) + (y - c) * (y - c) + (z - c) * (z - c);
                // Voxels within radius 15 of the centre (23.5, 23.5, 23.5) are 255, the rest 0.
                px[(z * n + y) * n + x] = d2 < 15.0 * 15.0 ? 255 : 0;
            }
    vtkNew<vtkGPUVolumeRayCastMapper> mapper;
    mapper->SetInputData(image);
    vtkNew<vtkColorTransferFunction> colour;
    colour->AddRGBPoint(0, 0, 0, 0);
    colour->AddRGBPoint(255, 1, 1, 1);
    vtkNew<vtkPiecewiseFunction> opacity;
    opacity->AddPoint(0, 0);
    // Opacity stays 0 up to 254, so only the sphere's voxels are visible and the corners stay
    // black.
    opacity->AddPoint(254, 0);
    opacity->AddPoint(255, 1);
    vtkNew<vtkVolumeProperty> property;
    property->SetColor(colour);
    property->SetScalarOpacity(opacity);
    vtkNew<vtkVolume> volume;
    volume->SetMapper(mapper);
    volume->SetProperty(property);
    renderer->AddVolume(volume);
    renderer->ResetCamera();

    showAndWait(w);
    const QImage img = w.grabFramebuffer();
    EXPECT_GT(grey(img.pixel(80, 80)), 30);
    for (QPoint p : {QPoint(2, 2), QPoint(157, 2), QPoint(2, 157), QPoint(157, 157)})
        EXPECT_EQ(img.pixel(p) & 0xFFFFFF, 0u);
}

TEST(VtkRenderWidget, TwoWidgetsRenderIndependently)
{
    QWidget host;
    // Through the layout both widgets are parented to host, which deletes them.
    auto* layout = new QHBoxLayout(&host);
    auto* left = new VtkRenderWidget;
    auto* right = new VtkRenderWidget;
    layout->addWidget(left);
    layout->addWidget(right);
    addRenderer(*left, 1, 0, 0);
    addRenderer(*right, 0, 0, 1);
    host.resize(400, 200);
    showAndWait(host);
    EXPECT_EQ(rgbAt(left->grabFramebuffer(), 20, 20), 0xFF0000u);
    EXPECT_EQ(rgbAt(right->grabFramebuffer(), 20, 20), 0x0000FFu);
    // Reading the left widget again after the right one checks that grabbing one widget's frame
    // did not disturb the other's.
    EXPECT_EQ(rgbAt(left->grabFramebuffer(), 20, 20), 0xFF0000u);
}

TEST(VtkRenderWidget, ResizeRendersAtNewSize)
{
    VtkRenderWidget w;
    w.resize(120, 90);
    addRenderer(w, 0, 1, 0);
    showAndWait(w);
    EXPECT_EQ(w.grabFramebuffer().size(), QSize(120, 90));
    w.resize(300, 220);
    // The short wait lets the event loop handle the resize before the grab.
    QTest::qWait(20);
    const QImage img = w.grabFramebuffer();
    EXPECT_EQ(img.size(), QSize(300, 220));
    EXPECT_EQ(rgbAt(img, 295, 215), 0x00FF00u);
    // The VTK render window's size must follow the widget as well as the grabbed image.
    const int* size = w.renderWindow()->GetSize();
    EXPECT_EQ(size[0], 300);
    EXPECT_EQ(size[1], 220);
}

namespace {

// One observed VTK event: its id, event position, modifier flags and key symbol.
struct Recorded {
    unsigned long id;
    int x, y;
    int control, shift, alt;
    std::string keySym;
};

struct Recorder {
    std::vector<Recorded> events;
    vtkNew<vtkCallbackCommand> command;

    // The command carries this as client data, so the recorder must stay at its address while the
    // interactor can call it.
    explicit Recorder(vtkRenderWindowInteractor* iren)
    {
        command->SetClientData(this);
        command->SetCallback([](vtkObject* caller, unsigned long id, void* cd, void*) {
            auto* self = static_cast<Recorder*>(cd);
            auto* i = static_cast<vtkRenderWindowInteractor*>(caller);
            const int* p = i->GetEventPosition();
            // GetKeySym can be null, and a std::string cannot be built from null, so the empty
            // string is recorded instead.
            self->events.push_back({id, p[0], p[1], i->GetControlKey(), i->GetShiftKey(),
                                    i->GetAltKey(), i->GetKeySym() ? i->GetKeySym() : ""});
        });
        // Priority 10 places the recorder ahead of observers added with the default priority.
        for (unsigned long id :
             {vtkCommand::LeftButtonPressEvent, vtkCommand::LeftButtonReleaseEvent,
              vtkCommand::RightButtonPressEvent, vtkCommand::MouseMoveEvent,
              vtkCommand::MouseWheelForwardEvent, vtkCommand::MouseWheelBackwardEvent,
              vtkCommand::KeyPressEvent, vtkCommand::KeyReleaseEvent})
            iren->AddObserver(id, command, 10.0f);
        // Keep the default style from acting on the events.
        iren->SetInteractorStyle(nullptr);
    }

    // Returns the first event with the id, or null; later repeats such as extra moves are ignored.
    const Recorded* find(unsigned long id) const
    {
        for (const auto& e : events)
            if (e.id == id) return &e;
        return nullptr;
    }
};

} // namespace

TEST(VtkRenderWidget, MouseWheelAndKeysReachInteractor)
{
    VtkRenderWidget w;
    w.resize(200, 100);
    addRenderer(w, 0, 0, 0);
    showAndWait(w);
    Recorder rec(w.interactor());
    const double dpr = w.devicePixelRatioF();
    // VTK positions are device pixels measured from the bottom: y = h - y_logical * dpr - 1. At
    // dpr 1, the press at (10, 20) arrives as (10, 79).
    const int h = static_cast<int>(100 * dpr);

    QTest::mousePress(&w, Qt::LeftButton, Qt::ControlModifier, QPoint(10, 20));
    QTest::mouseMove(&w, QPoint(30, 40));
    QTest::mouseRelease(&w, Qt::LeftButton, Qt::ShiftModifier, QPoint(30, 40));
    // A vertical delta of -120 is one notch backward, so only MouseWheelBackwardEvent must appear.
    QWheelEvent wheel(QPointF(50, 60), w.mapToGlobal(QPointF(50, 60)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::AltModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&w, &wheel);
    // Key events carry their modifier, and the keys map to the left-hand symbols Control_L and
    // Shift_L.
    QTest::keyPress(&w, Qt::Key_Control, Qt::ControlModifier);
    QTest::keyRelease(&w, Qt::Key_Shift, Qt::ShiftModifier);

    const Recorded* press = rec.find(vtkCommand::LeftButtonPressEvent);
    ASSERT_NE(press, nullptr);
    EXPECT_EQ(press->x, int(10 * dpr));
    EXPECT_EQ(press->y, h - int(20 * dpr) - 1);
    EXPECT_EQ(press->control, 1);
    EXPECT_EQ(press->shift, 0);

    const Recorded* move = rec.find(vtkCommand::MouseMoveEvent);
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->x, int(30 * dpr));
    EXPECT_EQ(move->y, h - int(40 * dpr) - 1);

    const Recorded* release = rec.find(vtkCommand::LeftButtonReleaseEvent);
    ASSERT_NE(release, nullptr);
    EXPECT_EQ(release->shift, 1);
    EXPECT_EQ(release->control, 0);

    const Recorded* wheelEv = rec.find(vtkCommand::MouseWheelBackwardEvent);
    ASSERT_NE(wheelEv, nullptr);
    EXPECT_EQ(wheelEv->x, int(50 * dpr));
    EXPECT_EQ(wheelEv->y, h - int(60 * dpr) - 1);
    EXPECT_EQ(wheelEv->alt, 1);
    EXPECT_EQ(rec.find(vtkCommand::MouseWheelForwardEvent), nullptr);

    const Recorded* key = rec.find(vtkCommand::KeyPressEvent);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->keySym, "Control_L");
    EXPECT_EQ(key->control, 1);
    const Recorded* keyUp = rec.find(vtkCommand::KeyReleaseEvent);
    ASSERT_NE(keyUp, nullptr);
    EXPECT_EQ(keyUp->keySym, "Shift_L");
}
