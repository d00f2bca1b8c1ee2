/*
 * Exercises the top navigation widgets inside a plain host widget: single tool buttons of the
 * three types, the icon tinting and trimming helpers, the drop-down menu button with its popup
 * list, and the group view that lays buttons out with split lines. Each test gets a fresh host,
 * adds buttons through addButton, drives them with synthetic mouse events, and checks sizes,
 * grabbed pixel colours and the clicks the handler recorded. Widgets parented to the host are
 * destroyed with it in TearDown, so nothing carries over between tests.
 */
#include "tests/ui/UiTestSupport.h"
#include "ui/topbar/TopNavButtonGroupView.h"
#include "ui/topbar/TopNavButtonMenu.h"
#include "ui/topbar/TopNavIcon.h"
#include "ui/topbar/TopNavToolButton.h"

#include <QFile>
#include <QFrame>
#include <QListWidget>
#include <QTemporaryDir>

#include <memory>

namespace {

using uitest::opaqueColorOf;

// Fills in only the fields the tests care about. The icon and caption have defaults, so a test
// passes its own only when it needs a missing icon or a different caption.
TopNavButtonData buttonData(const QString& id, TopNavButtonType type, const QString& icon = "top_layout.svg",
                            const QString& caption = "Grid")
{
    TopNavButtonData data;
    data.id = id;
    data.iconFile = icon;
    data.text = caption;
    data.type = type;
    return data;
}

// One recorded handler call. selectedAtCall and iconAtCall are read inside the handler, so a test
// sees the button's state as the handler saw it, not the state after the click has returned.
struct Click {
    QString id;
    TopNavButtonType type;
    bool selectedAtCall;
    QColor iconAtCall;
};

class TopNavWidgetsTest : public uitest::EnglishUiTest {
protected:
    // Each test gets a new 400 x 200 host with a fixed dark background, so grabbed button images
    // always have the same backdrop behind them.
    void SetUp() override
    {
        EnglishUiTest::SetUp();
        host = std::make_unique<QWidget>();
        host->setStyleSheet("background-color: #111418;");
        host->resize(400, 200);
    }
    // Resetting the host also deletes every button parented to it before the base fixture tears
    // down.
    void TearDown() override
    {
        host.reset();
        EnglishUiTest::TearDown();
    }

    // Every button is parented to the host and placed at (20, 20), so a test that adds a second
    // button has to move it aside. The handler captures both the fixture and this button, so each
    // click records the state of the button that fired.
    TopNavToolButton* addButton(const TopNavButtonData& data)
    {
        auto* button = new TopNavToolButton(data, host.get());
        button->move(20, 20);
        button->setButtonClickedHandler([this, button](const QString& id, TopNavButtonType type) {
            clicks.push_back({id, type, button->selected(), opaqueColorOf(button->icon())});
        });
        return button;
    }

    std::unique_ptr<QWidget> host;
    std::vector<Click> clicks;
};

// A toggle reports selected true and the cyan icon on its first click, which shows that it flips
// its own state before it calls the handler.
TEST_F(TopNavWidgetsTest, ToggleFlipsItselfBeforeReportingAndIgnoresStrayReleases)
{
    TopNavToolButton* button = addButton(buttonData("crosshairs", TopNavButtonType::Toggle));
    showWindow(host.get());
    // The nominal button is 46 x 50, and an unselected icon is painted #D7DCE2.
    EXPECT_EQ(button->size(), QSize(46, 50));
    EXPECT_EQ(opaqueColorOf(button->icon()), QColor("#D7DCE2"));

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].id, "crosshairs");
    EXPECT_EQ(clicks[0].type, TopNavButtonType::Toggle);
    EXPECT_TRUE(clicks[0].selectedAtCall);
    EXPECT_EQ(clicks[0].iconAtCall, QColor("#16D4E3"));

    // A press inside and a release outside, and a right-button click, do nothing.
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(20, 20));
    // The release at x 60 lies outside the 46 px wide button, so the press and release do not form
    // a click. The right-button click is ignored as well, and the button stays selected.
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(60, 20));
    QTest::mouseClick(button, Qt::RightButton);
    EXPECT_EQ(clicks.size(), 1u);
    EXPECT_TRUE(button->selected());

    // A second left click flips the toggle back, and the handler sees false.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_FALSE(clicks[1].selectedAtCall);
}

