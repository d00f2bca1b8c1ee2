// A stack cell's input and commands: series dropped from the study list, clicks (also when
// the owner rebuilds the grid in answer), zoom, frame navigation and playback reports, the
// in-cell cine bar and a cell whose viewport id is already taken.

#include "render/core/RenderingEngine.h"
#include "tests/ui/StackCellTestSupport.h"
#include "ui/center/CenterGridView.h"
#include "ui/center/frame/StackSliderWidget.h"
#include "ui/center/frame/StackViewportFrameWidget.h"
#include "ui/center/overlay/StackViewportLeftBottomOverlay.h"
#include "ui/center/playback/CinePlaybackWidget.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>

#include <cmath>
#include <limits>
#include <tuple>

using namespace stackcelltest;
using render::core::StackViewport;

namespace {

const char* kMime = "application/x-dicom-display-set";

std::unique_ptr<QMimeData> displaySetMime(const QByteArray& payload, const char* format = kMime)
{
    auto mime = std::make_unique<QMimeData>();
    mime->setData(QString::fromLatin1(format), payload);
    return mime;
}

// Sends a drag entering and then a drop onto a widget of the cell; returns whether each was
// accepted and the drop action.
std::tuple<bool, bool, Qt::DropAction> dragAndDrop(QWidget* target, const QMimeData* mime)
{
    const QPoint point = target->rect().center();
    QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    enter.ignore();
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(point), Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    drop.setDropAction(Qt::IgnoreAction);
    drop.ignore();
    QApplication::sendEvent(target, &drop);
    return {enter.isAccepted(), drop.isAccepted(), drop.dropAction()};
}

using Drop = std::tuple<int, int, QString>;

} // namespace

TEST(StackViewportWidgetInputTest, DroppedSeriesAreReportedWithTheCellPosition)
{
    SmallSeries& series = SmallSeries::instance();
    ASSERT_TRUE(series.ok());
    auto cell = shownCell(2, 1, QSize(360, 320));
    ASSERT_TRUE(showSeriesAndWait(*cell, SmallSeries::uid("a"), series.ids("a"), 0, 0));
    QList<Drop> drops;
    cell->updateDisplaySetDroppedCallback([&](int row, int col, const QString& seriesId) {
        drops.append({row, col, seriesId});
    });

    EXPECT_EQ(StackViewportWidget::parseDroppedSeriesId(nullptr), QString());
    EXPECT_EQ(StackViewportWidget::parseDroppedSeriesId(displaySetMime(" 1.2.3 \n").get()), QStringLiteral("1.2.3"));

    // Onto the image: accepted with the proposed action, reported on the next turn.
    auto mime = displaySetMime("  1.2.840.99.4  ");
    auto [entered, dropped, action] = dragAndDrop(cell->renderViewport(), mime.get());
    EXPECT_TRUE(entered);
    EXPECT_TRUE(dropped);
    EXPECT_EQ(action, Qt::CopyAction);
    EXPECT_TRUE(drops.isEmpty());
    testsupport::drainEvents();
    EXPECT_EQ(drops, QList<Drop>({{2, 1, QStringLiteral("1.2.840.99.4")}}));

    // Onto the frame around it, and the series already shown: reported all the same.
    drops.clear();
    auto same = displaySetMime(SmallSeries::uid("a").toUtf8());
    std::tie(entered, dropped, action) = dragAndDrop(cell->findChild<StackViewportFrameWidget*>(), same.get());
    EXPECT_TRUE(dropped);
    testsupport::drainEvents();
    EXPECT_EQ(drops, QList<Drop>({{2, 1, SmallSeries::uid("a")}}));

    // Blank text or another type: ignored, nothing reported.
    drops.clear();
    for (const auto& bad : {displaySetMime("   \t "), displaySetMime("1.2.3", "text/plain")}) {
        std::tie(entered, dropped, action) = dragAndDrop(cell->renderViewport(), bad.get());
        EXPECT_FALSE(entered);
        EXPECT_FALSE(dropped);
    }
    testsupport::drainEvents();
    EXPECT_TRUE(drops.isEmpty());
    EXPECT_EQ(cell->seriesId(), SmallSeries::uid("a")); // the cell never changes on its own
}

