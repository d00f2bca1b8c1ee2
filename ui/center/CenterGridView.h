#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QGridLayout;

// One cell of the grid at a 1-based position.
struct CenterGridCell {
    int row = 0;
    int col = 0;
    QWidget* widget = nullptr;
};

// Lays out rows x columns of cell widgets that a factory makes on demand. A resize keeps
// the cells whose position still exists, with everything they hold; only vanished
// positions are destroyed and only new positions are made.
class CenterGridView : public QWidget {
    Q_OBJECT

public:
    using CellFactory = std::function<QWidget*(int row, int col, QWidget* parent)>;

    CenterGridView(int rows, int cols, CellFactory factory, QWidget* parent = nullptr);
    ~CenterGridView() override;

    void addViewportCells(int rows, int cols);
    void updateGridLayout(int rows, int cols);
    static QString buildCellKey(int row, int col);
    int findCellIndex(int row, int col) const;
    QWidget* createCellView(int row, int col);
    QList<QWidget*> orderedCellViews() const;
    int rows() const;
    int cols() const;

private:
    void placeNewCell(int row, int col);

    int rowCount = 0;
    int colCount = 0;
    CellFactory cellFactory;
    QGridLayout* gridLayout = nullptr;
    QList<CenterGridCell> cells;
};
