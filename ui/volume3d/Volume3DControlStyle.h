#pragma once

#include <QString>

// Style sheets of the 3D windows: the volume window's control box, its lists' pop-ups, the
// window itself, and the arrow and pop-up kind of an overlay's drop-down lists.
namespace ui::volume3d {

// The colours of a drop-down list's pop-up (style sheet colour texts).
struct ComboPopupColours {
    QString text;
    QString background;
    QString border;
    QString hover;
    QString selectionText;
    QString selectionBackground;
};

QString controlOverlayStyleSheet();
// The volume window's pop-ups.
QString comboPopupStyleSheet();
QString comboPopupStyleSheet(const ComboPopupColours& colours);
QString windowStyleSheet();

// The down-arrow rule of the drop-down lists inside the frame of that object name: the icon
// when its file exists, else a border triangle of the colour.
QString comboDownArrowRule(const QString& frameName, const QString& color, int marginRight, const QString& iconName);

// Makes the drop-down lists inside the frame of that object name open as a list below the box.
QString comboDropsDownRule(const QString& frameName);

} // namespace ui::volume3d