TEST(StackViewportWidgetInputTest, TheOwnerMayRebuildTheGridFromAClickOrADrop)
{
    SmallSeries& series = SmallSeries::instance();
    ASSERT_TRUE(series.ok());
    QList<std::pair<int, int>> clicks;
    QList<Drop> drops;
    std::unique_ptr<CenterGridView> grid;
    // The owner's answer to a click or a drop on cell (1, 2): a 1 x 1 grid, which deletes
    // that very cell.
    const auto factory = [&](int row, int col, QWidget* parent) -> QWidget* {
        auto* cell = new StackViewportWidget(row, col, parent);
        cell->updateViewportClickedCallback([&](int r, int c) {
            clicks.append({r, c});
            if (c == 2) grid->updateGridLayout(1, 1);
        });
        cell->updateDisplaySetDroppedCallback([&](int r, int c, const QString& id) {
            drops.append({r, c, id});
            if (c == 2) grid->updateGridLayout(1, 1);
        });
        return cell;
    };
    grid = std::make_unique<CenterGridView>(1, 2, factory);
    grid->resize(720, 360);
    grid->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
    const auto cellAt = [&](int col) {
        return qobject_cast<StackViewportWidget*>(grid->orderedCellViews().value(col - 1));
    };

    // A press on the image reaches the tools and is reported.
    ASSERT_TRUE(showSeriesAndWait(*cellAt(1), SmallSeries::uid("a"), series.ids("a"), 0, 0));
    QList<QString> pressedViewports;
    auto subscription =
        render::core::RenderingEngine::instance()->eventTarget().addEventListener<render::events::MouseDownEvent>(
            [&](const render::events::MouseDownEvent& event) { pressedViewports.append(event.viewportId); });
    QTest::mouseClick(cellAt(1)->renderViewport(), Qt::LeftButton, {}, QPoint(180, 150));
    ASSERT_TRUE(waitUntil([&] { return !clicks.isEmpty(); }));
    EXPECT_EQ(clicks, (QList<std::pair<int, int>>{{1, 1}}));
    EXPECT_EQ(pressedViewports, QList<QString>({QStringLiteral("stack-1-1")}));

    // A click on (1, 2) whose answer deletes (1, 2).
    QPointer<StackViewportWidget> doomed = cellAt(2);
    ASSERT_TRUE(showSeriesAndWait(*doomed, SmallSeries::uid("b"), series.ids("b"), 0, 0));
    QTest::mouseClick(doomed->renderViewport(), Qt::LeftButton, {}, QPoint(100, 100));
    ASSERT_TRUE(waitUntil([&] { return doomed.isNull(); }));
    EXPECT_EQ(clicks.last(), std::make_pair(1, 2));
    EXPECT_FALSE(render::core::RenderingEngine::instance()->getViewport(QStringLiteral("stack-1-2")));

    // Again with a drop.
    grid->updateGridLayout(1, 2);
    doomed = cellAt(2);
    ASSERT_TRUE(doomed);
    auto mime = displaySetMime("9.8.7");
    dragAndDrop(doomed->renderViewport(), mime.get());
    ASSERT_TRUE(waitUntil([&] { return doomed.isNull(); }));
    EXPECT_EQ(drops, QList<Drop>({{1, 2, QStringLiteral("9.8.7")}}));
    EXPECT_EQ(cellAt(1)->seriesId(), SmallSeries::uid("a"));
}

