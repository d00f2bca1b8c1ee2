/*
 * Exercises the cine playback bar: its centred resting and hovered geometry and colours, the play,
 * pause and close callbacks, fps steps clamped to 1 through 90, and slider drags that report only
 * once the handle rests. The fixture builds the bar in a 480 x 360 host, records every callback as
 * a line of text in events, and finds the buttons, slider, fps label, timer and slider row among
 * the bar's children. Each test calls showBar first; hoverBar reveals the slider row that the drag
 * test needs.
 */
#include "ui/center/playback/CineIconButton.h"
#include "ui/center/playback/CinePlaybackWidget.h"

#include "tests/ui/CenterWidgetTestSupport.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

class CinePlaybackWidgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = std::make_unique<QWidget>();
        host->resize(480, 360);
        host->setStyleSheet(QStringLiteral("background-color: #090B10;"));
        bar = new CinePlaybackWidget(host.get());
        // Each callback appends a fixed-format line, so a test can compare the exact sequence and
        // count of reports.
        bar->updatePlaybackToggledCallback([this](bool playing, int fps) {
            events << QStringLiteral("toggle %1 %2").arg(playing ? "play" : "pause").arg(fps);
        });
        bar->updateFpsChangedCallback([this](int fps) { events << QStringLiteral("fps %1").arg(fps); });
        bar->updateCloseClickedCallback([this] { events << QStringLiteral("close"); });
        // Buttons are stored by glyph value; a glyph with no button stays null, which the first
        // test uses to show that Pause has no button of its own.
        for (CineIconButton* button : bar->findChildren<CineIconButton*>()) buttons[button->glyph] = button;
        // findChild takes the first child of each type found anywhere under the bar.
        slider = bar->findChild<QSlider*>();
        fpsLabel = bar->findChild<QLabel*>();
        timer = bar->findChild<QTimer*>();
        sliderRow = bar->findChild<QWidget*>(QStringLiteral("cineSliderContainer"));
    }

    void showBar()
    {
        host->show();
        bar->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        // Moving the pointer to the host corner, away from the bar, leaves it unhovered so the
        // slider row hides.
        QTest::mouseMove(host.get(), QPoint(5, 5));
        // QTRY_VERIFY keeps processing events until the condition holds or the timeout ends, so a
        // hide done on a later event still passes.
        QTRY_VERIFY(sliderRow->isHidden());
    }

    void hoverBar()
    {
        // Hovering a child button counts as hovering the bar and shows the slider row.
        QTest::mouseMove(buttons[CineIconButton::Play], QPoint(8, 8));
        QTRY_VERIFY(!sliderRow->isHidden());
    }

    std::unique_ptr<QWidget> host;
    CinePlaybackWidget* bar = nullptr;
    CineIconButton* buttons[5] = {};
    QSlider* slider = nullptr;
    QLabel* fpsLabel = nullptr;
    QTimer* timer = nullptr;
    QWidget* sliderRow = nullptr;
    QStringList events;
};

TEST_F(CinePlaybackWidgetTest, SitsCentredAboveTheBottomAndGrowsUpwardOnHover)
{
    EXPECT_EQ(bar->width(), 160);
    EXPECT_EQ(fpsLabel->text(), QStringLiteral("50 FPS"));
    EXPECT_EQ(slider->minimum(), 1);
    EXPECT_EQ(slider->maximum(), 90);
    EXPECT_EQ(slider->value(), 50);
    EXPECT_EQ(timer->interval(), 500);
    for (int glyph : {CineIconButton::Play, CineIconButton::StepDown, CineIconButton::StepUp, CineIconButton::Close}) {
        ASSERT_NE(buttons[glyph], nullptr) << glyph;
    }
    EXPECT_EQ(buttons[CineIconButton::Pause], nullptr); // the play button switches glyphs

    showBar();
    const QRect resting = bar->geometry();
    // Centred horizontally: (480 - 160) / 2 = 160.
    EXPECT_EQ(resting.x(), (480 - 160) / 2);
    // The bottom edge sits 32 px above the host's bottom: bottom() + 1 = 360 - 32 = 328.
    EXPECT_EQ(resting.bottom() + 1, 360 - 32);
    centertest::grabToPng(host.get(), QStringLiteral("cine-bar-resting"));

    hoverBar();
    const QRect hovered = bar->geometry();
    EXPECT_EQ(hovered.bottom() + 1, 360 - 32);
    // On hover the bar grows upward by 24 px (20 + 4) while its bottom edge stays at 328.
    EXPECT_EQ(hovered.height(), resting.height() + 20 + 4);
    const QImage shot = centertest::grabToPng(host.get(), QStringLiteral("cine-bar-hovered"));
    // Colours are searched only in the crop of the bar, so the host background cannot match.
    EXPECT_TRUE(centertest::containsColor(shot.copy(bar->geometry()), QColor("#5ACCE6"), 8));
    EXPECT_TRUE(centertest::containsColor(shot.copy(bar->geometry()), QColor("#292C34"), 2));

    QTest::mouseMove(host.get(), QPoint(5, 5));
    QTRY_VERIFY(sliderRow->isHidden());
    // Leaving the bar restores exactly the resting geometry.
    EXPECT_EQ(bar->geometry(), resting);
}

