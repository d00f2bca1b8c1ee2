#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <functional>

class QColor;
class QSize;

// A square painted tool button in the tool look: its tinted icon follows the selected and
// hovered state; a click only reports the tool id, the owner decides about the selection.
class PaintedToolButton : public QWidget {
    Q_OBJECT

public:
    using ClickedCallback = std::function<void(const QString& toolId)>;

    ~PaintedToolButton() override;

    const QString& id() const { return toolId; }
    bool isSelected() const { return selected; }
    bool isHovered() const { return hovered; }
    const QPixmap& icon() const { return iconPixmap; }
    int iconSide() const { return iconSize; }

    // Returns whether the state changed; only then is the icon rebuilt and repainted.
    bool updateSelected(bool value);
    void updateClickedCallback(ClickedCallback callback);
    void refreshTexts();
    void rebuildIcon();

    // The icon file at that path, size x size logical pixels at the ratio, filled with the
    // colour in its shape; an empty picture when there is no icon.
    static QPixmap tintIcon(const QString& path, const QSize& size, const QColor& color, qreal ratio);

protected:
    // A side x side px button with an iconSide px icon.
    PaintedToolButton(const QString& id, const QString& iconFile, const QString& titleKey, int side, int iconSide,
                      QWidget* parent);

    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString toolId;
    QString iconFile;
    QString titleKey;
    int iconSize = 17;
    bool hovered = false;
    bool selected = false;
    QPixmap iconPixmap;
    ClickedCallback clickedCallback;
};