TEST(StackViewportWidgetInputTest, ZoomNavigationAndTheFrameStateReports)
{
    SmallSeries& series = SmallSeries::instance();
    ASSERT_TRUE(series.ok());
    auto cell = shownCell(1, 3, QSize(360, 320));
    ASSERT_TRUE(showSeriesAndWait(*cell, SmallSeries::uid("a"), series.ids("a"), 2, 2));
    StackViewport* viewport = cell->renderViewport();

    // Zoom: 2 halves the parallel scale; 0, negative and NaN do nothing.
    const double scale = viewport->getCamera()->parallelScale;
    for (double factor : {0.0, -2.0, std::numeric_limits<double>::quiet_NaN()}) {
        cell->zoomByFactor(factor);
        EXPECT_DOUBLE_EQ(viewport->getCamera()->parallelScale, scale);
    }
    cell->zoomByFactor(2.0);
    EXPECT_NEAR(viewport->getCamera()->parallelScale, scale / 2.0, 1e-9);
    EXPECT_EQ(overlayTexts<StackViewportLeftBottomOverlay>(*cell).value(1), QStringLiteral("Zoom: 200%"));
    cell->zoomByFactor(1e300);
    EXPECT_GE(viewport->getCamera()->parallelScale, 1e-6);

    // The frame state is reported at once, and after every move or playback change.
    using State = std::tuple<int, int, bool>;
    QList<State> states;
    cell->updatePlaybackFrameStateChangedCallback([&](int index, int count, bool playing) {
        states.append({index, count, playing});
    });
    EXPECT_EQ(states, QList<State>({{2, 40, false}}));
    cell->jumpFrameByOffset(3, false);
    EXPECT_EQ(states.last(), State(5, 40, false));
    cell->jumpFrameByOffset(-10, true);
    EXPECT_EQ(states.last(), State(35, 40, false));
    cell->jumpFrameByOffset(10, false);
    EXPECT_EQ(states.last(), State(39, 40, false));
    cell->jumpToFirstFrame();
    EXPECT_EQ(cell->currentImageIndex(), 0);
    cell->jumpToLastFrame();
    EXPECT_EQ(cell->currentImageIndex(), 39);
    cell->jumpToFrameIndex(400);
    EXPECT_EQ(states.last(), State(39, 40, false));
    EXPECT_TRUE(cell->jumpToImageId(series.ids("a")[12]));
    EXPECT_EQ(cell->currentImageIndex(), 12);
    EXPECT_TRUE(cell->isCurrentImageId(series.ids("a")[12]));
    EXPECT_FALSE(cell->jumpToImageId(series.ids("b")[0]));
    EXPECT_FALSE(cell->containsImageId(QString()));
    EXPECT_TRUE(cell->containsImageId(series.ids("a")[39]));

    cell->play(25);
    EXPECT_EQ(states.last(), State(12, 40, true));
    ASSERT_TRUE(waitUntil([&] { return cell->currentImageIndex() > 13; }));
    cell->pause();
    EXPECT_FALSE(std::get<2>(states.last()));

    // The in-cell slider always stays hidden; the in-cell cine bar only shows when asked,
    // and hiding it stops playback.
    EXPECT_TRUE(cell->findChild<StackSliderWidget*>()->isHidden());
    auto* cine = cell->findChild<CinePlaybackWidget*>();
    EXPECT_TRUE(cine->isHidden());
    cell->updateCinePlaybackVisible(true);
    testsupport::drainEvents();
    EXPECT_TRUE(cine->isVisible());
    const QWidget* host = cine->parentWidget();
    EXPECT_EQ(cine->geometry().bottom() + 1, host->height() - 32);
    EXPECT_EQ(cine->x(), (host->width() - cine->width()) / 2);
    centertest::grabToPng(cell.get(), QStringLiteral("stack-cell-cine-bar"));
    cell->play(25);
    cell->updateCinePlaybackVisible(false);
    EXPECT_FALSE(cell->isPlaying());
    EXPECT_FALSE(std::get<2>(states.last()));
}

TEST(StackViewportWidgetInputTest, ACellWhoseViewportIdIsTakenStaysEmptyAndLeavesTheOtherAlone)
{
    SmallSeries& series = SmallSeries::instance();
    ASSERT_TRUE(series.ok());
    auto first = shownCell(3, 3, QSize(300, 260));
    StackViewport* owned = first->renderViewport();
    ASSERT_TRUE(owned);
    {
        StackViewportWidget second(3, 3);
        EXPECT_EQ(second.renderViewport(), nullptr);
        QList<std::tuple<int, int, bool>> states;
        second.updatePlaybackFrameStateChangedCallback([&](int index, int count, bool playing) {
            states.append({index, count, playing});
        });
        EXPECT_EQ(states, (QList<std::tuple<int, int, bool>>{{-1, 0, false}}));
        second.updateStackData(SmallSeries::uid("a"), series.ids("a"), 0);
        second.zoomByFactor(2.0);
        second.resetView();
        second.play(20);
        EXPECT_TRUE(second.seriesId().isEmpty());
        EXPECT_EQ(second.currentImageIndex(), -1);
        EXPECT_EQ(second.totalFrameCount(), 0);
        EXPECT_FALSE(second.isPlaying());
        EXPECT_EQ(second.currentImageId(), QString());
        EXPECT_TRUE(second.grabViewportSnapshot().width() > 0); // the empty frame
        EXPECT_TRUE(owned->imageIds().isEmpty());
    }
    // The first cell's viewport is still registered, still in its frame, and works.
    EXPECT_EQ(render::core::RenderingEngine::instance()->getStackViewport(QStringLiteral("stack-3-3")), owned);
    EXPECT_TRUE(first->isAncestorOf(owned));
    ASSERT_TRUE(showSeriesAndWait(*first, SmallSeries::uid("b"), series.ids("b"), 1, 1));
    first.reset();
    EXPECT_FALSE(render::core::RenderingEngine::instance()->getViewport(QStringLiteral("stack-3-3")));
}
