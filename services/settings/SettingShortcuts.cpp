// Keyboard shortcuts and pointer bindings of SettingService: the built-in items, their
// three copies (default, saved, editing), persistence, clash detection, key capture and texts.
#include "services/settings/SettingService.h"

#include <QHash>
#include <QSettings>
#include <QStringList>
#include <QVariant>

namespace services {

namespace {

// Store keys take the form prefix/EventName/field, e.g. the Setting item's key is stored under
// "standalone/shortcuts/keyboard/Setting/key".
const QString kKeyboardPrefix = QStringLiteral("standalone/shortcuts/keyboard");
const QString kImagingPointerPrefix = QStringLiteral("standalone/shortcuts/imagingPointer");

// Indexed by the SettingShortcutEvent value, so the order must follow the enumeration exactly; a
// name out of place would store an item under another event's key.
const char* const kShortcutEventNames[] = {
    "ZoomIn",          "ZoomOut",       "PreviousImage", "NextImage",     "FirstImage",    "LastImage",
    "PreviousSeries",  "NextSeries",    "ToggleLeftPanel", "ToggleRightPanel", "ToggleToolPanel", "Length",
    "Bidirectional",   "EllipticalROI", "CircleROI",     "RectangleROI",  "ArrowAnnotate", "PlanarFreehandROI",
    "ReferenceLine",   "Fusion",        "Link",          "WindowLevel",   "Pan",           "Zoom",
    "Layout11",        "Layout12",      "Layout13",      "Layout21",      "Layout22",      "Layout23",
    "Layout31",        "Layout32",      "Layout33",      "Rotate90",      "Rotate180",     "Rotate270",
    "Invert",          "Reset",         "Play",          "Mpr",           "StackScroll",   "Angle",
    "DragProbe",       "Magnify",       "ScreenShot",    "Setting",
};
constexpr int kShortcutEventCount = int(sizeof(kShortcutEventNames) / sizeof(kShortcutEventNames[0]));
// Fails the build if a name is added or dropped without this count matching the 46 enumerators.
static_assert(kShortcutEventCount == 46);

// Stores the controls as their numeric values, e.g. {Command, Option} becomes "0,2". An empty list
// becomes an empty string.
QString controlsText(const QList<KeyboardControl>& controls)
{
    QStringList parts;
    parts.reserve(controls.size());
    for (KeyboardControl control : controls) parts << QString::number(static_cast<int>(control));
    return parts.join(QLatin1Char(','));
}

QList<KeyboardControl> parseControls(const QString& text)
{
    QList<KeyboardControl> controls;
    // Empty parts, non-numbers and values outside 0–2 are dropped. Order and duplicates are kept,
    // e.g. "0,x,5,1" gives Command, Shift.
    const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok);
        if (ok && value >= 0 && value <= 2) controls << static_cast<KeyboardControl>(value);
    }
    return controls;
}

// The platform's name of a modifier as the toolkit's native key text gives it: "Ctrl", "Alt" and
// "Shift" on Linux and Windows, the symbols on macOS. Only shown, never stored.
QString nativeModifierName(Qt::KeyboardModifier modifier)
{
    // Formats the modifier together with a known key and then strips the key. On Linux, "Ctrl+A"
    // loses "A" and then the '+', leaving "Ctrl". A one-character symbol such as the macOS one has
    // no '+' to remove and is kept as it is.
    QString name = QKeySequence(QKeyCombination(modifier, Qt::Key_A)).toString(QKeySequence::NativeText);
    name.chop(1); // the key's "A"
    if (name.size() > 1 && name.endsWith(QLatin1Char('+'))) name.chop(1);
    return name;
}

// Builds one keyboard item; hasClash stays false until a clash pass runs.
SettingShortcutItem keyboardItem(SettingShortcutEvent event, const char* description, int key,
                                 QList<KeyboardControl> controls)
{
    SettingShortcutItem item;
    item.event = event;
    item.description = QString::fromUtf8(description);
    item.key = key;
    item.controls = std::move(controls);
    return item;
}

ImagingPointerShortcutItem pointerItem(ImagingPointerShortcutEvent event, const char* description,
                                       ImagingPointerModifier modifier, ImagingPointerAction action)
{
    ImagingPointerShortcutItem item;
    item.event = event;
    item.description = QString::fromUtf8(description);
    item.modifier = modifier;
    item.action = action;
    return item;
}

} // namespace

