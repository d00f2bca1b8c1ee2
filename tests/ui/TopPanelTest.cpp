/*
 * Tests the top bar that holds left, centre and right button groups, passes clicks on to five
 * typed handlers and owns the grid layout popup. The fixture builds a 1280 x 64 panel whose
 * handlers each append a tagged line to events, so a test checks the exact order of calls as a
 * string list. buildBar fills all three areas with a fixed set of buttons. The tests cover area
 * sizes and centring, the id registries that update calls look up, the hiding of empty sides,
 * click routing, popup placement and menu entries.
 */
#include "tests/ui/UiTestSupport.h"
#include "ui/topbar/GridLayoutPopup.h"
#include "ui/topbar/TopNavButtonMenu.h"
#include "ui/topbar/TopNavToolButton.h"
#include "ui/topbar/TopPanel.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

#include <memory>

namespace {

// Builds a plain button item, leaving its kind at the default. The caption is the first four
// characters of the id, so "grid-layout" shows "grid".
TopNavItemData plain(const QString& id, TopNavButtonType type, const QString& icon = "top_layout.svg")
{
    TopNavItemData item;
    item.button.id = id;
    item.button.iconFile = icon;
    item.button.text = id.left(4); // short enough for the nominal 46 px
    item.button.type = type;
    return item;
}

class TopPanelTest : public uitest::EnglishUiTest {
protected:
    void SetUp() override
    {
        EnglishUiTest::SetUp();
        panel = std::make_unique<TopPanel>();
        panel->resize(1280, 64);
        // Each handler call becomes one line. The toggle's bool formats as 1 or 0, for example
        // "toggle:crosshairs:1", and the setting handler also keeps the anchor it was given.
        panel->setPrimaryButtonClickedHandler([this](const QString& id) { events << "primary:" + id; });
        panel->setActionButtonClickedHandler([this](const QString& id) { events << "action:" + id; });
        panel->setToggleButtonClickedHandler([this](const QString& id, bool selected) {
            events << QStringLiteral("toggle:%1:%2").arg(id).arg(selected);
        });
        panel->setGridLayoutSelectedHandler(
            [this](int rows, int columns) { events << QStringLiteral("grid:%1x%2").arg(rows).arg(columns); });
        panel->setSettingButtonClickedHandler([this](const QPoint& anchor) {
            settingAnchor = anchor;
            events << "setting";
        });
    }
    void TearDown() override
    {
        panel.reset();
        EnglishUiTest::TearDown();
    }

    // The centre is rebuilt before the sides. A centre rebuild drops the side registrations, as
    // the next test shows, so building the sides first would leave them unregistered.
    void buildBar()
    {
        panel->updateCenterButtonGroups({{plain("import", TopNavButtonType::Action)},
                                         {plain("mode", TopNavButtonType::Primary),
                                          plain("grid-layout", TopNavButtonType::Action),
                                          plain("crosshairs", TopNavButtonType::Toggle)},
                                         {plain("setting", TopNavButtonType::Action)}});
        panel->updateLeftButtonGroups({{plain("left-panel", TopNavButtonType::Toggle)}});
        panel->updateRightButtonGroups({{plain("tool-panel", TopNavButtonType::Toggle),
                                         plain("right-panel", TopNavButtonType::Toggle)}});
    }

