#pragma once

// Helpers for the tests of the modal dialogs and toasts.
#include "tests/ui/UiTestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <cstdlib>
#include <functional>

// Waits (processing events, at most 5 s) until the condition holds, then checks it as a test
// expectation; QTest's QTRY_ macros would report outside the test framework.
#define EXPECT_EVENTUALLY(condition)                                  \
    do {                                                              \
        (void)QTest::qWaitFor([&] { return bool(condition); }, 5000); \
        EXPECT_TRUE(condition);                                       \
    } while (false)
#define EXPECT_EVENTUALLY_EQ(actual, expected)                         \
    do {                                                              \
        (void)QTest::qWaitFor([&] { return (actual) == (expected); }, 5000); \
        EXPECT_EQ(actual, expected);                                  \
    } while (false)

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
        // Keys go to the focus widget, which the dialog has only once its window is active
        // (activation can come a moment after the first expose on a busy machine).
        if (!QTest::qWaitForWindowActive(dialog)) ADD_FAILURE() << "the dialog never became active";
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

// The width of what is drawn inside the widget, from a grab of its window: the span of columns
// holding a pixel clearly different from the widget's top-left pixel (its background).
inline int inkWidth(QWidget* widget)
{
    QWidget* window = widget->window();
    const QImage image =
        window->grab(QRect(widget->mapTo(window, QPoint(0, 0)), widget->size())).toImage().convertToFormat(
            QImage::Format_RGB32);
    const QRgb background = image.pixel(0, 0);
    const auto differs = [background](QRgb pixel) {
        return std::abs(qRed(pixel) - qRed(background)) + std::abs(qGreen(pixel) - qGreen(background))
                   + std::abs(qBlue(pixel) - qBlue(background))
               > 60;
    };
    int first = -1;
    int last = -1;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (differs(image.pixel(x, y))) {
                if (first < 0) first = x;
                last = x;
                break;
            }
        }
    }
    return first < 0 ? 0 : last - first + 1;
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
