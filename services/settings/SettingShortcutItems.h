#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

namespace services {

// Window-wide actions a keyboard shortcut can trigger. The enumerator name is also
// the settings key part of the item.
enum class SettingShortcutEvent : qint32 {
    ZoomIn = 0,
    ZoomOut = 1,
    PreviousImage = 2,
    NextImage = 3,
    FirstImage = 4,
    LastImage = 5,
    PreviousSeries = 6,
    NextSeries = 7,
    ToggleLeftPanel = 8,
    ToggleRightPanel = 9,
    ToggleToolPanel = 10,
    Length = 11,
    Bidirectional = 12,
    EllipticalROI = 13,
    CircleROI = 14,
    RectangleROI = 15,
    ArrowAnnotate = 16,
    PlanarFreehandROI = 17,
    ReferenceLine = 18,
    Fusion = 19,
    Link = 20,
    WindowLevel = 21,
    Pan = 22,
    Zoom = 23,
    Layout11 = 24,
    Layout12 = 25,
    Layout13 = 26,
    Layout21 = 27,
    Layout22 = 28,
    Layout23 = 29,
    Layout31 = 30,
    Layout32 = 31,
    Layout33 = 32,
    Rotate90 = 33,
    Rotate180 = 34,
    Rotate270 = 35,
    Invert = 36,
    Reset = 37,
    Play = 38,
    Mpr = 39,
    StackScroll = 40,
    Angle = 41,
    DragProbe = 42,
    Magnify = 43,
    ScreenShot = 44,
    Setting = 45,
};

// A modifier of a keyboard shortcut. Command is stored as the toolkit's Control
// modifier, Option as Alt.
enum class KeyboardControl : qint32 {
    Command = 0,
    Shift = 1,
    Option = 2,
};

// The tool a pointer binding drives; the names double as the tool names.
enum class ImagingPointerShortcutEvent : qint32 {
    WindowLevel = 0,
    Pan = 1,
    Zoom = 2,
};

// Numbered like the tool framework's modifier keys (0 none, 1 Control, 2 Shift, 3 Alt).
enum class ImagingPointerModifier : qint32 {
    None = 0,
    Command = 1,
    Shift = 2,
    Option = 3,
};

enum class ImagingPointerAction : qint32 {
    LeftDrag = 0,
    RightDrag = 1,
};

struct SettingShortcutItem {
    SettingShortcutEvent event = SettingShortcutEvent::ZoomIn;
    QString description;
    int key = 0; // Qt::Key without modifiers; 0 means no shortcut
    QList<KeyboardControl> controls;
    bool hasClash = false;
};

struct ImagingPointerShortcutItem {
    ImagingPointerShortcutEvent event = ImagingPointerShortcutEvent::WindowLevel;
    QString description;
    ImagingPointerModifier modifier = ImagingPointerModifier::None; // None switches the binding off
    ImagingPointerAction action = ImagingPointerAction::LeftDrag;
    bool hasClash = false;
};

} // namespace services
