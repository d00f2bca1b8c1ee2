#pragma once

class QCursor;
class QWidget;

namespace render::tools::cursors {

// The cursor a widget shows and the one to return to, kept per widget so that a drag can hide
// the tool cursor and bring it back afterwards. A widget's record goes when the widget does.
// All four do nothing for a null widget. GUI thread only.

// Shows `cursor` and makes it current; the cursor to return to is kept.
void initElementCursor(QWidget* widget, const QCursor& cursor);
// Remembers the current cursor as the one to return to, then shows `cursor`.
void setElementCursor(QWidget* widget, const QCursor& cursor);
// setElementCursor with the blank cursor.
void hideElementCursor(QWidget* widget);
// Shows the remembered cursor again; without one, unsets the widget's own cursor.
void resetElementCursor(QWidget* widget);

// Whether a record exists for the widget (for tests and diagnostics).
bool hasElementCursorState(const QWidget* widget);

} // namespace render::tools::cursors
