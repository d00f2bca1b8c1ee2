// The centre panel's tree, page switching, the binding of the shared cine bar and the tool
// strip's slide. The forwarding operations: CenterViewPanelForwarding.cpp.
#include "ui/center/CenterViewPanel.h"

#include "ui/center/defaultView/DefaultModeView.h"
#include "ui/center/mpr/MprModeView.h"
#include "ui/center/playback/CenterPlaybackPanel.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QParallelAnimationGroup>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// The page order inside modeStack; pages are later shown by setCurrentWidget, not by these
// indexes.
constexpr int kDefaultIndex = 0;
constexpr int kMprIndex = 1;

} // namespace

CenterViewPanel::CenterViewPanel(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("background-color: #111418;"));
    auto* panelLayout = new QHBoxLayout(this);
    panelLayout->setContentsMargins(0, 0, 0, 10);
    panelLayout->setSpacing(6);

    auto* contentColumn = new QWidget(this);
    contentColumn->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* contentLayout = new QVBoxLayout(contentColumn);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(6);
    panelLayout->addWidget(contentColumn, 1);

    auto* stackHost = new QWidget(contentColumn);
    stackHost->setStyleSheet(QStringLiteral("background: transparent;"));
    modeStack = new QStackedLayout(stackHost);
    modeStack->setContentsMargins(0, 0, 0, 0);
    modeStack->setSpacing(0);
    contentLayout->addWidget(stackHost, 1);

    // Created hidden; its hidden state is the one visibility that bindPlaybackPanelToCurrentMode
    // hands on to the shown page.
    playbackPanel = new CenterPlaybackPanel(contentColumn);
    playbackPanel->hide();
    contentLayout->addWidget(playbackPanel, 0);

    toolPanel = new CenterToolPanel(this);
    // The strip's minimum width is taken as its open width before it is forced to 0, so the strip
    // starts shut; a minimum below 1 leaves animateToolPanelMode doing nothing.
    toolPanelExpandedWidth = toolPanel->minimumWidth();
    toolPanel->setFixedWidth(0);
    panelLayout->addWidget(toolPanel, 0);

    addDefaultModeView();
    addMprModeView();
    // mode is already Default here, so no page is detached; this only shows the default page and
    // binds the bar to it.
    updateMode(CenterViewMode::Default);
}

CenterViewPanel::~CenterViewPanel()
{
    // A running slide is stopped and its group released before the panel goes.
    stopToolPanelAnimation();
}

void CenterViewPanel::addDefaultModeView()
{
    // A second call is a no-op, as is a call before modeStack exists.
    if (defaultModeView || !modeStack) return;
    defaultModeView = new DefaultModeView(this);
    modeStack->insertWidget(kDefaultIndex, defaultModeView);
}

void CenterViewPanel::addMprModeView()
{
    if (mprModeView || !modeStack) return;
    mprModeView = new MprModeView(this);
    modeStack->insertWidget(kMprIndex, mprModeView);
}

QParallelAnimationGroup* CenterViewPanel::runningToolPanelAnimation() const
{
    return toolPanelAnimation.data();
}

QWidget* CenterViewPanel::currentPage() const
{
    return modeStack ? modeStack->currentWidget() : nullptr;
}

// --- pages and the shared bar ---

void CenterViewPanel::updateMode(CenterViewMode newMode)
{
    if (!modeStack) return;
    // The page being left gives up the bar first; repeating the current mode skips this and only
    // binds again.
    if (newMode != mode) detachPlaybackPanelFromMode(mode);
    mode = newMode;
    bindPlaybackPanelToCurrentMode();
}

void CenterViewPanel::detachPlaybackPanelFromMode(CenterViewMode leaving) const
{
    // Leaving MPR also unloads its viewports; leaving the default page keeps its content.
    if (leaving == CenterViewMode::Mpr) {
        if (!mprModeView) return;
        mprModeView->updateCinePlaybackVisible(false);
        mprModeView->updatePlaybackPanel(nullptr);
        mprModeView->unloadMprViewportsForModeExit();
        return;
    }
    if (!defaultModeView) return;
    defaultModeView->updateCinePlaybackVisible(false);
    defaultModeView->updatePlaybackPanel(nullptr);
}

void CenterViewPanel::bindPlaybackPanelToCurrentMode() const
{
    // Read before binding, so the page now shown gets the same bar visibility the page left had.
    const bool barVisible = playbackPanel && !playbackPanel->isHidden();
    if (mode == CenterViewMode::Default && defaultModeView) {
        modeStack->setCurrentWidget(defaultModeView);
        if (playbackPanel) {
            defaultModeView->updatePlaybackPanel(playbackPanel);
            defaultModeView->updateCinePlaybackVisible(barVisible);
        }
    } else if (mode == CenterViewMode::Mpr && mprModeView) {
        modeStack->setCurrentWidget(mprModeView);
        if (playbackPanel) {
            mprModeView->updatePlaybackPanel(playbackPanel);
            mprModeView->updateCinePlaybackVisible(barVisible);
        }
    }
}

