// The default viewing page shown under Xvfb with real series: the stacks spread over a 2 x 2
// grid (kept, filled and cleared), clicks move the selection, commands and the shared cine
// bar follow the selected cell, and a shrinking grid selects its first cell again.

#include "tests/ui/StackCellTestSupport.h"
#include "ui/center/CenterGridView.h"
#include "ui/center/defaultView/DefaultModeView.h"
#include "ui/center/playback/CenterPlaybackPanel.h"
#include "ui/center/segmentationPalette/SegmentationToolPalette.h"

#include <QRegularExpression>
#include <QVBoxLayout>

using namespace stackcelltest;

namespace {

// The page with the shared bar under it, as the centre panel lays them out; a click on a
// cell selects it, as the controller answers clicks.
struct DefaultPage {
    QWidget window;
    DefaultModeView* view = nullptr;
    CenterPlaybackPanel* bar = nullptr;
    QList<std::pair<int, int>> clicks;

    explicit DefaultPage(int rows, int cols)
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new DefaultModeView(&window);
        bar = new CenterPlaybackPanel(&window);
        layout->addWidget(view, 1);
        layout->addWidget(bar);
        view->updateViewportClickedCallback([this](int row, int col) {
            clicks.append({row, col});
            view->selectViewport(row, col);
        });
        view->updateGridLayout(rows, cols);
        view->updatePlaybackPanel(bar);
        view->updateCinePlaybackVisible(true);
        window.resize(900, 760);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    StackViewportWidget* cell(int row, int col) const { return view->findViewportWidgetByRowCol(row, col); }

    QString barText() const
    {
        static const QRegularExpression pattern(QStringLiteral("^\\d+ / \\d+$"));
        for (QLabel* label : bar->findChildren<QLabel*>()) {
            if (pattern.match(label->text()).hasMatch()) return label->text();
        }
        return {};
    }

    // Waits until the bar shows the text; cells report their frame state after they render.
    bool barShows(const QString& text) const
    {
        const bool shown = waitUntil([&] { return barText() == text; });
        if (!shown) ADD_FAILURE() << "bar shows " << barText().toStdString() << ", expected " << text.toStdString();
        return shown;
    }

    QList<std::pair<int, int>> selectedCells() const
    {
        QList<std::pair<int, int>> selected;
        for (StackViewportWidget* c : view->stackViewportWidgets()) {
            if (c->isSelected()) selected.append({c->row(), c->col()});
        }
        return selected;
    }

    bool show(int row, int col, const QString& name, int index = 0)
    {
        SmallSeries& series = SmallSeries::instance();
        view->updateViewportStackData(row, col, SmallSeries::uid(name), series.ids(name), index);
        StackViewportWidget* target = cell(row, col);
        return target && target->renderViewport() &&
               stacktest::waitShown(*target->renderViewport(), series.ids(name).value(index), 60000);
    }

    void click(int row, int col)
    {
        const qsizetype before = clicks.size();
        QWidget* target = cell(row, col)->renderViewport();
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        EXPECT_TRUE(waitUntil([&] { return clicks.size() > before; }));
    }
};

CenterStackData stack(const QString& name, int initialIndex = 0)
{
    return {SmallSeries::uid(name), SmallSeries::instance().ids(name), initialIndex};
}

} // namespace

