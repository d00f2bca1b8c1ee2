#pragma once

#include "ui/topbar/TopNavData.h"

#include <QHash>
#include <QWidget>

#include <functional>

class GridLayoutPopup;
class QHBoxLayout;
class TopNavButtonGroupView;
class TopNavButtonMenu;
class TopNavToolButton;

// The 64 px bar at the top of the library page: a left area, a centred area and a right area,
// each showing a row of button groups. It keeps the created buttons by id so that the top-bar
// controller can select, enable and re-tooltip them, and turns every click into one of five
// handler calls. The grid-layout button opens the grid layout popup here.
class TopPanel : public QWidget {
    Q_OBJECT

public:
    using PrimaryButtonClickedHandler = std::function<void(const QString& id)>;
    using ActionButtonClickedHandler = std::function<void(const QString& id)>;
    using ToggleButtonClickedHandler = std::function<void(const QString& id, bool selected)>;
    using GridLayoutSelectedHandler = std::function<void(int rows, int columns)>;
    using SettingButtonClickedHandler = std::function<void(const QPoint& globalAnchor)>;

    explicit TopPanel(QWidget* parent = nullptr);
    ~TopPanel() override;

    // The centre rebuild drops the registrations of all three areas, so rebuild the centre
    // first and then both sides.
    void updateLeftButtonGroups(const TopNavGroupList& groups);
    void updateCenterButtonGroups(const TopNavGroupList& groups);
    void updateRightButtonGroups(const TopNavGroupList& groups);
    void clearRegisteredButtons();

    // Each returns whether a widget with that id exists.
    bool updatePrimaryButtonSelected(const QString& id, bool selected) const;
    bool updateToggleButtonSelected(const QString& id, bool selected) const;
    bool updateButtonEnabled(const QString& id, bool enabled) const;
    bool updateButtonToolTip(const QString& id, const QString& toolTip) const;

    void setPrimaryButtonClickedHandler(PrimaryButtonClickedHandler handler);
    void setActionButtonClickedHandler(ActionButtonClickedHandler handler);
    void setToggleButtonClickedHandler(ToggleButtonClickedHandler handler);
    void setGridLayoutSelectedHandler(GridLayoutSelectedHandler handler);
    void setSettingButtonClickedHandler(SettingButtonClickedHandler handler);

    void onButtonClicked(const QString& id, TopNavButtonType type);
    void showGridLayoutPopup();
    void onSettingButtonClicked() const;
    void onGridLayoutSelected(int rows, int columns);

    void registerButton(TopNavToolButton* button);
    void registerButtonMenu(TopNavButtonMenu* menu);

    // Lookups of registered widgets; null when none has that id.
    TopNavToolButton* findButton(const QString& id) const;
    TopNavButtonMenu* findButtonMenu(const QString& id) const;
    GridLayoutPopup* layoutPopup() const;
    QWidget* leftArea() const;
    QWidget* rightArea() const;

private:
    TopNavButtonGroupView* createGroupView(const TopNavGroupList& groups, QWidget* host);
    void removeGroupView(TopNavButtonGroupView*& view, QHBoxLayout* layout);
    void forgetButtonsOf(const QWidget* view);
    TopNavToolButton* findPlainButton(const QString& id) const;

    QWidget* leftHost = nullptr;
    QHBoxLayout* leftLayout = nullptr;
    TopNavButtonGroupView* leftGroupView = nullptr;
    QWidget* centerHost = nullptr;
    QHBoxLayout* centerLayout = nullptr;
    TopNavButtonGroupView* centerGroupView = nullptr;
    QWidget* rightHost = nullptr;
    QHBoxLayout* rightLayout = nullptr;
    TopNavButtonGroupView* rightGroupView = nullptr;
    QHash<QString, TopNavToolButton*> primaryButtons;
    QHash<QString, TopNavButtonMenu*> menuButtons;
    QHash<QString, TopNavToolButton*> toggleButtons;
    QHash<QString, TopNavToolButton*> actionButtons;
    TopNavToolButton* gridLayoutButton = nullptr;
    TopNavToolButton* settingButton = nullptr;
    GridLayoutPopup* gridLayoutPopup = nullptr;
    PrimaryButtonClickedHandler primaryButtonClickedHandler;
    ActionButtonClickedHandler actionButtonClickedHandler;
    ToggleButtonClickedHandler toggleButtonClickedHandler;
    GridLayoutSelectedHandler gridLayoutSelectedHandler;
    SettingButtonClickedHandler settingButtonClickedHandler;
    QWidget* leftAreaWidget = nullptr;
    QWidget* rightAreaWidget = nullptr;
};
