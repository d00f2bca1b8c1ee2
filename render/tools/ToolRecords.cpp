/*
 * Turns raw integer codes into button and modifier enums; codes outside 1..3 fall back to Primary
 * or None.
 */
#include "render/tools/ToolRecords.h"

namespace render::tools {

MouseButton mouseButtonFromCode(int code)
{
    // Code 0 and an out-of-range code such as 7 both give Primary; 2 is cast directly.
    return code >= 1 && code <= 3 ? static_cast<MouseButton>(code) : MouseButton::Primary;
}

ModifierKey modifierKeyFromCode(int code)
{
    return code >= 1 && code <= 3 ? static_cast<ModifierKey>(code) : ModifierKey::None;
}

} // namespace render::tools
