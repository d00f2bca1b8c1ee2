/*
 * Converts pointer shortcut items into tool binding configs, one binding for each item and in the
 * same order.
 */
#include "services/tools/ImagingPointerToolBindingConfig.h"

#include "services/settings/SettingService.h"

namespace services {

QList<ImagingPointerToolBindingConfig> imagingPointerBindingsFromShortcutItems(
    const QList<ImagingPointerShortcutItem>& items)
{
    QList<ImagingPointerToolBindingConfig> bindings;
    bindings.reserve(items.size());
    for (const ImagingPointerShortcutItem& item : items) {
        ImagingPointerToolBindingConfig binding;
        binding.toolName = SettingService::instance().imagingPointerShortcutEventName(item.event);
        // Modifier values 1 to 3 are carried over as the key and any other value gives 0; only
        // None disables the binding.
        const int modifier = static_cast<int>(item.modifier);
        binding.enabled = item.modifier != ImagingPointerModifier::None;
        binding.modifierKey = modifier >= 1 && modifier <= 3 ? modifier : 0;
        // RightDrag maps to button 1 and every other action maps to button 0.
        binding.mouseButton = item.action == ImagingPointerAction::RightDrag ? 1 : 0;
        bindings.append(binding);
    }
    return bindings;
}

} // namespace services
