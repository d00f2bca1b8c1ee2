/*
 * Lays out the top bar as a left area, a stretch, the centre host, a stretch and a right area. It
 * rebuilds each area from a TopNavGroupList by swapping in a new TopNavButtonGroupView. Each view
 * reports the buttons and menus it creates through registerButton and registerButtonMenu. These
 * file them in per-type hashes keyed by id and also note the grid-layout and setting buttons.
 * Every click comes back through onButtonClicked. The update and find methods read those hashes,
 * so an area rebuild first forgets the entries inside its old view, and the centre rebuild clears
 * them all.
 */
#include "ui/topbar/TopPanel.h"

#include "ui/topbar/GridLayoutPopup.h"
#include "ui/topbar/TopBarButtonIds.h"
#include "ui/topbar/TopNavButtonGroupView.h"
#include "ui/topbar/TopNavButtonMenu.h"
#include "ui/topbar/TopNavToolButton.h"

#include <QHBoxLayout>

#include <algorithm>
#include <QVBoxLayout>

namespace {

// Set on both the panel and its inner bar, so both paint the same background.
const char* const kBarStyleSheet = "background-color: #111418;";
constexpr int kLeftAreaWidth = 44;
constexpr int kRightAreaWidth = 88;

// A side area keeps its width unless its buttons need more (two 46 px buttons on the right):
// fixed-size buttons squeezed into less room would overlap.
void fitSideArea(QWidget* area, int nominalWidth, const QWidget* view)
{
    // A view whose size hint is 92 px widens the 88 px right area to 92, while a hint of 60 keeps
    // 88; with no view the area goes back to its nominal width.
    area->setFixedWidth(view ? std::max(nominalWidth, view->sizeHint().width()) : nominalWidth);
}

// A fixed-size side area holding one host widget, aligned to one side.
QWidget* createSideArea(QWidget* parent, int width, Qt::Alignment side, QWidget** host, QHBoxLayout** hostLayout)
{
    auto* area = new QWidget(parent);
    // 63 px high inside the 64 px bar, centred vertically by the bar layout.
    area->setFixedSize(width, 63);
    auto* areaLayout = new QHBoxLayout(area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    areaLayout->setSpacing(0);
    areaLayout->setAlignment(side | Qt::AlignVCenter);
    *host = new QWidget(area);
    *hostLayout = new QHBoxLayout(*host);
    (*hostLayout)->setContentsMargins(0, 0, 0, 0);
    (*hostLayout)->setSpacing(0);
    areaLayout->addWidget(*host, 0, side | Qt::AlignVCenter);
    return area;
}

template <typename Widget>
void eraseOwnedBy(QHash<QString, Widget*>& registry, const QWidget* view)
{
    // erase returns the next iterator, so the loop moves on without skipping an entry or touching
    // a removed one.
    for (auto it = registry.begin(); it != registry.end();) {
        // isAncestorOf matches any depth of nesting, not only direct children.
        if (view->isAncestorOf(it.value())) it = registry.erase(it);
        else ++it;
    }
}

} // namespace

TopPanel::TopPanel(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(64);
    setStyleSheet(QString::fromLatin1(kBarStyleSheet));
    auto* rootLayout = new QVBoxLayout(this);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setFixedHeight(64);
    bar->setStyleSheet(QString::fromLatin1(kBarStyleSheet));
    auto* barLayout = new QHBoxLayout(bar);
    // 18 px padding at each end of the bar.
    barLayout->setContentsMargins(18, 0, 18, 0);
    barLayout->setSpacing(0);

    leftAreaWidget = createSideArea(bar, kLeftAreaWidth, Qt::AlignLeft, &leftHost, &leftLayout);
    centerHost = new QWidget(bar);
    centerLayout = new QHBoxLayout(centerHost);
    centerLayout->setContentsMargins(0, 0, 0, 0);
    centerLayout->setSpacing(0);
    rightAreaWidget = createSideArea(bar, kRightAreaWidth, Qt::AlignRight, &rightHost, &rightLayout);

    barLayout->addWidget(leftAreaWidget, 0, Qt::AlignVCenter);
    // The equal stretches on both sides put the centre host midway between the two side areas.
    barLayout->addStretch(1);
    barLayout->addWidget(centerHost, 0, Qt::AlignVCenter);
    barLayout->addStretch(1);
    barLayout->addWidget(rightAreaWidget, 0, Qt::AlignVCenter);
    rootLayout->addWidget(bar);
}

TopPanel::~TopPanel() = default;

TopNavButtonGroupView* TopPanel::createGroupView(const TopNavGroupList& groups, QWidget* host)
{
    // The callbacks capture this panel; the view calls them as it creates buttons and menus, and
    // again on each click.
    return new TopNavButtonGroupView(
        groups, [this](TopNavToolButton* button) { registerButton(button); },
        [this](TopNavButtonMenu* menu) { registerButtonMenu(menu); },
        [this](const QString& id, TopNavButtonType type) { onButtonClicked(id, type); }, host);
}

void TopPanel::removeGroupView(TopNavButtonGroupView*& view, QHBoxLayout* layout)
{
    // A null view, as on the first build, makes this a no-op.
    if (!view) return;
    // Registrations are dropped while the view still exists, because isAncestorOf walks the live
    // widget tree; deleteLater destroys the view only once control returns to the event loop.
    forgetButtonsOf(view);
    layout->removeWidget(view);
    // Hidden at once, because the deferred delete would leave it visible until then.
    view->hide();
    view->deleteLater();
    // The pointer is taken by reference, so this clears the member that the caller passed.
    view = nullptr;
}

void TopPanel::forgetButtonsOf(const QWidget* view)
{
    eraseOwnedBy(primaryButtons, view);
    eraseOwnedBy(menuButtons, view);
    eraseOwnedBy(toggleButtons, view);
    eraseOwnedBy(actionButtons, view);
    // The named buttons are cleared only when they sit inside this view.
    if (gridLayoutButton && view->isAncestorOf(gridLayoutButton)) gridLayoutButton = nullptr;
    if (settingButton && view->isAncestorOf(settingButton)) settingButton = nullptr;
}

void TopPanel::updateLeftButtonGroups(const TopNavGroupList& groups)
{
    removeGroupView(leftGroupView, leftLayout);
    // An empty list leaves the area empty at its nominal width.
    if (groups.isEmpty()) {
        leftHost->hide();
        fitSideArea(leftAreaWidget, kLeftAreaWidth, nullptr);
        return;
    }
    leftHost->show();
    leftGroupView = createGroupView(groups, leftHost);
    leftLayout->addWidget(leftGroupView, 0, Qt::AlignLeft | Qt::AlignVCenter);
    leftGroupView->show();
    fitSideArea(leftAreaWidget, kLeftAreaWidth, leftGroupView);
}

void TopPanel::updateRightButtonGroups(const TopNavGroupList& groups)
{
    removeGroupView(rightGroupView, rightLayout);
    if (groups.isEmpty()) {
        rightHost->hide();
        fitSideArea(rightAreaWidget, kRightAreaWidth, nullptr);
        return;
    }
    rightHost->show();
    rightGroupView = createGroupView(groups, rightHost);
    rightLayout->addWidget(rightGroupView, 0, Qt::AlignRight | Qt::AlignVCenter);
    rightGroupView->show();
    fitSideArea(rightAreaWidget, kRightAreaWidth, rightGroupView);
}

void TopPanel::updateCenterButtonGroups(const TopNavGroupList& groups)
{
    removeGroupView(centerGroupView, centerLayout);
    // Also drops the registrations of both side areas, which is why the centre must be rebuilt
    // before the sides.
    clearRegisteredButtons();
    // Hidden because the grid-layout button that anchored the popup may be gone.
    if (gridLayoutPopup) gridLayoutPopup->hide();
    // Unlike the sides, the centre gets a view even for an empty list.
    centerGroupView = createGroupView(groups, centerHost);
    centerLayout->addWidget(centerGroupView, 0, Qt::AlignLeft | Qt::AlignVCenter);
    centerGroupView->show();
}

void TopPanel::clearRegisteredButtons()
{
    primaryButtons.clear();
    menuButtons.clear();
    toggleButtons.clear();
    actionButtons.clear();
    gridLayoutButton = nullptr;
    settingButton = nullptr;
}

bool TopPanel::updatePrimaryButtonSelected(const QString& id, bool selected) const
{
    // A plain primary button is tried first, then a menu holding that id, whose own result is
    // returned.
    if (TopNavToolButton* button = primaryButtons.value(id)) {
        button->updateSelected(selected);
        return true;
    }
    if (TopNavButtonMenu* menu = menuButtons.value(id)) return menu->updateButtonSelected(id, selected);
    return false;
}

bool TopPanel::updateToggleButtonSelected(const QString& id, bool selected) const
{
    TopNavToolButton* button = toggleButtons.value(id);
    if (!button) return false;
    button->updateSelected(selected);
    return true;
}

// Searched in the order primary, toggle, action; ids held only by a menu are not found.
TopNavToolButton* TopPanel::findPlainButton(const QString& id) const
{
    if (TopNavToolButton* button = primaryButtons.value(id)) return button;
    if (TopNavToolButton* button = toggleButtons.value(id)) return button;
    return actionButtons.value(id);
}

bool TopPanel::updateButtonEnabled(const QString& id, bool enabled) const
{
    TopNavToolButton* button = findPlainButton(id);
    if (!button) return false;
    button->updateButtonEnabled(enabled);
    return true;
}

bool TopPanel::updateButtonToolTip(const QString& id, const QString& toolTip) const
{
    TopNavToolButton* button = findPlainButton(id);
    if (!button) return false;
    button->updateToolTip(toolTip);
    return true;
}

void TopPanel::setPrimaryButtonClickedHandler(PrimaryButtonClickedHandler handler)
{
    primaryButtonClickedHandler = std::move(handler);
}

void TopPanel::setActionButtonClickedHandler(ActionButtonClickedHandler handler)
{
    actionButtonClickedHandler = std::move(handler);
}

void TopPanel::setToggleButtonClickedHandler(ToggleButtonClickedHandler handler)
{
    toggleButtonClickedHandler = std::move(handler);
}

void TopPanel::setGridLayoutSelectedHandler(GridLayoutSelectedHandler handler)
{
    gridLayoutSelectedHandler = std::move(handler);
}

void TopPanel::setSettingButtonClickedHandler(SettingButtonClickedHandler handler)
{
    settingButtonClickedHandler = std::move(handler);
}

void TopPanel::onButtonClicked(const QString& id, TopNavButtonType type)
{
    switch (type) {
    case TopNavButtonType::Toggle:
        // Reads selected() after the button has flipped itself, so the handler gets the new state.
        if (TopNavToolButton* button = toggleButtons.value(id); button && toggleButtonClickedHandler) {
            toggleButtonClickedHandler(id, button->selected());
        }
        return;
    case TopNavButtonType::Primary:
        if (primaryButtonClickedHandler) primaryButtonClickedHandler(id);
        return;
    default:
        break;
    }
    // Action clicks end up here: the setting and grid-layout ids are handled by the panel, and
    // every other id goes to the action handler.
    if (id == ui::topbar::kSettingButtonId) {
        onSettingButtonClicked();
    } else if (id == ui::topbar::kGridLayoutButtonId) {
        showGridLayoutPopup();
    } else if (actionButtonClickedHandler) {
        actionButtonClickedHandler(id);
    }
}

void TopPanel::onSettingButtonClicked() const
{
    if (!settingButton || !settingButtonClickedHandler) return;
    // The anchor sits 516 px left of the button's left edge and 7 px below its bottom, in global
    // coordinates.
    settingButtonClickedHandler(settingButton->mapToGlobal(QPoint(-516, settingButton->height() + 7)));
}

void TopPanel::onGridLayoutSelected(int rows, int columns)
{
    if (gridLayoutSelectedHandler) gridLayoutSelectedHandler(rows, columns);
}

void TopPanel::showGridLayoutPopup()
{
    // Without a registered grid-layout button there is nothing to place the popup under.
    if (!gridLayoutButton) return;
    // Created on first use, owned by the panel and reused afterwards.
    if (!gridLayoutPopup) {
        gridLayoutPopup = new GridLayoutPopup(this);
        gridLayoutPopup->setLayoutSelectedHandler([this](int rows, int columns) {
            if (gridLayoutSelectedHandler) gridLayoutSelectedHandler(rows, columns);
        });
    }
    // The popup's left edge lines up with the button's, 7 px below the bottom of the panel.
    const int x = gridLayoutButton->mapTo(this, QPoint(0, 0)).x();
    gridLayoutPopup->showAt(mapToGlobal(QPoint(x, height() + 7)));
}

void TopPanel::registerButton(TopNavToolButton* button)
{
    if (!button) return;
    // The hashes are keyed by id, so a later button with the same id replaces the earlier one in
    // its hash.
    switch (button->type()) {
    case TopNavButtonType::Primary:
        primaryButtons.insert(button->id(), button);
        break;
    case TopNavButtonType::Toggle:
        toggleButtons.insert(button->id(), button);
        break;
    case TopNavButtonType::Action:
        actionButtons.insert(button->id(), button);
        break;
    }
    // The named buttons are also kept in their type hash.
    if (button->id() == ui::topbar::kGridLayoutButtonId) gridLayoutButton = button;
    if (button->id() == ui::topbar::kSettingButtonId) settingButton = button;
}

void TopPanel::registerButtonMenu(TopNavButtonMenu* menu)
{
    if (!menu) return;
    for (const QString& id : menu->buttonIds()) {
        // Only ids that the menu confirms it holds are mapped to it.
        if (menu->containsButton(id)) menuButtons.insert(id, menu);
    }
}

TopNavToolButton* TopPanel::findButton(const QString& id) const
{
    // Menu items are not searched, so an id held only by a menu gives null.
    return findPlainButton(id);
}

TopNavButtonMenu* TopPanel::findButtonMenu(const QString& id) const
{
    return menuButtons.value(id);
}

GridLayoutPopup* TopPanel::layoutPopup() const
{
    return gridLayoutPopup;
}

QWidget* TopPanel::leftArea() const
{
    return leftAreaWidget;
}

QWidget* TopPanel::rightArea() const
{
    return rightAreaWidget;
}
