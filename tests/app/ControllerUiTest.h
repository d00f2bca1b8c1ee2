#pragma once

// The shared fixture of the controller tests: the start settings saved before each test, the
// controller launched as the launcher does, and the main window's parts.
#include "app/controllers/StandaloneAppController.h"
#include "tests/ui/UiTestSupport.h"

#include <QString>

#include <functional>
#include <memory>

class CenterViewPanel;
class StandaloneLeftPanel;
class StandaloneRightPanel;

namespace controllertest {

// Launches from a zero-delay timer, as the launcher does, and returns once the first-series step
// that launch posts has run. `afterLaunch` runs right after launch returns, inside the timer.
void launchAsTheLauncherDoes(app::standalone::controllers::StandaloneAppController& controller,
                             const std::function<void()>& afterLaunch = {});

// The series the controller can open, in the library's order.
QList<services::models::DisplaySet> usableInOrder(const QList<services::models::StudyDisplaySetGroup>& groups);

struct ControllerStart {
    int gridRows = 1;
    int gridColumns = 2;
    // The top-bar button whose tool start-up makes primary; empty leaves the default.
    QString primaryToolButtonId = QStringLiteral("length");
    // Whether launch() waits until the window is exposed and active, so clicks give focus.
    bool activateWindow = true;
};

class ControllerUiTest : public uitest::EnglishUiTest {
protected:
    explicit ControllerUiTest(ControllerStart start = {});
    ~ControllerUiTest() override;

    // Saves the grid, both side panels shown and the primary tool button.
    void SetUp() override;
    void TearDown() override;

    virtual void launch();
    // Runs inside the launch timer, right after the controller's launch returned.
    virtual void afterControllerLaunch() {}

    StandaloneBrowserWindow& window() { return controller->mainWindow(); }
    CenterViewPanel* center();
    StandaloneLeftPanel* left();
    StandaloneRightPanel* right();

    std::unique_ptr<app::standalone::controllers::StandaloneAppController> controller;

private:
    ControllerStart start;
};

} // namespace controllertest
