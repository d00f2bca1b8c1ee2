/*
 * Both brush operations share writeCircle, which clamps the disc's bounding square to the image,
 * tests each pixel against the squared radius and writes only pixels whose value differs, so an
 * unchanged image reports false.
 */
#include "render/tools/segmentation/strategies/CircleBrush.h"

#include <algorithm>

namespace render::tools::segmentation::strategies {

namespace {

bool writeCircle(QList<int>& pixels, const CircleBrushOperation& op, int value)
{
    if (op.rows <= 0 || op.columns <= 0 || op.radius < 0) return false;
    if (pixels.size() < qint64(op.rows) * op.columns) return false;
    const qint64 radius = op.radius;
    // Example: centre (2,1), radius 3 on a 4-row, 5-column image: rows 1-3 and 1+3 clamp to 0..3,
    // columns 2-3 and 2+3 clamp to 0..4.
    const qint64 firstRow = std::max<qint64>(qint64(op.centerY) - radius, 0);
    const qint64 lastRow = std::min<qint64>(qint64(op.centerY) + radius, op.rows - 1);
    const qint64 firstColumn = std::max<qint64>(qint64(op.centerX) - radius, 0);
    const qint64 lastColumn = std::min<qint64>(qint64(op.centerX) + radius, op.columns - 1);
    bool changed = false;
    int* data = nullptr; // taken at the first write: a shared list is detached only then
    for (qint64 y = firstRow; y <= lastRow; ++y) {
        for (qint64 x = firstColumn; x <= lastColumn; ++x) {
            const qint64 dx = x - op.centerX;
            const qint64 dy = y - op.centerY;
            // qint64 keeps the squared distances from overflowing for large radii.
            if (dx * dx + dy * dy > radius * radius) continue;
            const qint64 index = x + y * op.columns;
            // Reading through at() leaves a shared list untouched when no pixel needs changing.
            if (pixels.at(index) == value) continue;
            if (!data) data = pixels.data();
            data[index] = value;
            changed = true;
        }
    }
    return changed;
}

} // namespace

bool fillCircle(QList<int>& pixels, const CircleBrushOperation& operation)
{
    return writeCircle(pixels, operation, operation.value);
}

bool eraseCircle(QList<int>& pixels, const CircleBrushOperation& operation)
{
    return writeCircle(pixels, operation, 0);
}

} // namespace render::tools::segmentation::strategies
