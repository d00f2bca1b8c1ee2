/*
 * Exercises SettingService's keyboard and imaging-pointer shortcuts against the settings store
 * that SettingsStoreFixture provides, and reads back what was written through a plain QSettings.
 * The service keeps two copies of each list. The saved copy is loaded from the store over built-in
 * defaults. The editing copy is one that callers take, change and hand back through the update
 * methods, which recompute the hasClash flags. saveEditingToMemory copies editing to saved and
 * writes the store only when no item clashes, while the reset methods replace only the editing
 * copy. The remaining tests pin the key-capture rules and the texts shown for keys, controls and
 * pointer actions.
 */
#include "services/settings/SettingService.h"

#include "tests/support/SettingsStoreFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSettings>

using namespace services;

namespace {

using Controls = QList<KeyboardControl>;

class ShortcutSettingsTest : public testsupport::SettingsStoreFixture {
protected:
    // A new QSettings per call, so the value read is what reached the store, not anything the
    // service holds in memory.
    static QVariant storedValue(const QString& key) { return QSettings().value(key); }

    // Returns the position of the first item with this event, or -1 when none has it, so tests
    // need not rely on where an event sits in the list.
    static qsizetype indexOf(const QList<SettingShortcutItem>& items, SettingShortcutEvent event)
    {
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (items[i].event == event) return i;
        }
        return -1;
    }
};

