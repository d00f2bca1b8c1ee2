#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <functional>

class QColor;
class QSize;

// What one button of the segmentation tool palette shows and reports.
struct SegmentationToolButtonData {
    QString id;       // the tool id a click reports
    QString iconFile; // icon file name, looked up among the resource folders
    QString titleKey; // language key of the tooltip
};

// A painted tool button of the segmentation tool palette: 30 x 30 px with a 17 px icon, or
// 34 x 34 px with a 19 px icon when its parent is a palette in panel mode.
class SegmentationToolButton : public QWidget {
    Q_OBJECT

public:
    using ClickedCallback = std::function<void(const QString& toolId)>;

    SegmentationToolButton(const SegmentationToolButtonData& data, QWidget* parent);
    ~SegmentationToolButton() override;

    const QString& id() const { return toolId; }
    bool isSelected() const { return selected; }
    bool isHovered() const { return hovered; }
    const QPixmap& icon() const { return iconPixmap; }
    int iconSide() const { return iconSize; }

    // Rebuilds the icon and repaints only when the state changes.
    void updateSelected(bool value);
    void updateClickedCallback(ClickedCallback callback);
    void refreshTexts();
    void rebuildIcon();

    // The icon file at that path, size x size logical pixels at the ratio, filled with the
    // colour in its shape; an empty picture when there is no icon.
    static QPixmap tintIcon(const QString& path, const QSize& size, const QColor& color, qreal ratio);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString toolId;
    QString iconFile;
    QString titleKey;
    bool hovered = false;
    bool selected = false;
    QPixmap iconPixmap;
    ClickedCallback clickedCallback;
    int iconSize = 17;
};
