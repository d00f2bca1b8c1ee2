#pragma once

#include <QFrame>

#include <functional>

class QGridLayout;

// A 158 px wide popup listing the nine grid layouts "1 X 1" ... "3 X 3".
class GridLayoutPopup : public QFrame {
    Q_OBJECT

public:
    using LayoutSelectedHandler = std::function<void(int rows, int columns)>;

    explicit GridLayoutPopup(QWidget* parent = nullptr);
    ~GridLayoutPopup() override;

    void setLayoutSelectedHandler(LayoutSelectedHandler handler);
    // Shows the popup at a global position, moved so that it stays on the screen.
    void showAt(const QPoint& globalPos);
    void onLayoutSelected(int rows, int columns);

private:
    void addLayoutOptionButtons();

    QGridLayout* gridLayout = nullptr;
    LayoutSelectedHandler layoutSelectedHandler;
};
