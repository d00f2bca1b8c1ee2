#pragma once

#include "render/core/utilities/SliceGeometry.h"

#include <exception>

class QString;
class QWidget;

namespace app::standalone::controllers {

// The controller's handlers write dialog titles and messages as Simplified-Chinese literals;
// these show them in the active language. GUI thread only.

// A modal notice over the parent with one button. iconKind 2 is the warning triangle; the
// handlers use 0 (information) for hints and results.
void showLocalizedMessageDialog(QWidget* parent, int iconKind, const QString& title, const QString& message);
// A modal warning over the parent that tells why the series' slices make no volume (the
// title is a handler literal, mapped as above).
void showSliceGeometryDialog(QWidget* parent, const QString& title,
                             const render::core::utilities::SliceGeometryProblem& problem);
// The dialog of a failed task: showSliceGeometryDialog when the series' slices were the reason,
// else showLocalizedMessageDialog with the message (a warning).
void showTaskFailureDialog(QWidget* parent, const QString& title, const std::exception& error, const QString& message);
// A modal question over the parent; true only when the user pressed confirm (or Return).
bool showLocalizedConfirmDialog(QWidget* parent, const QString& title, const QString& message);
// A modal question over the parent with three answers: the confirm and alternative buttons (their
// texts already in the active language) and cancel. Returns the dialog's answer
// (ui::StandaloneMessageDialog::Answer).
int showLocalizedChoiceDialog(QWidget* parent, const QString& title, const QString& message,
                              const QString& confirmText, const QString& alternativeText);

// The text to show for a handler's literal: a known message pattern or literal becomes the text
// of its "dialog.message." key in the active language; a technical error detail becomes the
// generic failure text and is written to the warning log; any other text comes back unchanged.
QString localizedDialogMessage(const QString& text);
// A deletion's impact phrase ("3 条测量记录、1 条本地笔记") in the active language.
QString localizedImpactSummary(const QString& phrase);

} // namespace app::standalone::controllers
