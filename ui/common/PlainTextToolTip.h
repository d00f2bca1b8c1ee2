#pragma once

#include <QString>

namespace ui {

// A tooltip that shows the text exactly as given. Qt renders a tooltip as rich text when it
// looks like markup, so a patient name such as "<b>X</b>" would lose its angle brackets;
// such a text is escaped into a paragraph that keeps it on one line. Other texts come back
// unchanged.
QString plainTextToolTip(const QString& text);

} // namespace ui