// The seven built-in keyboard items come in this fixed order with these names and texts. The three
// pointer items are all left drags that differ only in modifier, so nothing clashes.
TEST_F(ShortcutSettingsTest, FreshStoreGivesBuiltInItemsWithoutClash)
{
    SettingService service;
    const auto items = service.savedShortcutItems();
    // Expected rows by position: the event, its stored name, the description the item carries, and
    // the text shortcutDescription builds from key and controls.
    const struct {
        SettingShortcutEvent event;
        const char* name;
        const char* description;
        const char* shown;
    } expected[] = {
        {SettingShortcutEvent::Setting, "Setting", "打开设置", "Ctrl+,"},
        {SettingShortcutEvent::ToggleLeftPanel, "ToggleLeftPanel", "切换左侧面板", "Ctrl+L"},
        {SettingShortcutEvent::ToggleRightPanel, "ToggleRightPanel", "切换右侧面板", "Ctrl+R"},
        {SettingShortcutEvent::ToggleToolPanel, "ToggleToolPanel", "切换工具面板", "Ctrl+T"},
        {SettingShortcutEvent::PreviousImage, "PreviousImage", "上一张图", "↑"},
        {SettingShortcutEvent::NextImage, "NextImage", "下一张图", "↓"},
        {SettingShortcutEvent::Reset, "Reset", "重置视图", "R"},
    };
    ASSERT_EQ(items.size(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(items[i].event, expected[i].event) << i;
        EXPECT_EQ(service.shortcutEventName(items[i].event), QString::fromUtf8(expected[i].name));
        EXPECT_EQ(items[i].description, QString::fromUtf8(expected[i].description));
        EXPECT_EQ(service.shortcutDescription(items[i]), QString::fromUtf8(expected[i].shown));
        EXPECT_FALSE(items[i].hasClash) << i;
    }
    // shortcutKeyTexts splits the same shortcut into one entry per control plus one for the key:
    // here Ctrl and the comma of the Setting item.
    EXPECT_EQ(service.shortcutKeyTexts(items[0]), (QStringList{QStringLiteral("Ctrl"), QStringLiteral(",")}));
    EXPECT_EQ(service.editingShortcutItems().size(), 7);

    const auto pointers = service.savedImagingPointerShortcutItems();
    ASSERT_EQ(pointers.size(), 3);
    EXPECT_EQ(service.imagingPointerShortcutEventName(pointers[0].event), QStringLiteral("WindowLevel"));
    EXPECT_EQ(service.imagingPointerShortcutEventName(pointers[1].event), QStringLiteral("Pan"));
    EXPECT_EQ(service.imagingPointerShortcutEventName(pointers[2].event), QStringLiteral("Zoom"));
    // Each pointer event gets its own default modifier, which is what keeps three identical left
    // drags from clashing.
    EXPECT_EQ(pointers[0].modifier, ImagingPointerModifier::Command);
    EXPECT_EQ(pointers[1].modifier, ImagingPointerModifier::Option);
    EXPECT_EQ(pointers[2].modifier, ImagingPointerModifier::Shift);
    EXPECT_EQ(pointers[1].description, QStringLiteral("移动影像"));
    for (const auto& p : pointers) {
        EXPECT_EQ(p.action, ImagingPointerAction::LeftDrag);
        EXPECT_FALSE(p.hasClash);
    }
}

// Giving ToggleLeftPanel Ctrl+R, which ToggleRightPanel already uses, flags both items, refuses
// the save and leaves the saved list and the store untouched.
TEST_F(ShortcutSettingsTest, ClashingEditIsRefusedAndNothingIsSaved)
{
    SettingService service;
    auto items = service.editingShortcutItems();
    const auto left = indexOf(items, SettingShortcutEvent::ToggleLeftPanel);
    const auto right = indexOf(items, SettingShortcutEvent::ToggleRightPanel);
    const auto reset = indexOf(items, SettingShortcutEvent::Reset);
    // updateItemWithKeyEvent changes only the local copy; the service sees the edit only after
    // updateEditingShortcutItems, which is where the clash flags appear.
    ASSERT_TRUE(service.updateItemWithKeyEvent(items[left], Qt::Key_R, Qt::ControlModifier));
    service.updateEditingShortcutItems(items);

    const auto editing = service.editingShortcutItems();
    EXPECT_TRUE(editing[left].hasClash);
    EXPECT_TRUE(editing[right].hasClash);
    EXPECT_FALSE(editing[reset].hasClash); // plain R is another sequence than Ctrl+R

    // A refused save returns false and does not copy editing to saved, so the left panel keeps its
    // default L.
    EXPECT_FALSE(service.saveEditingToMemory());
    EXPECT_EQ(service.savedShortcutItems()[left].key, Qt::Key_L);
    EXPECT_TRUE(service.editingShortcutItems()[left].hasClash); // the page can show the clash
    // Nothing was written, so the store still has no keys at all.
    EXPECT_TRUE(QSettings().allKeys().isEmpty());

    // Discarding the edit restores the saved key, and the restored item is no longer flagged.
    service.resetEditingToSaved();
    EXPECT_EQ(service.editingShortcutItems()[left].key, Qt::Key_L);
    EXPECT_FALSE(service.editingShortcutItems()[left].hasClash);
}

// Two cleared items share the same empty sequence, yet neither is flagged, because an item without
// a key takes no part in the clash check.
TEST_F(ShortcutSettingsTest, ItemsWithoutKeyNeverClash)
{
    SettingService service;
    auto items = service.editingShortcutItems();
    // clearShortcutItem works on the caller's copy: it sets the key to 0 and empties the controls,
    // as the next two checks show.
    service.clearShortcutItem(items[0]);
    service.clearShortcutItem(items[1]);
    EXPECT_EQ(items[0].key, 0);
    EXPECT_TRUE(items[0].controls.isEmpty());
    service.updateEditingShortcutItems(items);
    EXPECT_FALSE(service.editingShortcutItems()[0].hasClash);
    EXPECT_FALSE(service.editingShortcutItems()[1].hasClash);
    // A cleared item is shown as the single no-key text, both as a description and as a one-entry
    // key text list, and maps to an empty QKeySequence.
    EXPECT_EQ(service.shortcutDescription(items[0]), QStringLiteral("无"));
    EXPECT_EQ(service.shortcutKeyTexts(items[0]), QStringList{QStringLiteral("无")});
    EXPECT_TRUE(service.keySequenceForItem(items[0]).isEmpty());
}

// Edits saved in one service are written under standalone/shortcuts keys and come back in a new
// service that can only read them from the store.
TEST_F(ShortcutSettingsTest, SavedEditsAreWrittenAndReadBack)
{
    {
        // The inner scope destroys this service before the store is read, so the checks below
        // cannot be served from its memory.
        SettingService service;
        auto items = service.editingShortcutItems();
        // Alt, Shift and Ctrl held together become the controls listed as Command, Option, Shift.
        ASSERT_TRUE(service.updateItemWithKeyEvent(items[0], Qt::Key_K,
                                                   Qt::AltModifier | Qt::ShiftModifier | Qt::ControlModifier));
        EXPECT_EQ(items[0].controls, (Controls{KeyboardControl::Command, KeyboardControl::Option,
                                               KeyboardControl::Shift}));
        // Item 6 is Reset; F5 with no modifier is accepted and leaves it without controls.
        ASSERT_TRUE(service.updateItemWithKeyEvent(items[6], Qt::Key_F5, Qt::NoModifier));
        service.updateEditingShortcutItems(items);
        auto pointers = service.editingImagingPointerShortcutItems();
        // Pointer items are plain values: a caller sets action and modifier directly and hands the
        // whole list back.
        pointers[1].action = ImagingPointerAction::RightDrag;
        pointers[2].modifier = ImagingPointerModifier::None;
        service.updateEditingImagingPointerShortcutItems(pointers);
        ASSERT_TRUE(service.saveEditingToMemory());
        EXPECT_EQ(service.savedShortcutItems()[0].key, Qt::Key_K);
    }
    // Keys are stored as Qt key codes and controls as comma-joined KeyboardControl numbers.
    // Command, Option, Shift gives 0,2,1, so Command is 0, Shift 1 and Option 2.
    EXPECT_EQ(storedValue("standalone/shortcuts/keyboard/Setting/key").toInt(), int(Qt::Key_K));
    EXPECT_EQ(storedValue("standalone/shortcuts/keyboard/Setting/controls").toString(), QStringLiteral("0,2,1"));
    // A shortcut without controls is stored as an empty text, and the unedited ToggleLeftPanel is
    // written too, with its default Command as 0.
    EXPECT_EQ(storedValue("standalone/shortcuts/keyboard/Reset/controls").toString(), QString());
    EXPECT_EQ(storedValue("standalone/shortcuts/keyboard/ToggleLeftPanel/controls").toString(), QStringLiteral("0"));
    // Pointer action and modifier are stored as numbers: RightDrag as 1, None as 0.
    EXPECT_EQ(storedValue("standalone/shortcuts/imagingPointer/Pan/action").toInt(), 1);
    EXPECT_EQ(storedValue("standalone/shortcuts/imagingPointer/Zoom/modifier").toInt(), 0);

    SettingService reloaded;
    const auto items = reloaded.savedShortcutItems();
    EXPECT_EQ(items[0].key, Qt::Key_K);
    // Shown under the platform's names, stored as the modifiers' numbers.
    EXPECT_EQ(reloaded.shortcutDescription(items[0]), QStringLiteral("Ctrl+Alt+Shift+K"));
    EXPECT_EQ(items[6].key, Qt::Key_F5);
    EXPECT_TRUE(items[6].controls.isEmpty());
    // Loaded pointer values appear in both the saved and the editing copy.
    EXPECT_EQ(reloaded.savedImagingPointerShortcutItems()[1].action, ImagingPointerAction::RightDrag);
    EXPECT_EQ(reloaded.editingImagingPointerShortcutItems()[2].modifier, ImagingPointerModifier::None);
}

// Loading tolerates bad stored values. Malformed control parts are dropped one by one, an empty
// controls text means no controls, a non-numeric key becomes 0, and an out-of-range pointer
// modifier is kept.
TEST_F(ShortcutSettingsTest, StoredControlsDropMalformedParts)
{
    // Of 2,,0,7,x,-1 only 2 and 0 name controls, so the item loads as Option then Command in
    // stored order; the empty part, 7, x and -1 are skipped.
    store("standalone/shortcuts/keyboard/ToggleLeftPanel/controls", QStringLiteral("2,,0,7,x,-1"));
    // An empty stored text overrides ToggleRightPanel's default Ctrl, while its default key R
    // stays.
    store("standalone/shortcuts/keyboard/ToggleRightPanel/controls", QString());
    // Text that is not a number reads as key 0, which is shown as the no-key text.
    store("standalone/shortcuts/keyboard/ToggleToolPanel/key", QStringLiteral("not a key"));
    store("standalone/shortcuts/imagingPointer/Pan/modifier", 9);
    SettingService service;
    const auto items = service.savedShortcutItems();
    EXPECT_EQ(items[1].controls, (Controls{KeyboardControl::Option, KeyboardControl::Command}));
    EXPECT_TRUE(items[2].controls.isEmpty());
    EXPECT_EQ(items[2].key, Qt::Key_R);
    EXPECT_EQ(items[3].key, 0);
    EXPECT_EQ(service.shortcutDescription(items[3]), QStringLiteral("无"));

    // Out-of-range pointer values stay as stored and have no text.
    const auto pointers = service.savedImagingPointerShortcutItems();
    // 9 is kept as read instead of falling back to the default Option.
    EXPECT_EQ(static_cast<int>(pointers[1].modifier), 9);
    EXPECT_EQ(service.imagingPointerModifierDescription(pointers[1].modifier), QString());
}

// Same parsing as above, but from an INI file written by hand, where QSettings returns an unquoted
// comma-separated value as a string list rather than one string; the service accepts both forms.
TEST_F(ShortcutSettingsTest, HandWrittenControlsInTheSettingsFileLoad)
{
    // Written by hand, without quotes, the toolkit reads a comma-separated value as a list.
    QFile file(QDir::home().filePath(QStringLiteral(".config/quorvane/marlith-app.conf")));
    // The folder may not exist yet, so it is created before the settings file is written.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Inside the standalone section, backslashes stand for the slashes of the setting path.
    file.write("[standalone]\n"
               "shortcuts\\keyboard\\ToggleLeftPanel\\controls=2,,0,7,x,-1\n"
               "shortcuts\\keyboard\\ToggleRightPanel\\controls=1\n"
               "shortcuts\\keyboard\\ToggleToolPanel\\key=75\n");
    file.close();

    SettingService service;
    const auto items = service.savedShortcutItems();
    EXPECT_EQ(items[1].controls, (Controls{KeyboardControl::Option, KeyboardControl::Command}));
    // A single value 1 comes back as a plain string and gives Shift.
    EXPECT_EQ(items[2].controls, Controls{KeyboardControl::Shift});
    // Only the key is stored for ToggleToolPanel, so its default Ctrl stays and the text becomes
    // Ctrl+K.
    EXPECT_EQ(service.shortcutDescription(items[3]), QStringLiteral("Ctrl+K"));
}

// NextImage stored as Up takes PreviousImage's default arrow. Both are flagged at once, in the
// saved list and in the editing copy made from it.
TEST_F(ShortcutSettingsTest, StoredClashIsFlaggedOnLoad)
{
    store("standalone/shortcuts/keyboard/NextImage/key", int(Qt::Key_Up));
    SettingService service;
    EXPECT_TRUE(service.savedShortcutItems()[4].hasClash);
    EXPECT_TRUE(service.editingShortcutItems()[5].hasClash);
    EXPECT_FALSE(service.savedShortcutItems()[0].hasClash);
}

TEST_F(ShortcutSettingsTest, KeyCaptureRules)
{
    SettingService service;
    // Each case gives a key, its modifiers and whether capture takes it. The keypad flag alone
    // does not make a digit acceptable, and Meta refuses a key even together with Ctrl.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool accepted;
    } cases[] = {
        {0, Qt::NoModifier, false},
        {Qt::Key_5, Qt::NoModifier, false},
        {Qt::Key_5, Qt::KeypadModifier, false},
        {Qt::Key_5, Qt::ControlModifier, true},
        {Qt::Key_0, Qt::ShiftModifier, true},
        {Qt::Key_9, Qt::AltModifier, true},
        {Qt::Key_Shift, Qt::ShiftModifier, false},
        {Qt::Key_Control, Qt::ControlModifier, false},
        {Qt::Key_Meta, Qt::MetaModifier, false},
        {Qt::Key_Alt, Qt::AltModifier, false},
        {Qt::Key_K, Qt::MetaModifier, false},
        {Qt::Key_K, Qt::MetaModifier | Qt::ControlModifier, false},
        {Qt::Key_K, Qt::NoModifier, true},
        {Qt::Key_Escape, Qt::NoModifier, true},
        {Qt::Key_F1, Qt::ShiftModifier, true},
    };
    // Each case is checked twice: isSupportedKey answers directly, and updateItemWithKeyEvent must
    // agree on a fresh copy of the Setting item.
    for (const auto& c : cases) {
        EXPECT_EQ(service.isSupportedKey(c.key, c.modifiers), c.accepted) << c.key;
        SettingShortcutItem item = service.savedShortcutItems()[0];
        // A planted clash flag shows that a refused key leaves the flag in place and an accepted
        // one clears it.
        item.hasClash = true;
        const bool changed = service.updateItemWithKeyEvent(item, c.key, c.modifiers);
        EXPECT_EQ(changed, c.accepted) << c.key;
        if (!changed) {
            // Refused input leaves the item as loaded, Ctrl plus comma.
            EXPECT_EQ(item.key, Qt::Key_Comma);
            EXPECT_EQ(item.controls, Controls{KeyboardControl::Command});
            EXPECT_TRUE(item.hasClash);
        } else {
            EXPECT_EQ(item.key, c.key);
            EXPECT_FALSE(item.hasClash);
        }
    }
}