TEST(DefaultModeViewTest, StacksAreKeptFilledAndClearedOverTheGrid)
{
    ASSERT_TRUE(SmallSeries::instance().ok());
    DefaultPage page(2, 2);
    ASSERT_EQ(page.view->stackViewportWidgets().size(), 4);

    // Before: (1, 1) shows X at image 7, (1, 2) Y, (2, 1) nothing, (2, 2) X again.
    const QString x = SmallSeries::uid("a"), y = SmallSeries::uid("b"), z = SmallSeries::uid("pt"),
                  w = SmallSeries::uid("nm");
    ASSERT_TRUE(page.show(1, 1, "a", 7));
    ASSERT_TRUE(page.show(1, 2, "b"));
    ASSERT_TRUE(page.show(2, 2, "a"));

    // Z, X (another start and an ignored duplicate), an entry without frames, then W.
    page.view->updateStackData({stack("pt", 2), stack("a", 30), stack("a", 1), {y, {}, 0}, stack("nm", 3)});
    EXPECT_EQ(page.view->getDefaultModeViewportSeriesId(1, 1), x);
    EXPECT_EQ(page.cell(1, 1)->currentImageIndex(), 7); // untouched: not reloaded at index 30
    EXPECT_EQ(page.view->getDefaultModeViewportSeriesId(1, 2), z);
    EXPECT_EQ(page.view->getDefaultModeViewportSeriesId(2, 1), w);
    EXPECT_EQ(page.view->getDefaultModeViewportSeriesId(2, 2), QString());
    ASSERT_TRUE(stacktest::waitShown(*page.cell(2, 1)->renderViewport(), SmallSeries::instance().ids("nm")[3], 60000));
    EXPECT_EQ(page.view->getDefaultModeViewportIdsBySeriesId(w), QList<QString>({QStringLiteral("stack-2-1")}));
    EXPECT_EQ(page.view->findViewportBySeriesId(z), std::make_optional(ViewportPosition(1, 2)));
    centertest::grabToPng(&page.window, QStringLiteral("default-mode-view-distributed"));

    // An empty list clears every cell that shows a series.
    page.view->updateStackData({});
    for (StackViewportWidget* cell : page.view->stackViewportWidgets()) EXPECT_TRUE(cell->seriesId().isEmpty());
}

TEST(DefaultModeViewTest, ClicksMoveTheSelectionThatCommandsAndTheBarFollow)
{
    ASSERT_TRUE(SmallSeries::instance().ok());
    DefaultPage page(2, 2);
    ASSERT_TRUE(page.show(1, 1, "a"));
    ASSERT_TRUE(page.show(2, 1, "b", 2));
    EXPECT_EQ(page.selectedCells(), (QList<std::pair<int, int>>{{1, 1}}));
    page.barShows(QStringLiteral("1 / 40"));

    // Commands act on the selected cell only; the bar follows its frame.
    page.view->jumpSelectedViewportFrameByOffset(3, false);
    EXPECT_EQ(page.cell(1, 1)->currentImageIndex(), 3);
    page.barShows(QStringLiteral("4 / 40"));

    // Play the selected cell through the bar's play toggle.
    page.view->handlePlaybackBarToggled(true, 30);
    EXPECT_TRUE(page.cell(1, 1)->isPlaying());

    // A click on (2, 1) moves the border there, pauses every cell and binds the bar to it.
    page.click(2, 1);
    EXPECT_EQ(page.selectedCells(), (QList<std::pair<int, int>>{{2, 1}}));
    EXPECT_EQ(page.view->selectedPosition(), ViewportPosition(2, 1));
    EXPECT_FALSE(page.cell(1, 1)->isPlaying());
    page.barShows(QStringLiteral("3 / 12"));
    page.view->jumpSelectedViewportToLastFrame();
    EXPECT_EQ(page.cell(2, 1)->currentImageIndex(), 11);
    page.barShows(QStringLiteral("12 / 12"));
    const int firstIndex = page.cell(1, 1)->currentImageIndex();
    page.view->jumpSelectedViewportToFirstFrame();
    EXPECT_EQ(page.cell(2, 1)->currentImageIndex(), 0);
    EXPECT_EQ(page.cell(1, 1)->currentImageIndex(), firstIndex);
    EXPECT_EQ(page.view->getSelectedViewportCurrentImageId(), SmallSeries::instance().ids("b")[0]);

    // The bar's frame slider drives the selected cell.
    page.view->handlePlaybackBarFrameIndexChanged(5);
    EXPECT_EQ(page.cell(2, 1)->currentImageIndex(), 5);
    page.barShows(QStringLiteral("6 / 12"));

    // Clicking the selected cell again pauses nothing.
    page.view->handlePlaybackBarToggled(true, 30);
    page.click(2, 1);
    EXPECT_TRUE(page.cell(2, 1)->isPlaying());
    page.view->pauseAllStackPlayback();

    // jumpToImageId selects the cell holding the image.
    const auto found = page.view->jumpToImageId(SmallSeries::instance().ids("a")[9]);
    EXPECT_EQ(found, std::make_optional(ViewportPosition(1, 1)));
    EXPECT_EQ(page.selectedCells(), (QList<std::pair<int, int>>{{1, 1}}));
    page.barShows(QStringLiteral("10 / 40"));
    page.click(2, 1);

    const QImage shot = centertest::grabToPng(&page.window, QStringLiteral("default-mode-view-selected"));
    // The cyan selection border is drawn around (2, 1), in the lower left quarter only.
    const QRect lowerLeft = page.cell(2, 1)->geometry().translated(page.view->grid()->mapTo(&page.window, QPoint()));
    const QRect upperLeft = page.cell(1, 1)->geometry().translated(page.view->grid()->mapTo(&page.window, QPoint()));
    EXPECT_TRUE(centertest::containsColor(shot.copy(lowerLeft), QColor(0x20, 0xD7, 0xE5), 30));
    EXPECT_FALSE(centertest::containsColor(shot.copy(upperLeft), QColor(0x20, 0xD7, 0xE5), 30));
}

