#pragma once

#include "ui/topbar/TopNavData.h"

#include <QWidget>

#include <functional>

class QFrame;
class QHBoxLayout;
class TopNavButtonMenu;
class TopNavToolButton;

// One row of top-bar button groups separated by thin split lines. Built once from its data;
// every button and menu it creates is handed to the registration callbacks.
class TopNavButtonGroupView : public QWidget {
    Q_OBJECT

public:
    using RegisterButtonHandler = std::function<void(TopNavToolButton*)>;
    using RegisterButtonMenuHandler = std::function<void(TopNavButtonMenu*)>;
    using ButtonClickedHandler = std::function<void(const QString& id, TopNavButtonType type)>;

    TopNavButtonGroupView(const TopNavGroupList& groups, RegisterButtonHandler registerButton,
                          RegisterButtonMenuHandler registerButtonMenu, ButtonClickedHandler buttonClicked,
                          QWidget* parent = nullptr);
    ~TopNavButtonGroupView() override;

    QFrame* createSplitLine();
    QWidget* createGroupWidget(const QList<TopNavItemData>& items);

private:
    void addGroupGap();

    QHBoxLayout* layout = nullptr;
    RegisterButtonHandler registerButtonHandler;
    RegisterButtonMenuHandler registerButtonMenuHandler;
    ButtonClickedHandler buttonClickedHandler;
};
