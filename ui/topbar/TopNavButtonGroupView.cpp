#include "ui/topbar/TopNavButtonGroupView.h"

#include "ui/topbar/TopNavButtonMenu.h"
#include "ui/topbar/TopNavToolButton.h"

#include <QFrame>
#include <QHBoxLayout>

TopNavButtonGroupView::TopNavButtonGroupView(const TopNavGroupList& groups, RegisterButtonHandler registerButton,
                                             RegisterButtonMenuHandler registerButtonMenu,
                                             ButtonClickedHandler buttonClicked, QWidget* parent)
    : QWidget(parent), layout(new QHBoxLayout(this)), registerButtonHandler(std::move(registerButton)),
      registerButtonMenuHandler(std::move(registerButtonMenu)), buttonClickedHandler(std::move(buttonClicked))
{
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    bool first = true;
    for (const QList<TopNavItemData>& group : groups) {
        if (group.isEmpty()) continue;
        if (!first) {
            layout->addSpacing(20);
            layout->addWidget(createSplitLine(), 0, Qt::AlignVCenter);
            layout->addSpacing(20);
        }
        layout->addWidget(createGroupWidget(group), 0, Qt::AlignVCenter);
        first = false;
    }
}

TopNavButtonGroupView::~TopNavButtonGroupView() = default;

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
