/*
 * Declares a VTK interactor style that keeps vtkInteractorStyleImage behaviour except for the
 * wheel, which it routes to a frame-step callback; instances come from New() and are
 * reference-counted like other VTK objects.
 */
#pragma once

#include <vtkInteractorStyleImage.h>

#include <functional>

namespace render::core {

// VTK's image interaction with the wheel mapped to a frame step (-1 forward, +1 backward).
class StackWheelFrameInteractorStyle : public vtkInteractorStyleImage {
public:
    static StackWheelFrameInteractorStyle* New();
    vtkTypeMacro(StackWheelFrameInteractorStyle, vtkInteractorStyleImage);

    // Installing an empty function restores the inherited wheel behaviour.
    void setFrameStepHandler(std::function<void(int)> handler) { frameStepHandler_ = std::move(handler); }

    void OnMouseWheelForward() override;
    void OnMouseWheelBackward() override;

protected:
    StackWheelFrameInteractorStyle();
    ~StackWheelFrameInteractorStyle() override;

private:
    StackWheelFrameInteractorStyle(const StackWheelFrameInteractorStyle&) = delete;
    void operator=(const StackWheelFrameInteractorStyle&) = delete;

    std::function<void(int)> frameStepHandler_;
};

} // namespace render::core
