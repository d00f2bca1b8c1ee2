#pragma once

#include <QList>

// Filling and erasing a disc on one label image (rows x columns, row by row).
namespace render::tools::segmentation::strategies {

struct CircleBrushOperation {
    int centerX = 0; // column of the centre
    int centerY = 0; // row of the centre
    int radius = 0;  // pixels
    int rows = 0;
    int columns = 0;
    int value = 0;
};

// Writes `value` into every pixel of the disc (x - cx)^2 + (y - cy)^2 <= r^2 inside the image.
// False, with nothing written, unless rows and columns are above 0, the radius is not negative
// and the list holds rows x columns values; otherwise whether any pixel changed.
bool fillCircle(QList<int>& pixels, const CircleBrushOperation& operation);
// The same, writing 0.
bool eraseCircle(QList<int>& pixels, const CircleBrushOperation& operation);

} // namespace render::tools::segmentation::strategies
