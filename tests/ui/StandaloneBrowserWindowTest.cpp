// The main window shown under Xvfb: the areas of the library page laid out side by side at
// the default and at the smallest size, page switching, and the side panels sliding open and
// shut or switching at once.
#include "tests/render/StackViewportTestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/center/CenterViewPanel.h"
#include "ui/leftpanel/StandaloneLeftPanel.h"
#include "ui/mainwindow/StandaloneBrowserWindow.h"
#include "ui/rightPanel/StandaloneRightPanel.h"
#include "ui/settings/SettingsPage.h"
#include "ui/topbar/StandaloneTopPanelController.h"
#include "ui/topbar/TopNavToolButton.h"
#include "ui/topbar/TopPanel.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QStackedWidget>
#include <QTest>
#include <QVariantAnimation>

using stacktest::waitUntil;

namespace {

class StandaloneBrowserWindowTest : public uitest::EnglishUiTest {
protected:
    // The rectangle of a child in the window's coordinates.
    static QRect rectIn(const QWidget* window, const QWidget* child)
    {
        return QRect(child->mapTo(window, QPoint(0, 0)), child->size());
    }

    // The five areas of the library page tile the window: the top bar over the full width,
    // then left panel, centre and right panel side by side below it, none overlapping.
    static void expectTiled(const StandaloneBrowserWindow& window, bool leftShown, bool rightShown)
    {
        const QRect all = window.rect();
        const QRect top = rectIn(&window, window.topPanel());
        const QRect center = rectIn(&window, window.centerViewPanel());
        EXPECT_EQ(top, QRect(0, 0, all.width(), 64));
        EXPECT_EQ(center.top(), 64);
        EXPECT_EQ(center.bottom(), all.bottom());
        EXPECT_GT(center.width(), 0);
        int left = 0;
        if (leftShown) {
            const QRect panel = rectIn(&window, window.leftPanel());
            EXPECT_EQ(panel, QRect(0, 64, 288, all.height() - 64));
            left = panel.right() + 1;
            EXPECT_EQ(window.leftPanelRail()->width(), 0);
        } else {
            EXPECT_FALSE(window.leftPanel()->isVisible());
            EXPECT_EQ(rectIn(&window, window.leftPanelRail()), QRect(0, 64, 8, all.height() - 64));
            left = 8;
        }
        EXPECT_EQ(center.left(), left);
        int right = all.width();
        if (rightShown) {
            const QRect panel = rectIn(&window, window.rightPanel());
            EXPECT_EQ(panel, QRect(all.width() - 288, 64, 288, all.height() - 64));
            right = panel.left();
            EXPECT_EQ(window.rightPanelRail()->width(), 0);
        } else {
            EXPECT_FALSE(window.rightPanel()->isVisible());
            EXPECT_EQ(rectIn(&window, window.rightPanelRail()), QRect(all.width() - 8, 64, 8, all.height() - 64));
            right = all.width() - 8;
        }
        EXPECT_EQ(center.right() + 1, right);
    }
};

struct PanelSide {
    const char* name;
    QWidget* (StandaloneBrowserWindow::*rail)() const;
    QParallelAnimationGroup* (StandaloneBrowserWindow::*running)() const;
    void (StandaloneBrowserWindow::*animated)(bool) const;
    void (StandaloneBrowserWindow::*immediate)(bool) const;
};

const PanelSide kSides[] = {
    {"left", &StandaloneBrowserWindow::leftPanelRail, &StandaloneBrowserWindow::runningLeftPanelAnimation,
     &StandaloneBrowserWindow::updateLeftPanelVisible, &StandaloneBrowserWindow::setLeftPanelVisibleImmediately},
    {"right", &StandaloneBrowserWindow::rightPanelRail, &StandaloneBrowserWindow::runningRightPanelAnimation,
     &StandaloneBrowserWindow::updateRightPanelVisible, &StandaloneBrowserWindow::setRightPanelVisibleImmediately},
};

QWidget* panelOf(const StandaloneBrowserWindow& window, const PanelSide& side)
{
    return QString::fromLatin1(side.name) == QStringLiteral("left") ? static_cast<QWidget*>(window.leftPanel())
                                                                     : static_cast<QWidget*>(window.rightPanel());
}

// The bar's real buttons, as the program puts them there, so that its width counts.
std::unique_ptr<StandaloneTopPanelController> fillTopBar(const StandaloneBrowserWindow& window)
{
    auto controller = std::make_unique<StandaloneTopPanelController>(
        window.topPanel(), [] {}, [](const QString&) { return true; }, [](int, int) {}, [](bool) {}, [](bool) {},
        [](bool) {}, [](bool) {}, [](bool) {}, [](bool) { return true; }, [](const QString&) {}, [](const QPoint&) {});
    controller->refresh();
    return controller;
}

// No two of the bar's buttons overlap and each lies inside the bar.
void expectBarButtonsApart(const StandaloneBrowserWindow& window)
{
    QList<QRect> rects;
    for (QWidget* child : window.topPanel()->findChildren<TopNavToolButton*>()) {
        if (child->isVisible()) rects << QRect(child->mapTo(window.topPanel(), QPoint(0, 0)), child->size());
    }
    ASSERT_GT(rects.size(), 10);
    for (int i = 0; i < rects.size(); ++i) {
        EXPECT_TRUE(window.topPanel()->rect().contains(rects[i])) << i;
        for (int j = i + 1; j < rects.size(); ++j) EXPECT_FALSE(rects[i].intersects(rects[j])) << i << " " << j;
    }
}

QVariantAnimation* animationAt(QParallelAnimationGroup* group, int index)
{
    return qobject_cast<QVariantAnimation*>(group->animationAt(index));
}

} // namespace

