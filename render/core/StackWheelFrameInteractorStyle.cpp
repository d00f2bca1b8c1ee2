/*
 * Turns mouse-wheel notches into frame steps through a handler set from outside, and falls back to
 * vtkInteractorStyleImage's own wheel handling when no handler is installed.
 */
#include "render/core/StackWheelFrameInteractorStyle.h"

#include <vtkObjectFactory.h>

namespace render::core {

vtkStandardNewMacro(StackWheelFrameInteractorStyle);

StackWheelFrameInteractorStyle::StackWheelFrameInteractorStyle() = default;
StackWheelFrameInteractorStyle::~StackWheelFrameInteractorStyle() = default;

void StackWheelFrameInteractorStyle::OnMouseWheelForward()
{
    // The early return keeps the base class from also handling the notch, so one notch is one step
    // and no camera change.
    if (frameStepHandler_) {
        frameStepHandler_(-1);
        return;
    }
    vtkInteractorStyleImage::OnMouseWheelForward();
}

void StackWheelFrameInteractorStyle::OnMouseWheelBackward()
{
    if (frameStepHandler_) {
        frameStepHandler_(1);
        return;
    }
    vtkInteractorStyleImage::OnMouseWheelBackward();
}

} // namespace render::core
