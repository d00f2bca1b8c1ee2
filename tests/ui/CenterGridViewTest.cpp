/*
 * Tests CenterGridView, which asks a factory callback for one widget per 1-based (row, col) and
 * lays the cells out in a QGridLayout. CellMaker stands in for that factory and logs every
 * position it is asked for. Each cell is tagged with its "row-col" key, so positionsOf and
 * layoutPositions can check both list order and layout placement. The tests cover first build and
 * spacing, resizing that keeps surviving widgets and deletes dropped ones at once, list index
 * versus row-major order, counts below one, declined cells and an empty factory.
 */
#include "ui/center/CenterGridView.h"

#include "tests/ui/CenterWidgetTestSupport.h"

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <memory>
#include <set>

namespace {

using Position = std::pair<int, int>;

// Makes labelled cells and records every position it was asked for; positions in
// nullPositions get no cell.
struct CellMaker {
    // Every position the factory was called for, in call order, including calls that returned no
    // widget.
    QList<Position> made;
    // Positions for which the factory returns nullptr, modelling a factory that declines a cell.
    std::set<Position> nullPositions;

    // The lambda captures this, so the maker has to outlive every grid holding the factory; each
    // test declares its maker before the grid, so the grid is destroyed first.
    CenterGridView::CellFactory factory()
    {
        return [this](int row, int col, QWidget* parent) -> QWidget* {
            made.append({row, col});
            // The call is already logged in made, so a later test can see that a declined position
            // is asked for again.
            if (nullPositions.count({row, col})) return nullptr;
            auto* label = new QLabel(QStringLiteral("%1,%2").arg(row).arg(col), parent);
            label->setAlignment(Qt::AlignCenter);
            label->setStyleSheet(QStringLiteral("background: #1A1E21; color: #D7DCE2;"));
            // The tag uses the same "row-col" form as buildCellKey, which lets the helpers compare
            // a widget's origin with its layout slot.
            label->setProperty("cellPosition", QStringLiteral("%1-%2").arg(row).arg(col));
            return label;
        };
    }
};

// Returns the widgets' tags in the order given; a widget without the property yields an empty
// string.
QStringList positionsOf(const QList<QWidget*>& widgets)
{
    QStringList keys;
    for (QWidget* widget : widgets) keys << widget->property("cellPosition").toString();
    return keys;
}

QList<Position> positions(std::initializer_list<Position> list)
{
    return QList<Position>(list);
}

// Where the layout holds each cell, as "row-col" keys (1-based), row-major.
QStringList layoutPositions(CenterGridView& grid)
{
    // Layout slots are 0-based, so each is shifted by one to compare with the 1-based keys; empty
    // slots are skipped.
    auto* layout = grid.findChild<QGridLayout*>();
    QStringList keys;
    for (int r = 0; r < layout->rowCount(); ++r) {
        for (int c = 0; c < layout->columnCount(); ++c) {
            QLayoutItem* item = layout->itemAtPosition(r, c);
            if (item && item->widget()) {
                // Fails if a widget sits in a slot other than the one it was built for.
                EXPECT_EQ(item->widget()->property("cellPosition").toString(),
                          CenterGridView::buildCellKey(r + 1, c + 1));
                keys << CenterGridView::buildCellKey(r + 1, c + 1);
            }
        }
    }
    return keys;
}

TEST(CenterGridViewTest, BuildsCellsRowMajorWithSpacingAndPageBackground)
{
    CellMaker maker;
    QWidget window; // a light window, so that only the grid's own background shows in the gaps
    window.setStyleSheet(QStringLiteral("QWidget#window { background-color: #F0F0F0; }"));
    window.setObjectName(QStringLiteral("window"));
    // Allocated with new and parented to window, so the window deletes it.
    CenterGridView& grid = *new CenterGridView(2, 3, maker.factory(), &window);
    EXPECT_EQ(grid.rows(), 2);
    EXPECT_EQ(grid.cols(), 3);
    // The factory is called row by row, left to right.
    EXPECT_EQ(maker.made, positions({{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3}}));
    EXPECT_EQ(positionsOf(grid.orderedCellViews()),
              QStringList({"1-1", "1-2", "1-3", "2-1", "2-2", "2-3"}));
    EXPECT_EQ(layoutPositions(grid).size(), 6);
    // Row-major index: (1,1)=0, (1,2)=1, (1,3)=2, (2,1)=3, (2,2)=4; a position outside 2 x 3 gives
    // -1.
    EXPECT_EQ(grid.findCellIndex(2, 2), 4);
    EXPECT_EQ(grid.findCellIndex(3, 1), -1);
    EXPECT_EQ(CenterGridView::buildCellKey(2, 3), QStringLiteral("2-3"));

    auto* layout = grid.findChild<QGridLayout*>();
    EXPECT_EQ(layout->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(layout->horizontalSpacing(), 6);
    EXPECT_EQ(layout->verticalSpacing(), 6);

    // 606 = 3 columns of 198 + 2 gaps of 6, and 406 = 2 rows of 200 + 6, leaving a 10 px margin of
    // window on each side.
    grid.setGeometry(10, 10, 606, 406);
    window.resize(626, 426);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // grid.geometry() is in window coordinates, so the copy crops the shot to the grid alone.
    const QImage shot = centertest::grabToPng(&window, QStringLiteral("center-grid-2x3")).copy(grid.geometry());
    // The 6 px gap between the first two columns shows the page background.
    const QWidget* first = grid.orderedCellViews().at(0);
    // The first cell's right() is 197 in grid coordinates, so right() + 3 = 200 lies inside the
    // gap at 198..203. #111418 differs from the window's #F0F0F0, so the colour can only come from
    // the grid.
    EXPECT_EQ(shot.pixelColor(first->geometry().right() + 3, first->geometry().center().y()), QColor("#111418"));
    EXPECT_EQ(first->width(), 198);
}

TEST(CenterGridViewTest, ResizeKeepsSurvivingCellsAndBuildsOnlyNewPositions)
{
    struct Case {
        const char* name;
        int fromRows, fromCols, toRows, toCols;
        QList<Position> created;     // factory calls made by the resize, in order
        QStringList survivors;       // positions whose widget is the same object
        QStringList destroyed;       // positions whose widget was deleted
        QStringList ordered;         // orderedCellViews afterwards
    };
    // In "2x2 to 1x3", row 1 keeps its two widgets, only (1,3) is built, and all of row 2 is
    // deleted.
    const QList<Case> cases = {
        {"1x1 to 2x2", 1, 1, 2, 2, positions({{1, 2}, {2, 1}, {2, 2}}), {"1-1"}, {},
         {"1-1", "1-2", "2-1", "2-2"}},
        {"2x2 to 1x3", 2, 2, 1, 3, positions({{1, 3}}), {"1-1", "1-2"}, {"2-1", "2-2"}, {"1-1", "1-2", "1-3"}},
        {"2x1 to 2x2", 2, 1, 2, 2, positions({{1, 2}, {2, 2}}), {"1-1", "2-1"}, {},
         {"1-1", "1-2", "2-1", "2-2"}},
        {"3x3 to 1x1", 3, 3, 1, 1, {}, {"1-1"}, {"1-2", "1-3", "2-1", "2-2", "2-3", "3-1", "3-2", "3-3"}, {"1-1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CellMaker maker;
        CenterGridView grid(c.fromRows, c.fromCols, maker.factory());
        // A QPointer turns null when its widget is deleted, so the test can detect deletion
        // without touching a dangling pointer.
        QHash<QString, QPointer<QWidget>> before;
        for (QWidget* widget : grid.orderedCellViews()) before.insert(widget->property("cellPosition").toString(), widget);
        // Cleared so that made holds only the calls caused by the resize.
        maker.made.clear();

        grid.updateGridLayout(c.toRows, c.toCols);
        EXPECT_EQ(maker.made, c.created);
        EXPECT_EQ(grid.rows(), c.toRows);
        EXPECT_EQ(grid.cols(), c.toCols);
        const QList<QWidget*> after = grid.orderedCellViews();
        EXPECT_EQ(positionsOf(after), c.ordered);
        for (const QString& key : c.survivors) {
            ASSERT_FALSE(before.value(key).isNull()) << key.toStdString();
            EXPECT_TRUE(after.contains(before.value(key).data())) << key.toStdString();
        }
        // Destroyed at once, not deferred to the event loop.
        for (const QString& key : c.destroyed) EXPECT_TRUE(before.value(key).isNull()) << key.toStdString();
        // The layout holds exactly the ordered cells, with nothing left behind from the old size.
        EXPECT_EQ(layoutPositions(grid), c.ordered);
    }
}

// Cells added by a resize go after the existing ones in the internal list, so findCellIndex
// reports list position while orderedCellViews sorts by row and column.
TEST(CenterGridViewTest, KeepListOrderDiffersFromGridOrderAfterGrowingColumns)
{
    CellMaker maker;
    CenterGridView grid(2, 1, maker.factory());
    grid.updateGridLayout(2, 2);
    // Creation order (1,1), (2,1), (1,2), (2,2) shows in the list indices...
    EXPECT_EQ(grid.findCellIndex(2, 1), 1);
    EXPECT_EQ(grid.findCellIndex(1, 2), 2);
    // ...while the cells still come back row by row.
    EXPECT_EQ(positionsOf(grid.orderedCellViews()), QStringList({"1-1", "1-2", "2-1", "2-2"}));
}

TEST(CenterGridViewTest, CountsBelowOneAndUnchangedCountsAndNullCells)
{
    CellMaker maker;
    CenterGridView empty(0, 2, maker.factory());
    EXPECT_TRUE(maker.made.isEmpty());
    EXPECT_EQ(empty.rows(), 0); // kept unclamped
    EXPECT_TRUE(empty.orderedCellViews().isEmpty());
    // Asking for 0 x 0 is clamped to 1 x 1. That differs from the stored 0 x 2, so one cell is
    // built.
    empty.updateGridLayout(0, 0); // becomes 1 x 1, which differs from 0 x 2
    EXPECT_EQ(maker.made, positions({{1, 1}}));
    EXPECT_EQ(empty.rows(), 1);
    EXPECT_EQ(empty.cols(), 1);

    CellMaker same;
    CenterGridView grid(2, 2, same.factory());
    const QList<QWidget*> cells = grid.orderedCellViews();
    same.made.clear();
    grid.updateGridLayout(2, 2);
    // Clamped to 1 x 1, which deletes three cells. The 2 x 2 call before it and the 1 x 1 call
    // after it match the current size and change nothing.
    grid.updateGridLayout(-4, 1); // clamps to 1 x 1
    grid.updateGridLayout(1, 1);
    EXPECT_TRUE(same.made.isEmpty());
    EXPECT_EQ(grid.orderedCellViews(), QList<QWidget*>({cells.first()}));

    CellMaker holes;
    holes.nullPositions = {{1, 2}};
    // The declined (1,2) leaves a hole: it is missing from the ordered list and findCellIndex
    // returns -1 for it.
    CenterGridView gappy(1, 3, holes.factory());
    EXPECT_EQ(positionsOf(gappy.orderedCellViews()), QStringList({"1-1", "1-3"}));
    EXPECT_EQ(gappy.findCellIndex(1, 2), -1);
    holes.nullPositions.clear();
    holes.made.clear();
    // Order of calls: the hole (1,2) first, then the new row 2; the existing (1,1) and (1,3) are
    // not rebuilt.
    gappy.updateGridLayout(2, 3); // the empty position is tried again
    EXPECT_EQ(holes.made, positions({{1, 2}, {2, 1}, {2, 2}, {2, 3}}));
    EXPECT_EQ(gappy.orderedCellViews().size(), 6);

    // With an empty factory, no cells are made and createCellView returns nullptr, yet resizing
    // still updates the stored counts.
    CenterGridView noFactory(2, 2, {});
    EXPECT_TRUE(noFactory.orderedCellViews().isEmpty());
    EXPECT_EQ(noFactory.createCellView(1, 1), nullptr);
    noFactory.updateGridLayout(3, 3);
    EXPECT_EQ(noFactory.rows(), 3);
    EXPECT_TRUE(noFactory.orderedCellViews().isEmpty());
}

} // namespace
