#pragma once

#include "ui/topbar/TopNavData.h"

#include <QPixmap>
#include <QWidget>

#include <functional>

class QColor;
class QFont;
class QEnterEvent;
class QMouseEvent;
class QPaintEvent;

// A 46 x 50 top-bar button: a tinted icon above a short caption on a rounded background that
// shows hover and selection. A caption wider than 42 px widens the button to show it whole. It holds no policy: a primary button never selects itself, a
// toggle flips its own state before it reports, an action never looks selected.
class TopNavToolButton : public QWidget {
    Q_OBJECT

public:
    using ClickedHandler = std::function<void(const QString& id, TopNavButtonType type)>;

    explicit TopNavToolButton(const TopNavButtonData& data, QWidget* parent = nullptr);
    ~TopNavToolButton() override;

    QString id() const;
    // The caption painted under the icon.
    QString text() const;
    TopNavButtonType type() const;
    TopNavButtonData data() const;
    bool selected() const;
    bool buttonEnabled() const;
    // The tinted, trimmed icon of the current state; null when the icon file is missing.
    const QPixmap& icon() const;

    void updateData(const TopNavButtonData& data, bool selected);
    void updateSelected(bool selected);
    void updateButtonEnabled(bool enabled);
    void updateToolTip(const QString& toolTip);
    void setButtonClickedHandler(ClickedHandler handler);
    // A click without a mouse event.
    void onButtonClicked();

    static QPixmap tintIcon(const QString& iconPath, const QSize& size, const QColor& color, double devicePixelRatio);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont captionFont() const;
    void fitWidthToCaption();
    void applyVisualState();
    bool paintsSelected() const;

    TopNavButtonData buttonData;
    bool isSelected = false;
    bool isHovered = false;
    QPixmap iconPixmap;
    ClickedHandler clickedHandler;
};