// keySequenceForItem turns key and controls into a QKeySequence, folding Shift into the shifted
// character only when Shift is the only control.
TEST_F(ShortcutSettingsTest, KeySequences)
{
    SettingService service;
    SettingShortcutItem item;
    item.key = Qt::Key_Minus;
    item.controls = {KeyboardControl::Shift};
    // Shift with minus alone becomes the underscore key, not Shift plus minus.
    EXPECT_EQ(service.keySequenceForItem(item), QKeySequence(Qt::Key_Underscore));
    item.controls = {KeyboardControl::Shift, KeyboardControl::Command};
    // With Ctrl added, the key stays minus and Shift stays a modifier.
    EXPECT_EQ(service.keySequenceForItem(item), QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_Minus));
    item.key = Qt::Key_L;
    item.controls = {KeyboardControl::Command, KeyboardControl::Option};
    EXPECT_EQ(service.keySequenceForItem(item).toString(QKeySequence::PortableText), QStringLiteral("Ctrl+Alt+L"));

    // No controls give NoModifier, and an unknown control such as 7 adds nothing.
    EXPECT_EQ(SettingService::modifiersForControls({}), Qt::NoModifier);
    EXPECT_EQ(SettingService::modifiersForControls(
                  {KeyboardControl::Option, KeyboardControl::Shift, static_cast<KeyboardControl>(7)}),
              Qt::AltModifier | Qt::ShiftModifier);
}