void CenterViewPanel::updateDefaultCinePlaybackVisible(bool visible)
{
    // A request from the page not shown is dropped, so it cannot show or hide the bar while the
    // other page holds it.
    if (mode != CenterViewMode::Default || !defaultModeView) return;
    updatePlaybackPanelVisible(visible);
}

void CenterViewPanel::updateMprCinePlaybackVisible(bool visible)
{
    if (mode != CenterViewMode::Mpr || !mprModeView) return;
    updatePlaybackPanelVisible(visible);
}

void CenterViewPanel::updatePlaybackPanelVisible(bool visible) const
{
    if (!playbackPanel) return;
    playbackPanel->setVisible(visible);
    if (mode == CenterViewMode::Default && defaultModeView) defaultModeView->updateCinePlaybackVisible(visible);
    if (mode == CenterViewMode::Mpr && mprModeView) mprModeView->updateCinePlaybackVisible(visible);
}

// --- the tool strip ---

void CenterViewPanel::updateToolPanelMode(CenterToolPanelMode newMode)
{
    // Always slides; setToolPanelModeImmediately is the way without a slide.
    animateToolPanelMode(newMode);
}

void CenterViewPanel::stopToolPanelAnimation() const
{
    if (!toolPanelAnimation) return;
    // A stopped group does not run its finished handler.
    QParallelAnimationGroup* group = toolPanelAnimation;
    // Cleared before the group is stopped and released, so the member never names a group on its
    // way out; being a QPointer it would also turn null once the group is deleted.
    toolPanelAnimation = nullptr;
    group->stop();
    group->deleteLater();
}

void CenterViewPanel::animateToolPanelMode(CenterToolPanelMode newMode)
{
    if (!toolPanel || toolPanelExpandedWidth < 1) return;
    // Mode 0 means shut; any other value opens the strip.
    const bool opening = newMode != 0;
    // A slide under way is cut off and a new one starts from the width reached. With no slide
    // running, a request for the state already reached returns here, which includes opening with
    // another nonzero mode while already open.
    if (toolPanelAnimation) {
        stopToolPanelAnimation();
    } else if (opening == toolPanelExpanded) {
        return;
    }

    // A hidden strip counts as width 0, so the slide starts from nothing.
    const int startWidth = toolPanel->isVisible() ? toolPanel->width() : 0;
    int endWidth = 0;
    if (opening) {
        toolPanelExpanded = true;
        // When opening, the strip's content is switched before the slide; when closing, the old
        // content stays until the finished handler sets mode 0.
        toolPanel->updateMode(newMode);
        toolPanel->setFixedWidth(startWidth);
        endWidth = toolPanelExpandedWidth;
    } else {
        toolPanelExpanded = false;
        // Made visible so the closing slide can be seen.
        toolPanel->setVisible(true);
    }

    auto* group = new QParallelAnimationGroup(this);
    toolPanelAnimation = group;
    auto* widthAnimation = new QVariantAnimation(group);
    widthAnimation->setStartValue(startWidth);
    widthAnimation->setEndValue(endWidth);
    widthAnimation->setDuration(kToolPanelAnimationMs);
    widthAnimation->setEasingCurve(QEasingCurve::OutCubic);
    group->addAnimation(widthAnimation);
    connect(widthAnimation, &QVariantAnimation::valueChanged, toolPanel,
            [strip = toolPanel](const QVariant& value) { strip->setFixedWidth(value.toInt()); });
    connect(group, &QAbstractAnimation::finished, this,
            [this, strip = QPointer<CenterToolPanel>(toolPanel), guardedGroup = QPointer<QParallelAnimationGroup>(group),
             endWidth, newMode, opening] {
                // Lands the exact end width, e.g. 0 after a close, whatever the last eased step
                // was.
                if (strip) {
                    strip->setFixedWidth(endWidth);
                    strip->updateMode(opening ? newMode : 0);
                }
                if (guardedGroup) guardedGroup->deleteLater();
                // With this cleared, the next call sees no slide running.
                toolPanelAnimation = nullptr;
            });
    group->start();
}

void CenterViewPanel::setToolPanelModeImmediately(CenterToolPanelMode newMode)
{
    if (!toolPanel || toolPanelExpandedWidth <= 0) return;
    stopToolPanelAnimation();
    // No slide: the width jumps to 0 or to the open width, and the strip's mode is set even when
    // it shuts (to 0).
    toolPanelExpanded = newMode != 0;
    toolPanel->setFixedWidth(toolPanelExpanded ? toolPanelExpandedWidth : 0);
    toolPanel->updateMode(newMode);
}
