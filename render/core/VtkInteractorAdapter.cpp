/*
 * Translates Qt mouse, wheel, enter, leave and key events into vtkRenderWindowInteractor events.
 * processEvent first copies modifier state and the device-pixel position onto the interactor, then
 * invokes the matching VTK event with the Qt event as call data; the file-local helpers map mouse
 * buttons and keys to VTK event ids and key symbols. Wheel deltas carry over between calls in
 * wheelRemainder_, so each widget needs its own adapter.
 */
#include "render/core/VtkInteractorAdapter.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <vtkCommand.h>
#include <vtkRenderWindowInteractor.h>

#include <cmath>

namespace render::core {

namespace {

struct KeySymbol {
    int key;
    const char* symbol;
};

// Searched in order before letters and digits. Modifier keys always map to the left-hand symbol,
// whichever physical side was pressed.
constexpr KeySymbol kNamedKeys[] = {
    {Qt::Key_Control, "Control_L"}, {Qt::Key_Shift, "Shift_L"},   {Qt::Key_Alt, "Alt_L"},
    {Qt::Key_Meta, "Meta_L"},       {Qt::Key_Left, "Left"},       {Qt::Key_Right, "Right"},
    {Qt::Key_Up, "Up"},             {Qt::Key_Down, "Down"},       {Qt::Key_PageUp, "Prior"},
    {Qt::Key_PageDown, "Next"},     {Qt::Key_Home, "Home"},       {Qt::Key_End, "End"},
    {Qt::Key_Return, "Return"},     {Qt::Key_Enter, "KP_Enter"},  {Qt::Key_Escape, "Escape"},
    {Qt::Key_Tab, "Tab"},           {Qt::Key_Backspace, "BackSpace"}, {Qt::Key_Delete, "Delete"},
    {Qt::Key_Insert, "Insert"},     {Qt::Key_Space, "space"},     {Qt::Key_Plus, "plus"},
    {Qt::Key_Minus, "minus"},       {Qt::Key_Equal, "equal"},     {Qt::Key_Comma, "comma"},
    {Qt::Key_Period, "period"},     {Qt::Key_Slash, "slash"},     {Qt::Key_CapsLock, "Caps_Lock"},
    {Qt::Key_F1, "F1"},   {Qt::Key_F2, "F2"},   {Qt::Key_F3, "F3"},   {Qt::Key_F4, "F4"},
    {Qt::Key_F5, "F5"},   {Qt::Key_F6, "F6"},   {Qt::Key_F7, "F7"},   {Qt::Key_F8, "F8"},
    {Qt::Key_F9, "F9"},   {Qt::Key_F10, "F10"}, {Qt::Key_F11, "F11"}, {Qt::Key_F12, "F12"},
};

// Indexed by the offset from Qt::Key_A, so the letters must stay in alphabetical order; kDigits is
// indexed the same way from Qt::Key_0.
constexpr const char* kLower[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
                                  "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z"};
constexpr const char* kUpper[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                  "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
constexpr const char* kDigits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};

// Only Control, Shift and Alt reach VTK; Meta is not passed on as a modifier.
void setModifiers(vtkRenderWindowInteractor* interactor, Qt::KeyboardModifiers modifiers)
{
    interactor->SetControlKey((modifiers & Qt::ControlModifier) ? 1 : 0);
    interactor->SetShiftKey((modifiers & Qt::ShiftModifier) ? 1 : 0);
    interactor->SetAltKey((modifiers & Qt::AltModifier) ? 1 : 0);
}

// Logical pixels are scaled to device pixels and rounded; for example (10.4, 20.6) at ratio 2
// gives (21, 41). FlipY mirrors y because VTK's origin is bottom left. Control and Shift are read
// back from the interactor, so setModifiers must run first.
void setPosition(vtkRenderWindowInteractor* interactor, QPointF pos, double dpr, int repeat)
{
    const int x = static_cast<int>(std::lround(pos.x() * dpr));
    const int y = static_cast<int>(std::lround(pos.y() * dpr));
    interactor->SetEventInformationFlipY(x, y, interactor->GetControlKey(), interactor->GetShiftKey(),
                                         0, repeat);
}

// Buttons other than left, middle and right give NoEvent, which processEvent drops without sending
// anything.
unsigned long pressEventFor(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return vtkCommand::LeftButtonPressEvent;
    case Qt::MiddleButton: return vtkCommand::MiddleButtonPressEvent;
    case Qt::RightButton: return vtkCommand::RightButtonPressEvent;
    default: return vtkCommand::NoEvent;
    }
}

unsigned long releaseEventFor(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return vtkCommand::LeftButtonReleaseEvent;
    case Qt::MiddleButton: return vtkCommand::MiddleButtonReleaseEvent;
    case Qt::RightButton: return vtkCommand::RightButtonReleaseEvent;
    default: return vtkCommand::NoEvent;
    }
}

} // namespace