TEST_F(CinePlaybackWidgetTest, PlayCloseAndPushedState)
{
    showBar();
    // Set fps 24 through the slider's keyboard step path would report at once; use steps.
    for (int i = 0; i < 26; ++i) bar->stepFps(-1);
    events.clear();

    QTest::mouseClick(buttons[CineIconButton::Play], Qt::LeftButton);
    EXPECT_EQ(events, QStringList({"toggle play 24"}));
    EXPECT_EQ(buttons[CineIconButton::Play]->glyph, CineIconButton::Pause);
    QTest::mouseClick(buttons[CineIconButton::Play], Qt::LeftButton);
    EXPECT_EQ(events.last(), QStringLiteral("toggle pause 24"));

    events.clear();
    // Setting the playing state from code switches the glyph without calling the toggle callback.
    bar->updatePlaying(true);
    EXPECT_EQ(buttons[CineIconButton::Play]->glyph, CineIconButton::Pause);
    EXPECT_TRUE(events.isEmpty());

    // Right button and a release outside the button do not click.
    QTest::mouseClick(buttons[CineIconButton::Close], Qt::RightButton);
    QTest::mousePress(buttons[CineIconButton::Close], Qt::LeftButton, {}, QPoint(8, 8));
    // The press at x 8 and release at x 40 leave the button, so no click is reported.
    QTest::mouseRelease(buttons[CineIconButton::Close], Qt::LeftButton, {}, QPoint(40, 8));
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(bar->isVisible());

    QTest::mouseClick(buttons[CineIconButton::Close], Qt::LeftButton);
    EXPECT_EQ(events, QStringList({"close"}));
    // Closing also resets the play button to its Play glyph and hides the bar.
    EXPECT_EQ(buttons[CineIconButton::Play]->glyph, CineIconButton::Play);
    EXPECT_TRUE(bar->isHidden());
}

TEST_F(CinePlaybackWidgetTest, StepsReportOnceAndStopAtTheBounds)
{
    showBar();
    QTest::mouseClick(buttons[CineIconButton::StepUp], Qt::LeftButton);
    EXPECT_EQ(events, QStringList({"fps 51"}));
    EXPECT_EQ(fpsLabel->text(), QStringLiteral("51 FPS"));
    EXPECT_EQ(slider->value(), 51); // moved silently: no second report

    // 51 plus 60 steps would pass 90, so the value stops at 90 and the next step up reports
    // nothing.
    for (int i = 0; i < 60; ++i) bar->stepFps(1);
    events.clear();
    QTest::mouseClick(buttons[CineIconButton::StepUp], Qt::LeftButton);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(fpsLabel->text(), QStringLiteral("90 FPS"));

    // 100 steps down from 90 stop at 1, after which a step down reports nothing.
    for (int i = 0; i < 100; ++i) bar->stepFps(-1);
    events.clear();
    QTest::mouseClick(buttons[CineIconButton::StepDown], Qt::LeftButton);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(fpsLabel->text(), QStringLiteral("1 FPS"));
}

TEST_F(CinePlaybackWidgetTest, DragReportsAfterTheHandleRestsAndAgainOnRelease)
{
    showBar();
    hoverBar();
    // Pressing on the handle's centre starts a drag instead of a jump to the clicked point.
    const QPoint start = centertest::sliderHandleRect(slider).center();
    QTest::mousePress(slider, Qt::LeftButton, {}, start);
    // Moves one pixel at a time until the value reaches 70 or the slider's edge; the assertion
    // below confirms 70 was reached.
    for (int x = start.x(); slider->value() < 70 && x < slider->width(); ++x) {
        QTest::mouseMove(slider, QPoint(x, start.y()));
    }
    ASSERT_EQ(slider->value(), 70);
    EXPECT_TRUE(events.isEmpty()); // nothing while the handle moves
    EXPECT_EQ(fpsLabel->text(), QStringLiteral("70 FPS"));
    // The running timer, with its 500 ms interval, delays the report; QTRY_COMPARE waits for it,
    // and the release then reports the same value a second time.
    EXPECT_TRUE(timer->isActive());
    QTRY_COMPARE(events, QStringList({"fps 70"}));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, centertest::sliderHandleRect(slider).center());
    EXPECT_EQ(events, QStringList({"fps 70", "fps 70"}));

    // A click on the groove reports at once.
    events.clear();
    // A click near the groove's left end moves the value without a drag, so it is reported at once
    // and no timer is left running.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(2, start.y()));
    EXPECT_FALSE(events.isEmpty());
    EXPECT_FALSE(timer->isActive());
}

} // namespace