TEST(DefaultModeViewTest, AGridShrunkBelowTheSelectionSelectsItsFirstCell)
{
    ASSERT_TRUE(SmallSeries::instance().ok());
    DefaultPage page(2, 2);
    ASSERT_TRUE(page.show(1, 1, "a", 4));
    ASSERT_TRUE(page.show(2, 2, "b"));
    page.click(2, 2);
    EXPECT_EQ(page.selectedCells(), (QList<std::pair<int, int>>{{2, 2}}));

    page.view->updateGridLayout(1, 2);
    EXPECT_EQ(page.view->stackViewportWidgets().size(), 2);
    EXPECT_EQ(page.view->selectedPosition(), ViewportPosition(1, 1));
    EXPECT_EQ(page.selectedCells(), (QList<std::pair<int, int>>{{1, 1}}));
    page.barShows(QStringLiteral("5 / 40"));

    // The first cell's frame changes now reach the bar.
    page.view->jumpSelectedViewportFrameByOffset(-1, true);
    EXPECT_EQ(page.cell(1, 1)->currentImageIndex(), 3);
    page.barShows(QStringLiteral("4 / 40"));

    // Growing again keeps the selection where it is.
    page.view->updateGridLayout(2, 2);
    EXPECT_EQ(page.selectedCells(), (QList<std::pair<int, int>>{{1, 1}}));
    page.view->updateSegmentationToolPaletteVisible(true);
    EXPECT_TRUE(page.view->toolPalette()->isVisible());
    EXPECT_EQ(page.view->toolPalette()->anchor().y(), 8);
    EXPECT_GE(page.view->toolPalette()->anchor().x(), 0);
    centertest::grabToPng(&page.window, QStringLiteral("default-mode-view-regrown"));
}

TEST(DefaultModeViewTest, WithoutAGridEverythingIsEmpty)
{
    DefaultModeView view;
    CenterPlaybackPanel bar;
    view.updatePlaybackPanel(&bar);
    view.updateStackData({stack("a")});
    view.jumpSelectedViewportToLastFrame();
    view.selectViewport(1, 1);
    EXPECT_EQ(view.selectedViewportWidget(), nullptr);
    EXPECT_FALSE(view.hasSelectedViewport());
    EXPECT_FALSE(view.jumpToImageId(QStringLiteral("x")).has_value());
    EXPECT_TRUE(view.grabSelectedViewportSnapshot().isNull());
    EXPECT_EQ(view.getDefaultModeViewportId(1, 1), QString());
    bool zeroShown = false;
    for (QLabel* label : bar.findChildren<QLabel*>()) zeroShown |= label->text() == QStringLiteral("0 / 0");
    EXPECT_TRUE(zeroShown);
}