// A Primary button leaves its selected state to outside code through updateSelected. An Action
// button stores a selected flag but always paints as unselected.
TEST_F(TopNavWidgetsTest, PrimaryNeverSelectsItselfAndActionNeverLooksSelected)
{
    TopNavToolButton* primary = addButton(buttonData("pan", TopNavButtonType::Primary));
    TopNavToolButton* action = addButton(buttonData("invert", TopNavButtonType::Action));
    action->move(80, 20);
    showWindow(host.get());

    QTest::mouseClick(primary, Qt::LeftButton);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_FALSE(primary->selected());
    primary->updateSelected(true);
    EXPECT_TRUE(primary->selected());
    EXPECT_EQ(opaqueColorOf(primary->icon()), QColor("#16D4E3"));

    const QImage plain = action->grab().toImage();
    // updateSelected on an Action button is ignored, while updateData with true stores the flag.
    // The grab still equals the earlier one, which shows that the stored flag does not change the
    // painting.
    action->updateSelected(true);
    EXPECT_FALSE(action->selected());
    action->updateData(action->data(), true);
    EXPECT_TRUE(action->selected()); // stored, but painted as not selected
    EXPECT_EQ(action->grab().toImage(), plain);
    EXPECT_EQ(opaqueColorOf(action->icon()), QColor("#D7DCE2"));
}

TEST_F(TopNavWidgetsTest, DisabledButtonIsGreyIgnoresClicksAndShowsForbiddenHover)
{
    TopNavToolButton* button = addButton(buttonData("grid-layout", TopNavButtonType::Primary));
    button->updateSelected(true);
    button->updateButtonEnabled(false);
    showWindow(host.get());

    // The button was marked selected before it was disabled, yet the disabled grey wins over the
    // selected cyan.
    EXPECT_EQ(opaqueColorOf(button->icon()), QColor("#66707A"));
    EXPECT_EQ(button->cursor().shape(), Qt::ForbiddenCursor);
    const QImage idle = button->grab().toImage();
    // The 4 x 4 patch at (2, 4) is background near the top-left corner, away from the icon.
    // #1A2025 is the selected background, and it must not appear while the button is disabled.
    EXPECT_FALSE(uitest::hasColorIn(idle, QRect(2, 4, 4, 4), QColor("#1A2025"))); // no selected background
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(clicks.empty());

    // The pointer over the disabled button: the disabled hover background.
    uitest::enterWidget(button, QPoint(23, 25));
    // Hovering a disabled button paints the #171B20 hover background and keeps the forbidden
    // cursor. Leaving the button removes that background again.
    EXPECT_TRUE(uitest::hasColorIn(button->grab().toImage(), QRect(2, 4, 4, 4), QColor("#171B20")));
    EXPECT_EQ(button->cursor().shape(), Qt::ForbiddenCursor);
    uitest::saveGrab(host.get(), "top-nav-disabled-hover");
    uitest::leaveWidget(button);
    EXPECT_FALSE(uitest::hasColorIn(button->grab().toImage(), QRect(2, 4, 4, 4), QColor("#171B20")));

    // Re-enabling brings back the selected look stored before the disable: the cyan icon, the
    // pointing hand and the selected background.
    button->updateButtonEnabled(true);
    EXPECT_EQ(opaqueColorOf(button->icon()), QColor("#16D4E3"));
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(uitest::hasColorIn(button->grab().toImage(), QRect(2, 4, 4, 4), QColor("#1A2025")));
}

TEST_F(TopNavWidgetsTest, MissingIconKeepsTheCaptionAndWarnsOnce)
{
    uitest::WarningCollector warnings;
    TopNavToolButton* button = addButton(buttonData("ghost", TopNavButtonType::Action, "no_such_icon.svg", "Ghost"));
    // Two buttons share the same missing file, yet only one warning naming it is expected.
    addButton(buttonData("ghost2", TopNavButtonType::Action, "no_such_icon.svg", "Ghost"))->move(80, 20);
    showWindow(host.get());

    EXPECT_TRUE(button->icon().isNull());
    EXPECT_EQ(warnings.messages.filter("no_such_icon.svg").size(), 1);
    // The caption is painted in the caption line; the icon box stays empty.
    const QImage image = button->grab().toImage();
    // The caption band covers y 30 to 47 of the 50 px button and holds caption-coloured pixels.
    // The icon box, x 13 to 32 and y 6 to 25, holds none.
    EXPECT_TRUE(uitest::hasColorIn(image, QRect(0, 30, 46, 18), QColor("#D7DCE2")));
    EXPECT_FALSE(uitest::hasColorIn(image, QRect(13, 6, 20, 20), QColor("#D7DCE2")));
}