// Two pointer items clash only when modifier and action both match, and such a clash blocks the
// save just as keyboard clashes do.
TEST_F(ShortcutSettingsTest, PointerClashNeedsSameModifierAndAction)
{
    SettingService service;
    auto pointers = service.editingImagingPointerShortcutItems();
    // Pan now has WindowLevel's Command modifier and the same left drag, so both are flagged while
    // Zoom stays clear.
    pointers[1].modifier = ImagingPointerModifier::Command; // Pan like WindowLevel
    service.updateEditingImagingPointerShortcutItems(pointers);
    auto editing = service.editingImagingPointerShortcutItems();
    EXPECT_TRUE(editing[0].hasClash);
    EXPECT_TRUE(editing[1].hasClash);
    EXPECT_FALSE(editing[2].hasClash);
    EXPECT_FALSE(service.saveEditingToMemory());
    // The refused save keeps Pan's saved modifier at its default Option.
    EXPECT_EQ(service.savedImagingPointerShortcutItems()[1].modifier, ImagingPointerModifier::Option);

    // The local list still holds Command for Pan, so only the action differs now.
    pointers[1].action = ImagingPointerAction::RightDrag; // now different
    service.updateEditingImagingPointerShortcutItems(pointers);
    EXPECT_FALSE(service.editingImagingPointerShortcutItems()[0].hasClash);

    // All three now share no modifier and a left drag, yet none is flagged and the save succeeds,
    // so pointer items without a modifier are left out of the clash check.
    for (auto& p : pointers) p.modifier = ImagingPointerModifier::None;
    pointers[0].action = pointers[1].action = pointers[2].action = ImagingPointerAction::LeftDrag;
    service.updateEditingImagingPointerShortcutItems(pointers);
    for (const auto& p : service.editingImagingPointerShortcutItems()) EXPECT_FALSE(p.hasClash);
    EXPECT_TRUE(service.saveEditingToMemory());
}

