/*
 * Declares the interactor style that turns every VTK input callback of one viewport into engine
 * events; a viewport id must be set before any handler acts.
 */
#pragma once

#include "render/events/RenderEvents.h"

#include <QString>

#include <vtkInteractorStyleImage.h>

#include <optional>

namespace render::core {

class Viewport;

// Replaces VTK's camera manipulation: every button, move, wheel and modifier change becomes
// a mouse or key event on the engine's event target, and nothing else happens.
class ToolInteractorStyle : public vtkInteractorStyleImage {
public:
    static ToolInteractorStyle* New();
    vtkTypeMacro(ToolInteractorStyle, vtkInteractorStyleImage);

    // Tells dispatchKeyboardModifierEvent whether to read the key symbol (press, release) or only
    // re-check current flags and skip duplicates (Refresh).
    enum KeyboardModifierEventPhase : int {
        Refresh = 0, // pointer entered or moved
        KeyPressed = 1,
        KeyReleased = 2,
    };

    void setViewportId(const QString& viewportId) { viewportId_ = viewportId; }
    const QString& viewportId() const { return viewportId_; }

    void OnMouseMove() override;
    void OnLeftButtonDown() override;
    void OnLeftButtonUp() override;
    void OnRightButtonDown() override;
    void OnRightButtonUp() override;
    void OnMiddleButtonDown() override;
    void OnMiddleButtonUp() override;
    void OnMouseWheelForward() override;
    void OnMouseWheelBackward() override;
    void OnKeyPress() override;
    void OnKeyRelease() override;
    void OnChar() override;
    void OnEnter() override;
    void OnLeave() override;

    // These update the same press, drag and modifier state as the VTK callbacks that call them.
    void dispatchMouseButtonDownEvent(render::events::MouseButton button);
    void dispatchMouseButtonUpEvent(render::events::MouseButton button);
    void dispatchKeyboardModifierEvent(KeyboardModifierEventPhase phase);

    bool isButtonDown() const { return buttonDown_; }
    bool isDragging() const { return dragging_; }

protected:
    ToolInteractorStyle();
    ~ToolInteractorStyle() override;

private:
    ToolInteractorStyle(const ToolInteractorStyle&) = delete;
    void operator=(const ToolInteractorStyle&) = delete;

    Viewport* viewport() const;
    std::optional<render::events::EventPoint> makeEventPoint();
    int currentModifier();
    void dispatchWheel(int direction);
    void dispatchModifierMove(int modifier);

    QString viewportId_;
    // Both are set on a mapped press and cleared on release; lastPoint_ also advances with each
    // dispatched drag.
    std::optional<render::events::EventPoint> pressPoint_;
    std::optional<render::events::EventPoint> lastPoint_;
    // buttonDown_ holds from a mapped press to the next release; dragging_ turns true once the
    // pointer passes the drag threshold.
    bool buttonDown_ = false;
    bool dragging_ = false;
    render::events::MouseButton pressedButton_ = render::events::MouseButton::Primary;
    // Last modifier code sent as a key event; empty after the pointer leaves, which forces the
    // next refresh to send.
    std::optional<int> lastModifier_;
};

} // namespace render::core
