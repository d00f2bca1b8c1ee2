// The centre panel shown under Xvfb: page switching, the one cine bar bound to the page
// shown, and the tool strip's slide. The default page here is the interim stand-in.
#include "tests/ui/MprTestSupport.h"

#include "render/core/RenderingEngine.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/center/CenterViewPanel.h"
#include "ui/center/defaultView/DefaultModeView.h"
#include "ui/center/playback/CenterPlaybackPanel.h"
#include "ui/center/playback/PlaybackIconButton.h"
#include "ui/center/toolStrip/CenterToolPanel.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QTest>
#include <QVariantAnimation>

using namespace mprtest;
using namespace uitest;
using render::core::RenderingEngine;

namespace {

std::unique_ptr<CenterViewPanel> shownPanel()
{
    auto panel = std::make_unique<CenterViewPanel>();
    panel->resize(1100, 760);
    panel->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    return panel;
}

PlaybackIconButton* playButtonOf(CenterPlaybackPanel* bar)
{
    for (PlaybackIconButton* button : bar->findChildren<PlaybackIconButton*>()) {
        if (button->glyph == PlaybackIconButton::Play || button->glyph == PlaybackIconButton::Pause) return button;
    }
    return nullptr;
}

QString frameTextOf(CenterPlaybackPanel* bar)
{
    for (QLabel* label : bar->findChildren<QLabel*>()) {
        if (label->text().contains(QLatin1Char('/'))) return label->text();
    }
    return {};
}

} // namespace

// Pages switch; the bar goes with the page shown; leaving MPR frees its cells, and entering
// again shows an empty page until the next series.
TEST(CenterViewPanelTest, PagesSwitchAndTheBarFollowsThePageShown)
{
    const Phantom phantom(QStringLiteral("1.2.826.0.1.3680043.8.498.3301"), kAxial);
    auto panel = shownPanel();
    CenterPlaybackPanel* bar = panel->playbackBar();
    EXPECT_EQ(panel->currentMode(), CenterViewMode::Default);
    EXPECT_EQ(panel->currentPage(), panel->defaultPage());
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(panel->defaultPage()->boundPlaybackPanel(), bar);
    EXPECT_EQ(panel->mprPage()->boundPlaybackPanel(), nullptr);

    // A cine setter for the page not shown is ignored.
    panel->updateMprCinePlaybackVisible(true);
    EXPECT_TRUE(bar->isHidden());

    panel->updateMode(CenterViewMode::Mpr);
    EXPECT_EQ(panel->currentPage(), panel->mprPage());
    EXPECT_EQ(panel->defaultPage()->boundPlaybackPanel(), nullptr);
    EXPECT_EQ(panel->mprPage()->boundPlaybackPanel(), bar);
    panel->updateDefaultCinePlaybackVisible(true);
    EXPECT_TRUE(bar->isHidden());
    panel->updateMprCinePlaybackVisible(true);
    EXPECT_FALSE(bar->isHidden());
    EXPECT_TRUE(panel->mprPage()->isCinePlaybackVisible());

    panel->updateMprData(phantom.uid, phantom.ids);
    ASSERT_TRUE(waitUntil([&] { return cellsShowVolume(panel->mprPage()->currentGridView(), volumeIdOf(phantom.uid)); },
                          60000));
    QTest::qWait(0);
    // The bar's play button plays the selected (axial) cell; its pause stops it.
    VolumeViewportWidget* axial = panel->mprPage()->currentGridView()->orderedVolumeViewportWidgets().first();
    ASSERT_GE(axial->currentSliceIndex(), 0);
    EXPECT_EQ(frameTextOf(bar), QStringLiteral("%1 / %2").arg(axial->currentSliceIndex() + 1).arg(kPhantomSize));
    PlaybackIconButton* play = playButtonOf(bar);
    ASSERT_NE(play, nullptr);
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_TRUE(axial->isPlaying());
    const int before = axial->currentSliceIndex();
    EXPECT_TRUE(waitUntil([&] { return axial->currentSliceIndex() != before; }, 5000));
    EXPECT_EQ(frameTextOf(bar), QStringLiteral("%1 / %2").arg(axial->currentSliceIndex() + 1).arg(kPhantomSize));
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_FALSE(axial->isPlaying());

    panel->toggleMprInvertForAllViewports();
    EXPECT_TRUE(panel->mprPage()->isInvertEnabled());
    panel->setToolPanelModeImmediately(1);
    saveGrab(panel.get(), QStringLiteral("center-panel-mpr"));

    // Re-entering the page shown binds the bar again without unloading anything.
    QPointer<MprGridView> grid = panel->mprPage()->currentGridView();
    panel->updateMode(CenterViewMode::Mpr);
    EXPECT_FALSE(grid.isNull());

    panel->updateMode(CenterViewMode::Default);
    EXPECT_TRUE(grid.isNull());
    EXPECT_EQ(RenderingEngine::instance()->getViewport(QStringLiteral("mpr-1-1")), nullptr);
    EXPECT_FALSE(panel->mprPage()->isInvertEnabled());
    EXPECT_FALSE(bar->isHidden()); // the bar keeps its visibility; the default page adopts it
    EXPECT_TRUE(panel->defaultPage()->isCinePlaybackVisible());
    EXPECT_EQ(panel->mprPage()->boundPlaybackPanel(), nullptr);

    panel->updateMode(CenterViewMode::Mpr);
    EXPECT_EQ(panel->mprPage()->currentGridView(), nullptr);
    EXPECT_EQ(frameTextOf(bar), QStringLiteral("0 / 0"));
}