// Only these seven events have built-in keyboard items, and loading covers only the events in this
// list. Key_R is used twice, once with Command (right panel) and once alone (reset). Their
// sequences differ, so they do not clash.
QList<SettingShortcutItem> SettingService::buildDefaultShortcutItems()
{
    using E = SettingShortcutEvent;
    const auto command = QList<KeyboardControl>{KeyboardControl::Command};
    return {
        keyboardItem(E::Setting, "打开设置", Qt::Key_Comma, command),
        keyboardItem(E::ToggleLeftPanel, "切换左侧面板", Qt::Key_L, command),
        keyboardItem(E::ToggleRightPanel, "切换右侧面板", Qt::Key_R, command),
        keyboardItem(E::ToggleToolPanel, "切换工具面板", Qt::Key_T, command),
        keyboardItem(E::PreviousImage, "上一张图", Qt::Key_Up, {}),
        keyboardItem(E::NextImage, "下一张图", Qt::Key_Down, {}),
        keyboardItem(E::Reset, "重置视图", Qt::Key_R, {}),
    };
}

// Each tool drags with the left button and a different modifier, so the defaults never clash.
QList<ImagingPointerShortcutItem> SettingService::buildDefaultImagingPointerShortcutItems()
{
    using E = ImagingPointerShortcutEvent;
    using M = ImagingPointerModifier;
    return {
        pointerItem(E::WindowLevel, "调窗", M::Command, ImagingPointerAction::LeftDrag),
        pointerItem(E::Pan, "移动影像", M::Option, ImagingPointerAction::LeftDrag),
        pointerItem(E::Zoom, "缩放影像", M::Shift, ImagingPointerAction::LeftDrag),
    };
}

// --- Persistence ---------------------------------------------------------------------

QList<SettingShortcutItem> SettingService::loadShortcutItems() const
{
    // Each field falls back to the default when the store has no entry for it, so a fresh store
    // yields exactly the defaults.
    QList<SettingShortcutItem> items = defaultShortcutItems_;
    QSettings settings;
    for (SettingShortcutItem& item : items) {
        const QString prefix = QStringLiteral("%1/%2/").arg(kKeyboardPrefix, shortcutEventName(item.event));
        // A stored value that is not a number reads as 0, which means no shortcut.
        item.key = settings.value(prefix + QStringLiteral("key"), item.key).toInt();
        // The fallback is the default written in the stored form, so a missing entry parses back
        // to the default controls.
        const QVariant stored = settings.value(prefix + QStringLiteral("controls"), controlsText(item.controls));
        // An unquoted "0,2" written into the file by hand comes back as a list of its parts.
        item.controls = parseControls(stored.typeId() == QMetaType::QStringList
                                          ? stored.toStringList().join(QLatin1Char(','))
                                          : stored.toString());
        // Flags are cleared here and set again by the clash pass once every item is loaded.
        item.hasClash = false;
    }
    updateClashStates(items);
    return items;
}

QList<ImagingPointerShortcutItem> SettingService::loadImagingPointerShortcutItems() const
{
    // Like the keyboard load: each missing entry keeps its default, and the clash flags are
    // recomputed afterwards.
    QList<ImagingPointerShortcutItem> items = defaultImagingPointerShortcutItems_;
    QSettings settings;
    for (ImagingPointerShortcutItem& item : items) {
        const QString prefix =
            QStringLiteral("%1/%2/").arg(kImagingPointerPrefix, imagingPointerShortcutEventName(item.event));
        item.modifier = static_cast<ImagingPointerModifier>(
            settings.value(prefix + QStringLiteral("modifier"), static_cast<int>(item.modifier)).toInt());
        item.action = static_cast<ImagingPointerAction>(
            settings.value(prefix + QStringLiteral("action"), static_cast<int>(item.action)).toInt());
        item.hasClash = false;
    }
    updateImagingPointerClashStates(items);
    return items;
}

// Entries for events that are not in the saved lists are left untouched in the store.
void SettingService::saveShortcutItems() const
{
    QSettings settings;
    for (const SettingShortcutItem& item : savedShortcutItems_) {
        const QString prefix = QStringLiteral("%1/%2/").arg(kKeyboardPrefix, shortcutEventName(item.event));
        settings.setValue(prefix + QStringLiteral("key"), item.key);
        settings.setValue(prefix + QStringLiteral("controls"), controlsText(item.controls));
    }
    for (const ImagingPointerShortcutItem& item : savedImagingPointerShortcutItems_) {
        const QString prefix =
            QStringLiteral("%1/%2/").arg(kImagingPointerPrefix, imagingPointerShortcutEventName(item.event));
        settings.setValue(prefix + QStringLiteral("modifier"), static_cast<int>(item.modifier));
        settings.setValue(prefix + QStringLiteral("action"), static_cast<int>(item.action));
    }
    // Flushes to permanent storage right away instead of waiting for the settings object to be
    // destroyed.
    settings.sync();
}