// resetEditingToDefault changes only the editing copy; the saved items and the store keep the
// cleared key until the next save.
TEST_F(ShortcutSettingsTest, ResetToDefaultSavesNothing)
{
    SettingService service;
    auto items = service.editingShortcutItems();
    service.clearShortcutItem(items[0]);
    service.updateEditingShortcutItems(items);
    ASSERT_TRUE(service.saveEditingToMemory());
    // A cleared key is stored as 0, not removed.
    EXPECT_EQ(storedValue("standalone/shortcuts/keyboard/Setting/key").toInt(), 0);

    service.resetEditingToDefault();
    EXPECT_EQ(service.editingShortcutItems()[0].key, Qt::Key_Comma);
    EXPECT_EQ(service.savedShortcutItems()[0].key, 0);
    EXPECT_EQ(storedValue("standalone/shortcuts/keyboard/Setting/key").toInt(), 0);
    // Saving after the reset writes the default comma key back.
    ASSERT_TRUE(service.saveEditingToMemory());
    EXPECT_EQ(storedValue("standalone/shortcuts/keyboard/Setting/key").toInt(), int(Qt::Key_Comma));
}

// Event values 0 to 45 each have a distinct, non-empty name, and values just outside that range on
// either side give an empty one.
TEST_F(ShortcutSettingsTest, EventNames)
{
    SettingService service;
    QSet<QString> names;
    for (int value = 0; value < 46; ++value) {
        const QString name = service.shortcutEventName(static_cast<SettingShortcutEvent>(value));
        EXPECT_FALSE(name.isEmpty()) << value;
        names.insert(name);
    }
    // A count below 46 would mean two events share a name.
    EXPECT_EQ(names.size(), 46);
    EXPECT_EQ(service.shortcutEventName(SettingShortcutEvent::ZoomIn), QStringLiteral("ZoomIn"));
    EXPECT_EQ(service.shortcutEventName(SettingShortcutEvent::Layout23), QStringLiteral("Layout23"));
    EXPECT_EQ(service.shortcutEventName(static_cast<SettingShortcutEvent>(17)), QStringLiteral("PlanarFreehandROI"));
    EXPECT_EQ(service.shortcutEventName(static_cast<SettingShortcutEvent>(44)), QStringLiteral("ScreenShot"));
    EXPECT_EQ(service.shortcutEventName(static_cast<SettingShortcutEvent>(46)), QString());
    EXPECT_EQ(service.shortcutEventName(static_cast<SettingShortcutEvent>(-1)), QString());
    // Pointer events have names only for their three built-in values; 3 is outside them.
    EXPECT_EQ(service.imagingPointerShortcutEventName(static_cast<ImagingPointerShortcutEvent>(3)), QString());
}

