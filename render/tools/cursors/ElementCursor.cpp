/*
 * Keeps, for each widget, the cursor it shows and one cursor to return to, in a process-wide hash.
 * A record is added on first use and dropped when the widget is destroyed. setElementCursor and
 * hideElementCursor move the current cursor into the return slot before showing a new one.
 * initElementCursor replaces the current one and leaves the slot alone, and resetElementCursor
 * shows the slot again or unsets the cursor.
 */
#include "render/tools/cursors/ElementCursor.h"

#include <QCursor>
#include <QHash>
#include <QObject>
#include <QWidget>

namespace render::tools::cursors {

namespace {

struct ElementCursorState {
    QCursor current;
    QCursor previous;
    bool hasCurrent = false;
    bool hasPrevious = false;
    bool destroyedConnected = false;
};

QHash<const QWidget*, ElementCursorState>& states()
{
    static QHash<const QWidget*, ElementCursorState> map;
    return map;
}

// The widget's record, created on first use; its destruction removes it.
ElementCursorState& stateFor(QWidget* widget)
{
    ElementCursorState& state = states()[widget];
    if (!state.destroyedConnected) {
        const QWidget* key = widget;
        QObject::connect(widget, &QObject::destroyed, [key] { states().remove(key); });
        state.destroyedConnected = true;
    }
    return state;
}

} // namespace

void initElementCursor(QWidget* widget, const QCursor& cursor)
{
    if (!widget) return;
    ElementCursorState& state = stateFor(widget);
    state.current = cursor;
    state.hasCurrent = true;
    widget->setCursor(cursor);
}

void setElementCursor(QWidget* widget, const QCursor& cursor)
{
    if (!widget) return;
    ElementCursorState& state = stateFor(widget);
    if (state.hasCurrent) {
        state.previous = state.current;
        state.hasPrevious = true;
    }
    state.current = cursor;
    state.hasCurrent = true;
    widget->setCursor(cursor);
}

void hideElementCursor(QWidget* widget)
{
    setElementCursor(widget, QCursor(Qt::BlankCursor));
}

void resetElementCursor(QWidget* widget)
{
    if (!widget) return;
    ElementCursorState& state = stateFor(widget);
    // Only one cursor is remembered: after init A, set B, set C, a reset shows B, and further
    // resets keep showing B.
    if (state.hasPrevious) {
        state.current = state.previous;
        state.hasCurrent = true;
        widget->setCursor(state.current);
        return;
    }
    widget->unsetCursor();
    // Cleared so that a following setElementCursor has no current cursor to remember.
    state.hasCurrent = false;
}

bool hasElementCursorState(const QWidget* widget)
{
    return widget && states().contains(widget);
}

} // namespace render::tools::cursors
