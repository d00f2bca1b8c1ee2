/*
 * Shows the controller's modal dialogs through ui::StandaloneMessageDialog. Each function fills a
 * StandaloneMessageDialogOptions, passing title and message through localizedDialogMessage first.
 * Warnings and three-way choices use icon kind 2, confirmations use 4, and plain notices use the
 * caller's kind. Only the confirm and choice dialogs show cancel.
 */
#include "app/controllers/StandaloneDialogMessages.h"

#include "ui/common/SliceGeometryText.h"
#include "ui/dialogs/StandaloneMessageDialog.h"

namespace app::standalone::controllers {

void showLocalizedMessageDialog(QWidget* parent, int iconKind, const QString& title, const QString& message)
{
    ui::StandaloneMessageDialogOptions options;
    options.iconKind = iconKind;
    options.title = localizedDialogMessage(title);
    options.message = localizedDialogMessage(message);
    options.showCancel = false;
    ui::StandaloneMessageDialog::showDialog(parent, options);
}

void showSliceGeometryDialog(QWidget* parent, const QString& title,
                             const render::core::utilities::SliceGeometryProblem& problem)
{
    ui::StandaloneMessageDialogOptions options;
    options.iconKind = 2;
    options.title = localizedDialogMessage(title);
    // Already in the active language, and never taken for a technical detail.
    options.message = ::ui::sliceGeometryProblemText(problem);
    options.showCancel = false;
    ui::StandaloneMessageDialog::showDialog(parent, options);
}

void showTaskFailureDialog(QWidget* parent, const QString& title, const std::exception& error, const QString& message)
{
    // If the exception carries a slice-geometry problem, that explanation replaces the caller's
    // message. Any other exception shows the message as a warning.
    if (const auto refused = ::ui::sliceGeometryProblemOf(error)) {
        showSliceGeometryDialog(parent, title, *refused);
    } else {
        showLocalizedMessageDialog(parent, 2, title, message);
    }
}

bool showLocalizedConfirmDialog(QWidget* parent, const QString& title, const QString& message)
{
    ui::StandaloneMessageDialogOptions options;
    options.iconKind = 4;
    options.title = localizedDialogMessage(title);
    options.message = localizedDialogMessage(message);
    options.showCancel = true;
    return ui::StandaloneMessageDialog::showDialog(parent, options);
}

int showLocalizedChoiceDialog(QWidget* parent, const QString& title, const QString& message,
                              const QString& confirmText, const QString& alternativeText)
{
    ui::StandaloneMessageDialogOptions options;
    options.iconKind = 2;
    options.title = localizedDialogMessage(title);
    options.message = localizedDialogMessage(message);
    // Button texts are passed unchanged, without localizedDialogMessage, because callers supply
    // them already in the active language.
    options.confirmText = confirmText;
    options.alternativeText = alternativeText;
    options.showCancel = true;
    // Returns showChoice's answer as an int, with no mapping.
    return ui::StandaloneMessageDialog::showChoice(parent, options);
}

} // namespace app::standalone::controllers