// --- The three copies ----------------------------------------------------------------

QList<SettingShortcutItem> SettingService::savedShortcutItems() const { return savedShortcutItems_; }

QList<ImagingPointerShortcutItem> SettingService::savedImagingPointerShortcutItems() const
{
    return savedImagingPointerShortcutItems_;
}

QList<SettingShortcutItem> SettingService::editingShortcutItems() const { return editingShortcutItems_; }

QList<ImagingPointerShortcutItem> SettingService::editingImagingPointerShortcutItems() const
{
    return editingImagingPointerShortcutItems_;
}

void SettingService::updateEditingShortcutItems(const QList<SettingShortcutItem>& items)
{
    editingShortcutItems_ = items;
    // Clashes are checked against the whole new list, so changing one item can flag others.
    updateClashStates(editingShortcutItems_);
}

void SettingService::updateEditingImagingPointerShortcutItems(const QList<ImagingPointerShortcutItem>& items)
{
    editingImagingPointerShortcutItems_ = items;
    updateImagingPointerClashStates(editingImagingPointerShortcutItems_);
}

void SettingService::resetEditingToSaved()
{
    editingShortcutItems_ = savedShortcutItems_;
    editingImagingPointerShortcutItems_ = savedImagingPointerShortcutItems_;
    updateClashStates(editingShortcutItems_);
    updateImagingPointerClashStates(editingImagingPointerShortcutItems_);
}

void SettingService::resetEditingToDefault()
{
    editingShortcutItems_ = defaultShortcutItems_;
    editingImagingPointerShortcutItems_ = defaultImagingPointerShortcutItems_;
    updateClashStates(editingShortcutItems_);
    updateImagingPointerClashStates(editingImagingPointerShortcutItems_);
}

// Clash flags are recomputed first, so stale flags passed in by a caller cannot hide a clash. Any
// clash returns before the saved lists change, which leaves the saved lists and the store as they
// were.
bool SettingService::saveEditingToMemory()
{
    updateClashStates(editingShortcutItems_);
    updateImagingPointerClashStates(editingImagingPointerShortcutItems_);
    for (const SettingShortcutItem& item : editingShortcutItems_) {
        if (item.hasClash) return false;
    }
    for (const ImagingPointerShortcutItem& item : editingImagingPointerShortcutItems_) {
        if (item.hasClash) return false;
    }
    savedShortcutItems_ = editingShortcutItems_;
    savedImagingPointerShortcutItems_ = editingImagingPointerShortcutItems_;
    // Keeps the flags on the saved copies consistent with their contents before they are written.
    updateClashStates(savedShortcutItems_);
    updateImagingPointerClashStates(savedImagingPointerShortcutItems_);
    saveShortcutItems();
    return true;
}

// --- Clashes -------------------------------------------------------------------------

void SettingService::updateClashStates(QList<SettingShortcutItem>& items) const
{
    // Items are compared by the portable text of their sequences. For example, two items on
    // Command+R both give "Ctrl+R", the count reaches 2, and both items are flagged, not only the
    // later one.
    QStringList texts;
    texts.reserve(items.size());
    QHash<QString, int> counts;
    for (const SettingShortcutItem& item : items) {
        const QString text = keySequenceForItem(item).toString(QKeySequence::PortableText);
        texts << text;
        // Empty texts from items with no key are not counted, so any number of cleared items can
        // coexist.
        if (!text.isEmpty()) ++counts[text];
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        items[i].hasClash = !texts[i].isEmpty() && counts.value(texts[i]) > 1;
    }
}

void SettingService::updateImagingPointerClashStates(QList<ImagingPointerShortcutItem>& items) const
{
    QStringList texts;
    texts.reserve(items.size());
    QHash<QString, int> counts;
    for (const ImagingPointerShortcutItem& item : items) {
        QString text;
        if (item.modifier != ImagingPointerModifier::None) {
            // The key combines button and modifier, e.g. LeftDrag with Shift gives "0:2". A None
            // modifier leaves the text empty, so disabled bindings never clash.
            text = QStringLiteral("%1:%2").arg(static_cast<int>(item.action)).arg(static_cast<int>(item.modifier));
            ++counts[text];
        }
        texts << text;
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        items[i].hasClash = !texts[i].isEmpty() && counts.value(texts[i]) > 1;
    }
}

