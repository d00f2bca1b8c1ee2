/*
 * Converts the VTK interactor callbacks of one viewport into mouse and key events on the rendering
 * engine's shared event target, in place of camera handling. The viewport is looked up by id
 * through the engine on each call, so nothing is sent while the id is unset or unregistered.
 * Pointer positions are mapped from render-window pixels back to widget canvas coordinates and
 * then to world. A press records the press and last points, held moves past a small threshold
 * become drag events, and a release sends the up event and clears that state. lastModifier_
 * suppresses repeated key-downs for an unchanged modifier.
 */
#include "render/core/ToolInteractorStyle.h"

#include "render/core/RenderingEngine.h"
#include "render/core/Viewport.h"

#include <QDebug>
#include <QGuiApplication>

#include <vtkObjectFactory.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>

#include <cmath>

namespace render::core {

using render::events::EventPoint;
using render::events::MouseButton;

vtkStandardNewMacro(ToolInteractorStyle);

namespace {

// Manhattan distance in canvas pixels that a held pointer must exceed before moves count as a
// drag; a move of (2, 1) sums to 3 and is still not a drag.
constexpr double kDragThreshold = 3.0;

// Fixed priority: Control or Meta first, then Shift, then Alt, so Ctrl+Shift reports Control.
int modifierCode(Qt::KeyboardModifiers flags)
{
    if (flags & (Qt::ControlModifier | Qt::MetaModifier)) return render::events::ModifierControl;
    if (flags & Qt::ShiftModifier) return render::events::ModifierShift;
    if (flags & Qt::AltModifier) return render::events::ModifierAlt;
    return render::events::ModifierNone;
}

// Modifier key code of a VTK key symbol, 0 when the key is not a modifier.
int modifierKeyCode(const char* keySym)
{
    // Prefix matching maps every key symbol that starts with one of these names to the same code.
    if (!keySym) return 0;
    const QString sym = QString::fromLatin1(keySym);
    if (sym.startsWith(QLatin1String("Control")) || sym.startsWith(QLatin1String("Meta"))
        || sym.startsWith(QLatin1String("Command"))) {
        return render::events::ModifierControl;
    }
    if (sym.startsWith(QLatin1String("Shift"))) return render::events::ModifierShift;
    if (sym.startsWith(QLatin1String("Alt")) || sym.startsWith(QLatin1String("Option"))) {
        return render::events::ModifierAlt;
    }
    return 0;
}

// Prefers Qt's global modifier state when a QGuiApplication exists; otherwise it uses the
// interactor's key flags, and with no interactor it reports no modifiers.
Qt::KeyboardModifiers currentFlags(vtkRenderWindowInteractor* interactor)
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return QGuiApplication::keyboardModifiers();
    }
    Qt::KeyboardModifiers flags;
    if (interactor) {
        if (interactor->GetControlKey()) flags |= Qt::ControlModifier;
        if (interactor->GetShiftKey()) flags |= Qt::ShiftModifier;
        if (interactor->GetAltKey()) flags |= Qt::AltModifier;
    }
    return flags;
}

template <class E>
E mouseEvent(const QString& viewportId, MouseButton button, int modifier, const EventPoint& press,
             const EventPoint& previous, const EventPoint& current)
{
    E event;
    event.viewportId = viewportId;
    event.button = button;
    event.modifier = modifier;
    event.pressPoint = press;
    event.previousPoint = previous;
    event.currentPoint = current;
    event.delta = render::events::pointDelta(current, previous);
    return event;
}

bool brushTraceEnabled()
{
    // Read once and cached for the process, so setting the variable later has no effect.
    static const bool enabled = qEnvironmentVariableIsSet("DICOM_BRUSH_TRACE");
    return enabled;
}

} // namespace

ToolInteractorStyle::ToolInteractorStyle() = default;
ToolInteractorStyle::~ToolInteractorStyle() = default;

Viewport* ToolInteractorStyle::viewport() const
{
    // An unset id means the style is unbound, and every handler then returns early.
    if (viewportId_.isEmpty()) return nullptr;
    return RenderingEngine::instance()->getViewport(viewportId_);
}

// Empty when the interactor, viewport or window is missing or any size is zero. Each axis is
// rescaled from window to widget size: a 200x100 widget with a 400x200 window turns VTK position
// (100, 49) into canvas (50, 75).
std::optional<EventPoint> ToolInteractorStyle::makeEventPoint()
{
    vtkRenderWindowInteractor* interactor = GetInteractor();
    Viewport* target = viewport();
    if (!interactor || !target) return std::nullopt;
    const int widgetWidth = target->width();
    const int widgetHeight = target->height();
    if (widgetWidth <= 0 || widgetHeight <= 0) return std::nullopt;
    vtkRenderWindow* window = interactor->GetRenderWindow();
    if (!window) return std::nullopt;
    const int* size = window->GetSize();
    const int* position = interactor->GetEventPosition();
    if (!size || !position || size[0] <= 0 || size[1] <= 0) return std::nullopt;

    // The adapter hands VTK the pixel row counted from the bottom (size - 1 - y); undo exactly
    // that, so a press on widget row r lands on canvas row r.
    EventPoint point;
    point.canvas = QPointF(static_cast<double>(position[0]) * widgetWidth / size[0],
                           static_cast<double>(size[1] - 1 - position[1]) * widgetHeight / size[1]);
    point.world = target->canvasToWorld(point.canvas);
    return point;
}

