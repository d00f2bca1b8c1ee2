#pragma once

// The program side of a journey: runs inside one start of the real program (its launcher, in a
// child process of the test binary) and drives it as a user does, with real input events on the
// real top-level widgets found by type and object name.
#include <QJsonObject>
#include <QJsonValue>
#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>

class QWidget;
class StackViewportWidget;
class StandaloneBrowserWindow;
class TopNavToolButton;

namespace render::core {
class StackViewport;
}

namespace e2e {

class Driver {
public:
    Driver(QString phase, QJsonObject parameters, QString outputDir);

    QString parameter(const QString& key) const { return parameters.value(key).toString(); }
    // A value for the journey on the test side (written at once to the phase's report file).
    void report(const QString& key, const QJsonValue& value);
    QString outputDir() const { return output; }
    bool hasReported(const QString& key) const { return reported.contains(key); }

    // The program's main window once it is shown; null before.
    StandaloneBrowserWindow* window() const;
    // Polls the condition while the program runs, up to timeoutMs.
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 20000);
    // Lets the program paint what it has scheduled.
    static void settle();
    // What is on the screen over the main window (or the whole screen), saved as <n>-<name>.png.
    QString shot(const QString& name, QWidget* area = nullptr);
    // The same for a rectangle of the screen in global coordinates; the whole screen when null.
    QString shotOfScreen(const QString& name, const QRect& global = QRect());

    // Input on a widget, as the window system delivers it.
    static void click(QWidget* widget, Qt::MouseButton button = Qt::LeftButton, QPoint at = QPoint(-1, -1),
                      Qt::KeyboardModifiers modifiers = {});
    static void drag(QWidget* widget, Qt::MouseButton button, QPoint from, QPoint to,
                     Qt::KeyboardModifiers modifiers = {}, int steps = 6);
    static void wheel(QWidget* widget, QPoint at, int notches);
    static void key(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = {});

    // Top-bar buttons by id (ui/topbar/TopBarButtonIds.h).
    TopNavToolButton* topButton(const QString& id) const;
    void clickTopButton(const QString& id) const;
    // The stack cell at (row, column) of the grid and its viewport.
    StackViewportWidget* cell(int row, int column) const;
    render::core::StackViewport* cellViewport(int row, int column) const;
    // Waits until the cell shows an image (not loading, no status text).
    bool waitForImage(int row, int column, int timeoutMs = 30000) const;

    // For modal windows: once find() returns a visible widget, act() runs on it (from the event
    // loop of whatever is waiting at the time). Fails the phase when nothing appears in time,
    // unless the window is optional.
    static void whenShown(const std::function<QWidget*()>& find, const std::function<void(QWidget*)>& act,
                          int timeoutMs = 20000, bool optional = false);
    // The first visible top-level widget of a type other than the main window, or null.
    template <typename T>
    static T* shownWindow()
    {
        return qobject_cast<T*>(findShownWindow([](QWidget* w) { return qobject_cast<T*>(w) != nullptr; }));
    }
    static QWidget* findShownWindow(const std::function<bool(QWidget*)>& matches);

    // Closes the main window as the user does; the program must then end by itself.
    void closeWindow();

private:
    QString phaseName;
    QJsonObject parameters;
    QString output;
    QJsonObject reported;
    int shots = 0;
};

using Phase = void (*)(Driver&);

struct PhaseRegistration {
    PhaseRegistration(const char* name, Phase phase);
};

Phase findPhase(const QString& name);

} // namespace e2e

// Defines a phase: what one start of the program does, run by Session::start("name").
#define E2E_PHASE(name)                                                                                             \
    static void e2ePhase_##name(e2e::Driver& driver);                                                              \
    static const e2e::PhaseRegistration e2ePhaseRegistration_##name(#name, &e2ePhase_##name);                      \
    static void e2ePhase_##name(e2e::Driver& driver)