// The strip slides between 0 and 42 px in 180 ms (OutCubic); a request for the state it is
// in does nothing; closing while it opens runs on from the width reached; an immediate
// change cancels a running slide.
TEST(CenterViewPanelTest, ToolStripSlidesOpenAndShut)
{
    auto panel = shownPanel();
    CenterToolPanel* strip = panel->toolStrip();
    EXPECT_EQ(strip->maximumWidth(), 0);
    EXPECT_FALSE(strip->isVisible());
    panel->updateToolPanelMode(0);
    EXPECT_EQ(panel->runningToolPanelAnimation(), nullptr);

    QList<int> widths;
    QElapsedTimer clock;
    clock.start();
    panel->updateToolPanelMode(1);
    QParallelAnimationGroup* group = panel->runningToolPanelAnimation();
    ASSERT_NE(group, nullptr);
    auto* animation = qobject_cast<QVariantAnimation*>(group->animationAt(0));
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->duration(), 180);
    EXPECT_EQ(animation->easingCurve().type(), QEasingCurve::OutCubic);
    EXPECT_EQ(animation->startValue().toInt(), 0);
    EXPECT_EQ(animation->endValue().toInt(), 42);
    EXPECT_TRUE(strip->isVisible());
    ASSERT_TRUE(waitUntil(
        [&] {
            widths << strip->maximumWidth();
            return panel->runningToolPanelAnimation() == nullptr;
        },
        3000));
    EXPECT_GE(clock.elapsed(), 170);
    EXPECT_EQ(strip->width(), 42);
    EXPECT_TRUE(std::is_sorted(widths.begin(), widths.end()));
    EXPECT_GT(std::count_if(widths.begin(), widths.end(), [](int w) { return w > 0 && w < 42; }), 0);
    saveGrab(panel.get(), QStringLiteral("center-panel-strip-open"));

    panel->updateToolPanelMode(1); // already open, nothing runs
    EXPECT_EQ(panel->runningToolPanelAnimation(), nullptr);

    panel->updateToolPanelMode(0);
    ASSERT_TRUE(waitUntil([&] { return strip->maximumWidth() < 30; }, 3000));
    panel->updateToolPanelMode(1); // reopen from the width reached
    group = panel->runningToolPanelAnimation();
    ASSERT_NE(group, nullptr);
    const int reached = qobject_cast<QVariantAnimation*>(group->animationAt(0))->startValue().toInt();
    EXPECT_GT(reached, 0);
    EXPECT_LT(reached, 30);
    ASSERT_TRUE(waitUntil([&] { return panel->runningToolPanelAnimation() == nullptr; }, 3000));
    EXPECT_EQ(strip->width(), 42);

    panel->updateToolPanelMode(0);
    ASSERT_TRUE(waitUntil([&] { return panel->runningToolPanelAnimation() == nullptr; }, 3000));
    EXPECT_FALSE(strip->isVisible());
    EXPECT_EQ(strip->maximumWidth(), 0);

    panel->updateToolPanelMode(1);
    QPointer<QParallelAnimationGroup> cancelled = panel->runningToolPanelAnimation();
    panel->setToolPanelModeImmediately(0);
    EXPECT_EQ(panel->runningToolPanelAnimation(), nullptr);
    EXPECT_EQ(strip->maximumWidth(), 0);
    EXPECT_FALSE(strip->isVisible());
    // The cancelled slide is deleted without running its end, which would reopen the strip.
    flushDeletes();
    EXPECT_TRUE(cancelled.isNull());
    EXPECT_FALSE(strip->isVisible());
}