TEST_F(TopNavWidgetsTest, IconsAreTintedAndTrimmedToTheirVisibleShape)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("wide-margins.svg");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A 6 x 4 shape in the top-left part of a 24 x 24 canvas.
    file.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
               R"(<rect x="2" y="4" width="6" height="4" fill="#123456"/></svg>)");
    file.close();

    // At scale 1.0 the result keeps its 24 x 24 size. Every opaque pixel becomes the tint colour,
    // and the corner (0, 0) stays transparent because the shape covers only x 2 to 7 and y 4 to 7.
    const QPixmap tinted = ui::topbar::tintIcon(path, QSize(24, 24), QColor("#16D4E3"), 1.0);
    ASSERT_EQ(tinted.size(), QSize(24, 24));
    EXPECT_EQ(opaqueColorOf(tinted), QColor("#16D4E3"));
    EXPECT_EQ(tinted.toImage().pixelColor(0, 0).alpha(), 0);

    // Trimming cuts the pixmap down to the bounding box of its opaque pixels, which here is the 6
    // x 4 rectangle.
    const QPixmap trimmed = ui::topbar::trimTransparentMargins(tinted);
    EXPECT_EQ(trimmed.size(), QSize(6, 4));
    EXPECT_EQ(opaqueColorOf(trimmed), QColor("#16D4E3"));

    // At ratio 2.0 the pixmap is 48 x 48 device pixels, and it trims to 12 x 8. It keeps ratio
    // 2.0, so its logical size is still 6 x 4.
    const QPixmap doubled = ui::topbar::tintIcon(path, QSize(24, 24), Qt::white, 2.0);
    EXPECT_EQ(doubled.size(), QSize(48, 48));
    EXPECT_EQ(ui::topbar::trimTransparentMargins(doubled).size(), QSize(12, 8));
    EXPECT_EQ(ui::topbar::trimTransparentMargins(doubled).devicePixelRatio(), 2.0);

    // Both an empty path and a file that does not exist yield a null pixmap instead of a blank
    // image.
    EXPECT_TRUE(ui::topbar::tintIcon(QString(), QSize(20, 20), Qt::white, 1.0).isNull());
    EXPECT_TRUE(ui::topbar::tintIcon(dir.filePath("none.svg"), QSize(20, 20), Qt::white, 1.0).isNull());
    // A pixmap with no opaque pixel comes back at its full size rather than trimmed to nothing.
    QPixmap clear(10, 10);
    clear.fill(Qt::transparent);
    EXPECT_EQ(ui::topbar::trimTransparentMargins(clear).size(), QSize(10, 10));
}

// The current entry is the middle one. The last entry is a Toggle, so a test can check that the
// type reported comes from the chosen entry.
TopNavButtonMenuData threeEntryMenu()
{
    TopNavButtonMenuData data;
    data.id = "layouts";
    data.buttons = {buttonData("first", TopNavButtonType::Primary, "top_layout.svg", "One"),
                    buttonData("second", TopNavButtonType::Primary, "top_mpr.svg", "Two"),
                    buttonData("third", TopNavButtonType::Toggle, "icon_box.svg", "Three")};
    data.currentButtonId = "second";
    return data;
}

TEST_F(TopNavWidgetsTest, MenuPopupListsTheOtherEntriesAndReportsTheChoice)
{
    auto* menu = new TopNavButtonMenu(threeEntryMenu(), host.get());
    menu->move(40, 30);
    std::vector<std::pair<QString, TopNavButtonType>> reported;
    menu->setButtonClickedHandler([&](const QString& id, TopNavButtonType type) { reported.emplace_back(id, type); });
    showWindow(host.get());
    // The menu face is 52 px wide, 6 px wider than a plain 46 px button.
    EXPECT_EQ(menu->size(), QSize(52, 50));
    EXPECT_EQ(menu->currentButtonId(), "second");

    // A click on the face reports the current entry.
    QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(10, 40));
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].first, "second");

    // A click inside the drop-down area opens the popup instead of reporting the current entry.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->dropDownRect().center());
    QFrame* popup = menu->popupFrame();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    // The popup sits 57 px below the menu's top, which is the menu's height of 50 plus a 7 px gap.
    EXPECT_EQ(popup->size(), QSize(158, 64));
    EXPECT_EQ(popup->pos(), menu->mapToGlobal(QPoint(0, 57)));
    QListWidget* list = menu->popupListWidget();
    // The current entry, "second", is left out, so only "One" and "Three" are listed, in data
    // order.
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), "One");
    EXPECT_EQ(list->item(1)->text(), "Three");
    uitest::saveGrab(popup, "top-nav-menu-popup");

    // Choosing "Three" closes the popup and makes that entry current. It reports the entry's own
    // Toggle type and leaves the menu unselected.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(menu->currentButtonId(), "third");
    EXPECT_FALSE(menu->selected());
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[1].first, "third");
    EXPECT_EQ(reported[1].second, TopNavButtonType::Toggle);
}

