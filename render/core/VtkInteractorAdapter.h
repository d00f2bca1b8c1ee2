#pragma once

class QEvent;
class vtkRenderWindowInteractor;

namespace render::core {

// Turns Qt input events into vtkRenderWindowInteractor events: positions in device
// pixels with y flipped, Control/Shift/Alt state and X11-style key symbols.
class VtkInteractorAdapter {
public:
    // Returns true when the event was an input event forwarded to the interactor.
    bool processEvent(QEvent* event, vtkRenderWindowInteractor* interactor, double devicePixelRatio);

private:
    double wheelRemainder_ = 0.0;
};

// The key symbol VTK uses for a Qt key ("Control_L", "Left", "a", "F1"), or nullptr.
const char* keySymbolForQtKey(int qtKey, bool shifted);

} // namespace render::core