int ToolInteractorStyle::currentModifier()
{
    return modifierCode(currentFlags(GetInteractor()));
}

void ToolInteractorStyle::OnMouseMove()
{
    // Refresh sends a key-down only when the modifier code differs from the last one sent.
    if (!viewport()) return;
    if (!buttonDown_) dispatchKeyboardModifierEvent(Refresh);
    const std::optional<EventPoint> point = makeEventPoint();
    if (!point) return;
    auto& target = RenderingEngine::instance()->eventTarget();

    // With no button held, or a press whose points were never recorded, the move is a hover event
    // whose three points are the same.
    if (!buttonDown_ || !pressPoint_ || !lastPoint_) {
        target.dispatchEvent(mouseEvent<render::events::MouseMoveEvent>(viewportId_, MouseButton::Primary,
                                                                       currentModifier(), *point, *point, *point));
        return;
    }
    // Held moves inside the threshold are dropped; once it is crossed, dragging_ stays true until
    // release.
    if (!dragging_) {
        const QPointF d = point->canvas - pressPoint_->canvas;
        if (std::abs(d.x()) + std::abs(d.y()) <= kDragThreshold) return;
        dragging_ = true;
    }
    EventPoint previous = *lastPoint_;
    // The camera may have moved since the last point was taken.
    previous.world = viewport()->canvasToWorld(previous.canvas);
    const EventPoint press = *pressPoint_;
    lastPoint_ = *point;
    target.dispatchEvent(mouseEvent<render::events::MouseDragEvent>(viewportId_, pressedButton_,
                                                                   currentModifier(), press, previous, *point));
}

void ToolInteractorStyle::OnLeftButtonDown()
{
    dispatchMouseButtonDownEvent(MouseButton::Primary);
}

void ToolInteractorStyle::OnLeftButtonUp()
{
    dispatchMouseButtonUpEvent(MouseButton::Primary);
}

void ToolInteractorStyle::OnRightButtonDown()
{
    dispatchMouseButtonDownEvent(MouseButton::Secondary);
}

void ToolInteractorStyle::OnRightButtonUp()
{
    dispatchMouseButtonUpEvent(MouseButton::Secondary);
}

// Middle-button and character callbacks are swallowed, so the base style's actions for them never
// run.
void ToolInteractorStyle::OnMiddleButtonDown() {}

void ToolInteractorStyle::OnMiddleButtonUp() {}

void ToolInteractorStyle::OnMouseWheelForward()
{
    // Forward is -1 and backward +1, the same convention as the stack wheel style.
    dispatchWheel(-1);
}

void ToolInteractorStyle::OnMouseWheelBackward()
{
    dispatchWheel(1);
}

void ToolInteractorStyle::OnKeyPress()
{
    dispatchKeyboardModifierEvent(KeyPressed);
}

void ToolInteractorStyle::OnKeyRelease()
{
    dispatchKeyboardModifierEvent(KeyReleased);
}

void ToolInteractorStyle::OnChar() {}

void ToolInteractorStyle::OnEnter()
{
    // Taking focus lets this widget receive the key events, and the refresh sends modifiers that
    // changed while the pointer was elsewhere.
    Viewport* target = viewport();
    if (!target) return;
    target->setFocus(Qt::MouseFocusReason);
    dispatchKeyboardModifierEvent(Refresh);
}

void ToolInteractorStyle::OnLeave()
{
    // Clearing the last modifier makes the next refresh after re-entry always send a key-down; the
    // brush and eraser cursors under the pointer are removed.
    lastModifier_.reset();
    Viewport* target = viewport();
    if (!target) return;
    for (const char* cursor : {"Brush", "SphereBrush", "Eraser", "SphereEraser"}) {
        target->removeBrushCursorActor(QString::fromLatin1(cursor));
    }
}

void ToolInteractorStyle::dispatchMouseButtonDownEvent(MouseButton button)
{
    // Tracing applies only when the trace variable is set and the id starts with mpr-.
    const bool trace = brushTraceEnabled() && viewportId_.startsWith(QLatin1String("mpr-"));
    if (!viewport()) return;
    const std::optional<EventPoint> point = makeEventPoint();
    if (!point) {
        if (trace) {
            qInfo() << "BRUSH_DIAG interactor mouseDown 未生成点位" << "viewportId=" << viewportId_ << "button="
                    << render::events::mouseButtonName(button);
        }
        return;
    }
    // Press state is reset even if a release was missed, so each mapped press starts a fresh
    // gesture.
    buttonDown_ = true;
    dragging_ = false;
    pressedButton_ = button;
    pressPoint_ = point;
    lastPoint_ = point;

    const int modifier = currentModifier();
    // Modified or secondary presses are logged with both Qt's modifier code and VTK's key flags,
    // so the two can be compared.
    if (modifier != render::events::ModifierNone || button == MouseButton::Secondary) {
        vtkRenderWindowInteractor* interactor = GetInteractor();
        qInfo() << "VTK 鼠标按下检查:" << "viewportId=" << viewportId_ << "button="
                << render::events::mouseButtonName(button) << "modifier=" << render::events::modifierName(modifier)
                << "vtkControl=" << (interactor && interactor->GetControlKey() != 0)
                << "vtkShift=" << (interactor && interactor->GetShiftKey() != 0)
                << "vtkAlt=" << (interactor && interactor->GetAltKey() != 0) << "hasWorld="
                << point->world.has_value();
    }
    if (trace && button == MouseButton::Primary) {
        qInfo() << "BRUSH_DIAG interactor mouseDown" << "viewportId=" << viewportId_ << "button=" << "Primary"
                << "hasWorld=" << point->world.has_value();
    }
    RenderingEngine::instance()->eventTarget().dispatchEvent(
        mouseEvent<render::events::MouseDownEvent>(viewportId_, button, modifier, *point, *point, *point));
}

