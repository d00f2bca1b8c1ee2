#pragma once

class QLabel;
class QString;
class QWidget;

namespace render::core::utilities {

// The centred status message of a viewport (a QLabel child of the viewport), styled alike in
// every kind of viewport.
QLabel* createStatusLabel(QWidget* host);

// Sets text and visibility, then centres the label in its parent widget and raises it.
// A null label is ignored. The text is shown as it is (it forgets a key shown before).
void showCentredStatus(QLabel* label, const QString& text, bool visible);

// Shows the text of a status key (render/core/utilities/StatusTexts.h) as showCentredStatus
// does, and remembers the key so that refreshStatusText can show it in another language.
void showCentredStatusKey(QLabel* label, const QString& key, bool visible);

// Remembers the key whose text the label shows; an empty key forgets it.
void rememberStatusKey(QLabel* label, const QString& key);

// Looks the label's remembered key up again, keeping its visibility; a label that shows a plain
// text keeps it. Returns whether the text was looked up.
bool refreshStatusText(QLabel* label);

// Text of the label; empty for a null label.
QString statusLabelText(const QLabel* label);

// True when the label exists and is not hidden.
bool isStatusLabelShown(const QLabel* label);

} // namespace render::core::utilities
