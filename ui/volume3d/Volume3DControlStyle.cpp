/*
 * Builds Qt style sheet text for the 3D windows. Each rule is scoped by an object name, so it
 * reaches only widgets inside a frame of that name. controlOverlayStyleSheet appends the arrow
 * rule and the drop-down rule for its own frame name, so the overlay's frame must carry the name
 * volume3DControlOverlay. The pop-up sheet is separate and targets the list view, with
 * placeholders filled from ComboPopupColours.
 */
#include "ui/volume3d/Volume3DControlStyle.h"

#include "common/utils/ResourcePath.h"

namespace ui::volume3d {

// A downward triangle, 8 x 5 px. Style sheet borders do not draw a triangle, so the arrow is
// a picture; without the icon file the border form still marks it.
QString comboDownArrowRule(const QString& frameName, const QString& color, int marginRight, const QString& iconName)
{
    // An empty path from the resolver selects the border triangle below.
    const QString icon = common::utils::resolveIconPath(iconName);
    if (!icon.isEmpty()) {
        // The first arg call fills %1 and %2, the second fills %3 with the margin.
        return QStringLiteral("QFrame#%1 QComboBox::down-arrow {"
                              "  image: url(\"%2\");"
                              "  width: 8px;"
                              "  height: 5px;"
                              "  margin-right: %3px;"
                              "}")
            .arg(frameName, icon)
            .arg(marginRight);
    }
    // A box of zero size with transparent 4 px left and right borders and a coloured 5 px top
    // border draws as a downward triangle 8 px wide and 5 px high, the same size as the icon.
    return QStringLiteral("QFrame#%1 QComboBox::down-arrow {"
                          "  image: none;"
                          "  width: 0px;"
                          "  height: 0px;"
                          "  border-left: 4px solid transparent;"
                          "  border-right: 4px solid transparent;"
                          "  border-top: 5px solid %2;"
                          "  margin-right: %3px;"
                          "}")
        .arg(frameName, color)
        .arg(marginRight);
}

QString comboDropsDownRule(const QString& frameName)
{
    // A list below the box, not the style's pop-up laid over it: that pop-up puts the current
    // item over the box and, when a long list does not fit, shifts it off the box, so the
    // release of the opening click picked whatever item lay under the pointer and closed the
    // list again.
    return QStringLiteral("QFrame#%1 QComboBox { combobox-popup: 0; }").arg(frameName);
}

QString controlOverlayStyleSheet()
{
    // The box's 24 px right padding matches the 24 px drop-down area, so the text stops short of
    // the arrow, which sits 8 px from the right edge.
    return QStringLiteral(
        "QFrame#volume3DControlOverlay {"
        "  background-color: rgba(22, 26, 30, 226);"
        "  border: 1px solid rgba(62, 72, 83, 220);"
        "  border-radius: 7px;"
        "}"
        "QFrame#volume3DControlOverlay QLabel {"
        "  color: #8D98A8;"
        "  font-size: 11px;"
        "  font-weight: 500;"
        "  background: transparent;"
        "}"
        "QFrame#volume3DControlOverlay QComboBox {"
        "  color: #E3E8EF;"
        "  background-color: #20262C;"
        "  border: 1px solid #3A444F;"
        "  border-radius: 5px;"
        "  padding: 4px 24px 4px 8px;"
        "  min-height: 24px;"
        "  font-size: 12px;"
        "  selection-background-color: #22343A;"
        "}"
        "QFrame#volume3DControlOverlay QComboBox:hover {"
        "  background-color: #252D35;"
        "  border-color: #52616E;"
        "}"
        "QFrame#volume3DControlOverlay QComboBox:focus {"
        "  border-color: #20D7E5;"
        "}"
        "QFrame#volume3DControlOverlay QComboBox::drop-down {"
        "  subcontrol-origin: padding;"
        "  subcontrol-position: top right;"
        "  width: 24px;"
        "  border: none;"
        "}"
        "QFrame#volume3DControlOverlay QComboBox QAbstractItemView {"
        "  color: #D7DCE2;"
        "  background-color: #1C2228;"
        "  border: 1px solid #3A444F;"
        "  outline: none;"
        "  padding: 4px;"
        "  selection-background-color: #1F3B42;"
        "  selection-color: #FFFFFF;"
        "}") +
           comboDownArrowRule(QStringLiteral("volume3DControlOverlay"), QStringLiteral("#93A0AD"), 8,
                              QStringLiteral("icon_combo_arrow_down.svg")) +
           comboDropsDownRule(QStringLiteral("volume3DControlOverlay"));
}

QString comboPopupStyleSheet()
{
    // The colours follow the struct's field order: text, background, border, hover, selection
    // text, selection background.
    return comboPopupStyleSheet({QStringLiteral("#D7DCE2"), QStringLiteral("#1C2228"), QStringLiteral("#3A444F"),
                                 QStringLiteral("#252D35"), QStringLiteral("#FFFFFF"), QStringLiteral("#1F3B42")});
}

QString comboPopupStyleSheet(const ComboPopupColours& colours)
{
    // A single arg call with six values fills %1 to %6 at once. %3 appears twice, so the scroll
    // bar handle takes the border colour.
    return QStringLiteral(
               "QListView {  color: %1;  background-color: %2;  border: 1px solid %3;  border-radius: 6px;"
               "  padding: 4px;}"
               "QListView::item {  min-height: 24px;  padding: 3px 8px;  border-radius: 4px;}"
               "QListView::item:hover { background-color: %4; }"
               "QListView::item:selected { color: %5; background-color: %6; }"
               "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px 0; }"
               "QScrollBar::handle:vertical { background: %3; border-radius: 3px; min-height: 24px; }"
               "QScrollBar::handle:vertical:hover { background: #52616E; }"
               "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
               "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
        .arg(colours.text, colours.background, colours.border, colours.hover, colours.selectionText,
             colours.selectionBackground);
}

// The tool tip rule sits in the main window's sheet, so it applies to tool tips raised from that
// window's widgets.
QString windowStyleSheet()
{
    return QStringLiteral(
        "QMainWindow {  background-color: #111418;}"
        "QToolTip {  color: #D7DCE2;  background-color: #242A30;  border: 1px solid #303842;  padding: 4px 6px;}");
}

} // namespace ui::volume3d
