#pragma once

class QLabel;
class QString;
class QWidget;

namespace render::core::utilities {

// The centred status message of a viewport (a QLabel child of the viewport), styled alike in
// every kind of viewport.
QLabel* createStatusLabel(QWidget* host);

// Sets text and visibility, then centres the label in its parent widget and raises it.
// A null label is ignored.
void showCentredStatus(QLabel* label, const QString& text, bool visible);

// Text of the label; empty for a null label.
QString statusLabelText(const QLabel* label);

// True when the label exists and is not hidden.
bool isStatusLabelShown(const QLabel* label);

} // namespace render::core::utilities
