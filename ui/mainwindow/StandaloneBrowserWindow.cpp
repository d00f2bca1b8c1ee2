/*
 * Builds the main window as a stack of pages: a library page with the top panel above a row of
 * left panel, left rail, centre view, right rail and right panel, plus a settings page created on
 * first request. Side panels open and close by animating the fixed widths of a panel and its rail
 * together: as the panel shrinks to 0 the rail grows to kClosedRailWidth, and opening reverses
 * both. Each side keeps one pointer to its running animation group and a shown flag; both new
 * animations and the immediate setters stop the running group and overwrite the two. Closing the
 * window can be vetoed by a handler.
 */
#include "ui/mainwindow/StandaloneBrowserWindow.h"

#include "ui/center/CenterViewPanel.h"
#include "ui/leftpanel/StandaloneLeftPanel.h"
#include "ui/rightPanel/StandaloneRightPanel.h"
#include "ui/settings/SettingsPage.h"
#include "ui/topbar/TopPanel.h"

#include <QCloseEvent>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// Shared by the body and both rails, so the gap a closing panel leaves matches the page.
const QString kPageColorStyle = QStringLiteral("background-color: #111418;");

// Each animated value is applied as a fixed width. The animation is owned by the group, and the
// connection ends if the widget is destroyed.
QVariantAnimation* addWidthAnimation(QParallelAnimationGroup* group, QWidget* widget, int from, int to)
{
    auto* animation = new QVariantAnimation(group);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setDuration(StandaloneBrowserWindow::kPanelAnimationMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    QObject::connect(animation, &QVariantAnimation::valueChanged, widget,
                     [widget](const QVariant& value) { widget->setFixedWidth(value.toInt()); });
    group->addAnimation(animation);
    return animation;
}

// Stops the group, schedules its deletion and clears the stored pointer, so the caller can start a
// new group at once.
void stopAnimation(QParallelAnimationGroup** animation)
{
    if (*animation == nullptr) return;
    (*animation)->stop();
    (*animation)->deleteLater();
    *animation = nullptr;
}

} // namespace

StandaloneBrowserWindow::StandaloneBrowserWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(QString());
    resize(1280, 820);

    rootStack = new QStackedWidget(this);
    rootStack->setObjectName(QStringLiteral("standaloneRootStack"));
    rootStack->setStyleSheet(QStringLiteral("#standaloneRootStack { background-color: #111418; }"));

    libraryPage = new QWidget(rootStack);
    auto* pageLayout = new QVBoxLayout(libraryPage);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);

    topPanelWidget = new TopPanel(libraryPage);

    auto* body = new QWidget(libraryPage);
    body->setStyleSheet(kPageColorStyle);
    auto* bodyLayout = new QHBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);

    // The left panel is given empty callbacks here.
    leftPanelWidget = new StandaloneLeftPanel(body, {}, {}, {});
    centerViewPanelWidget = new CenterViewPanel(body);
    rightPanelWidget = new StandaloneRightPanel(body);

    // The open widths are the panels' minimum widths at construction; with a width below 1 the
    // visibility calls do nothing.
    leftPanelExpandedWidth = leftPanelWidget->minimumSize().width();
    rightPanelExpandedWidth = rightPanelWidget->minimumSize().width();

    leftRail = new QWidget(body);
    // Both rails start at zero width.
    leftRail->setFixedWidth(0);
    leftRail->setStyleSheet(kPageColorStyle);
    rightRail = new QWidget(body);
    rightRail->setFixedWidth(0);
    rightRail->setStyleSheet(kPageColorStyle);

    bodyLayout->addWidget(leftPanelWidget, 0);
    bodyLayout->addWidget(leftRail, 0);
    bodyLayout->addWidget(centerViewPanelWidget, 1);
    bodyLayout->addWidget(rightRail, 0);
    bodyLayout->addWidget(rightPanelWidget, 0);
    pageLayout->addWidget(topPanelWidget, 0);
    pageLayout->addWidget(body, 1);

    rootStack->addWidget(libraryPage);
    rootStack->setCurrentWidget(libraryPage);
    setCentralWidget(rootStack);
}

StandaloneBrowserWindow::~StandaloneBrowserWindow() = default;

StandaloneLeftPanel* StandaloneBrowserWindow::leftPanel() const { return leftPanelWidget; }
CenterViewPanel* StandaloneBrowserWindow::centerViewPanel() const { return centerViewPanelWidget; }
StandaloneRightPanel* StandaloneBrowserWindow::rightPanel() const { return rightPanelWidget; }
TopPanel* StandaloneBrowserWindow::topPanel() const { return topPanelWidget; }
SettingsPage* StandaloneBrowserWindow::settingsPage() const
{
    // Created lazily on the first call and added to the stack. The built callback runs once, at
    // creation, so a callback set afterwards never sees that page.
    if (settingsPageWidget == nullptr && rootStack != nullptr) {
        settingsPageWidget = new SettingsPage(rootStack);
        rootStack->addWidget(settingsPageWidget);
        if (settingsPageBuilt) settingsPageBuilt(settingsPageWidget);
    }
    return settingsPageWidget;
}

// Returns null until settingsPage() has created the page; it never creates one.
SettingsPage* StandaloneBrowserWindow::builtSettingsPage() const { return settingsPageWidget; }

void StandaloneBrowserWindow::setCloseRequestHandler(std::function<bool()> handler)
{
    closeRequestHandler = std::move(handler);
}

