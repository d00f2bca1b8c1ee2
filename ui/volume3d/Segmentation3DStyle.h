#pragma once

#include <QString>

// Style sheets of the 3D segmentation window's overlays: the title box, the view direction
// box, the detail panel with its scroll area and rows, and the small buttons.
namespace ui::volume3d {

QString segmentationTitleOverlayStyleSheet();
QString segmentationDirectionOverlayStyleSheet();
QString segmentationDirectionPopupStyleSheet();
QString segmentationDetailPanelStyleSheet();
QString segmentationDetailScrollStyleSheet();
QString segmentationDetailRowStyleSheet();
QString segmentationEyeButtonStyleSheet();
QString segmentationExpandButtonStyleSheet();

} // namespace ui::volume3d
