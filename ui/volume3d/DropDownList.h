#pragma once

#include <QString>

class QComboBox;

namespace ui::volume3d {

// Gives a filled drop-down list of a 3D window's overlay its pop-up: a list view of uniform
// rows, at most 12 visible at once, with the style sheet, and wide enough for the longest item
// so that no name is cut short. The overlay's style sheet makes it drop down below the box
// (comboDropsDownRule).
void installDropDownList(QComboBox* combo, const QString& popupStyleSheet);

} // namespace ui::volume3d
