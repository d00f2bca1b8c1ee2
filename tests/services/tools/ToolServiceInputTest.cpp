// The default bindings of the tool service driving the real tools through the tool framework's
// dispatch, with real Qt mouse, key and wheel input on a shown stack viewport of the grid.

#include "data/dicom/ImageId.h"
#include "render/tools/State.h"
#include "render/tools/stateManagement/AnnotationState.h"
#include "tests/render/tools/PointerToolTestSupport.h"
#include "tests/services/ShownEngineViewport.h"
#include "tests/services/tools/ToolServiceTestSupport.h"
#include "tests/support/FutureWait.h"

#include <QDir>
#include <QTemporaryDir>

using namespace toolservicetest;

namespace {

class ToolServiceInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_OPENGL();
        startToolService();
        ToolService::instance().applyImagingPointerShortcutItems(ToolService::defaultImagingPointerBindings());
        ToolService::instance().setPrimaryTool(QStringLiteral("Length"));
        ASSERT_EQ(tooltest::writeCtSeries(folder.path(), 5, 64, 64, 1.0), QString());
        for (int k = 0; k < 5; ++k) {
            imageIds.append(
                data::dicom::wadouri::buildFileImageId(folder.filePath(QStringLiteral("ct%1.dcm").arg(k)), 1));
        }
        cell = std::make_unique<servicetest::ShownStack>(QStringLiteral("stack-1-2"), imageIds, 2);
        ASSERT_TRUE(cell->shown());
        ASSERT_TRUE(defaultGroup().hasViewport(QStringLiteral("stack-1-2")));
        viewport = cell->viewport();
    }

    void TearDown() override
    {
        releaseModifiers();
        cell.reset();
    }

    // A drag with a modifier key held, pressed and released around it as the keyboard does.
    void dragWith(Qt::Key key, Qt::KeyboardModifier modifier, QPoint from, QPoint to,
                  Qt::MouseButton button = Qt::LeftButton)
    {
        if (key != Qt::Key_unknown) QTest::keyPress(viewport, key, modifier);
        cell->drag(from, to, button, modifier);
        if (key != Qt::Key_unknown) QTest::keyRelease(viewport, key);
        releaseModifiers();
        testsupport::drainEvents();
    }
    // QTest's key release leaves the key's own flag in the application's state.
    static void releaseModifiers()
    {
        QWidget sink;
        QTest::keyRelease(&sink, Qt::Key_A, Qt::NoModifier);
    }

    render::core::Camera camera() const { return *viewport->getCamera(); }
    render::core::VoiRange voi() const { return *viewport->getProperties().voiRange; }

    QTemporaryDir folder;
    QList<QString> imageIds;
    tooltest::FreshAnnotationState state;
    std::unique_ptr<servicetest::ShownStack> cell;
    render::core::StackViewport* viewport = nullptr;
};

bool sameVoi(const render::core::VoiRange& a, const render::core::VoiRange& b)
{
    return std::abs(a.lower - b.lower) < 1e-9 && std::abs(a.upper - b.upper) < 1e-9;
}

} // namespace

TEST_F(ToolServiceInputTest, EachDefaultBindingDrivesItsTool)
{
    namespace sm = render::tools::stateManagement;
    const QPoint from(120, 150);
    const QPoint to(180, 190);

    // The right button drives nothing.
    render::core::Camera before = camera();
    render::core::VoiRange voiBefore = voi();
    dragWith(Qt::Key_unknown, Qt::NoModifier, from, to, Qt::RightButton);
    EXPECT_TRUE(render::core::camerasEqual(camera(), before));
    EXPECT_TRUE(sameVoi(voi(), voiBefore));
    EXPECT_TRUE(sm::getAllAnnotations().isEmpty());

    // Control + left: window/level.
    dragWith(Qt::Key_Control, Qt::ControlModifier, from, to);
    EXPECT_FALSE(sameVoi(voi(), voiBefore));
    EXPECT_TRUE(render::core::camerasEqual(camera(), before));
    EXPECT_TRUE(sm::getAllAnnotations().isEmpty());

    // Alt + left: pan, at the same zoom.
    voiBefore = voi();
    dragWith(Qt::Key_Alt, Qt::AltModifier, from, to);
    const render::core::Camera panned = camera();
    EXPECT_GT(std::abs(panned.focalPoint[0] - before.focalPoint[0]), 1.0);
    EXPECT_NEAR(panned.parallelScale, before.parallelScale, 1e-9);
    EXPECT_TRUE(sameVoi(voi(), voiBefore));

    // Shift + left: zoom.
    dragWith(Qt::Key_Shift, Qt::ShiftModifier, from, to);
    EXPECT_GT(std::abs(camera().parallelScale - panned.parallelScale), 1e-3);
    EXPECT_TRUE(sm::getAllAnnotations().isEmpty());

    // The wheel: the next image.
    ASSERT_EQ(viewport->getCurrentImageIdIndex(), 2);
    QWheelEvent wheel(QPointF(150, 150), viewport->mapToGlobal(QPointF(150, 150)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &wheel);
    testsupport::drainEvents();
    EXPECT_NE(viewport->getCurrentImageIdIndex(), 2);

    // A plain left drag: a length.
    dragWith(Qt::Key_unknown, Qt::NoModifier, from, to);
    ASSERT_EQ(sm::getAllAnnotations().size(), 1);
    EXPECT_EQ(sm::getAllAnnotations().first()->metadata.toolName, QStringLiteral("Length"));
    EXPECT_FALSE(render::tools::State::instance().isInteractingWithTool());

    QImage picture = tooltest::composedPicture(*viewport);
    picture.save(QDir(QStringLiteral(SEREVIN_TEST_BINARY_DIR)).filePath(QStringLiteral("tool-service-bindings.png")));
}