void StandaloneBrowserWindow::closeEvent(QCloseEvent* event)
{
    // A handler that returns false keeps the window open; with no handler the close goes ahead.
    if (closeRequestHandler && !closeRequestHandler()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void StandaloneBrowserWindow::setSettingsPageBuiltCallback(std::function<void(SettingsPage*)> callback)
{
    settingsPageBuilt = std::move(callback);
}

int StandaloneBrowserWindow::noticeTopOffset() const
{
    constexpr int kGap = 8;
    if (!topPanelWidget) return kGap;
    // The top panel's bottom edge in window coordinates plus the gap. For example, a 48px panel at
    // y=0 gives 56; with no top panel the result is 8.
    return topPanelWidget->mapTo(this, QPoint(0, topPanelWidget->height())).y() + kGap;
}

QWidget* StandaloneBrowserWindow::leftPanelRail() const { return leftRail; }
QWidget* StandaloneBrowserWindow::rightPanelRail() const { return rightRail; }
QParallelAnimationGroup* StandaloneBrowserWindow::runningLeftPanelAnimation() const { return leftPanelAnimation; }
QParallelAnimationGroup* StandaloneBrowserWindow::runningRightPanelAnimation() const { return rightPanelAnimation; }

bool StandaloneBrowserWindow::isSettingsPageVisible() const
{
    return rootStack != nullptr && settingsPageWidget != nullptr && rootStack->currentWidget() == settingsPageWidget;
}

void StandaloneBrowserWindow::showBrowserPage() const
{
    if (rootStack == nullptr || libraryPage == nullptr) return;
    rootStack->setCurrentWidget(libraryPage);
}

void StandaloneBrowserWindow::showSettingsPage() const
{
    if (rootStack == nullptr) return;
    // Creates the settings page first if it does not exist yet.
    rootStack->setCurrentWidget(settingsPage());
}

void StandaloneBrowserWindow::updateLeftPanelVisible(bool visible) const
{
    animatePanelVisibility(leftPanelWidget, leftRail, &leftPanelAnimation, &leftPanelShown, visible,
                           leftPanelExpandedWidth);
}

void StandaloneBrowserWindow::updateRightPanelVisible(bool visible) const
{
    animatePanelVisibility(rightPanelWidget, rightRail, &rightPanelAnimation, &rightPanelShown, visible,
                           rightPanelExpandedWidth);
}

void StandaloneBrowserWindow::setLeftPanelVisibleImmediately(bool visible) const
{
    setPanelVisibilityImmediately(leftPanelWidget, leftRail, &leftPanelAnimation, &leftPanelShown, visible,
                                  leftPanelExpandedWidth);
}

void StandaloneBrowserWindow::setRightPanelVisibleImmediately(bool visible) const
{
    setPanelVisibilityImmediately(rightPanelWidget, rightRail, &rightPanelAnimation, &rightPanelShown, visible,
                                  rightPanelExpandedWidth);
}

void StandaloneBrowserWindow::animatePanelVisibility(QWidget* panel, QWidget* rail,
                                                     QParallelAnimationGroup** animation, bool* shown, bool visible,
                                                     int expandedWidth) const
{
    if (panel == nullptr || rail == nullptr || animation == nullptr || shown == nullptr || expandedWidth < 1) return;
    // Nothing happens if the side is already in the requested state and idle; a running animation
    // is always replaced and restarted from the current widths.
    if (visible == *shown && *animation == nullptr) return;
    stopAnimation(animation);

    // A hidden panel counts as width 0 and does not use its last width.
    const int panelStart = panel->isVisible() ? panel->width() : 0;
    const int railStart = rail->width();
    const int panelEnd = visible ? expandedWidth : 0;
    const int railEnd = visible ? 0 : kClosedRailWidth;

    *shown = visible;
    // Both widgets stay visible while the widths change; a closing panel is hidden only when the
    // animation finishes.
    panel->setVisible(true);
    rail->setVisible(true);

    // The window is the parent; the cast is needed because this method is const.
    auto* group = new QParallelAnimationGroup(const_cast<StandaloneBrowserWindow*>(this));
    *animation = group;
    addWidthAnimation(group, panel, panelStart, panelEnd);
    addWidthAnimation(group, rail, railStart, railEnd);

    QObject::connect(group, &QParallelAnimationGroup::finished, this,
                     [panelGuard = QPointer<QWidget>(panel), railGuard = QPointer<QWidget>(rail),
                      groupGuard = QPointer<QParallelAnimationGroup>(group), group, animation, visible, panelEnd, railEnd]() {
                         // Guards skip widgets destroyed mid-animation. The final widths are set
                         // exactly, and the pointer is cleared only if it still names this group,
                         // not a newer one.
                         if (panelGuard) {
                             panelGuard->setFixedWidth(panelEnd);
                             panelGuard->setVisible(visible);
                         }
                         if (railGuard) railGuard->setFixedWidth(railEnd);
                         if (groupGuard) groupGuard->deleteLater();
                         if (*animation == group) *animation = nullptr;
                     });
    group->start();
}

void StandaloneBrowserWindow::setPanelVisibilityImmediately(QWidget* panel, QWidget* rail,
                                                            QParallelAnimationGroup** animation, bool* shown,
                                                            bool visible, int expandedWidth) const
{
    if (panel == nullptr || rail == nullptr || animation == nullptr || shown == nullptr || expandedWidth < 1) return;
    // Stops any running animation and sets the final widths directly; the rail stays visible, with
    // zero width while the panel is open.
    stopAnimation(animation);
    *shown = visible;
    panel->setFixedWidth(visible ? expandedWidth : 0);
    panel->setVisible(visible);
    rail->setFixedWidth(visible ? 0 : kClosedRailWidth);
    rail->setVisible(true);
}
