/*
 * Tests the stack slider and the viewport frame widget through their public update calls,
 * synthetic mouse, key and window events, and pixel grabs. The fixture puts the slider at the
 * right edge of a 120 x 400 host and records every index the widget reports into `reports`. An
 * empty `reports` therefore proves an update was silent. The slider tests push frame counts and
 * indices, then check range, enabled state, cursor and visibility. They also check that the
 * override cursor set on press goes away on release, when the stack empties, on window
 * deactivation and on destruction. The frame test grabs two frames side by side and compares
 * corner, border and interior pixels.
 */
#include "ui/center/frame/StackSliderWidget.h"
#include "ui/center/frame/StackViewportFrameWidget.h"

#include "tests/ui/CenterWidgetTestSupport.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QSlider>
#include <QTest>

#include <memory>

namespace {

class StackSliderTest : public ::testing::Test {
protected:
    // The leading stretch pushes the slider against the host's right edge. The inner QSlider is
    // looked up as a child so tests can read its range, value and signal state directly.
    void SetUp() override
    {
        host = std::make_unique<QWidget>();
        host->resize(120, 400);
        auto* layout = new QHBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addStretch(1);
        widget = new StackSliderWidget(host.get());
        layout->addWidget(widget);
        slider = widget->findChild<QSlider*>();
        // Each reported index is appended in order, so a drag across several frames shows up as
        // one entry per step.
        widget->updateIndexChangedCallback([this](int index) { reports << index; });
    }

    // Override cursors form an application-wide stack, so every leftover one is popped here.
    // Without this, a failing test could leave a grab cursor set for the tests after it.
    void TearDown() override
    {
        while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
    }

    void showHost()
    {
        host->show();
        // A fatal assertion in a helper returns only from the helper, so the calling test goes on
        // even if the window never appears.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    }

    std::unique_ptr<QWidget> host;
    StackSliderWidget* widget = nullptr;
    QSlider* slider = nullptr;
    QList<int> reports;
};

TEST_F(StackSliderTest, FrameCountsSetRangeStateCursorAndVisibility)
{
    // Before any frame count is set, the widget is hidden and 15 px wide. Inverted appearance on a
    // vertical slider puts the minimum at the top.
    EXPECT_TRUE(widget->isHidden());
    EXPECT_EQ(widget->width(), 15);
    EXPECT_FALSE(slider->isEnabled());
    EXPECT_TRUE(slider->invertedAppearance());
    EXPECT_EQ(slider->orientation(), Qt::Vertical);

    // The cases run in order on one widget, so they also cover transitions. The maximum is count -
    // 1, floored at 0: 240 gives 239 and 2 gives 1. One frame shows the slider but disables it
    // with an arrow cursor. A count of 0 or less hides it.
    const struct {
        int count;
        bool visible, enabled;
        int maximum;
        Qt::CursorShape cursor;
    } cases[] = {
        {240, true, true, 239, Qt::OpenHandCursor},
        {1, true, false, 0, Qt::ArrowCursor},
        {0, false, false, 0, Qt::ArrowCursor},
        {-2, false, false, 0, Qt::ArrowCursor},
        {2, true, true, 1, Qt::OpenHandCursor},
    };
    for (const auto& c : cases) {
        widget->updateFrameCount(c.count);
        EXPECT_EQ(!widget->isHidden(), c.visible) << c.count;
        EXPECT_EQ(slider->isEnabled(), c.enabled) << c.count;
        EXPECT_EQ(slider->minimum(), 0) << c.count;
        EXPECT_EQ(slider->maximum(), c.maximum) << c.count;
        EXPECT_EQ(slider->cursor().shape(), c.cursor) << c.count;
    }
    // Changing the frame count never invokes the index callback.
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(StackSliderTest, PushedValuesAreSilentAndDragsReportEachValue)
{
    // Pushed indices are clamped to 0..count-1. 8 of 10 stays 8, and shrinking to 5 frames moves
    // it to 4. Then -3 becomes 0 and 99 becomes 4, all without a report.
    widget->updateFrameCount(10);
    widget->updateCurrentIndex(8);
    EXPECT_EQ(slider->value(), 8);
    widget->updateFrameCount(5); // shrinks below the index: handle moves to the last frame
    EXPECT_EQ(slider->value(), 4);
    widget->updateCurrentIndex(-3);
    EXPECT_EQ(slider->value(), 0);
    widget->updateCurrentIndex(99);
    EXPECT_EQ(slider->value(), 4);
    EXPECT_TRUE(reports.isEmpty());
    // Pushing while the owner already blocks the slider keeps it blocked afterwards.
    slider->blockSignals(true);
    // The widget must restore the blocked state it found rather than unblocking unconditionally.
    widget->updateCurrentIndex(1);
    EXPECT_TRUE(slider->signalsBlocked());
    slider->blockSignals(false);

    widget->updateFrameCount(6);
    widget->updateCurrentIndex(0);
    // The host must be exposed so the grab and the handle geometry reflect a real layout.
    showHost();
    const QImage shot = centertest::grabToPng(host.get(), QStringLiteral("stack-slider"));
    // The whole 15 px strip is dark, the 14 px margins above and below the groove included.
    const int stripX = widget->geometry().center().x();
    EXPECT_EQ(shot.pixelColor(stripX, 5), QColor("#191C21"));
    EXPECT_EQ(shot.pixelColor(stripX, 400 - 5), QColor("#191C21"));
    EXPECT_EQ(shot.pixelColor(stripX, 14 + 10), QColor("#3C404B")); // the handle at the first frame
    // The first frame is at the top: dragging the handle down walks the stack forward.
    const QPoint start = centertest::sliderHandleRect(slider).center();
    // Index 0 sits at the top because of the inverted appearance, so the handle starts in the
    // upper third.
    EXPECT_LT(start.y(), slider->height() / 3);
    QTest::mousePress(slider, Qt::LeftButton, {}, start);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ClosedHandCursor);
    // The move walks in 2 px steps past the slider's bottom. Each value change reports once,
    // giving 1 to 5 in order; the starting value 0 is not reported again.
    for (int y = start.y(); y <= slider->height(); y += 2) QTest::mouseMove(slider, QPoint(start.x(), y));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(start.x(), slider->height()));
    EXPECT_EQ(reports, QList<int>({1, 2, 3, 4, 5}));
    // Release pops the grab cursor and the slider shows the open hand again.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(slider->cursor().shape(), Qt::OpenHandCursor);

