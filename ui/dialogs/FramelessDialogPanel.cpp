/*
 * Turns a QDialog into a frameless, translucent, modal window. Its only visible body is one named
 * QFrame, which the style sheet paints by that object name. The caller fills the returned panel
 * with content.
 */
#include "ui/dialogs/FramelessDialogPanel.h"

#include <QDialog>
#include <QFrame>
#include <QVBoxLayout>

QFrame* installFramelessDialogPanel(QDialog* dialog, const QString& panelObjectName, const QString& styleSheet)
{
    dialog->setModal(true);
    dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    dialog->setAttribute(Qt::WA_TranslucentBackground);
    dialog->setStyleSheet(styleSheet);

    // Zero margins and spacing let the panel cover the whole dialog. The layout and the panel are
    // both children of the dialog.
    auto* rootLayout = new QVBoxLayout(dialog);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->setSpacing(0);
    auto* panel = new QFrame(dialog);
    panel->setObjectName(panelObjectName);
    rootLayout->addWidget(panel);
    return panel;
}