TEST_F(StandaloneBrowserWindowTest, ConstructionBuildsTheLibraryPageWithOpenPanels)
{
    StandaloneBrowserWindow window;
    EXPECT_TRUE(window.windowTitle().isEmpty());
    EXPECT_EQ(window.size(), QSize(1280, 820));
    EXPECT_FALSE(window.isVisible());
    auto* stack = qobject_cast<QStackedWidget*>(window.centralWidget());
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->objectName(), QStringLiteral("standaloneRootStack"));
    // The settings page is built when it is first asked for, behind the library page.
    EXPECT_EQ(stack->count(), 1);
    EXPECT_EQ(window.builtSettingsPage(), nullptr);
    EXPECT_EQ(stack->indexOf(window.settingsPage()), 1);
    EXPECT_EQ(window.builtSettingsPage(), window.settingsPage());
    EXPECT_EQ(stack->currentIndex(), 0);
    EXPECT_FALSE(window.isSettingsPageVisible());
    EXPECT_EQ(window.leftPanel()->width(), 288);
    EXPECT_EQ(window.rightPanel()->width(), 288);
    EXPECT_EQ(window.leftPanelRail()->maximumWidth(), 0);
    EXPECT_EQ(window.rightPanelRail()->maximumWidth(), 0);
    EXPECT_EQ(window.topPanel()->maximumHeight(), 64);
}

// At 1280 x 820 and at the smallest size the layouts allow, every area has its own place.
TEST_F(StandaloneBrowserWindowTest, AreasTileTheWindowAtDefaultAndMinimumSize)
{
    StandaloneBrowserWindow window;
    const auto bar = fillTopBar(window);
    showWindow(&window);
    ASSERT_TRUE(waitUntil([&] { return window.size() == QSize(1280, 820); }, 5000));
    expectTiled(window, true, true);
    expectBarButtonsApart(window);
    EXPECT_EQ(window.centerViewPanel()->width(), 1280 - 2 * 288);
    uitest::saveGrab(&window, QStringLiteral("main-window-1280x820"));

    const QSize minimum = window.minimumSizeHint();
    ASSERT_TRUE(minimum.isValid());
    EXPECT_LE(minimum.width(), 1280);
    EXPECT_LE(minimum.height(), 820);
    window.resize(minimum);
    ASSERT_TRUE(waitUntil([&] { return window.size() == minimum; }, 5000));
    uitest::saveGrab(&window, QStringLiteral("main-window-minimum"));
    expectTiled(window, true, true);
    expectBarButtonsApart(window);
    // Smaller than its minimum the window does not go.
    window.resize(minimum - QSize(200, 200));
    QApplication::processEvents();
    EXPECT_GE(window.width(), minimum.width());
    EXPECT_GE(window.height(), minimum.height());

    window.setLeftPanelVisibleImmediately(false);
    window.setRightPanelVisibleImmediately(false);
    window.resize(1280, 820);
    ASSERT_TRUE(waitUntil([&] { return window.size() == QSize(1280, 820); }, 5000));
    QApplication::processEvents();
    expectTiled(window, false, false);
    uitest::saveGrab(&window, QStringLiteral("main-window-panels-closed"));
}

TEST_F(StandaloneBrowserWindowTest, SwitchesBetweenTheLibraryAndSettingsPages)
{
    StandaloneBrowserWindow window;
    showWindow(&window);
    window.showSettingsPage();
    EXPECT_TRUE(window.isSettingsPageVisible());
    EXPECT_TRUE(window.settingsPage()->isVisible());
    EXPECT_FALSE(window.topPanel()->isVisible());
    EXPECT_EQ(window.settingsPage()->size(), window.centralWidget()->size());
    uitest::saveGrab(&window, QStringLiteral("main-window-settings"));
    window.showSettingsPage();
    EXPECT_TRUE(window.isSettingsPageVisible());
    window.showBrowserPage();
    EXPECT_FALSE(window.isSettingsPageVisible());
    EXPECT_FALSE(window.settingsPage()->isVisible());
    EXPECT_TRUE(window.topPanel()->isVisible());
    EXPECT_TRUE(window.centerViewPanel()->isVisible());
}

