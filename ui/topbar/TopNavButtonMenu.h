#pragma once

#include "ui/topbar/TopNavData.h"

#include <QHash>
#include <QPixmap>
#include <QWidget>

#include <functional>

class QColor;
class QEnterEvent;
class QFrame;
class QListWidget;
class QListWidgetItem;
class QMouseEvent;
class QPaintEvent;
class QVariantAnimation;

// A 52 x 50 top-bar face for a set of alternative buttons: the face shows the current entry
// and reports its click; the drop-down area in the top right corner lists the other entries.
class TopNavButtonMenu : public QWidget {
    Q_OBJECT

public:
    using ClickedHandler = std::function<void(const QString& id, TopNavButtonType type)>;

    explicit TopNavButtonMenu(const TopNavButtonMenuData& data, QWidget* parent = nullptr);
    ~TopNavButtonMenu() override;

    QString currentButtonId() const;
    QStringList buttonIds() const;
    bool containsButton(const QString& id) const;
    bool selected() const;
    double arrowOffsetValue() const;
    QFrame* popupFrame() const;
    QListWidget* popupListWidget() const;

    // False, changing nothing, for an id that is not an entry.
    bool setCurrentButton(const QString& id, bool selected);
    bool updateButtonSelected(const QString& id, bool selected);
    void setButtonClickedHandler(ClickedHandler handler);

    QRect dropDownRect() const;
    void showPopup();
    void hidePopup() const;
    void ensurePopup();
    void rebuildPopupItems() const;
    void updateCurrentButtonVisual();
    void updateArrowHovered(bool hovered);
    void onPopupItemClicked(QListWidgetItem* item);

    static QPixmap tintIcon(const QString& iconPath, const QSize& size, const QColor& color, double devicePixelRatio);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    TopNavButtonMenuData menuData;
    TopNavButtonData currentButton;
    QHash<QString, TopNavButtonData> buttonsById;
    bool isSelected = false;
    bool isHovered = false;
    bool isArrowHovered = false;
    double arrowOffset = 0.0;
    QVariantAnimation* arrowAnimation = nullptr;
    QPixmap iconPixmap;
    QFrame* popup = nullptr;
    QListWidget* popupList = nullptr;
    ClickedHandler clickedHandler;
};
