#pragma once

#include <QString>

// Style sheets of the 3D volume window's control box and of its drop-down lists' pop-ups.
namespace ui::volume3d {

QString controlOverlayStyleSheet();
QString comboPopupStyleSheet();
QString windowStyleSheet();

} // namespace ui::volume3d