// --- Key sequences and capture -------------------------------------------------------

QKeySequence SettingService::keySequenceForItem(const SettingShortcutItem& item) const
{
    if (item.key == 0) return QKeySequence();
    // This rule applies only when the controls are exactly {Shift}. The result then has the
    // portable text "_", so it clashes with an item bound to the underscore key alone.
    if (item.key == Qt::Key_Minus && item.controls == QList<KeyboardControl>{KeyboardControl::Shift}) {
        return QKeySequence(Qt::Key_Underscore);
    }
    // Duplicate controls change nothing, because the modifiers are combined with OR.
    return QKeySequence(QKeyCombination(modifiersForControls(item.controls), static_cast<Qt::Key>(item.key)));
}

Qt::KeyboardModifiers SettingService::modifiersForControls(const QList<KeyboardControl>& controls)
{
    Qt::KeyboardModifiers modifiers;
    for (KeyboardControl control : controls) {
        switch (control) {
        case KeyboardControl::Command: modifiers |= Qt::ControlModifier; break;
        case KeyboardControl::Shift: modifiers |= Qt::ShiftModifier; break;
        case KeyboardControl::Option: modifiers |= Qt::AltModifier; break;
        }
    }
    return modifiers;
}

bool SettingService::isSupportedKey(int key, Qt::KeyboardModifiers modifiers) const
{
    if (key == 0) return false;
    // Rejects a lone Shift, Control, Meta or Alt press, which fill this range of key codes.
    if (key >= Qt::Key_Shift && key <= Qt::Key_Alt) return false; // a modifier key by itself
    if (modifiers.testFlag(Qt::MetaModifier)) return false;        // the Control key on macOS
    const bool digit = key >= Qt::Key_0 && key <= Qt::Key_9;
    const Qt::KeyboardModifiers chord = Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier;
    // A digit needs at least one of Control, Shift or Alt: "5" alone is refused, while Command+5
    // is accepted. Letters and other keys may stand alone.
    if (digit && !(modifiers & chord)) return false;
    return true;
}

// Controls are recorded as Command, then Option, then Shift, and this is the order in which
// shortcutKeyTexts shows them. The flag is only cleared here; the list has to pass through
// updateEditingShortcutItems for its clashes to be found.
bool SettingService::updateItemWithKeyEvent(SettingShortcutItem& item, int key, Qt::KeyboardModifiers modifiers) const
{
    if (!isSupportedKey(key, modifiers)) return false;
    QList<KeyboardControl> controls;
    if (modifiers.testFlag(Qt::ControlModifier)) controls << KeyboardControl::Command;
    if (modifiers.testFlag(Qt::AltModifier)) controls << KeyboardControl::Option;
    if (modifiers.testFlag(Qt::ShiftModifier)) controls << KeyboardControl::Shift;
    item.key = key;
    item.controls = controls;
    item.hasClash = false;
    return true;
}

void SettingService::clearShortcutItem(SettingShortcutItem& item) const
{
    item.key = 0;
    item.controls.clear();
    item.hasClash = false;
}

// --- Texts ---------------------------------------------------------------------------

QString SettingService::shortcutEventName(SettingShortcutEvent event) const
{
    const int value = static_cast<int>(event);
    // An empty name would make the prefix "standalone/shortcuts/keyboard//".
    if (value < 0 || value >= kShortcutEventCount) return QString();
    return QString::fromLatin1(kShortcutEventNames[value]);
}

QString SettingService::imagingPointerShortcutEventName(ImagingPointerShortcutEvent event) const
{
    switch (event) {
    case ImagingPointerShortcutEvent::WindowLevel: return QStringLiteral("WindowLevel");
    case ImagingPointerShortcutEvent::Pan: return QStringLiteral("Pan");
    case ImagingPointerShortcutEvent::Zoom: return QStringLiteral("Zoom");
    }
    return QString();
}

QStringList SettingService::shortcutKeyTexts(const SettingShortcutItem& item) const
{
    // With no key, the placeholder for "none" is shown whatever controls remain.
    if (item.key == 0) return {QStringLiteral("无")};
    QStringList texts;
    for (KeyboardControl control : item.controls) texts << controlDescription(control);
    const QString key = keyDescription(item.key);
    if (!key.isEmpty()) texts << key;
    return texts;
}