    // A key step moves one frame and reports it.
    widget->updateCurrentIndex(2);
    // The push of 2 was silent, but clearing makes sure only the key step is counted.
    reports.clear();
    QTest::keyClick(slider, Qt::Key_Up);
    ASSERT_EQ(reports.size(), 1);
    // Only a one-frame move is required, so the key's direction under the inverted appearance is
    // left open.
    EXPECT_EQ(std::abs(reports.first() - 2), 1);
}

TEST_F(StackSliderTest, OverrideCursorNeverOutlivesThePressOrTheStack)
{
    // A single frame leaves the slider disabled, so a press on it must not start a grab cursor.
    widget->updateFrameCount(1);
    showHost();
    QTest::mousePress(slider, Qt::LeftButton, {}, slider->rect().center());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr); // disabled slider: no cursor change
    QTest::mouseRelease(slider, Qt::LeftButton, {}, slider->rect().center());

    widget->updateFrameCount(30);
    QTest::mousePress(slider, Qt::LeftButton, {}, centertest::sliderHandleRect(slider).center());
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    // Emptying the stack during a press must drop the grab cursor at once, before any release
    // arrives.
    widget->updateFrameCount(0); // the stack went away mid-drag
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    QTest::mouseRelease(slider, Qt::LeftButton);

    widget->updateFrameCount(30);
    QTest::mousePress(slider, Qt::LeftButton, {}, centertest::sliderHandleRect(slider).center());
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    // The deactivate event is sent straight to the slider, as when the window loses focus
    // mid-drag. This ends the grab cursor and restores the open hand.
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(slider, &deactivate);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(slider->cursor().shape(), Qt::OpenHandCursor);
    QTest::mouseRelease(slider, Qt::LeftButton);