// Printable keys give their character, some named keys a word and arrows a symbol; other keys give
// the toolkit's native text.
TEST_F(ShortcutSettingsTest, KeyDescriptions)
{
    SettingService service;
    const struct {
        int key;
        const char* text;
    } cases[] = {
        {Qt::Key_Space, "Space"},     {Qt::Key_Apostrophe, "'"},  {Qt::Key_Asterisk, "*"},
        {Qt::Key_Plus, "+"},          {Qt::Key_Comma, ","},       {Qt::Key_Minus, "-"},
        {Qt::Key_Period, "."},        {Qt::Key_Slash, "/"},       {Qt::Key_0, "0"},
        {Qt::Key_7, "7"},             {Qt::Key_Semicolon, ";"},   {Qt::Key_Equal, "="},
        {Qt::Key_A, "A"},             {Qt::Key_Z, "Z"},           {Qt::Key_BracketLeft, "["},
        {Qt::Key_Backslash, "\\"},    {Qt::Key_BracketRight, "]"}, {Qt::Key_QuoteLeft, "`"},
        {Qt::Key_Backspace, "Backspace"}, {Qt::Key_Return, "Enter"}, {Qt::Key_Enter, "Enter"},
        {Qt::Key_Insert, "Insert"},   {Qt::Key_Pause, "Pause"},   {Qt::Key_Home, "Home"},
        {Qt::Key_End, "End"},         {Qt::Key_Left, "←"},        {Qt::Key_Up, "↑"},
        {Qt::Key_Right, "→"},         {Qt::Key_Down, "↓"},        {Qt::Key_PageUp, "PageUp"},
        {Qt::Key_PageDown, "PageDown"},
    };
    // The streamed key code names the failing case; Return and Enter both read Enter.
    for (const auto& c : cases) EXPECT_EQ(service.keyDescription(c.key), QString::fromUtf8(c.text)) << c.key;
    // F5 and Delete must match QKeySequence's native text exactly, so their texts follow the
    // platform.
    EXPECT_EQ(service.keyDescription(Qt::Key_F5), QKeySequence(Qt::Key_F5).toString(QKeySequence::NativeText));
    EXPECT_EQ(service.keyDescription(Qt::Key_Delete), QKeySequence(Qt::Key_Delete).toString(QKeySequence::NativeText));
}

