// A press on a widget pixel reaches the tools at that pixel's canvas and world position: the
// voxel edges found by the picture lie where the reported positions say they are.

#include "render/core/ToolInteractorStyle.h"
#include "tests/render/StackViewportTestSupport.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace stacktest;

namespace {

class PointerPosition : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_OPENGL();
        // One bright voxel at (5, 9) of a 16 x 16 image, windowed so that grey is linear.
        IImage image = syntheticImage(uniqueId(QStringLiteral("cached"), QStringLiteral("pointer")), 16, 16, 1.0,
                                      1001.0, 500.5);
        auto* samples = static_cast<float*>(image.imageData->GetScalarPointer());
        std::fill(samples, samples + 16 * 16, 0.0f);
        samples[9 * 16 + 5] = 1000.0f;
        render::cache::IImageCache::instance()->putImage(image);

        auto* engine = render::core::RenderingEngine::instance();
        ASSERT_TRUE(engine->addViewport(kId, render::core::RenderViewportType::Stack));
        viewport = engine->getStackViewport(kId);
        viewport->setParent(nullptr);
        viewport->resize(256, 256);
        viewport->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(viewport));
        ASSERT_DOUBLE_EQ(viewport->devicePixelRatioF(), 1.0);
        viewport->setStack({image.imageId}, 0);
        ASSERT_TRUE(waitShown(*viewport, image.imageId));
        subscription = engine->eventTarget().addEventListener<render::events::MouseDownEvent>(
            [this](const render::events::MouseDownEvent& e) { presses.push_back(e.currentPoint); });
    }

    void TearDown() override
    {
        if (viewport) {
            render::core::RenderingEngine::instance()->removeViewport(kId);
            delete viewport;
        }
    }

    // Continuous voxel index of a press on the widget pixel.
    std::array<double, 3> indexOfPress(QPoint pixel)
    {
        presses.clear();
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, pixel);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, pixel);
        EXPECT_EQ(presses.size(), 1u);
        if (presses.empty() || !presses[0].world) return {NAN, NAN, NAN};
        EXPECT_EQ(presses[0].canvas, QPointF(pixel)) << "canvas of the pressed pixel";
        EXPECT_EQ(*presses[0].world, *viewport->canvasToWorld(QPointF(pixel)));
        return viewport->worldToIndex(*presses[0].world).value_or(std::array<double, 3>{NAN, NAN, NAN});
    }

    const QString kId = QStringLiteral("stack-pointer-1");
    StackViewport* viewport = nullptr;
    std::vector<render::events::EventPoint> presses;
    render::events::Subscription subscription;
};

} // namespace

TEST_F(PointerPosition, VoxelEdgesOfThePictureLieWhereThePressesSay)
{
    const QImage frame = screentest::shownFrame(*viewport);
    ASSERT_FALSE(frame.isNull());
    int top = frame.height(), bottom = -1, left = frame.width(), right = -1;
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            if (qGray(frame.pixel(x, y)) <= 127) continue;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    ASSERT_GE(bottom - top, 6) << "the bright voxel covers several pixels";
    ASSERT_GE(right - left, 6);
    const int midX = (left + right) / 2;
    const int midY = (top + bottom) / 2;

    // Index j at the centre of row r is the mean of the indices at its top and bottom edges.
    const auto rowCentre = [&](int row) {
        return (indexOfPress(QPoint(midX, row))[1] + indexOfPress(QPoint(midX, row + 1))[1]) / 2.0;
    };
    const auto columnCentre = [&](int column) {
        return (indexOfPress(QPoint(column, midY))[0] + indexOfPress(QPoint(column + 1, midY))[0]) / 2.0;
    };
    // The last bright row's centre lies inside voxel 9, the next row's beyond its edge.
    EXPECT_LT(std::abs(rowCentre(bottom) - 9.0), 0.5);
    EXPECT_GE(std::abs(rowCentre(bottom + 1) - 9.0), 0.5);
    EXPECT_LT(std::abs(rowCentre(top) - 9.0), 0.5);
    EXPECT_GE(std::abs(rowCentre(top - 1) - 9.0), 0.5);
    EXPECT_LT(std::abs(columnCentre(right) - 5.0), 0.5);
    EXPECT_GE(std::abs(columnCentre(right + 1) - 5.0), 0.5);
    EXPECT_LT(std::abs(columnCentre(left) - 5.0), 0.5);
    EXPECT_GE(std::abs(columnCentre(left - 1) - 5.0), 0.5);

    // Inside the voxel every press rounds to it.
    const auto centre = indexOfPress(QPoint(midX, midY));
    EXPECT_EQ(std::lround(centre[0]), 5);
    EXPECT_EQ(std::lround(centre[1]), 9);
}
