#pragma once

#include <functional>

class QColor;
class QFrame;
class QListWidget;
class QListWidgetItem;
class QPainter;
class QString;
class QVariant;
class QWidget;

namespace ui::settings {

// Creates the drop-down frame of a select button (a popup window child of the owner)
// holding one list, styled by its object name; the caller fills the list at every opening.
// A click on an option hides the popup, then hands the option's value to chosen.
QFrame* createSelectPopup(QWidget* owner, const QString& objectName, QListWidget** list,
                          std::function<void(const QVariant& value)> chosen);

// Appends an option row, 32 pixels high and width wide, to a popup's list.
QListWidgetItem* addSelectOption(QListWidget* list, const QString& text, const QVariant& value, int width);

// Sizes the list to the owner's width and 32 pixels per option (at least 32), gives the
// popup the list's size and shows it just below the owner.
void showSelectPopup(QWidget* owner, QFrame* popup, QListWidget* list, int optionCount);

// The open chevron at the right of a select button.
void drawSelectArrow(QPainter& painter, int width, int height, const QColor& color);

} // namespace ui::settings