// Each side: closing slides panel 288 -> 0 and rail 0 -> 8 over 180 ms; a request for the
// state it is in does nothing; the same request while sliding restarts from the widths
// reached; reversing half-way stops and releases the first slide; opening slides back.
TEST_F(StandaloneBrowserWindowTest, SidePanelsSlideOpenAndShut)
{
    for (const PanelSide& side : kSides) {
        SCOPED_TRACE(side.name);
        StandaloneBrowserWindow window;
        showWindow(&window);
        QWidget* panel = panelOf(window, side);
        QWidget* rail = (window.*side.rail)();
        auto running = [&] { return (window.*side.running)(); };
        auto request = [&](bool visible) { (window.*side.animated)(visible); };

        request(true);
        EXPECT_EQ(running(), nullptr);
        EXPECT_EQ(panel->width(), 288);

        QList<int> widths;
        QElapsedTimer clock;
        clock.start();
        request(false);
        QPointer<QParallelAnimationGroup> group = running();
        ASSERT_NE(group, nullptr);
        ASSERT_EQ(group->animationCount(), 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(animationAt(group, i)->duration(), 180);
            EXPECT_EQ(animationAt(group, i)->easingCurve().type(), QEasingCurve::OutCubic);
        }
        EXPECT_EQ(animationAt(group, 0)->startValue().toInt(), 288);
        EXPECT_EQ(animationAt(group, 0)->endValue().toInt(), 0);
        EXPECT_EQ(animationAt(group, 1)->startValue().toInt(), 0);
        EXPECT_EQ(animationAt(group, 1)->endValue().toInt(), 8);
        ASSERT_TRUE(waitUntil(
            [&] {
                widths << panel->maximumWidth();
                return running() == nullptr;
            },
            3000));
        EXPECT_GE(clock.elapsed(), 170);
        EXPECT_TRUE(std::is_sorted(widths.rbegin(), widths.rend()));
        EXPECT_GT(std::count_if(widths.begin(), widths.end(), [](int w) { return w > 0 && w < 288; }), 0);
        EXPECT_FALSE(panel->isVisible());
        EXPECT_EQ(panel->maximumWidth(), 0);
        EXPECT_EQ(rail->width(), 8);
        EXPECT_TRUE(rail->isVisible());
        uitest::flushDeletes();
        EXPECT_TRUE(group.isNull());

        // Open, then ask again half-way: a new full-length slide from the width reached.
        request(true);
        ASSERT_TRUE(waitUntil([&] { return panel->maximumWidth() > 100; }, 3000));
        QPointer<QParallelAnimationGroup> first = running();
        ASSERT_NE(first, nullptr);
        request(true);
        QParallelAnimationGroup* again = running();
        ASSERT_NE(again, nullptr);
        EXPECT_NE(again, first.data());
        EXPECT_GT(animationAt(again, 0)->startValue().toInt(), 100);
        EXPECT_EQ(animationAt(again, 0)->duration(), 180);

        // Reverse half-way: the slide closes from where the panel stands.
        ASSERT_TRUE(waitUntil([&] { return panel->maximumWidth() > 200 || running() == nullptr; }, 3000));
        request(false);
        QParallelAnimationGroup* back = running();
        ASSERT_NE(back, nullptr);
        const int reached = animationAt(back, 0)->startValue().toInt();
        EXPECT_GT(reached, 100);
        EXPECT_LE(reached, 288);
        uitest::flushDeletes();
        EXPECT_TRUE(first.isNull());
        ASSERT_TRUE(waitUntil([&] { return running() == nullptr; }, 3000));
        EXPECT_FALSE(panel->isVisible());

        request(true);
        ASSERT_TRUE(waitUntil([&] { return running() == nullptr; }, 3000));
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->width(), 288);
        EXPECT_EQ(rail->width(), 0);
    }
}

// Switching at once: before the window is first shown (as at start-up) and in the middle of a
// slide, which it stops for good.
TEST_F(StandaloneBrowserWindowTest, SidePanelsSwitchAtOnce)
{
    for (const PanelSide& side : kSides) {
        SCOPED_TRACE(side.name);
        StandaloneBrowserWindow window;
        QWidget* panel = panelOf(window, side);
        QWidget* rail = (window.*side.rail)();
        (window.*side.immediate)(false);
        EXPECT_EQ(panel->maximumWidth(), 0);
        EXPECT_EQ(rail->maximumWidth(), 8);
        showWindow(&window);
        EXPECT_FALSE(panel->isVisible());
        EXPECT_EQ(rail->width(), 8);

        (window.*side.animated)(true);
        QPointer<QParallelAnimationGroup> cancelled = (window.*side.running)();
        ASSERT_NE(cancelled, nullptr);
        (window.*side.immediate)(false);
        EXPECT_EQ((window.*side.running)(), nullptr);
        uitest::flushDeletes();
        EXPECT_TRUE(cancelled.isNull());
        EXPECT_FALSE(panel->isVisible());
        EXPECT_EQ(panel->maximumWidth(), 0);

        (window.*side.immediate)(true);
        QApplication::processEvents();
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->width(), 288);
        EXPECT_EQ(rail->maximumWidth(), 0);
        // The same state again still applies, and the slide that follows sees the panel open.
        (window.*side.immediate)(true);
        (window.*side.animated)(true);
        EXPECT_EQ((window.*side.running)(), nullptr);
    }
}
