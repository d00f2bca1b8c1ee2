#pragma once

#include <QString>

class QDialog;
class QFrame;

// Makes the dialog modal and frameless with a translucent background and the style sheet, and
// fills it with one framed panel of the object name, which the style sheet paints.
QFrame* installFramelessDialogPanel(QDialog* dialog, const QString& panelObjectName, const QString& styleSheet);
