#pragma once

#include <QString>

class QLabel;
class QRect;
class QWidget;
class Volume3DLoadingIndicator;

// The status area shared by the central widgets of the 3D windows: a spinner laid over the
// viewport (over the widget itself when there is none) and a status text centred in the widget.
namespace ui::volume3d {

struct StatusOverlay {
    QWidget* host = nullptr;
    QWidget* viewport = nullptr;
    Volume3DLoadingIndicator* indicator = nullptr;
    QLabel* label = nullptr;
};

// The centred status label, a child of the host.
QLabel* createStatusLabel(QWidget* host);

// Hides the viewport's own text labels (its direct children), since the window shows its own.
void hideViewportLabels(QWidget* viewport);

// Visible with an empty text shows the spinner; visible with a text shows the text; otherwise
// both go. The label is centred afterwards in every case.
void updateStatus(const StatusOverlay& overlay, const QString& text, bool visible);

// A visible spinner takes the viewport's rectangle, a visible label is centred; both raised.
void repositionStatus(const StatusOverlay& overlay);

// After the host was resized: the spinner follows the viewport, a shown text is shown again.
void followResize(const StatusOverlay& overlay);

} // namespace ui::volume3d