void ToolInteractorStyle::dispatchMouseButtonUpEvent(MouseButton button)
{
    if (!viewport()) return;
    // Falls back to the last drag point, then the press point; if none exists no up event is sent,
    // but the state is still cleared.
    std::optional<EventPoint> current = makeEventPoint();
    if (!current) current = lastPoint_;
    if (!current) current = pressPoint_;
    if (current) {
        const EventPoint press = pressPoint_.value_or(*current);
        const EventPoint previous = lastPoint_.value_or(*current);
        RenderingEngine::instance()->eventTarget().dispatchEvent(mouseEvent<render::events::MouseUpEvent>(
            viewportId_, button, currentModifier(), press, previous, *current));
    }
    buttonDown_ = false;
    dragging_ = false;
    pressPoint_.reset();
    lastPoint_.reset();
    pressedButton_ = MouseButton::Primary;
    // A hover move with no modifier follows, when the position can be mapped.
    dispatchModifierMove(render::events::ModifierNone);
}

void ToolInteractorStyle::dispatchWheel(int direction)
{
    if (!viewport()) return;
    const std::optional<EventPoint> point = makeEventPoint();
    if (!point) return;
    auto event = mouseEvent<render::events::MouseWheelEvent>(viewportId_, MouseButton::Wheel, currentModifier(),
                                                             *point, *point, *point);
    event.direction = direction;
    RenderingEngine::instance()->eventTarget().dispatchEvent(event);
}

void ToolInteractorStyle::dispatchModifierMove(int modifier)
{
    const std::optional<EventPoint> point = makeEventPoint();
    if (!point) return;
    RenderingEngine::instance()->eventTarget().dispatchEvent(mouseEvent<render::events::MouseMoveEvent>(
        viewportId_, MouseButton::Primary, modifier, *point, *point, *point));
}

void ToolInteractorStyle::dispatchKeyboardModifierEvent(KeyboardModifierEventPhase phase)
{
    if (!viewport()) return;
    vtkRenderWindowInteractor* interactor = GetInteractor();
    // Only press and release read the key symbol; a Refresh uses the current flags alone.
    const int keyCode = (interactor && phase != Refresh) ? modifierKeyCode(interactor->GetKeySym()) : 0;
    Qt::KeyboardModifiers flags = currentFlags(interactor);
    const int current = modifierCode(flags);
    auto& target = RenderingEngine::instance()->eventTarget();

    // The released key's flag is removed before the code is computed: releasing Shift while
    // Control is held gives Control, and releasing the only modifier gives none. The key-up is
    // sent even if the code is unchanged.
    if (phase == KeyReleased) {
        int code = current;
        if (keyCode == render::events::ModifierControl) {
            flags &= ~(Qt::ControlModifier | Qt::MetaModifier);
            code = modifierCode(flags);
        } else if (keyCode == render::events::ModifierShift) {
            flags &= ~Qt::ShiftModifier;
            code = modifierCode(flags);
        } else if (keyCode == render::events::ModifierAlt) {
            flags &= ~Qt::AltModifier;
            code = modifierCode(flags);
        }
        lastModifier_ = code;
        target.dispatchEvent(render::events::KeyUpEvent{viewportId_, code});
        if (!buttonDown_) dispatchModifierMove(code);
        return;
    }

    // The pressed key is added to the read flags; Control always wins, and Shift pressed while Alt
    // is held gives Shift through modifierCode's priority.
    int code = current;
    if (phase == KeyPressed) {
        if (keyCode == render::events::ModifierControl) {
            code = render::events::ModifierControl;
        } else if (keyCode == render::events::ModifierShift) {
            code = modifierCode(flags | Qt::ShiftModifier);
        } else if (keyCode == render::events::ModifierAlt) {
            code = modifierCode(flags | Qt::AltModifier);
        }
    } else if (lastModifier_ && *lastModifier_ == current) {
        return;
    }
    lastModifier_ = code;
    target.dispatchEvent(render::events::KeyDownEvent{viewportId_, code});
    // With no button held, the new modifier is also sent as a move at the pointer.
    if (!buttonDown_) dispatchModifierMove(code);
}

} // namespace render::core