// A key in kNamedKeys wins over the letter and digit ranges. Shift only changes letters, so Key_B
// gives "B" when shifted and "b" otherwise, and digits ignore it. Unlisted keys give nullptr.
const char* keySymbolForQtKey(int qtKey, bool shifted)
{
    for (const auto& k : kNamedKeys) {
        if (k.key == qtKey) return k.symbol;
    }
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) {
        return shifted ? kUpper[qtKey - Qt::Key_A] : kLower[qtKey - Qt::Key_A];
    }
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return kDigits[qtKey - Qt::Key_0];
    return nullptr;
}

bool VtkInteractorAdapter::processEvent(QEvent* event, vtkRenderWindowInteractor* interactor,
                                        double dpr)
{
    // Returning false leaves the event entirely to Qt.
    if (!event || !interactor) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        setModifiers(interactor, e->modifiers());
        // A double-click is sent as another press, with repeat set to 1.
        const int repeat = event->type() == QEvent::MouseButtonDblClick ? 1 : 0;
        setPosition(interactor, e->position(), dpr, repeat);
        unsigned long id = vtkCommand::MouseMoveEvent;
        // Releases map through releaseEventFor, presses and double-clicks through pressEventFor,
        // and moves keep MouseMoveEvent.
        if (event->type() == QEvent::MouseButtonRelease) id = releaseEventFor(e->button());
        else if (event->type() != QEvent::MouseMove) id = pressEventFor(e->button());
        // Still reports true when no VTK event was sent for an unmapped button.
        if (id != vtkCommand::NoEvent) interactor->InvokeEvent(id, e);
        return true;
    }
    case QEvent::Wheel: {
        auto* e = static_cast<QWheelEvent*>(event);
        setModifiers(interactor, e->modifiers());
        setPosition(interactor, e->position(), dpr, 0);
        const QPoint delta = e->angleDelta();
        // Vertical motion is used when present, otherwise horizontal. Two 60-unit steps send
        // nothing on the first call and one forward event on the second, leaving 0; a single
        // 250-unit step sends two events and keeps 10.
        wheelRemainder_ += delta.y() != 0 ? delta.y() : delta.x();
        // One VTK wheel event per notch (120 units); high-resolution wheels accumulate.
        while (std::abs(wheelRemainder_) >= 120.0) {
            const bool forward = wheelRemainder_ > 0;
            wheelRemainder_ += forward ? -120.0 : 120.0;
            interactor->InvokeEvent(forward ? vtkCommand::MouseWheelForwardEvent
                                            : vtkCommand::MouseWheelBackwardEvent,
                                    e);
        }
        return true;
    }
    case QEvent::Enter: {
        auto* e = static_cast<QEnterEvent*>(event);
        setPosition(interactor, e->position(), dpr, 0);
        interactor->InvokeEvent(vtkCommand::EnterEvent, e);
        return true;
    }
    // Leave carries no position, so the interactor keeps its last one.
    case QEvent::Leave:
        interactor->InvokeEvent(vtkCommand::LeaveEvent, event);
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto* e = static_cast<QKeyEvent*>(event);
        setModifiers(interactor, e->modifiers());
        const bool shifted = e->modifiers() & Qt::ShiftModifier;
        const char* sym = keySymbolForQtKey(e->key(), shifted);
        const QString text = e->text();
        // Only a single character below 128 becomes the key code; "é" or an empty text gives 0, so
        // no CharEvent is sent for them.
        const char ascii = (text.size() == 1 && text.at(0).unicode() < 128)
                               ? static_cast<char>(text.at(0).unicode())
                               : 0;
        // The count of the key event is passed as the repeat count. This call carries only Control
        // and Shift, so Alt is set again right after it.
        interactor->SetKeyEventInformation(interactor->GetControlKey(), interactor->GetShiftKey(),
                                           ascii, e->count(), sym);
        interactor->SetAltKey((e->modifiers() & Qt::AltModifier) ? 1 : 0);
        if (event->type() == QEvent::KeyPress) {
            interactor->InvokeEvent(vtkCommand::KeyPressEvent, e);
            // CharEvent follows KeyPressEvent only for keys that produced a printable ASCII code.
            if (ascii) interactor->InvokeEvent(vtkCommand::CharEvent, e);
        } else {
            interactor->InvokeEvent(vtkCommand::KeyReleaseEvent, e);
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace render::core
