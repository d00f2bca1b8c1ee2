/*
 * Sizes a label to a single line first, and wraps it only when that line would be too wide.
 */
#include "ui/common/FitLabel.h"

#include <QLabel>

#include <algorithm>

namespace ui {

void fitLabelToWidth(QLabel* label, int maxWidth)
{
    if (!label) return;
    label->setWordWrap(false);
    label->adjustSize();
    // A maxWidth of zero or less is treated as 1 px.
    const int width = std::max(maxWidth, 1);
    if (label->width() <= width) return;
    label->setWordWrap(true);
    label->resize(width, label->heightForWidth(width));
}

} // namespace ui
