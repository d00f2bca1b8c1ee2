/*
 * Supplies the Qt style sheets for the segmentation side of a 3D window: the title and direction
 * overlays, the direction list's pop-up, the detail panel with its scroll area and rows, and the
 * eye and expand buttons. Each function builds and returns a new string. Most rules are scoped by
 * object name (volume3DTitleOverlay, volume3DDirectionOverlay, segmentationDetailPanel,
 * segmentationDetailRow), so the widgets must carry those names for the rules to match. The
 * direction overlay and the pop-up add rules built by helpers from Volume3DControlStyle.
 */
#include "ui/volume3d/Segmentation3DStyle.h"

#include "ui/volume3d/Volume3DControlStyle.h"

namespace ui::volume3d {

QString segmentationTitleOverlayStyleSheet()
{
    // The unscoped QLabel rule reaches every label under the widget this sheet is set on, so the
    // frame's translucent background shows through them.
    return QStringLiteral(
        "QFrame#volume3DTitleOverlay {  background-color: rgba(26, 30, 33, 210);  border: 1px solid rgba(48, 56, 66, "
        "210);  border-radius: 6px;}"
        "QLabel { background: transparent; }");
}

QString segmentationDirectionOverlayStyleSheet()
{
    // The 24 px right padding of the box leaves room for the 22 px drop-down sub-control at its
    // top right.
    return QStringLiteral(
        "QFrame#volume3DDirectionOverlay {"
        "  background-color: rgba(26, 30, 33, 210);"
        "  border: 1px solid rgba(48, 56, 66, 210);"
        "  border-radius: 6px;"
        "}"
        "QFrame#volume3DDirectionOverlay QLabel {"
        "  color: #8D98A8;"
        "  font-size: 11px;"
        "  background: transparent;"
        "}"
        "QFrame#volume3DDirectionOverlay QComboBox {"
        "  color: #D7DCE2;"
        "  background-color: #242A30;"
        "  border: 1px solid #303842;"
        "  border-radius: 5px;"
        "  padding: 4px 24px 4px 8px;"
        "  min-height: 22px;"
        "  font-size: 12px;"
        "}"
        "QFrame#volume3DDirectionOverlay QComboBox:hover {"
        "  background-color: #29313A;"
        "  border-color: #4A5662;"
        "}"
        "QFrame#volume3DDirectionOverlay QComboBox::drop-down {"
        "  subcontrol-origin: padding;"
        "  subcontrol-position: top right;"
        "  width: 22px;"
        "  border: none;"
        "}"
        "QFrame#volume3DDirectionOverlay QComboBox QAbstractItemView {"
        "  color: #D7DCE2;"
        "  background-color: #1F2326;"
        "  border: 1px solid #303842;"
        "  outline: none;"
        "  selection-background-color: #1B2A2E;"
        "  selection-color: #20D7E5;"
        "}") +
           comboDownArrowRule(QStringLiteral("volume3DDirectionOverlay"), QStringLiteral("#8D98A8"), 7,
                              QStringLiteral("icon_combo_arrow_down_muted.svg")) +
           comboDropsDownRule(QStringLiteral("volume3DDirectionOverlay"));
}

QString segmentationDirectionPopupStyleSheet()
{
    // Uses the same six colours as the overlay's list and hover rules, so the pop-up list matches
    // the box it drops from.
    return comboPopupStyleSheet({QStringLiteral("#D7DCE2"), QStringLiteral("#1F2326"), QStringLiteral("#303842"),
                                 QStringLiteral("#29313A"), QStringLiteral("#20D7E5"), QStringLiteral("#1B2A2E")});
}

QString segmentationDetailPanelStyleSheet()
{
    // Alpha 220 makes the panel slightly more opaque than the 210 of the overlays.
    return QStringLiteral(
        "QFrame#segmentationDetailPanel {  background-color: rgba(26, 30, 33, 220);  border: 1px solid rgba(48, 56, 66, "
        "220);  border-radius: 6px;}"
        "QLabel { background: transparent; }");
}

QString segmentationDetailScrollStyleSheet()
{
    // A 6 px bar with a 3 px radius gives a handle with round ends; the arrow lines have zero
    // height, so the handle uses the whole track.
    return QStringLiteral(
        "QScrollArea { background-color: transparent; border: none; }"
        "QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }"
        "QScrollBar::handle:vertical { background: #303842; border-radius: 3px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }");
}

QString segmentationDetailRowStyleSheet()
{
    // Scoped to the row: labels are frames too and would each get the box.
    return QStringLiteral(
        "QFrame#segmentationDetailRow {  background-color: #242A30;  border: 1px solid #303842;  border-radius: 5px;}");
}

QString segmentationEyeButtonStyleSheet()
{
    // The hover tint is #8D98A8 (141, 152, 168) at 14 % opacity, the muted label colour, so only
    // the hovered button gets a faint box.
    return QStringLiteral(
        "QPushButton { border: none; background: transparent; padding: 3px; }"
        "QPushButton:hover { background-color: rgba(141, 152, 168, 0.14); border-radius: 4px; }");
}

QString segmentationExpandButtonStyleSheet()
{
    // On hover the text takes the accent #20D7E5, the same colour as the list's selection text.
    return QStringLiteral(
        "QPushButton { color: #8D98A8; background: transparent; border: none; border-radius: 4px; font-size: 12px; }"
        "QPushButton:hover { color: #20D7E5; background-color: rgba(141, 152, 168, 0.14); }");
}

} // namespace ui::volume3d
