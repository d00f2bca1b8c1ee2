/*
 * Keeps a grid of factory-made cell widgets at 1-based positions, recorded in the cells list and
 * mirrored in a QGridLayout. The constructor fills the first grid through addViewportCells.
 * updateGridLayout resizes in place: it deletes the cells whose position falls outside the new
 * size, keeps the others with their widgets, makes only the positions that are still missing, and
 * then places every cell again. orderedCellViews reads the list in row-major order, whatever order
 * the cells were added in.
 */
#include "ui/center/CenterGridView.h"

#include <QGridLayout>
#include <QSet>

#include <algorithm>
#include <utility>

CenterGridView::CenterGridView(int rows, int cols, CellFactory factory, QWidget* parent)
    : QWidget(parent), rowCount(rows), colCount(cols), cellFactory(std::move(factory))
{
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("background-color: #111418;"));
    gridLayout = new QGridLayout(this);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setSpacing(6);
    addViewportCells(rowCount, colCount);
}

CenterGridView::~CenterGridView() = default;

void CenterGridView::addViewportCells(int rows, int cols)
{
    // A size below 1x1 or a missing factory makes nothing, so cells stays empty.
    if (rows < 1 || cols < 1 || !cellFactory) return;
    for (int row = 1; row <= rows; ++row) {
        for (int col = 1; col <= cols; ++col) placeNewCell(row, col);
    }
}

void CenterGridView::placeNewCell(int row, int col)
{
    QWidget* widget = createCellView(row, col);
    if (!widget) return;
    // Layout positions are 0-based and stored ones 1-based, so cell (1,1) sits at layout (0,0).
    gridLayout->addWidget(widget, row - 1, col - 1);
    // A null widget from the factory is never recorded.
    cells.append({row, col, widget});
}

void CenterGridView::updateGridLayout(int rows, int cols)
{
    if (!gridLayout) return;
    // Sizes are clamped first, so (0, 3) acts as (1, 3), and a resize to the size already applied
    // returns before any widget is touched.
    rows = std::max(rows, 1);
    cols = std::max(cols, 1);
    if (rows == rowCount && cols == colCount) return;

    // Keys for every position of the new size; shrinking 2x2 to 1x2 keeps "1-1" and "1-2" and
    // deletes the cells of row 2.
    QSet<QString> keptKeys;
    for (int row = 1; row <= rows; ++row) {
        for (int col = 1; col <= cols; ++col) keptKeys.insert(buildCellKey(row, col));
    }

    QList<CenterGridCell> kept;
    for (const CenterGridCell& cell : std::as_const(cells)) {
        if (!cell.widget) continue;
        if (keptKeys.contains(buildCellKey(cell.row, cell.col))) {
            kept.append(cell);
            continue;
        }
        gridLayout->removeWidget(cell.widget);
        // The widget is destroyed, not just taken out, so what it showed is lost; entries without
        // a widget were skipped above and are dropped as well.
        delete cell.widget;
    }
    cells = kept;

    for (int row = 1; row <= rows; ++row) {
        for (int col = 1; col <= cols; ++col) {
            // Searched in the pruned list, so only new positions get a widget: growing 1x2 to 2x2
            // makes (2,1) and (2,2).
            if (findCellIndex(row, col) < 0 && cellFactory) placeNewCell(row, col);
        }
    }
    // Put every cell at its place again; a widget is taken out first so that it never
    // sits in the layout twice.
    for (const CenterGridCell& cell : std::as_const(cells)) {
        gridLayout->removeWidget(cell.widget);
        gridLayout->addWidget(cell.widget, cell.row - 1, cell.col - 1);
    }

    // Stored only after the layout work, so the equality check at the top compares with the last
    // applied size.
    rowCount = rows;
    colCount = cols;
    gridLayout->invalidate();
}

QString CenterGridView::buildCellKey(int row, int col)
{
    // The dash keeps (1,12) as "1-12" apart from (11,2) as "11-2".
    return QStringLiteral("%1-%2").arg(row).arg(col);
}

int CenterGridView::findCellIndex(int row, int col) const
{
    for (int i = 0; i < cells.size(); ++i) {
        if (cells[i].row == row && cells[i].col == col) return i;
    }
    return -1;
}

QWidget* CenterGridView::createCellView(int row, int col)
{
    if (!cellFactory) return nullptr;
    return cellFactory(row, col, this);
}

QList<QWidget*> CenterGridView::orderedCellViews() const
{
    QList<CenterGridCell> sorted = cells;
    // Widening 2x2 to 2x3 appends (1,3) after (2,2); sorting by row, then column, puts it before
    // (2,1).
    std::stable_sort(sorted.begin(), sorted.end(), [](const CenterGridCell& a, const CenterGridCell& b) {
        return a.row != b.row ? a.row < b.row : a.col < b.col;
    });
    QList<QWidget*> views;
    for (const CenterGridCell& cell : std::as_const(sorted)) {
        if (cell.widget) views.append(cell.widget);
    }
    return views;
}

int CenterGridView::rows() const
{
    return rowCount;
}

int CenterGridView::cols() const
{
    return colCount;
}