    std::unique_ptr<TopPanel> panel;
    QStringList events;
    QPoint settingAnchor;
};

TEST_F(TopPanelTest, BarHasThreeAreasAndCentresTheMiddleGroups)
{
    buildBar();
    showWindow(panel.get());
    EXPECT_EQ(panel->height(), 64);
    // The side areas keep 44 and 88 px unless their buttons need more: two 46 px buttons on the
    // right get 92 px instead of overlapping.
    EXPECT_EQ(panel->leftArea()->size(), QSize(46, 63));
    // The right area gets 92 px, two buttons of 46 px, instead of the default 88 px.
    EXPECT_EQ(panel->rightArea()->size(), QSize(92, 63));
    EXPECT_FALSE(panel->findButton("tool-panel")->geometry().intersects(panel->findButton("right-panel")->geometry()));
    EXPECT_EQ(panel->leftArea()->x(), 18);
    // Both sides keep an 18 px margin. The -1 is there because right() equals x + width - 1.
    EXPECT_EQ(panel->rightArea()->geometry().right(), panel->width() - 18 - 1);

    // The centre row sits midway between the two side areas.
    const QWidget* centre = panel->findButton("import")->parentWidget()->parentWidget()->parentWidget();
    const int leftGap = centre->x() - panel->leftArea()->geometry().right();
    const int rightGap = panel->rightArea()->x() - centre->geometry().right();
    // The centre row sits midway between the sides, allowing 1 px for rounding.
    EXPECT_LE(std::abs(leftGap - rightGap), 1);
    uitest::saveGrab(panel.get(), "top-panel-plain");
    panel->updateRightButtonGroups({});
    EXPECT_EQ(panel->rightArea()->width(), 88);
}

TEST_F(TopPanelTest, CentreRebuildDropsEveryRegistrationUntilTheSidesAreRebuilt)
{
    buildBar();
    EXPECT_TRUE(panel->updateButtonEnabled("left-panel", false));
    // Rebuilding only the centre forgets every id, including "left-panel", whose view is still on
    // screen.
    panel->updateCenterButtonGroups({{plain("import", TopNavButtonType::Action)}});
    EXPECT_FALSE(panel->updateButtonEnabled("left-panel", true));
    EXPECT_FALSE(panel->updateToggleButtonSelected("right-panel", true));
    // Rebuilding the left side registers its ids again.
    panel->updateLeftButtonGroups({{plain("left-panel", TopNavButtonType::Toggle)}});
    EXPECT_TRUE(panel->updateButtonEnabled("left-panel", true));

    // Updates by unknown ids report false; by type only the matching registry answers.
    EXPECT_FALSE(panel->updatePrimaryButtonSelected("nope", true));
    EXPECT_FALSE(panel->updateButtonToolTip("nope", "x"));
    // "import" is an Action, so the toggle update finds nothing. A tooltip update works for any
    // type.
    EXPECT_FALSE(panel->updateToggleButtonSelected("import", true));
    EXPECT_TRUE(panel->updateButtonToolTip("import", "Import files"));
    EXPECT_EQ(panel->findButton("import")->toolTip(), "Import files");

    // A side rebuilt on its own drops the registrations of the view it replaces.
    panel->updateLeftButtonGroups({{plain("other", TopNavButtonType::Toggle)}});
    EXPECT_FALSE(panel->updateButtonEnabled("left-panel", true));
    EXPECT_TRUE(panel->updateButtonEnabled("other", true));
}

TEST_F(TopPanelTest, EmptySideHidesItsHostAndAGroupShowsItAgain)
{
    buildBar();
    showWindow(panel.get());
    // The side host is three levels above the button. An empty group list hides it, and a new
    // group shows it again together with its button.
    QWidget* leftHost = panel->findButton("left-panel")->parentWidget()->parentWidget()->parentWidget();
    panel->updateLeftButtonGroups({});
    EXPECT_FALSE(leftHost->isVisible());
    panel->updateLeftButtonGroups({{plain("left-panel", TopNavButtonType::Toggle)}});
    EXPECT_TRUE(leftHost->isVisible());
    EXPECT_TRUE(panel->findButton("left-panel")->isVisible());
}

TEST_F(TopPanelTest, ClicksBecomeTheFiveHandlerCalls)
{
    buildBar();
    showWindow(panel.get());
    TopNavToolButton* crosshairs = panel->findButton("crosshairs");
    QTest::mouseClick(crosshairs, Qt::LeftButton);
    // Two clicks on the toggle report 1 and then 0. The Primary button reports its click but stays
    // unselected.
    QTest::mouseClick(crosshairs, Qt::LeftButton);
    QTest::mouseClick(panel->findButton("mode"), Qt::LeftButton);
    QTest::mouseClick(panel->findButton("import"), Qt::LeftButton);
    EXPECT_EQ(events, QStringList({"toggle:crosshairs:1", "toggle:crosshairs:0", "primary:mode", "action:import"}));
    EXPECT_FALSE(panel->findButton("mode")->selected()); // the controller decides

    events.clear();
    TopNavToolButton* setting = panel->findButton("setting");
    QTest::mouseClick(setting, Qt::LeftButton);
    EXPECT_EQ(events, QStringList({"setting"}));
    // The anchor lies 516 px left of the setting button's left edge and 57 px below its top, which
    // is the button's height of 50 plus 7.
    EXPECT_EQ(settingAnchor, setting->mapToGlobal(QPoint(-516, setting->height() + 7)));
    EXPECT_EQ(settingAnchor.x(), setting->mapToGlobal(QPoint(0, 0)).x() - 516);
    EXPECT_EQ(settingAnchor.y(), setting->mapToGlobal(QPoint(0, 0)).y() + 50 + 7);
}

TEST_F(TopPanelTest, GridButtonOpensTheLayoutPopupAndReportsTheChoice)
{
    buildBar();
    showWindow(panel.get());
    TopNavToolButton* grid = panel->findButton("grid-layout");
    QTest::mouseClick(grid, Qt::LeftButton);
    GridLayoutPopup* popup = panel->layoutPopup();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->isVisible());
    // "grid-layout" is an Action button, yet its click opens the popup and calls no handler.
    EXPECT_TRUE(events.isEmpty()); // not an action
    EXPECT_EQ(popup->width(), 158);
    // The popup is aligned with the button's x inside the panel and placed 7 px below the panel's
    // 64 px bottom.
    EXPECT_EQ(popup->pos(), panel->mapToGlobal(QPoint(grid->mapTo(panel.get(), QPoint()).x(), 64 + 7)));

