#pragma once

#include "ui/topbar/TopNavData.h"

// The top bar's buttons in the active language, area by area, in display order.
namespace ui::topbar {

TopNavGroupList buildLeftButtonGroups();
TopNavGroupList buildCenterButtonGroups();
TopNavGroupList buildRightButtonGroups();

// Tooltip of a pointer tool button ("window-level", "pan", "zoom"): the title followed by the
// saved mouse binding of that tool; the title alone when the tool has no saved binding.
QString pointerToolToolTip(const QString& buttonId, const QString& title);

} // namespace ui::topbar
