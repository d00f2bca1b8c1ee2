/*
 * Tests CenterPlaybackPanel: a play/pause button, a frame label, a frame slider, and an FPS field
 * with step buttons whose typed value is committed by a single-shot timer. The fixture finds each
 * child by type or glyph and records callback reports as strings in events, while reported frame
 * indices go to frames. One list keeps the order in which fps and toggle reports arrive. The tests
 * cover the initial state, clamping of frame state, slider dragging, delayed commits clamped to
 * 1..90, Return and Enter commits, stepping at the bounds, play committing a pending value first,
 * and state pushed from outside without reports.
 */
#include "ui/center/playback/CenterPlaybackPanel.h"
#include "ui/center/playback/PlaybackIconButton.h"

#include "tests/ui/CenterWidgetTestSupport.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

class CenterPlaybackPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        panel = std::make_unique<CenterPlaybackPanel>();
        panel->resize(900, 46);
        // Play state and fps go into the same list as fps reports, so tests can check that a
        // pending fps is reported before the toggle.
        panel->updatePlaybackToggledCallback([this](bool playing, int fps) {
            events << QStringLiteral("toggle %1 %2").arg(playing ? "play" : "pause").arg(fps);
        });
        panel->updateFrameIndexChangedCallback([this](int index) { frames << index; });
        panel->updateFpsChangedCallback([this](int fps) { events << QStringLiteral("fps %1").arg(fps); });
        // Keeps the last label whose text is not "FPS" and treats it as the frame label.
        for (QLabel* label : panel->findChildren<QLabel*>()) {
            if (label->text() != QLatin1String("FPS")) frameLabel = label;
        }
        slider = panel->findChild<QSlider*>();
        edit = panel->findChild<QLineEdit*>();
        timer = panel->findChild<QTimer*>();
        // Any button that is neither step glyph is taken as the play/pause button, whichever of
        // Play or Pause it currently shows.
        for (PlaybackIconButton* button : panel->findChildren<PlaybackIconButton*>()) {
            if (button->glyph == PlaybackIconButton::StepDown) downButton = button;
            else if (button->glyph == PlaybackIconButton::StepUp) upButton = button;
            else playButton = button;
        }
    }

    void showPanel()
    {
        panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    }

    // Select-all plus Backspace clears the field through key events, so even an empty text goes
    // through the typing path that starts the commit timer.
    void typeFps(const QString& text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }

    // The raw pointers below are children owned by panel and remain valid until it is reset.
    std::unique_ptr<CenterPlaybackPanel> panel;
    QLabel* frameLabel = nullptr;
    QSlider* slider = nullptr;
    QLineEdit* edit = nullptr;
    QTimer* timer = nullptr;
    PlaybackIconButton* playButton = nullptr;
    PlaybackIconButton* downButton = nullptr;
    PlaybackIconButton* upButton = nullptr;
    QStringList events;
    QList<int> frames;
};

TEST_F(CenterPlaybackPanelTest, StartsPausedAtFiftyWithNoFrames)
{
    EXPECT_EQ(panel->height(), 46);
    EXPECT_EQ(panel->objectName(), QStringLiteral("centerPlaybackPanel"));
    ASSERT_TRUE(frameLabel && slider && edit && timer && playButton && downButton && upButton);
    EXPECT_EQ(playButton->glyph, PlaybackIconButton::Play);
    EXPECT_EQ(edit->text(), QStringLiteral("50"));
    EXPECT_EQ(frameLabel->text(), QStringLiteral("0 / 0"));
    EXPECT_FALSE(slider->isEnabled());
    // The timer is the 300 ms single-shot pause after which typed fps is committed.
    EXPECT_EQ(timer->interval(), 300);
    EXPECT_TRUE(timer->isSingleShot());
    EXPECT_EQ(downButton->size(), QSize(20, 20));
    EXPECT_EQ(playButton->size(), QSize(24, 24));

    // A frame state and playing are set so that the screenshot shows a filled slider track and the
    // Pause glyph.
    panel->updateFrameState(41, 120);
    panel->updatePlaying(true);
    showPanel();
    const QImage shot = centertest::grabToPng(panel.get(), QStringLiteral("playback-panel"));
    EXPECT_EQ(shot.pixelColor(panel->width() / 2, 2), QColor("#1A1E21"));
    EXPECT_TRUE(centertest::containsColor(shot.copy(slider->geometry()), QColor("#20D7E5"), 8));
    // The bar is laid out left to right: play, frame text, slider, fps box.
    EXPECT_LT(playButton->geometry().right(), frameLabel->geometry().left());
    EXPECT_LT(frameLabel->geometry().right(), slider->geometry().left());
    // The fps field sits inside a container, so its parent's geometry is what follows the slider.
    EXPECT_LT(slider->geometry().right(), edit->parentWidget()->geometry().left());
    EXPECT_GT(slider->width(), 500);
}

