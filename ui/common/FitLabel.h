#pragma once

class QLabel;

namespace ui {

// Sizes the label to its text on one line, or, when that is wider than maxWidth, to maxWidth
// with the text wrapped onto as many lines as it needs.
void fitLabelToWidth(QLabel* label, int maxWidth);

} // namespace ui
