#pragma once

#include <QColor>

class QPainter;
class QPixmap;
class QSize;

// Look shared by the tool buttons and brush size previews of the centre tool strip and the
// segmentation tool palette.
namespace ui::toolLook {

inline constexpr int kMinimumBrushSize = 1;
inline constexpr int kMaximumBrushSize = 60;
inline constexpr int kDefaultBrushSize = 25;

int clampBrushSize(int size);

// "#16D4E3" when selected, else "#FFFFFF" when hovered, else "#C8D0D8".
QColor toolButtonIconColor(bool selected, bool hovered);

// The selected or hovered background of a tool button, then its icon centred.
void paintToolButton(QPainter& painter, const QSize& size, bool selected, bool hovered, const QPixmap& icon);

// Radius of the preview dot: 2 px at size 1, 5 px at 25, 9 px at 60.
int brushPreviewDotRadius(int brushSize);

// The ring and the size dot of a brush size preview.
void paintBrushSizePreview(QPainter& painter, const QSize& size, int brushSize);

} // namespace ui::toolLook