QString SettingService::shortcutDescription(const SettingShortcutItem& item) const
{
    // For example, Command with Shift and K gives "Ctrl+Shift+K" on Linux.
    return shortcutKeyTexts(item).join(QLatin1Char('+'));
}

QString SettingService::controlDescription(KeyboardControl control)
{
    switch (control) {
    case KeyboardControl::Command: return nativeModifierName(Qt::ControlModifier);
    case KeyboardControl::Shift: return nativeModifierName(Qt::ShiftModifier);
    case KeyboardControl::Option: return nativeModifierName(Qt::AltModifier);
    }
    return QString();
}

QString SettingService::keyDescription(int key) const
{
    // Qt codes for digits and letters equal their ASCII codes, so the key maps directly to its
    // character, e.g. Qt::Key_A to "A".
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z)) {
        return QString(QChar(key));
    }
    switch (key) {
    case Qt::Key_Space: return QStringLiteral("Space");
    case Qt::Key_Apostrophe: return QStringLiteral("'");
    case Qt::Key_Asterisk: return QStringLiteral("*");
    case Qt::Key_Plus: return QStringLiteral("+");
    case Qt::Key_Comma: return QStringLiteral(",");
    case Qt::Key_Minus: return QStringLiteral("-");
    case Qt::Key_Period: return QStringLiteral(".");
    case Qt::Key_Slash: return QStringLiteral("/");
    case Qt::Key_Semicolon: return QStringLiteral(";");
    case Qt::Key_Equal: return QStringLiteral("=");
    case Qt::Key_BracketLeft: return QStringLiteral("[");
    case Qt::Key_Backslash: return QStringLiteral("\\");
    case Qt::Key_BracketRight: return QStringLiteral("]");
    case Qt::Key_QuoteLeft: return QStringLiteral("`");
    case Qt::Key_Backspace: return QStringLiteral("Backspace");
    case Qt::Key_Return:
    // Return and Enter are shown alike, but their sequences differ, so they do not clash with each
    // other.
    case Qt::Key_Enter: return QStringLiteral("Enter");
    case Qt::Key_Insert: return QStringLiteral("Insert");
    case Qt::Key_Pause: return QStringLiteral("Pause");
    case Qt::Key_Home: return QStringLiteral("Home");
    case Qt::Key_End: return QStringLiteral("End");
    case Qt::Key_Left: return QStringLiteral("←");
    case Qt::Key_Up: return QStringLiteral("↑");
    case Qt::Key_Right: return QStringLiteral("→");
    case Qt::Key_Down: return QStringLiteral("↓");
    case Qt::Key_PageUp: return QStringLiteral("PageUp");
    case Qt::Key_PageDown: return QStringLiteral("PageDown");
    default: break;
    }
    // Any other key falls back to the toolkit's native text, e.g. "F5".
    return QKeySequence(key).toString(QKeySequence::NativeText);
}

QString SettingService::imagingPointerModifierDescription(ImagingPointerModifier modifier) const
{
    switch (modifier) {
    // None is shown with the same placeholder as an empty keyboard shortcut.
    case ImagingPointerModifier::None: return QStringLiteral("无");
    case ImagingPointerModifier::Command: return nativeModifierName(Qt::ControlModifier);
    case ImagingPointerModifier::Shift: return nativeModifierName(Qt::ShiftModifier);
    case ImagingPointerModifier::Option: return nativeModifierName(Qt::AltModifier);
    }
    return QString();
}

QList<ImagingPointerModifier> SettingService::imagingPointerModifierOptions() const
{
    // This is the display order, not the numeric order (Shift is 2, Option is 3), so the values
    // must be read from the list rather than from an index.
    return {ImagingPointerModifier::None, ImagingPointerModifier::Command, ImagingPointerModifier::Option,
            ImagingPointerModifier::Shift};
}

QString SettingService::imagingPointerActionDescription(ImagingPointerAction action) const
{
    switch (action) {
    case ImagingPointerAction::LeftDrag: return QStringLiteral("左键拖动");
    case ImagingPointerAction::RightDrag: return QStringLiteral("右键拖动");
    }
    return QString();
}

QList<ImagingPointerAction> SettingService::imagingPointerActionOptions() const
{
    return {ImagingPointerAction::LeftDrag, ImagingPointerAction::RightDrag};
}

} // namespace services