TEST_F(CenterPlaybackPanelTest, FrameStateTable)
{
    // The index is clamped into 0..count-1 and the label shows index + 1 of count. For example,
    // (9, 5) clamps to 4 and reads "5 / 5". A count of zero or less gives "0 / 0" and a disabled
    // slider; one frame also disables it. A negative index with frames reads "0 / 0" at value 0.
    // The repeated row checks that pushing the same state changes nothing.
    const struct {
        int index, count;
        const char* label;
        bool enabled;
        int maximum, value;
        Qt::CursorShape cursor;
    } cases[] = {
        {-1, 0, "0 / 0", false, 0, 0, Qt::ArrowCursor},
        {0, 1, "1 / 1", false, 0, 0, Qt::ArrowCursor},
        {9, 5, "5 / 5", true, 4, 4, Qt::PointingHandCursor},
        {-3, 10, "0 / 0", true, 9, 0, Qt::PointingHandCursor},
        {4, 10, "5 / 10", true, 9, 4, Qt::PointingHandCursor},
        {4, 10, "5 / 10", true, 9, 4, Qt::PointingHandCursor},
        {3, -2, "0 / 0", false, 0, 0, Qt::ArrowCursor},
    };
    for (const auto& c : cases) {
        panel->updateFrameState(c.index, c.count);
        const QString where = QStringLiteral("(%1, %2)").arg(c.index).arg(c.count);
        EXPECT_EQ(frameLabel->text(), QString::fromLatin1(c.label)) << where.toStdString();
        EXPECT_EQ(slider->isEnabled(), c.enabled) << where.toStdString();
        EXPECT_EQ(slider->maximum(), c.maximum) << where.toStdString();
        EXPECT_EQ(slider->value(), c.value) << where.toStdString();
        EXPECT_EQ(slider->cursor().shape(), c.cursor) << where.toStdString();
    }
    // Frame state pushed from outside reports no frames, and signals are not left blocked
    // afterwards.
    EXPECT_TRUE(frames.isEmpty());
    EXPECT_FALSE(slider->signalsBlocked());
}

TEST_F(CenterPlaybackPanelTest, DraggingTheSliderReportsEveryFrame)
{
    panel->updateFrameState(2, 10);
    panel->updatePlaying(true);
    showPanel();
    const QPoint start = centertest::sliderHandleRect(slider).center();
    QTest::mousePress(slider, Qt::LeftButton, {}, start);
    // Moves one pixel at a time from the handle at value 2 and stops when value 5 or the slider
    // edge is reached.
    for (int x = start.x(); slider->value() < 5 && x < slider->width(); ++x) {
        QTest::mouseMove(slider, QPoint(x, start.y()));
    }
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(centertest::sliderHandleRect(slider).center()));
    // Each value passed during the drag is reported once, in order.
    EXPECT_EQ(frames, QList<int>({3, 4, 5}));
    EXPECT_TRUE(events.isEmpty()); // the play state is untouched
    EXPECT_EQ(playButton->glyph, PlaybackIconButton::Pause);
}

TEST_F(CenterPlaybackPanelTest, TypedFpsCommitsOnceAfterThePauseAndIsClamped)
{
    showPanel();
    const struct {
        const char* typed;
        const char* committed;
        const char* shown;
    } cases[] = {{"7", "fps 7", "7"}, {"95", "fps 90", "90"}, {"0", "fps 1", "1"}, {"12", "fps 12", "12"}};
    for (const auto& c : cases) {
        events.clear();
        typeFps(QString::fromLatin1(c.typed));
        EXPECT_TRUE(events.isEmpty()) << c.typed; // nothing before the pause
        // QTRY_COMPARE runs the event loop until the timer fires and the single commit arrives.
        QTRY_COMPARE(events, QStringList({QString::fromLatin1(c.committed)}));
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.shown));
        EXPECT_FALSE(timer->isActive()); // nothing more to come
    }

    // "1" then "12" within the pause: one commit, of 12... from 12 nothing changes, so
    // start from another value.
    typeFps(QStringLiteral("30"));
    // Wait for the commit of 30 so that 12 is a real change from the current value.
    QTRY_VERIFY(!timer->isActive());
    events.clear();
    typeFps(QStringLiteral("1"));
    // The second key arrives while the timer is still pending, and exactly one commit, of 12,
    // follows.
    QTest::keyClick(edit, Qt::Key_2);
    EXPECT_TRUE(timer->isActive());
    QTRY_COMPARE(events, QStringList({"fps 12"}));
    EXPECT_FALSE(timer->isActive());
}