    QStringList captions;
    QPushButton* twoByThree = nullptr;
    for (QPushButton* button : popup->findChildren<QPushButton*>()) {
        captions << button->text();
        if (button->text() == "2 X 3") twoByThree = button;
    }
    // There are nine buttons, "rows X columns" for 1 to 3 each, in row-major order.
    EXPECT_EQ(captions, QStringList({"1 X 1", "1 X 2", "1 X 3", "2 X 1", "2 X 2", "2 X 3", "3 X 1", "3 X 2", "3 X 3"}));
    uitest::saveGrab(popup, "grid-layout-popup");
    ASSERT_NE(twoByThree, nullptr);
    QTest::mouseClick(twoByThree, Qt::LeftButton);
    // "2 X 3" is reported as 2 rows and 3 columns, and the popup closes.
    EXPECT_EQ(events, QStringList({"grid:2x3"}));
    EXPECT_FALSE(popup->isVisible());

    // An open popup closes when the centre is rebuilt.
    QTest::mouseClick(panel->findButton("grid-layout"), Qt::LeftButton);
    ASSERT_TRUE(popup->isVisible());
    // buildBar rebuilds the centre, and that hides the open popup.
    buildBar();
    EXPECT_FALSE(popup->isVisible());
}

TEST_F(TopPanelTest, LayoutPopupStaysOnTheScreen)
{
    GridLayoutPopup popup;
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();

    popup.showAt(QPoint(area.right() - 100, area.top() + 100));
    // An anchor 100 px from the right edge would push the 158 px popup off the screen, so it
    // shifts to x = right - 158 and its right edge lands at right - 1.
    EXPECT_EQ(popup.x(), area.right() - 158);
    EXPECT_EQ(popup.geometry().right(), area.right() - 1);
    EXPECT_EQ(popup.y(), area.top() + 100);
    popup.hide();

    const QPoint low(area.left() + 50, area.bottom() - 100);
    popup.showAt(low);
    EXPECT_EQ(popup.x(), area.left() + 50);
    // Near the bottom the popup opens above the anchor, by its own height plus 56 px, and keeps
    // the anchor's x.
    EXPECT_EQ(popup.y(), low.y() - popup.height() - 56);
    popup.hide();

    popup.showAt(QPoint(area.left() - 40, area.top() - 30));
    // An anchor above and left of the available area is clamped to its top-left corner.
    EXPECT_EQ(popup.pos(), area.topLeft());
    popup.hide();
}

TEST_F(TopPanelTest, MenuEntriesAreSelectedThroughThePrimaryUpdate)
{
    TopNavItemData menu;
    menu.kind = 1;
    menu.menu.id = "tools";
    menu.menu.buttons = {plain("length", TopNavButtonType::Primary).button,
                         plain("angle", TopNavButtonType::Primary).button};
    panel->updateCenterButtonGroups({{menu}});
    // The primary update also reaches menu entries. It makes "angle" the current entry and selects
    // the menu, and findButtonMenu finds the menu by that entry's id.
    EXPECT_TRUE(panel->updatePrimaryButtonSelected("angle", true));
    TopNavButtonMenu* found = panel->findButtonMenu("angle");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->currentButtonId(), "angle");
    EXPECT_TRUE(found->selected());
    EXPECT_FALSE(panel->updateButtonEnabled("angle", false)); // menus have no enabled state
}

} // namespace