// The rules are checked on a menu with no parent that is never shown.
TEST_F(TopNavWidgetsTest, MenuSelectionRules)
{
    TopNavButtonMenu menu(threeEntryMenu());
    // Unknown ids return false from both calls and leave the current entry unchanged.
    EXPECT_FALSE(menu.updateButtonSelected("unknown", true));
    EXPECT_FALSE(menu.setCurrentButton("unknown", true));
    EXPECT_EQ(menu.currentButtonId(), "second");

    // Selecting an entry that is not current makes it current and selects the menu.
    EXPECT_TRUE(menu.updateButtonSelected("first", true));
    EXPECT_EQ(menu.currentButtonId(), "first");
    EXPECT_TRUE(menu.selected());
    // Deselecting an entry that is not current still returns true.
    EXPECT_TRUE(menu.updateButtonSelected("third", false)); // another entry: no change
    EXPECT_EQ(menu.currentButtonId(), "first");
    EXPECT_TRUE(menu.selected());
    EXPECT_TRUE(menu.updateButtonSelected("first", false)); // the current entry stays, unselected
    EXPECT_EQ(menu.currentButtonId(), "first");
    EXPECT_FALSE(menu.selected());
    // buttonIds keeps the order of the data, whichever entry is current.
    EXPECT_EQ(menu.buttonIds(), QStringList({"first", "second", "third"}));

    TopNavButtonMenuData unknownCurrent = threeEntryMenu();
    unknownCurrent.currentButtonId = "nope";
    // When the requested current id is not among the entries, the first entry becomes current.
    EXPECT_EQ(TopNavButtonMenu(unknownCurrent).currentButtonId(), "first");

    // A menu with no entries has an empty current id. Its popup can still be shown: it has no rows
    // and is 32 px tall.
    TopNavButtonMenu empty{TopNavButtonMenuData{}};
    EXPECT_TRUE(empty.currentButtonId().isEmpty());
    empty.showPopup();
    EXPECT_EQ(empty.popupListWidget()->count(), 0);
    EXPECT_EQ(empty.popupFrame()->height(), 32);
    empty.hidePopup();
}

TEST_F(TopNavWidgetsTest, MenuArrowSlidesWhileThePointerIsOverTheDropDownArea)
{
    auto* menu = new TopNavButtonMenu(threeEntryMenu(), host.get());
    menu->move(40, 30);
    showWindow(host.get());

    // Over the face at x 5 the arrow offset stays 0. Over the drop-down area it moves to 4, and
    // back to 0 after the pointer leaves. QTRY_COMPARE waits for the value to arrive rather than
    // reading it at once.
    uitest::enterWidget(menu, QPoint(5, 40));
    uitest::moveMouse(menu, QPoint(5, 40)); // on the face: the arrow stays
    EXPECT_EQ(menu->arrowOffsetValue(), 0.0);
    uitest::moveMouse(menu, menu->dropDownRect().center());
    QTRY_COMPARE(menu->arrowOffsetValue(), 4.0);
    uitest::leaveWidget(menu);
    QTRY_COMPARE(menu->arrowOffsetValue(), 0.0);
}

TEST_F(TopNavWidgetsTest, GroupViewSeparatesGroupsAndRegistersEveryButton)
{
    TopNavItemData a;
    a.button = buttonData("a", TopNavButtonType::Action);
    TopNavItemData b = a;
    b.button.id = "b";
    // An item whose kind is 1 and that carries menu data is built as a menu, as the "menu:second"
    // registration below shows.
    TopNavItemData c;
    c.kind = 1;
    c.menu = threeEntryMenu();

    QStringList registered;
    // The groups are {a}, an empty one, and {b, c}. The first callback runs for each tool button
    // and the second for each menu, in layout order, so the result is a, b, then the menu.
    auto* view = new TopNavButtonGroupView(
        {{a}, {}, {b, c}}, [&](TopNavToolButton* button) { registered << button->id(); },
        [&](TopNavButtonMenu* menu) { registered << "menu:" + menu->currentButtonId(); }, {}, host.get());
    showWindow(host.get());
    EXPECT_EQ(registered, QStringList({"a", "b", "menu:second"}));

    const QList<QFrame*> lines = view->findChildren<QFrame*>("topNavSplitLine");
    // There is a split line between the two non-empty groups, and none for the empty group.
    ASSERT_EQ(lines.size(), 1); // no line for the empty group
    EXPECT_EQ(lines[0]->size(), QSize(1, 36));

    const QList<TopNavToolButton*> buttons = view->findChildren<TopNavToolButton*>();
    ASSERT_EQ(buttons.size(), 2);
    const QWidget* first = buttons[0]->parentWidget();
    const QWidget* second = buttons[1]->parentWidget();
    EXPECT_EQ(first->width(), 46);
    // Each group sits in its own container. The line starts 20 px after the first container's
    // right edge, since right() is x + width - 1, and the second container starts 20 px after the
    // 1 px line.
    EXPECT_EQ(lines[0]->x(), first->geometry().right() + 1 + 20);
    EXPECT_EQ(second->x(), lines[0]->x() + 1 + 20);
    // Inside a group the items sit with no gap, so the width is 46 + 52 = 98.
    EXPECT_EQ(second->width(), 46 + 52); // B and the menu side by side
}

} // namespace
