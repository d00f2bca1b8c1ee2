/*
 * Drives one start of the program from inside it: a phase registered by name gets a Driver, which
 * finds the main window, grid cells and top-bar buttons, sends mouse, wheel and key events
 * straight to widgets, saves what the X server shows as PNG files, and writes reported values to a
 * JSON file in the output folder. Waits poll with QTest::qWait, which keeps the event loop
 * running, so the program goes on loading and painting while a phase waits. Modal windows are met
 * through whenShown, armed before the call that blocks.
 */
#include "tests/e2e/E2eDriver.h"

#include "render/core/stack/StackViewport.h"
#include "ui/center/CenterViewPanel.h"
#include "ui/center/defaultView/DefaultModeView.h"
#include "ui/center/stack/StackViewportWidget.h"
#include "ui/mainwindow/StandaloneBrowserWindow.h"
#include "ui/topbar/TopNavToolButton.h"
#include "ui/topbar/TopPanel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <cstdlib>
#include <memory>

namespace e2e {

namespace {

// A function-local static, so registrations made by static initializers in other files find the
// table built; a second registration under one name replaces the first.
QHash<QString, Phase>& phases()
{
    static QHash<QString, Phase> table;
    return table;
}

QPoint pointIn(QWidget* widget, QPoint at)
{
    // (-1, -1), the default, stands for the widget's centre.
    return at == QPoint(-1, -1) ? widget->rect().center() : at;
}

void sendMove(QWidget* widget, QPoint at, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    // Sent before presses and clicks so the widget learns the pointer position first, as with a
    // real pointer.
    QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, buttons, modifiers);
    QApplication::sendEvent(widget, &move);
}

} // namespace

PhaseRegistration::PhaseRegistration(const char* name, Phase phase)
{
    phases().insert(QString::fromLatin1(name), phase);
}

Phase findPhase(const QString& name)
{
    return phases().value(name, nullptr);
}

Driver::Driver(QString phase, QJsonObject parameters, QString outputDir)
    : phaseName(std::move(phase)), parameters(std::move(parameters)), output(std::move(outputDir))
{
}

void Driver::report(const QString& key, const QJsonValue& value)
{
    // The whole report is rewritten after each key, so what was reported before a crash or hang is
    // still on disk for the test side.
    reported.insert(key, value);
    QFile file(output + QLatin1Char('/') + phaseName + QStringLiteral(".report.json"));
    if (file.open(QIODevice::WriteOnly)) file.write(QJsonDocument(reported).toJson());
}

StandaloneBrowserWindow* Driver::window() const
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<StandaloneBrowserWindow*>(widget);
        if (window && window->isVisible()) return window;
    }
    return nullptr;
}

bool Driver::waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is checked before the deadline, so one already true returns true even with a
    // timeout of 0; events run in 10 ms steps between checks.
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(10);
    }
    return true;
}

void Driver::settle()
{
    // Five rounds of posted events and 20 ms waits, about 100 ms, so work queued during one round
    // is handled in a later one.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QTest::qWait(20);
    }
}

QString Driver::shot(const QString& name, QWidget* area)
{
    // Without an area the main window is taken; with neither, the rectangle stays null and the
    // whole screen is saved.
    QWidget* target = area ? area : static_cast<QWidget*>(window());
    return shotOfScreen(name, target ? QRect(target->mapToGlobal(QPoint(0, 0)), target->size()) : QRect());
}

QString Driver::shotOfScreen(const QString& name, const QRect& global)
{
    settle();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    // The root window's pixels: what the X server really shows, not a fresh render.
    const QPixmap pixels = global.isNull() ? screen->grabWindow(0)
                                           : screen->grabWindow(0, global.x(), global.y(), global.width(), global.height());
    // Shots are numbered per driver with two digits: the third shot, named grid, of phase open
    // becomes open-03-grid.png in the output folder.
    const QString path =
        QStringLiteral("%1/%2-%3-%4.png").arg(output, phaseName).arg(++shots, 2, 10, QLatin1Char('0')).arg(name);
    pixels.save(path);
    return path;
}

void Driver::click(QWidget* widget, Qt::MouseButton button, QPoint at, Qt::KeyboardModifiers modifiers)
{
    const QPoint point = pointIn(widget, at);
    sendMove(widget, point, Qt::NoButton, modifiers);
    QTest::mouseClick(widget, button, modifiers, point);
}

