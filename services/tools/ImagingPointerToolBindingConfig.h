#pragma once

#include "services/settings/SettingShortcutItems.h"

#include <QList>
#include <QString>

namespace services {

// One mouse binding of a navigation tool as the tool service applies it. The numbers are the
// tool framework's: modifierKey 0 none, 1 Control/Meta, 2 Shift, 3 Alt; mouseButton 0 left,
// 1 right, 3 wheel.
struct ImagingPointerToolBindingConfig {
    QString toolName; // "WindowLevel", "Pan" or "Zoom"; an empty name is ignored
    bool enabled = true; // false: the tool keeps no binding at all
    int modifierKey = 0;
    int mouseButton = 0;

    friend bool operator==(const ImagingPointerToolBindingConfig&, const ImagingPointerToolBindingConfig&) = default;
};

// The bindings for the saved pointer items of the setting service: the item's event names the
// tool, a modifier of None switches the binding off, a right drag binds the right button.
QList<ImagingPointerToolBindingConfig> imagingPointerBindingsFromShortcutItems(
    const QList<ImagingPointerShortcutItem>& items);

} // namespace services
