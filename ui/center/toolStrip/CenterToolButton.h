#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <functional>

// What one button of the centre tool strip shows and reports.
struct CenterToolButtonData {
    QString id;       // the tool id a click reports
    QString iconFile; // icon file name, looked up among the resource folders
    QString titleKey; // language key of the tooltip
};

// A 32 x 32 px painted tool button of the centre tool strip. A click only reports the tool
// id; the owner decides whether the button becomes selected.
class CenterToolButton : public QWidget {
    Q_OBJECT

public:
    using ClickedCallback = std::function<void(const QString& toolId)>;

    CenterToolButton(const CenterToolButtonData& data, QWidget* parent);
    ~CenterToolButton() override;

    const QString& id() const { return toolId; }
    bool isSelected() const { return selected; }
    bool isHovered() const { return hovered; }
    const QPixmap& icon() const { return iconPixmap; }

    // Returns whether the state changed; only then is the icon rebuilt and repainted.
    bool updateSelected(bool value);
    void updateClickedCallback(ClickedCallback callback);
    void refreshTexts();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildIcon();

    QString toolId;
    QString iconFile;
    QString titleKey;
    bool hovered = false;
    bool selected = false;
    QPixmap iconPixmap;
    ClickedCallback clickedCallback;
};
