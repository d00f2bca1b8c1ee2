#pragma once

#include <QString>

namespace app::standalone::ui {

// What a message dialog shows. Blank texts fall back to the dialog's own defaults.
struct StandaloneMessageDialogOptions {
    // 1 success, 2 warning, 3 error, 4 question; any other value information.
    int iconKind = 0;
    QString title;
    QString message;
    QString confirmText;
    QString cancelText;
    bool showCancel = false;
    // A third answer, shown apart at the left when not blank (a question's "discard").
    QString alternativeText;
};

} // namespace app::standalone::ui
