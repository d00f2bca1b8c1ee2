#pragma once

#include <QString>

// Style sheets of the 3D windows: the volume window's control box, its lists' pop-ups, the
// window itself and the arrow of an overlay's drop-down lists.
namespace ui::volume3d {

QString controlOverlayStyleSheet();
QString comboPopupStyleSheet();
QString windowStyleSheet();

// The down-arrow rule of the drop-down lists inside the frame of that object name: the icon
// when its file exists, else a border triangle of the colour.
QString comboDownArrowRule(const QString& frameName, const QString& color, int marginRight, const QString& iconName);

} // namespace ui::volume3d
