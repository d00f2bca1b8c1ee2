#pragma once

class QColor;
class QFrame;
class QListWidget;
class QPainter;
class QString;
class QWidget;

namespace ui::settings {

// Creates the drop-down frame of a select button (a popup window child of the owner)
// holding one list; the caller fills the list at every opening.
QFrame* createSelectPopup(QWidget* owner, const QString& objectName, const QString& styleSheet,
                          QListWidget** list);

// Sizes the list to the owner's width and 32 pixels per option (at least 32), gives the
// popup the list's size and shows it just below the owner.
void showSelectPopup(QWidget* owner, QFrame* popup, QListWidget* list, int optionCount);

// The open chevron at the right of a select button.
void drawSelectArrow(QPainter& painter, int width, int height, const QColor& color);

} // namespace ui::settings
