#pragma once

// Helpers for the tests of the modal dialogs and toasts.
#include "tests/ui/UiTestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <functional>

namespace dialogtest {

// Runs `act` on the next modal dialog once it is shown and exposed, from inside its event loop.
// `act` is expected to end the dialog; a dialog still open afterwards fails the test and is
// rejected, so a broken step never leaves the test waiting.
inline void whenModalShown(std::function<void(QDialog*)> act)
{
    QTimer::singleShot(0, [act = std::move(act)] {
        QPointer<QDialog> dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no modal dialog is shown";
            return;
        }
        if (!QTest::qWaitForWindowExposed(dialog)) ADD_FAILURE() << "the dialog was never exposed";
        act(dialog);
        if (dialog && dialog->isVisible()) {
            ADD_FAILURE() << "the dialog is still open";
            dialog->reject();
        }
    });
}

// The key goes where the window system sends it: to the focused widget of the dialog.
inline void pressKey(QDialog* dialog, Qt::Key key)
{
    QWidget* target = QApplication::focusWidget();
    if (!target || target->window() != dialog) target = dialog;
    QTest::keyClick(target, key);
}

// Runs this test executable again with only the named (disabled) test and the extra
// environment; true when that run passed. Used for checks at another device pixel ratio.
inline bool runSelfWithEnvironment(const QString& testName, const QStringList& environment, QString* output)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : environment) env.insert(entry.section('=', 0, 0), entry.section('=', 1));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + testName});
    const bool finished = child.waitForFinished(120000);
    *output = QString::fromLocal8Bit(child.readAll());
    return finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0
        && output->contains(QStringLiteral("[  PASSED  ] 1 test"));
}

} // namespace dialogtest