TEST_F(ShortcutSettingsTest, ControlAndPointerTexts)
{
    SettingService service;
    // The names Linux shows, as the toolkit's native key texts give them.
    EXPECT_EQ(SettingService::controlDescription(KeyboardControl::Command), QStringLiteral("Ctrl"));
    EXPECT_EQ(SettingService::controlDescription(KeyboardControl::Shift), QStringLiteral("Shift"));
    EXPECT_EQ(SettingService::controlDescription(KeyboardControl::Option), QStringLiteral("Alt"));
    // Value 3 lies outside the three controls and gives an empty text.
    EXPECT_EQ(SettingService::controlDescription(static_cast<KeyboardControl>(3)), QString());

    SettingShortcutItem item;
    item.key = Qt::Key_A;
    item.controls = {static_cast<KeyboardControl>(5), KeyboardControl::Shift};
    // An unknown control stays in its place as an empty entry rather than being dropped, and the
    // key text follows the controls.
    EXPECT_EQ(service.shortcutKeyTexts(item), (QStringList{QString(), QStringLiteral("Shift"), QStringLiteral("A")}));

    QStringList modifierTexts;
    for (auto modifier : service.imagingPointerModifierOptions()) {
        modifierTexts << service.imagingPointerModifierDescription(modifier);
    }
    // The modifier options come in this order, starting with the no-modifier text.
    EXPECT_EQ(modifierTexts, (QStringList{"无", "Ctrl", "Alt", "Shift"}));
    EXPECT_EQ(service.imagingPointerActionOptions(),
              (QList<ImagingPointerAction>{ImagingPointerAction::LeftDrag, ImagingPointerAction::RightDrag}));
    EXPECT_EQ(service.imagingPointerActionDescription(ImagingPointerAction::LeftDrag), QStringLiteral("左键拖动"));
    EXPECT_EQ(service.imagingPointerActionDescription(ImagingPointerAction::RightDrag), QStringLiteral("右键拖动"));
    // An action outside the two options gives an empty description.
    EXPECT_EQ(service.imagingPointerActionDescription(static_cast<ImagingPointerAction>(2)), QString());
}

} // namespace
