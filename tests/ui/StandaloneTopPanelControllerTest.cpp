/*
 * Tests StandaloneTopPanelController, which builds the buttons of a TopPanel and turns their
 * clicks and the controller's shortcut methods into calls of the callbacks passed at construction.
 * Every callback appends a string to a Recorder, so tests compare exact call sequences, and the
 * primary tool and crosshairs callbacks answer from the Recorder's flags so a test can make the
 * controller meet a refusal. Each test starts from default editing settings saved to memory and a
 * fresh 1400 px panel; start() replays persisted panel state and then empties the log. The tests
 * cover button building, exclusive modes and tools, MPR scoping, tooltips from pointer bindings,
 * language rebuilds, a controller with no bar and layout in real windows.
 */
#include "services/settings/SettingService.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/topbar/StandaloneTopPanelController.h"
#include "ui/topbar/TopNavToolButton.h"
#include "ui/topbar/TopPanel.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHBoxLayout>

#include <algorithm>
#include <memory>

namespace {

using uitest::text;

// Records every callback of the controller; the two that may refuse answer from flags.
struct Recorder {
    // Calls in order, e.g. "grid:2x3" or "cine:1"; a bool passed to arg is written as 1 or 0.
    QStringList calls;
    // Returned by the primary tool callback; false makes the controller keep the previous tool
    // selected.
    bool acceptPrimaryTool = true;
    bool acceptCrosshairs = true;
};

class StandaloneTopPanelControllerTest : public uitest::EnglishUiTest {
protected:
    void SetUp() override
    {
        EnglishUiTest::SetUp();
        // Default bindings are saved to memory so tooltips start from them and the tooltip test's
        // changes cannot reach other tests.
        services::SettingService::instance().resetEditingToDefault();
        services::SettingService::instance().saveEditingToMemory();
        panel = std::make_unique<TopPanel>();
        panel->resize(1400, 64);
        controller = makeController(panel.get());
    }
    void TearDown() override
    {
        // The controller is destroyed before the panel it was built on.
        controller.reset();
        panel.reset();
        services::SettingService::instance().resetEditingToDefault();
        services::SettingService::instance().saveEditingToMemory();
        EnglishUiTest::TearDown();
    }

    // The whole bar with its controller in a dark window of the given width, shown.
    std::unique_ptr<StandaloneTopPanelController> showFullBar(QWidget& window, int width, TopPanel*& bar)
    {
        // Grabs saved from these windows show the bar on this dark background.
        window.setStyleSheet("background-color: #111418;");
        // The layout and the bar belong to the window, so they go with it, unlike the fixture's
        // own panel.
        auto* layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        bar = new TopPanel(&window);
        layout->addWidget(bar);
        std::unique_ptr<StandaloneTopPanelController> barController = makeController(bar);
        // Window-level tool with all three panels visible, then refresh builds the buttons.
        barController->updatePersistedUiState("window-level", true, true, true);
        barController->refresh();
        window.resize(width, 64);
        showWindow(&window);
        return barController;
    }

    // The bar may be null, as the last tests show; the callbacks follow the order of the
    // constructor's parameters.
    std::unique_ptr<StandaloneTopPanelController> makeController(TopPanel* bar)
    {
        // A raw pointer to the fixture's Recorder; every controller made here is destroyed before
        // the fixture.
        Recorder* r = &recorder;
        auto log = [r](const QString& call) { r->calls << call; };
        return std::make_unique<StandaloneTopPanelController>(
            bar, [log] { log("import"); },
            [r, log](const QString& id) {
                log("tool:" + id);
                return r->acceptPrimaryTool;
            },
            [log](int rows, int columns) { log(QStringLiteral("grid:%1x%2").arg(rows).arg(columns)); },
            [log](bool on) { log(QStringLiteral("cine:%1").arg(on)); },
            [log](bool mpr) { log(QStringLiteral("mpr:%1").arg(mpr)); },
            [log](bool on) { log(QStringLiteral("toolPanel:%1").arg(on)); },
            [log](bool on) { log(QStringLiteral("leftPanel:%1").arg(on)); },
            [log](bool on) { log(QStringLiteral("rightPanel:%1").arg(on)); },
            [r, log](bool on) {
                log(QStringLiteral("crosshairs:%1").arg(on));
                return r->acceptCrosshairs;
            },
            [log](const QString& id) { log("action:" + id); },
            [log](const QPoint&) { log("setting"); });
    }

