#pragma once

#include <QWidget>

#include <functional>

// The preview circle of the tool strip's brush size: a ring with a dot that grows with the size.
class BrushSizePreview : public QWidget {
    Q_OBJECT

public:
    explicit BrushSizePreview(QWidget* parent = nullptr);
    ~BrushSizePreview() override;

    int brushSize() const { return currentSize; }
    // Clamps to 1..60 and repaints.
    void updateBrushSize(int value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int currentSize = 25;
};

// The tool strip's vertical brush size slider: size 1 at the bottom, 60 at the top. Any mouse
// button sets the size where it is pressed or dragged; each change of the rounded size is
// reported once.
class BrushSizeSlider : public QWidget {
    Q_OBJECT

public:
    using ValueChangedCallback = std::function<void(int size)>;

    // Inset of the track's ends from the top and bottom edges.
    static constexpr int kTrackInset = 7;

    explicit BrushSizeSlider(QWidget* parent = nullptr);
    ~BrushSizeSlider() override;

    int brushSize() const { return currentSize; }
    void updateValueChangedCallback(ValueChangedCallback callback);

    // The size for a vertical position on a slider of that height.
    static int sizeAtPosition(qreal y, int height);
    // Vertical centre of the handle for a size on a slider of that height.
    static qreal handlePosition(int size, int height);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void takePosition(qreal y);

    int currentSize = 25;
    ValueChangedCallback valueChangedCallback;
};