    QTest::mousePress(slider, Qt::LeftButton, {}, centertest::sliderHandleRect(slider).center());
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    // The host no longer owns the deleted widget, and the pointer is reset so nothing later
    // touches it. The grab cursor must go with the widget.
    delete widget; // destroyed mid-drag
    widget = nullptr;
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// No fixture is used here: the page owns both frames through Qt parenting and is destroyed at
// scope end.
TEST(StackViewportFrameTest, RoundedFrameCornersAndBorderColours)
{
    QWidget page;
    page.setStyleSheet(QStringLiteral("background-color: #111418;"));
    page.resize(300, 120);
    auto* frame = new StackViewportFrameWidget(&page);
    frame->setGeometry(10, 20, 120, 80);
    auto* other = new StackViewportFrameWidget(&page);
    other->setGeometry(150, 20, 120, 80);
    auto* overlay = frame->findChild<StackViewportBorderOverlay*>();
    ASSERT_NE(overlay, nullptr);
    // The border overlay ignores the mouse so clicks reach the content beneath it.
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    EXPECT_EQ(overlay->geometry(), frame->rect());

    // A child placed after construction goes under the border once the frame raises it.
    auto* content = new QWidget(frame);
    content->setStyleSheet(QStringLiteral("background-color: #3050F0;"));
    content->setGeometry(frame->rect());
    content->show();
    // Content created after the frame would otherwise be stacked above the border and hide it.
    frame->raiseBorderOverlay();

    // The repeated call checks that setting the same selection twice draws like a single call.
    frame->updateSelected(true);
    frame->updateSelected(true);
    const QImage shot = centertest::grabToPng(&page, QStringLiteral("viewport-frames"));
    const QImage selected = shot.copy(frame->geometry());
    const QImage normal = shot.copy(other->geometry());

    // All four corners and pixel (1, 1) show the page background, so the rounded corners leave
    // more than the very corner pixel unpainted in both states.
    const QColor page111418("#111418");
    for (const QImage& image : {selected, normal}) {
        EXPECT_EQ(image.pixelColor(0, 0), page111418);
        EXPECT_EQ(image.pixelColor(119, 0), page111418);
        EXPECT_EQ(image.pixelColor(0, 79), page111418);
        EXPECT_EQ(image.pixelColor(119, 79), page111418);
        EXPECT_EQ(image.pixelColor(1, 1), page111418);
    }
    // Selected: 2 px cyan along the edges, the content inside.
    EXPECT_EQ(selected.pixelColor(60, 0), QColor("#20D7E5"));
    EXPECT_EQ(selected.pixelColor(60, 1), QColor("#20D7E5"));
    EXPECT_EQ(selected.pixelColor(0, 40), QColor("#20D7E5"));
    EXPECT_EQ(selected.pixelColor(60, 2), QColor("#3050F0"));
    EXPECT_EQ(selected.pixelColor(60, 40), QColor("#3050F0"));
    // Not selected: 1 px dark grey, the frame fill inside.
    EXPECT_EQ(normal.pixelColor(60, 0), QColor("#242A30"));
    EXPECT_EQ(normal.pixelColor(60, 79), QColor("#242A30"));
    EXPECT_EQ(normal.pixelColor(60, 1), QColor("#090B10"));
    EXPECT_EQ(normal.pixelColor(60, 40), QColor("#090B10"));

    frame->updateSelected(false);
    const QImage deselected = centertest::grabToPng(&page, QStringLiteral("viewport-frame-deselected"))
                                  .copy(frame->geometry());
    // After deselecting, the border narrows to one pixel and the content shows from row 1.
    EXPECT_EQ(deselected.pixelColor(60, 0), QColor("#242A30"));
    EXPECT_EQ(deselected.pixelColor(60, 1), QColor("#3050F0"));

    // A resize carries the border along.
    frame->resize(200, 90);
    // The check follows the resize directly, with no event-loop turn between.
    EXPECT_EQ(overlay->geometry(), QRect(0, 0, 200, 90));
}

} // namespace
