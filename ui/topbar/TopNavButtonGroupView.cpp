/*
 * Lays out one area of the top bar as a horizontal row. Each non-empty group becomes its own
 * sub-widget of buttons, and a gap, a 1 x 36 split line and another gap go between consecutive
 * groups. Each item becomes a menu (kind 1) or a tool button and receives the shared click
 * handler. It is then passed to the matching registration callback.
 */
#include "ui/topbar/TopNavButtonGroupView.h"

#include "ui/topbar/TopNavButtonMenu.h"
#include "ui/topbar/TopNavToolButton.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QSpacerItem>

TopNavButtonGroupView::TopNavButtonGroupView(const TopNavGroupList& groups, RegisterButtonHandler registerButton,
                                             RegisterButtonMenuHandler registerButtonMenu,
                                             ButtonClickedHandler buttonClicked, QWidget* parent)
    : QWidget(parent), layout(new QHBoxLayout(this)), registerButtonHandler(std::move(registerButton)),
      registerButtonMenuHandler(std::move(registerButtonMenu)), buttonClickedHandler(std::move(buttonClicked))
{
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // first keeps a separator from appearing before the leading group; empty groups are skipped
    // entirely, so they add no separator either.
    bool first = true;
    for (const QList<TopNavItemData>& group : groups) {
        if (group.isEmpty()) continue;
        if (!first) {
            addGroupGap();
            layout->addWidget(createSplitLine(), 0, Qt::AlignVCenter);
            addGroupGap();
        }
        layout->addWidget(createGroupWidget(group), 0, Qt::AlignVCenter);
        first = false;
    }
}

TopNavButtonGroupView::~TopNavButtonGroupView() = default;

// 20 px beside a split line; where the row lacks room (long captions of some languages in a
// narrow window) the gap gives way down to 6 px before any button would be squeezed.
void TopNavButtonGroupView::addGroupGap()
{
    constexpr int kGap = 20;
    constexpr int kMinimumGap = 6;
    // The fixed 6 px is the floor; the 14 px spacer has the Maximum policy, so it can shrink to
    // zero but never grows past 14.
    layout->addSpacing(kMinimumGap);
    layout->addSpacerItem(new QSpacerItem(kGap - kMinimumGap, 0, QSizePolicy::Maximum, QSizePolicy::Minimum));
}

QFrame* TopNavButtonGroupView::createSplitLine()
{
    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("topNavSplitLine"));
    line->setFixedSize(1, 36);
    line->setStyleSheet(QStringLiteral("background-color: rgba(122, 135, 148, 0.24); border: none;"));
    return line;
}

QWidget* TopNavButtonGroupView::createGroupWidget(const QList<TopNavItemData>& items)
{
    auto* group = new QWidget(this);
    auto* groupLayout = new QHBoxLayout(group);
    groupLayout->setContentsMargins(0, 0, 0, 0);
    groupLayout->setSpacing(0);
    for (const TopNavItemData& item : items) {
        QWidget* widget = nullptr;
        // Each widget's click handler is set before registration, so the registration callback
        // always sees a fully wired widget.
        if (item.kind == 1) {
            auto* menu = new TopNavButtonMenu(item.menu, group);
            menu->setButtonClickedHandler(buttonClickedHandler);
            if (registerButtonMenuHandler) registerButtonMenuHandler(menu);
            widget = menu;
        } else {
            auto* button = new TopNavToolButton(item.button, group);
            button->setButtonClickedHandler(buttonClickedHandler);
            if (registerButtonHandler) registerButtonHandler(button);
            widget = button;
        }
        groupLayout->addWidget(widget, 0, Qt::AlignVCenter);
    }
    return group;
}