TEST_F(CenterPlaybackPanelTest, ReturnAndEmptyFieldCommits)
{
    showPanel();
    // An empty field with Return commits the default; it is already 50, so no report.
    typeFps(QString());
    // Return on an empty field commits the default 50, which equals the current value, so nothing
    // is reported; focus also leaves the field.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(edit->text(), QStringLiteral("50"));
    EXPECT_TRUE(events.isEmpty());
    EXPECT_FALSE(edit->hasFocus());

    // A step button commits at once, without waiting for the timer.
    QTest::mouseClick(upButton, Qt::LeftButton);
    EXPECT_EQ(events, QStringList({"fps 51"}));
    typeFps(QString());
    // Enter behaves like Return: empty gives 50, which now differs from 51 and is reported.
    QTest::keyClick(edit, Qt::Key_Enter);
    EXPECT_EQ(events, QStringList({"fps 51", "fps 50"}));

    // Return on an out-of-range entry commits at once, clamped.
    events.clear();
    typeFps(QStringLiteral("95"));
    // Return commits at once and stops the pending timer, so no second report follows.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(events, QStringList({"fps 90"}));
    EXPECT_FALSE(timer->isActive());

    // An emptied field left alone keeps the fps and stays empty.
    events.clear();
    typeFps(QString());
    EXPECT_TRUE(timer->isActive());
    // When the timer fires on an empty field, it commits nothing and leaves the field empty.
    QTRY_VERIFY(!timer->isActive());
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(edit->text(), QString());
    // The next rewrite shows the committed value again.
    QTest::mouseClick(downButton, Qt::LeftButton);
    EXPECT_EQ(events, QStringList({"fps 89"}));
    EXPECT_EQ(edit->text(), QStringLiteral("89"));
}

TEST_F(CenterPlaybackPanelTest, SteppingStopsAtTheBounds)
{
    showPanel();
    typeFps(QStringLiteral("2"));
    QTest::keyClick(edit, Qt::Key_Return);
    events.clear();
    // From 2, the first click reaches the lower bound 1; the second changes nothing and reports
    // nothing.
    QTest::mouseClick(downButton, Qt::LeftButton);
    QTest::mouseClick(downButton, Qt::LeftButton);
    EXPECT_EQ(events, QStringList({"fps 1"}));
    EXPECT_EQ(edit->text(), QStringLiteral("1"));

    typeFps(QStringLiteral("90"));
    QTest::keyClick(edit, Qt::Key_Return);
    events.clear();
    // At 90 the up step is a no-op, so even a field that disagrees with the committed value is
    // left as typed.
    edit->setText(QStringLiteral("8")); // a stale field is not rewritten by a step that does nothing
    QTest::mouseClick(upButton, Qt::LeftButton);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(edit->text(), QStringLiteral("8"));
}

TEST_F(CenterPlaybackPanelTest, PlayCommitsPendingFpsFirstAndPushedStateIsSilent)
{
    showPanel();
    typeFps(QStringLiteral("30"));
    ASSERT_TRUE(timer->isActive());
    // The click commits the pending 30 before toggling, and the toggle carries that fps; the
    // pending timer is stopped.
    QTest::mouseClick(playButton, Qt::LeftButton);
    EXPECT_EQ(events, QStringList({"fps 30", "toggle play 30"}));
    EXPECT_EQ(playButton->glyph, PlaybackIconButton::Pause);
    EXPECT_FALSE(timer->isActive());
    QTest::mouseClick(playButton, Qt::LeftButton);
    EXPECT_EQ(events.last(), QStringLiteral("toggle pause 30"));
    EXPECT_EQ(playButton->glyph, PlaybackIconButton::Play);

    events.clear();
    // updatePlaying only sets the glyph; repeated and outside pushes report nothing.
    panel->updatePlaying(true);
    panel->updatePlaying(true);
    EXPECT_EQ(playButton->glyph, PlaybackIconButton::Pause);
    panel->updatePlaying(false);
    EXPECT_EQ(playButton->glyph, PlaybackIconButton::Play);
    EXPECT_TRUE(events.isEmpty());

    // Cleared callbacks are skipped.
    panel->updatePlaybackToggledCallback({});
    panel->updateFpsChangedCallback({});
    // With callbacks cleared, the step still changes fps and play still flips the glyph; only the
    // reports are skipped.
    QTest::mouseClick(upButton, Qt::LeftButton);
    QTest::mouseClick(playButton, Qt::LeftButton);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(playButton->glyph, PlaybackIconButton::Pause);
}

} // namespace
