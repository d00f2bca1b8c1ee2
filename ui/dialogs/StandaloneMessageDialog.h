#pragma once

#include "ui/dialogs/StandaloneMessageDialogOptions.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace app::standalone::ui {

// A frameless modal notice (one confirm button) or question (confirm and cancel) with an icon
// by kind. Texts are shown as plain text, so a path or an error text is never read as markup.
class StandaloneMessageDialog : public QDialog {
    Q_OBJECT

public:
    StandaloneMessageDialog(StandaloneMessageDialogOptions options, QWidget* parent = nullptr);
    ~StandaloneMessageDialog() override;

    // Builds the dialog, runs it modally and returns true exactly when it was accepted.
    static bool showDialog(QWidget* parent, const StandaloneMessageDialogOptions& options);
    // What showChoice returns: the confirm button, the alternative button, or anything else
    // (cancel, Escape, closing the dialog).
    enum Answer { Cancelled = 0, Confirmed = 1, Alternative = 2 };
    static Answer showChoice(QWidget* parent, const StandaloneMessageDialogOptions& options);

    // The icon file of the options' kind.
    QString iconFileName() const;
    // That icon at 18 px in its own colours; null when the file is missing.
    QPixmap buildIconPixmap() const;

private:
    void setupUi();

    StandaloneMessageDialogOptions options;
    QLabel* iconLabel = nullptr;
    QLabel* titleLabel = nullptr;
    QLabel* messageLabel = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* confirmButton = nullptr;
    QPushButton* alternativeButton = nullptr;
};

} // namespace app::standalone::ui
