/*
 * A 5 ms timer calls poll; its timeouts are also delivered inside a dialog's own exec loop, so
 * poll runs while the dialog is modal. The handled pointer makes each dialog count once. Steps run
 * first in, first out. shown collects one record for every dialog seen, and idle tells a test when
 * all steps are used and no modal widget is left.
 */
#pragma once

// Drives the modal dialogs the controller opens, one scripted step per dialog, from inside
// their own event loops. Each dialog the controller shows is recorded (kind, title, message);
// a dialog that no step expects fails the test and is closed, so a broken run never hangs.
#include "tests/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <deque>
#include <functional>

namespace controllertest {

// title and message stay empty for dialogs without the message-dialog labels, such as file
// dialogs.
struct ShownDialog {
    QString className;
    QString title;
    QString message;
};

class ModalDriver {
public:
    using Step = std::function<void(QDialog*)>;

    ModalDriver()
    {
        // A short interval keeps the test responsive while it polls for the modal widget.
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] { poll(); });
        timer.start();
    }
    ~ModalDriver()
    {
        timer.stop();
        // Steps still queued when the driver is destroyed fail the test.
        EXPECT_TRUE(steps.empty()) << steps.size() << " scripted dialog(s) never shown";
    }

    void then(Step step) { steps.push_back(std::move(step)); }
    // idle is true only when every step has run and no modal widget is open.
    bool idle() const { return steps.empty() && QApplication::activeModalWidget() == nullptr; }

    QList<ShownDialog> shown;

private:
    void poll()
    {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // Modal widgets that are not QDialogs are ignored. handled is a QPointer, so once that
        // dialog is destroyed it becomes null, and a new dialog at the same address is not
        // mistaken for it.
        if (dialog == nullptr || dialog == handled || !dialog->isVisible()) return;
        handled = dialog;
        ShownDialog record;
        record.className = QString::fromLatin1(dialog->metaObject()->className());
        if (auto* title = dialog->findChild<QLabel*>(QStringLiteral("standaloneMessageDialogTitle"))) {
            record.title = title->text();
        }
        if (auto* message = dialog->findChild<QLabel*>(QStringLiteral("standaloneMessageDialogMessage"))) {
            record.message = message->text();
        }
        shown.append(record);
        // Steps act only after the window has been exposed; a dialog that never appears is
        // recorded as a failure but still handled.
        if (!QTest::qWaitForWindowExposed(dialog)) ADD_FAILURE() << "dialog never exposed";
        if (steps.empty()) {
            ADD_FAILURE() << "unexpected dialog " << record.className.toStdString() << ": "
                          << record.title.toStdString() << " / " << record.message.toStdString();
            // Rejecting ends the dialog's exec, so the controller does not hang.
            dialog->reject();
            return;
        }
        Step step = std::move(steps.front());
        steps.pop_front();
        // The guard turns null if the step destroys the dialog, so the check below does not touch
        // a deleted object.
        QPointer<QDialog> guard(dialog);
        step(dialog);
        if (guard && guard->isVisible()) {
            ADD_FAILURE() << "the step left " << record.className.toStdString() << " open";
            guard->reject();
        }
    }

    QTimer timer;
    std::deque<Step> steps;
    QPointer<QDialog> handled;
};

// --- steps ---

inline void clickButton(QDialog* dialog, const char* objectName, const QString& text = QString())
{
    // Only the first button whose object name matches, and whose text matches when text is given,
    // is clicked.
    for (QPushButton* button : dialog->findChildren<QPushButton*>(QString::fromLatin1(objectName))) {
        if (!text.isEmpty() && button->text() != text) continue;
        QTest::mouseClick(button, Qt::LeftButton);
        return;
    }
    ADD_FAILURE() << "no button " << objectName << " " << text.toStdString();
    // When no button matches, the dialog is rejected so its loop still ends.
    dialog->reject();
}

inline ModalDriver::Step confirm()
{
    return [](QDialog* dialog) { clickButton(dialog, "standaloneMessageDialogConfirmButton"); };
}

inline ModalDriver::Step cancel()
{
    return [](QDialog* dialog) { clickButton(dialog, "standaloneMessageDialogCancelButton"); };
}

// The import-choice dialog: "dialog.importDicom.file" or "dialog.importDicom.directory".
inline ModalDriver::Step choose(const char* choiceKey)
{
    return [choiceKey](QDialog* dialog) {
        // The button is matched on the text that uitest::text gives for the key.
        clickButton(dialog, "standaloneImportChoiceDialogPrimaryButton", uitest::text(choiceKey));
    };
}

// Types the path into the file dialog's name field and presses Return; `inspect` sees the
// dialog as it was opened first.
inline ModalDriver::Step typeIntoFileDialog(const QString& path, std::function<void(QFileDialog*)> inspect = {})
{
    return [path, inspect](QDialog* dialog) {
        auto* fileDialog = qobject_cast<QFileDialog*>(dialog);
        // A failed ASSERT returns only from this step. poll then finds the dialog still open,
        // reports it and rejects it.
        ASSERT_NE(fileDialog, nullptr) << dialog->metaObject()->className();
        if (inspect) inspect(fileDialog);
        auto* name = fileDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setFocus();
        // Selecting all first means the typed path replaces any name already in the field.
        name->selectAll();
        QTest::keyClicks(name, path);
        // Return goes to the dialog, not to a completion list the typing opened.
        if (QCompleter* completer = name->completer(); completer && completer->popup()) completer->popup()->hide();
        QTest::keyClick(name, Qt::Key_Return);
    };
}

inline ModalDriver::Step rejectFileDialog(std::function<void(QFileDialog*)> inspect = {})
{
    return [inspect](QDialog* dialog) {
        auto* fileDialog = qobject_cast<QFileDialog*>(dialog);
        ASSERT_NE(fileDialog, nullptr) << dialog->metaObject()->className();
        if (inspect) inspect(fileDialog);
        // Escape closes the file dialog as rejected.
        QTest::keyClick(dialog, Qt::Key_Escape);
    };
}

} // namespace controllertest
