#pragma once

#include <QMainWindow>

#include <functional>

class CenterViewPanel;
class QParallelAnimationGroup;
class QStackedWidget;
class SettingsPage;
class StandaloneLeftPanel;
class StandaloneRightPanel;
class TopPanel;

// The program's main window: a root stack whose first page is the library page (the top bar
// over the study list, the viewing area and the right panel) and whose second page is the
// settings page. It builds the library page at once and the settings page when it is first
// asked for, hands out its parts and opens or closes the two side panels, sliding over 180 ms
// or at once. It takes no decisions of its own.
class StandaloneBrowserWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int kPanelAnimationMs = 180;
    static constexpr int kClosedRailWidth = 8;

    explicit StandaloneBrowserWindow(QWidget* parent = nullptr);
    ~StandaloneBrowserWindow() override;

    StandaloneLeftPanel* leftPanel() const;
    CenterViewPanel* centerViewPanel() const;
    StandaloneRightPanel* rightPanel() const;
    TopPanel* topPanel() const;
    // Builds the settings page on the first call.
    SettingsPage* settingsPage() const;
    // The settings page if it was built, without building it.
    SettingsPage* builtSettingsPage() const;
    // Called once, right after the settings page is built.
    void setSettingsPageBuiltCallback(std::function<void(SettingsPage*)> callback);
    // Asked whenever the window is to close (by the user, close() or the application quitting);
    // the window stays open when it returns false.
    void setCloseRequestHandler(std::function<bool()> handler);

    // How far below the window's top a notice that stays until closed is placed: under the top
    // bar, whose buttons it would otherwise cover.
    int noticeTopOffset() const;

    bool isSettingsPageVisible() const;
    void showBrowserPage() const;
    void showSettingsPage() const;

    void updateLeftPanelVisible(bool visible) const;
    void updateRightPanelVisible(bool visible) const;
    void setLeftPanelVisibleImmediately(bool visible) const;
    void setRightPanelVisibleImmediately(bool visible) const;

    void animatePanelVisibility(QWidget* panel, QWidget* rail, QParallelAnimationGroup** animation, bool* shown,
                                bool visible, int expandedWidth) const;
    void setPanelVisibilityImmediately(QWidget* panel, QWidget* rail, QParallelAnimationGroup** animation, bool* shown,
                                       bool visible, int expandedWidth) const;

    // Read by the tests: the rails beside the panels and the running slide animations.
    QWidget* leftPanelRail() const;
    QWidget* rightPanelRail() const;
    QParallelAnimationGroup* runningLeftPanelAnimation() const;
    QParallelAnimationGroup* runningRightPanelAnimation() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<bool()> closeRequestHandler;
    QStackedWidget* rootStack = nullptr;
    QWidget* libraryPage = nullptr;
    mutable SettingsPage* settingsPageWidget = nullptr;
    std::function<void(SettingsPage*)> settingsPageBuilt;
    StandaloneLeftPanel* leftPanelWidget = nullptr;
    QWidget* leftRail = nullptr;
    CenterViewPanel* centerViewPanelWidget = nullptr;
    QWidget* rightRail = nullptr;
    StandaloneRightPanel* rightPanelWidget = nullptr;
    TopPanel* topPanelWidget = nullptr;
    int leftPanelExpandedWidth = 0;
    int rightPanelExpandedWidth = 0;
    mutable bool leftPanelShown = true;
    mutable bool rightPanelShown = true;
    mutable QParallelAnimationGroup* leftPanelAnimation = nullptr;
    mutable QParallelAnimationGroup* rightPanelAnimation = nullptr;
};