void Driver::drag(QWidget* widget, Qt::MouseButton button, QPoint from, QPoint to, Qt::KeyboardModifiers modifiers,
                  int steps)
{
    sendMove(widget, from, Qt::NoButton, modifiers);
    QTest::mousePress(widget, button, modifiers, from);
    for (int step = 1; step <= steps; ++step) {
        // With from (0,0), to (30,0) and 6 steps the moves go to x 5, 10, 15, 20, 25 and 30, each
        // with the button held, so the last move lands on the release point.
        sendMove(widget, from + (to - from) * step / steps, button, modifiers);
        QTest::qWait(5);
    }
    QTest::mouseRelease(widget, button, modifiers, to);
}

void Driver::wheel(QWidget* widget, QPoint at, int notches)
{
    // Each notch is one event of 120 units, one standard wheel step; notches 0 sends nothing.
    const int sign = notches < 0 ? -1 : 1;
    for (int i = 0; i < std::abs(notches); ++i) {
        QWheelEvent event(QPointF(at), QPointF(widget->mapToGlobal(at)), QPoint(), QPoint(0, 120 * sign),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(widget, &event);
        QTest::qWait(5);
    }
}

void Driver::key(QWidget* widget, int key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(widget, static_cast<Qt::Key>(key), modifiers);
}

TopNavToolButton* Driver::topButton(const QString& id) const
{
    StandaloneBrowserWindow* main = window();
    return main ? main->topPanel()->findButton(id) : nullptr;
}

void Driver::clickTopButton(const QString& id) const
{
    TopNavToolButton* button = topButton(id);
    // A missing button fails the test without ending the phase, so later steps and reports still
    // run.
    if (!button) {
        ADD_FAILURE() << "no top-bar button " << id.toStdString();
        return;
    }
    click(button);
}

StackViewportWidget* Driver::cell(int row, int column) const
{
    StandaloneBrowserWindow* main = window();
    // Null until the main window and its default page exist.
    if (!main || !main->centerViewPanel()->defaultPage()) return nullptr;
    return main->centerViewPanel()->defaultPage()->findViewportWidgetByRowCol(row, column);
}

render::core::StackViewport* Driver::cellViewport(int row, int column) const
{
    StackViewportWidget* widget = cell(row, column);
    return widget ? widget->renderViewport() : nullptr;
}

bool Driver::waitForImage(int row, int column, int timeoutMs) const
{
    return waitFor(
        [&] {
            render::core::StackViewport* viewport = cellViewport(row, column);
            // Only a viewport whose rendered image is the current one, with neither overlay up,
            // ends the wait; a cell still rendering or showing a status text keeps it going.
            return viewport && viewport->isVisible() && !viewport->currentImageId().isEmpty() &&
                   !viewport->isLoadingOverlayShown() && !viewport->isStatusOverlayShown() &&
                   viewport->renderedImageIdValue() == viewport->currentImageId();
        },
        timeoutMs);
}

void Driver::whenShown(const std::function<QWidget*()>& find, const std::function<void(QWidget*)>& act, int timeoutMs,
                       bool optional)
{
    // The timer belongs to the application, so it fires inside whatever nested event loop runs
    // then, such as a modal dialog's exec started right after this call.
    auto* timer = new QTimer(qApp);
    // Shared so that every copy of the lambda sees the same deadline for as long as the timer
    // lives.
    auto deadline = std::make_shared<QDeadlineTimer>(timeoutMs);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, deadline, find, act, optional] {
        QWidget* widget = find();
        if (widget && widget->isVisible()) {
            timer->stop();
            timer->deleteLater();
            // Let the window finish showing before it is used.
            QTimer::singleShot(50, qApp, [widget = QPointer<QWidget>(widget), act] {
                if (widget) act(widget);
            });
        } else if (deadline->hasExpired()) {
            timer->stop();
            timer->deleteLater();
            if (!optional) ADD_FAILURE() << "the expected window did not appear";
        }
    });
    timer->start();
}

QWidget* Driver::findShownWindow(const std::function<bool(QWidget*)>& matches)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // The main window is excluded, so a matching dialog is found even when the main window
        // would match too.
        if (widget->isVisible() && !qobject_cast<StandaloneBrowserWindow*>(widget) && matches(widget)) return widget;
    }
    return nullptr;
}

void Driver::closeWindow()
{
    StandaloneBrowserWindow* main = window();
    if (main) main->close();
    // The program must end by itself once its window is closed.
    QTimer::singleShot(20000, qApp, [] {
        ADD_FAILURE() << "the program still runs 20 s after its window was closed";
        QApplication::exit(3);
    });
}

} // namespace e2e