    // An empty tool id falls back to window-level, as the refresh test shows for a blank id.
    void start(const QString& primaryTool = QString(), bool toolPanel = true, bool left = true, bool right = true)
    {
        controller->updatePersistedUiState(primaryTool, toolPanel, left, right);
        controller->refresh();
        // Clears the panel callbacks that refresh replays, so tests compare only their own calls.
        recorder.calls.clear();
    }

    TopNavToolButton* button(const char* id) const { return panel->findButton(QString::fromLatin1(id)); }
    void click(const char* id) const { QTest::mouseClick(button(id), Qt::LeftButton); }

    Recorder recorder;
    std::unique_ptr<TopPanel> panel;
    std::unique_ptr<StandaloneTopPanelController> controller;
};

TEST_F(StandaloneTopPanelControllerTest, RefreshBuildsTheNineteenButtonsAndReplaysThePanelState)
{
    // The blank id counts as no saved tool; refresh replays only the three panel flags, in tool,
    // left, right order, and calls no tool or mode callback.
    controller->updatePersistedUiState("  ", false, true, false);
    controller->refresh();
    EXPECT_EQ(recorder.calls, QStringList({"toolPanel:0", "leftPanel:1", "rightPanel:0"}));

    struct Expected {
        const char* id;
        TopNavButtonType type;
        const char* textKey;
    };
    using T = TopNavButtonType;
    // All 19 buttons, each with its type and text key.
    const Expected table[] = {
        {"left-panel", T::Toggle, "top.leftPanel"},  {"standalone-import", T::Action, "top.import"},
        {"browse-mode", T::Primary, "top.browse"},   {"mpr", T::Primary, "top.mpr"},
        {"volume-3d", T::Action, "top.volume3d"},    {"grid-layout", T::Action, "top.layout"},
        {"crosshairs", T::Toggle, "top.crosshairs"}, {"window-level", T::Primary, "top.windowLevel"},
        {"invert", T::Action, "top.invert"},         {"pan", T::Primary, "top.pan"},
        {"zoom", T::Primary, "top.zoom"},            {"rotate-clockwise", T::Action, "top.rotate"},
        {"reset-view", T::Action, "top.reset"},      {"cine", T::Toggle, "top.cine"},
        {"snapshot", T::Action, "top.snapshot"},     {"export", T::Action, "top.export"},
        {"setting", T::Action, "top.settings"},      {"tool-panel", T::Toggle, "top.toolPanel"},
        {"right-panel", T::Toggle, "top.rightPanel"},
    };
    for (const Expected& expected : table) {
        TopNavToolButton* found = button(expected.id);
        ASSERT_NE(found, nullptr) << expected.id;
        EXPECT_EQ(found->type(), expected.type) << expected.id;
        EXPECT_EQ(found->data().text, text(expected.textKey)) << expected.id;
        // A null icon would mean the button's icon file failed to load.
        EXPECT_FALSE(found->icon().isNull()) << expected.id; // every icon file is present
    }
    EXPECT_EQ(panel->findChildren<TopNavToolButton*>().size(), 19);

    // Centre groups of 1, 3, 2, 4, 2, 1, 2, 1 buttons, in display order.
    QList<int> groupSizes;
    // A centre button's grandparent is the centre view, whose direct children are the groups.
    const QWidget* centreView = button("standalone-import")->parentWidget()->parentWidget();
    for (QWidget* group : centreView->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        const int count = group->findChildren<TopNavToolButton*>().size();
        // Direct children holding no buttons are skipped, so only button groups are counted.
        if (count > 0) groupSizes << count;
    }
    EXPECT_EQ(groupSizes, QList<int>({1, 3, 2, 4, 2, 1, 2, 1}));

    EXPECT_TRUE(button("browse-mode")->selected());
    EXPECT_TRUE(button("window-level")->selected()); // blank saved id
    EXPECT_FALSE(button("tool-panel")->selected());
    EXPECT_TRUE(button("left-panel")->selected());
    EXPECT_TRUE(button("grid-layout")->buttonEnabled());
    // Outside MPR the grid is enabled and crosshairs are not.
    EXPECT_FALSE(button("crosshairs")->buttonEnabled());
}

TEST_F(StandaloneTopPanelControllerTest, ModesAreExclusiveAndMprScopesGridAndCrosshairs)
{
    start();
    showWindow(panel.get());
    click("browse-mode");
    // Clicking the mode already active calls nothing.
    EXPECT_TRUE(recorder.calls.isEmpty()); // the current mode again

    click("mpr");
    EXPECT_EQ(recorder.calls, QStringList({"mpr:1"}));
    EXPECT_TRUE(button("mpr")->selected());
    EXPECT_FALSE(button("browse-mode")->selected());
    EXPECT_FALSE(button("grid-layout")->buttonEnabled());
    EXPECT_TRUE(button("crosshairs")->buttonEnabled());
    click("mpr");
    // A second click on MPR adds no call.
    EXPECT_EQ(recorder.calls.size(), 1);

    // A grid choice is dropped in MPR, from the popup path and from shortcuts.
    controller->triggerGridLayout(2, 2);
    controller->onGridLayoutSelected(1, 2);
    // Neither grid path reaches the callback in MPR, so the log still holds only "mpr:1".
    EXPECT_EQ(recorder.calls.size(), 1);

    click("crosshairs");
    EXPECT_EQ(recorder.calls.last(), "crosshairs:1");
    EXPECT_TRUE(controller->isCrosshairsEnabled());
    uitest::saveGrab(panel.get(), "top-bar-mpr");

    recorder.calls.clear();
    click("browse-mode");
    // Leaving MPR with crosshairs on also turns them off, after the mode callback.
    EXPECT_EQ(recorder.calls, QStringList({"mpr:0", "crosshairs:0"}));
    EXPECT_FALSE(button("crosshairs")->selected());
    EXPECT_FALSE(button("crosshairs")->buttonEnabled());
    EXPECT_TRUE(button("grid-layout")->buttonEnabled());

    // Leaving MPR with crosshairs off calls no crosshairs callback.
    click("mpr");
    recorder.calls.clear();
    click("browse-mode");
    EXPECT_EQ(recorder.calls, QStringList({"mpr:0"}));

    controller->triggerGridLayout(2, 3);
    // Back outside MPR the grid shortcut reaches its callback again.
    EXPECT_EQ(recorder.calls.last(), "grid:2x3");
}

TEST_F(StandaloneTopPanelControllerTest, RefusedCrosshairsToggleRevertsTheButton)
{
    start();
    showWindow(panel.get());
    click("mpr");
    recorder.acceptCrosshairs = false;
    click("crosshairs");
    // The callback is still asked with true; the refusal only reverts the button and the flag.
    EXPECT_EQ(recorder.calls.last(), "crosshairs:1");
    EXPECT_FALSE(button("crosshairs")->selected());
    EXPECT_FALSE(controller->isCrosshairsEnabled());

    recorder.acceptCrosshairs = true;
    // The shortcut goes through the same callback, which now accepts.
    controller->triggerToggleButton("crosshairs");
    EXPECT_TRUE(button("crosshairs")->selected());
    EXPECT_TRUE(controller->isCrosshairsEnabled());
}

TEST_F(StandaloneTopPanelControllerTest, PointerToolsAreExclusiveAndARefusalKeepsTheSelection)
{
    start("pan");
    showWindow(panel.get());
    EXPECT_TRUE(button("pan")->selected());
    EXPECT_FALSE(button("window-level")->selected());

    click("zoom");
    // Exactly one call, and only the tool changes while the mode stays.
    EXPECT_EQ(recorder.calls, QStringList({"tool:zoom"}));
    EXPECT_TRUE(button("zoom")->selected());
    EXPECT_FALSE(button("pan")->selected());
    EXPECT_TRUE(button("browse-mode")->selected()); // modes are independent

    recorder.acceptPrimaryTool = false;
    click("window-level");
    // A refused tool leaves the previous one selected and the active id unchanged.
    EXPECT_TRUE(button("zoom")->selected());
    EXPECT_FALSE(button("window-level")->selected());
    EXPECT_EQ(controller->activePrimaryToolButtonIdValue(), "zoom");

    recorder.acceptPrimaryTool = true;
    // Re-clicking the selected tool still calls the callback, unlike re-clicking the current mode.
    click("zoom");
    EXPECT_EQ(recorder.calls.last(), "tool:zoom");
    EXPECT_TRUE(button("zoom")->selected());

    // A tool without a top-bar button (a measurement tool by shortcut) clears the selection.
    controller->activatePrimaryButton("Length");
    EXPECT_EQ(recorder.calls.last(), "tool:Length");
    EXPECT_FALSE(button("zoom")->selected());
    EXPECT_TRUE(controller->activePrimaryToolButtonIdValue().isEmpty());

    controller->activatePrimaryButton("pan");
    // Clears the button selection after a tool with a button was activated.
    controller->clearViewportToolSelection();
    EXPECT_FALSE(button("pan")->selected());
}

TEST_F(StandaloneTopPanelControllerTest, TogglesAndActionsReachTheirCallbacks)
{
    start();
    showWindow(panel.get());
    // Cine starts off and the three panels start on, so each click flips them the other way.
    for (const char* id : {"cine", "tool-panel", "left-panel", "right-panel"}) click(id);
    for (const char* id : {"standalone-import", "volume-3d", "invert", "rotate-clockwise", "reset-view", "snapshot",
                           "export", "setting"}) {
        click(id);
    }
    EXPECT_EQ(recorder.calls,
              QStringList({"cine:1", "toolPanel:0", "leftPanel:0", "rightPanel:0", "import", "action:volume-3d",
                           "action:invert", "action:rotate-clockwise", "action:reset-view", "action:snapshot",
                           "action:export", "setting"}));

    // Shortcuts: toggles flip the stored state and the button; the MPR shortcut only enters MPR;
    // crosshairs outside MPR do nothing.
    recorder.calls.clear();
    controller->triggerToggleButton("cine");
    controller->triggerToggleButton("crosshairs");
    controller->triggerToggleButton("invert");
    controller->triggerToggleButton("mpr");
    controller->triggerToggleButton("mpr");
    // Cine was on from the click and goes off, crosshairs outside MPR and the invert action do
    // nothing, and the second MPR trigger is ignored because MPR is already active.
    EXPECT_EQ(recorder.calls, QStringList({"cine:0", "mpr:1"}));
    EXPECT_FALSE(button("cine")->selected());
}

TEST_F(StandaloneTopPanelControllerTest, PointerTooltipsFollowTheSavedBindings)
{
    start();
    // The defaults bind window-level to Ctrl and pan to Alt with a left drag; action buttons get
    // no tooltip.
    EXPECT_EQ(button("window-level")->toolTip(),
              text("top.windowLevel") + ": Ctrl + " + text("settings.pointerAction.leftDrag"));
    EXPECT_EQ(button("pan")->toolTip(), text("top.pan") + ": Alt + " + text("settings.pointerAction.leftDrag"));
    EXPECT_TRUE(button("invert")->toolTip().isEmpty());

    services::SettingService& settings = services::SettingService::instance();
    QList<services::ImagingPointerShortcutItem> items = settings.editingImagingPointerShortcutItems();
    // Zoom moves to Shift with a right drag and pan loses its modifier.
    for (services::ImagingPointerShortcutItem& item : items) {
        if (item.event == services::ImagingPointerShortcutEvent::Zoom) {
            item.modifier = services::ImagingPointerModifier::Shift;
            item.action = services::ImagingPointerAction::RightDrag;
        } else if (item.event == services::ImagingPointerShortcutEvent::Pan) {
            item.modifier = services::ImagingPointerModifier::None;
        }
    }
    settings.updateEditingImagingPointerShortcutItems(items);
    // Saved before the refresh, as in SetUp, so the rebuilt tooltips see the new bindings.
    ASSERT_TRUE(settings.saveEditingToMemory());
    controller->refreshShortcutToolTips();
    EXPECT_EQ(button("zoom")->toolTip(), text("top.zoom") + ": Shift + " + text("settings.pointerAction.rightDrag"));
    // With no modifier the tooltip shows only the None text after the caption.
    EXPECT_EQ(button("pan")->toolTip(), text("top.pan") + ": " + text("settings.common.none"));
}

TEST_F(StandaloneTopPanelControllerTest, LanguageChangeRebuildsTextsAndKeepsTheState)
{
    start("zoom");
    showWindow(panel.get());
    click("mpr");
    click("crosshairs");
    click("cine");
    click("right-panel");
    const QString englishBrowse = button("browse-mode")->data().text;

    services::LanguageService::instance().applyConfiguredLanguage("zh-Hans");
    // refreshTexts replaces the buttons; flushDeletes runs the pending deletions so lookups and
    // the count see only the new set of 19.
    controller->refreshTexts();
    uitest::flushDeletes();
    EXPECT_NE(button("browse-mode")->data().text, englishBrowse);
    EXPECT_EQ(button("browse-mode")->data().text, text("top.browse"));
    // The Chinese tooltip separates caption and binding with a full-width colon.
    EXPECT_TRUE(button("window-level")->toolTip().startsWith(text("top.windowLevel") + "："));
    EXPECT_TRUE(button("mpr")->selected());
    EXPECT_TRUE(button("zoom")->selected());
    EXPECT_TRUE(button("crosshairs")->selected());
    EXPECT_TRUE(button("crosshairs")->buttonEnabled());
    EXPECT_FALSE(button("grid-layout")->buttonEnabled());
    EXPECT_TRUE(button("cine")->selected());
    // The right panel turned off before the switch stays off.
    EXPECT_FALSE(button("right-panel")->selected());
    EXPECT_EQ(panel->findChildren<TopNavToolButton*>().size(), 19);
    uitest::saveGrab(panel.get(), "top-bar-zh-hans");
}

TEST_F(StandaloneTopPanelControllerTest, WithoutABarTheFlagsAndCallbacksStillWork)
{
    // A null bar: state and callbacks must work without any buttons.
    std::unique_ptr<StandaloneTopPanelController> bare = makeController(nullptr);
    bare->updatePersistedUiState("pan", true, true, true);
    bare->refresh();
    bare->activatePrimaryButton("mpr");
    bare->triggerToggleButton("left-panel");
    bare->onToggleButtonClicked("crosshairs", true);
    bare->triggerGridLayout(3, 1);
    bare->onActionButtonClicked("standalone-import");
    // activatePrimaryButton("mpr") calls neither the tool nor the mode callback, and crosshairs
    // outside MPR stay off without a call; only the left panel, grid and import reach their
    // callbacks.
    EXPECT_EQ(recorder.calls, QStringList({"leftPanel:0", "grid:3x1", "import"}));
    EXPECT_FALSE(bare->isLeftPanelVisible());
    EXPECT_FALSE(bare->isCrosshairsEnabled());
    EXPECT_FALSE(bare->isMprMode());
}

TEST_F(StandaloneTopPanelControllerTest, FullBarLooksRightInAWindow)
{
    QWidget window;
    TopPanel* bar = nullptr;
    std::unique_ptr<StandaloneTopPanelController> barController = showFullBar(window, 1440, bar);

    // Every button lies fully inside the bar and no two overlap.
    QList<QRect> rects;
    // Each rectangle in window coordinates is checked against every one collected before it.
    for (TopNavToolButton* found : bar->findChildren<TopNavToolButton*>()) {
        const QRect rect(found->mapTo(&window, QPoint()), found->size());
        EXPECT_TRUE(window.rect().contains(rect)) << found->id().toStdString();
        for (const QRect& other : rects) EXPECT_FALSE(rect.intersects(other)) << found->id().toStdString();
        rects << rect;
    }
    EXPECT_EQ(rects.size(), 19);
    uitest::saveGrab(&window, "top-bar-full");
}

// In every interface language the whole bar fits a 1280 px window: every caption shows whole
// inside its button, no button overlaps another, and the Chinese bar keeps its 46 px buttons.
TEST_F(StandaloneTopPanelControllerTest, EveryCaptionShowsWholeInEveryLanguage)
{
    QWidget window;
    TopPanel* bar = nullptr;
    std::unique_ptr<StandaloneTopPanelController> barController = showFullBar(window, 1280, bar);

    // "auto" is skipped, since every other option names one language to check.
    for (const auto& [code, label] : services::LanguageService::languageOptions()) {
        if (code == "auto") continue;
        SCOPED_TRACE(code.toStdString());
        services::LanguageService::instance().applyConfiguredLanguage(code);
        barController->refreshTexts();
        uitest::flushDeletes();
        // Processes events so the rebuilt buttons are laid out before their widths are read.
        QApplication::processEvents();

        QList<QRect> rects;
        int widest = 0;
        for (TopNavToolButton* found : bar->findChildren<TopNavToolButton*>()) {
            QFont font = found->font();
            // Captions are measured in the button's font at 10 pt.
            font.setPointSize(10);
            // The exact width: a caption a fraction of a pixel wider than its room is painted
            // elided ("Inve…" for the German "Invert.").
            const qreal captionWidth = QFontMetricsF(font).horizontalAdvance(found->text());
            // The caption must fit in the button width less 4 px.
            EXPECT_LE(captionWidth, found->width() - 4) << found->text().toStdString();
            widest = std::max(widest, found->width());
            const QRect rect(found->mapTo(&window, QPoint()), found->size());
            EXPECT_TRUE(window.rect().contains(rect)) << found->id().toStdString();
            for (const QRect& other : rects) EXPECT_FALSE(rect.intersects(other)) << found->id().toStdString();
            rects << rect;
        }
        EXPECT_EQ(rects.size(), 19);
        if (code == "zh-Hans") {
            // The Chinese captions leave every button at 46 px, so the widest is exactly that.
            EXPECT_EQ(widest, 46);
        }
        // One grab per language, named by its code.
        uitest::saveGrab(&window, "top-bar-1280-" + code);
    }
}

} // namespace
