/*
 * Tests CenterToolPanel, a 42 px strip of twelve tool buttons, eight for measurement and four for
 * segmentation, followed by a brush-size section made of a vertical slider, a preview dot and a
 * value label. The fixture right-aligns the panel in a dark host, looks up buttons by id, and
 * collects tool reports as strings and sizes as integers. The mode hides or shows the strip.
 * updateActiveToolSelection marks one button and shows the brush section only for segmentation
 * tools. Clicks only report; the selection is set by the owner. The slider maps its track to sizes
 * 1..60. The tests cover layout and texts, mode, exact selection, repaint economy, click rules,
 * hover tint, slider mapping and dragging, preview and handle pixels, and a button whose icon file
 * is missing.
 */
#include "ui/center/toolStrip/BrushSizeControls.h"
#include "ui/center/toolStrip/CenterToolButton.h"
#include "ui/center/toolStrip/CenterToolPanel.h"
#include "ui/center/toolStrip/ToolButtonLook.h"

#include "tests/ui/CenterWidgetTestSupport.h"
#include "tests/ui/ToolStripTestSupport.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QTest>

#include <memory>

using toolstriptest::flushPaints;
using toolstriptest::inScreenOrder;

namespace {

// Strip order of the measurement tools; clicks on these go to the measurement callback.
const QStringList kMeasurementIds{"length", "angle", "bidirectional", "elliptical",
                                  "rectangle", "circle", "spline-roi", "arrow"};
// Segmentation tools; selecting any of these shows the brush-size section.
const QStringList kSegmentationIds{"brush", "sphere-brush", "eraser", "sphere-eraser"};

class CenterToolPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = std::make_unique<QWidget>();
        host->setStyleSheet(QStringLiteral("background-color: #111418;"));
        host->resize(140, 760);
        auto* layout = new QHBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The stretch pushes the fixed-width panel to the host's right edge; the panel belongs to
        // the host through the layout.
        layout->addStretch(1);
        panel = new CenterToolPanel(host.get());
        layout->addWidget(panel);
        panel->updateMeasurementToolSelectedCallback([this](const QString& id) { reports << "measure " + id; });
        panel->updateSegmentationToolSelectedCallback([this](const QString& id) { reports << "segment " + id; });
        panel->updateSegmentationBrushSizeChangedCallback([this](int size) { sizes << size; });
        // Buttons are keyed by id, so tests can pick one without depending on its position.
        for (CenterToolButton* button : inScreenOrder<CenterToolButton>(panel)) buttons.insert(button->id(), button);
        slider = panel->findChild<BrushSizeSlider*>();
        preview = panel->findChild<BrushSizePreview*>();
        // The last QLabel found is taken as the brush-size value label.
        for (QLabel* label : panel->findChildren<QLabel*>()) valueLabel = label;
    }

    void showPanel()
    {
        // Mode 1 makes the panel visible; mode 0 would leave it hidden.
        panel->updateMode(1);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    }

    QStringList selectedIds() const
    {
        QStringList ids;
        for (CenterToolButton* button : inScreenOrder<CenterToolButton>(panel)) {
            if (button->isSelected()) ids << button->id();
        }
        return ids;
    }

    // Checks visibility relative to the panel, so it gives the right answer even in tests that
    // never show the host.
    bool brushSectionShown() const { return slider && slider->isVisibleTo(panel); }

    std::unique_ptr<QWidget> host;
    CenterToolPanel* panel = nullptr;
    QHash<QString, CenterToolButton*> buttons;
    BrushSizeSlider* slider = nullptr;
    BrushSizePreview* preview = nullptr;
    QLabel* valueLabel = nullptr;
    QStringList reports;
    QList<int> sizes;
};

TEST_F(CenterToolPanelTest, BuildsTwelveToolButtonsInStripOrderAndStartsHidden)
{
    // Texts are refreshed under English so the tooltip table below applies.
    centertest::ScopedLanguage english(QStringLiteral("en"));
    panel->refreshTexts();
    EXPECT_EQ(panel->objectName(), QStringLiteral("centerToolPanel"));
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(panel->currentMode(), 0);
    EXPECT_EQ(panel->minimumWidth(), 42);
    EXPECT_EQ(panel->maximumWidth(), 42);
    // The strip is fixed at 42 px wide and grows vertically.
    EXPECT_EQ(panel->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);

    QStringList order;
    for (CenterToolButton* button : inScreenOrder<CenterToolButton>(panel)) {
        order << button->id();
        EXPECT_EQ(button->size(), QSize(32, 32)) << button->id().toStdString();
        EXPECT_FALSE(button->icon().isNull()) << button->id().toStdString();
        EXPECT_EQ(button->icon().size(), QSize(17, 17));
    }
    EXPECT_EQ(order, kMeasurementIds + kSegmentationIds);
    const QStringList tooltips{"Length", "Angle", "Bidirectional", "Ellipse", "Rectangle", "Circle", "Contour",
                               "Arrow annotation", "Planar brush", "Sphere brush", "Planar eraser", "Sphere eraser"};
    for (int i = 0; i < order.size(); ++i) EXPECT_EQ(buttons[order[i]]->toolTip(), tooltips[i]);

    ASSERT_TRUE(slider && preview && valueLabel);
    EXPECT_EQ(slider->size(), QSize(32, 116));
    EXPECT_EQ(preview->size(), QSize(24, 24));
    // Slider, preview and label all start at brush size 25.
    EXPECT_EQ(slider->brushSize(), 25);
    EXPECT_EQ(preview->brushSize(), 25);
    EXPECT_EQ(valueLabel->text(), QStringLiteral("25"));
    EXPECT_EQ(slider->toolTip(), QStringLiteral("Brush size"));
    EXPECT_FALSE(brushSectionShown());
    EXPECT_TRUE(selectedIds().isEmpty());

    // Language changes reach every tooltip.
    {
        centertest::ScopedLanguage chinese(QStringLiteral("zh-Hans"));
        panel->refreshTexts();
        // After refreshTexts under zh-Hans, both the button tooltips and the brush preview tooltip
        // change.
        EXPECT_EQ(buttons["sphere-eraser"]->toolTip(), QStringLiteral("球形橡皮擦"));
        EXPECT_EQ(preview->toolTip(), QStringLiteral("刷子大小"));
    }
}

TEST_F(CenterToolPanelTest, ModeShowsAndHidesWithoutTouchingSelectionOrSize)
{
    panel->updateActiveToolSelection(QStringLiteral("eraser"));
    // Modes 1 and 2 show the strip and mode 0 hides it; the selection and brush size are kept
    // across these changes, and no size is reported.
    panel->updateMode(1);
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(selectedIds(), QStringList{"eraser"});
    panel->updateMode(0);
    EXPECT_TRUE(panel->isHidden());
    panel->updateMode(2);
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(selectedIds(), QStringList{"eraser"});
    EXPECT_EQ(slider->brushSize(), 25);
    EXPECT_TRUE(sizes.isEmpty());
}

TEST_F(CenterToolPanelTest, ActiveToolSelectionIsExactAndDrivesTheBrushSection)
{
    showPanel();
    const struct {
        const char* toolId;
        QStringList selected;
        bool brushSection;
    } cases[] = {
        {"length", {"length"}, false},
        {"sphere-eraser", {"sphere-eraser"}, true},
        {"window-level", {}, false},
        {"brush", {"brush"}, true},
        {"Brush", {}, false}, // case-sensitive
        {"sphere-brush", {"sphere-brush"}, true},
        {"eraser", {"eraser"}, true},
        {"", {}, false},
        {"arrow", {"arrow"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.toolId);
        panel->updateActiveToolSelection(QString::fromLatin1(c.toolId));
        EXPECT_EQ(selectedIds(), c.selected);
        EXPECT_EQ(brushSectionShown(), c.brushSection);
    }

    panel->updateActiveToolSelection(QStringLiteral("sphere-eraser"));
    flushPaints();
    const QImage shot = centertest::grabToPng(host.get(), QStringLiteral("tool-strip-sphere-eraser"));
    // The selected button's outline is the accent colour; an unselected one has none.
    CenterToolButton* selected = buttons["sphere-eraser"];
    // Point (1, 16) is on the left outline at mid height; it is mapped into host coordinates to
    // sample the host's screenshot.
    const QPoint selectedEdge = selected->mapTo(host.get(), QPoint(1, 16));
    const QColor edge = shot.pixelColor(selectedEdge); // the 1 px outline, half on this pixel
    // The accent outline is cyan, so green well above red marks it; the unselected button's edge
    // matches the strip fill instead.
    EXPECT_GT(edge.green() - edge.red(), 80) << edge.name().toStdString();
    const QPoint plainEdge = buttons["eraser"]->mapTo(host.get(), QPoint(1, 16));
    EXPECT_TRUE(centertest::colorNear(shot.pixelColor(plainEdge), QColor("#1A1E21"), 6))
        << shot.pixelColor(plainEdge).name().toStdString();
    // The strip's own fill.
    EXPECT_TRUE(centertest::colorNear(shot.pixelColor(panel->mapTo(host.get(), QPoint(21, 3))), QColor("#1A1E21"), 2));
}

TEST_F(CenterToolPanelTest, RepeatedSelectionRepaintsNothing)
{
    showPanel();
    // Flushes the paints caused by showing, so only paints caused by the selection are counted.
    flushPaints();
    toolstriptest::PaintCounter paints;
    for (CenterToolButton* button : buttons) paints.watch(button);

    panel->updateActiveToolSelection(QStringLiteral("length"));
    flushPaints();
    EXPECT_GE(paints.count(buttons["length"]), 1);
    // Selecting one button repaints that button alone.
    EXPECT_EQ(paints.total(), paints.count(buttons["length"])); // no other button repaints

    paints.reset();
    // Selecting the tool that is already selected changes no state, so nothing repaints.
    panel->updateActiveToolSelection(QStringLiteral("length"));
    flushPaints();
    EXPECT_EQ(paints.total(), 0);

    // Moving the selection repaints the two buttons whose state changes.
    panel->updateActiveToolSelection(QStringLiteral("angle"));
    flushPaints();
    EXPECT_GE(paints.count(buttons["length"]), 1);
    EXPECT_GE(paints.count(buttons["angle"]), 1);
    EXPECT_EQ(paints.count(buttons["circle"]), 0);
}

TEST_F(CenterToolPanelTest, ClicksOnlyReportTheToolId)
{
    showPanel();
    panel->updateActiveToolSelection(QStringLiteral("length"));

    // Each click reports through the callback of the button's group, as "measure" or "segment".
    QTest::mouseClick(buttons["angle"], Qt::LeftButton, {}, QPoint(16, 16));
    QTest::mouseClick(buttons["sphere-brush"], Qt::LeftButton, {}, QPoint(16, 16));
    EXPECT_EQ(reports, (QStringList{"measure angle", "segment sphere-brush"}));
    // Clicks leave the selection on "length"; only updateActiveToolSelection changes it.
    EXPECT_EQ(selectedIds(), QStringList{"length"}); // the owner confirms, not the click

    reports.clear();
    // Press inside, release outside; a right click; a release on the last pixel still counts.
    QTest::mousePress(buttons["circle"], Qt::LeftButton, {}, QPoint(16, 16));
    // x = 40 lies beyond the 32 px button, so releasing there reports nothing, and neither does a
    // right click.
    QTest::mouseRelease(buttons["circle"], Qt::LeftButton, {}, QPoint(40, 16));
    QTest::mouseClick(buttons["circle"], Qt::RightButton, {}, QPoint(16, 16));
    EXPECT_TRUE(reports.isEmpty());
    // (31, 31) is the button's last pixel and still counts as inside.
    QTest::mouseClick(buttons["circle"], Qt::LeftButton, {}, QPoint(31, 31));
    EXPECT_EQ(reports, QStringList{"measure circle"});

    // Unset callbacks are skipped.
    panel->updateMeasurementToolSelectedCallback({});
    QTest::mouseClick(buttons["arrow"], Qt::LeftButton, {}, QPoint(16, 16));
    EXPECT_EQ(reports, QStringList{"measure circle"});
}

TEST_F(CenterToolPanelTest, HoverTintsTheIconWhite)
{
    showPanel();
    CenterToolButton* button = buttons["rectangle"];
    const QColor restingIcon = button->icon().toImage().pixelColor(8, 3);
    // The enter event is sent straight to the button, so hover is tested without moving the real
    // pointer.
    QEnterEvent enter(QPointF(16, 16), QPointF(16, 16), button->mapToGlobal(QPointF(16, 16)));
    QCoreApplication::sendEvent(button, &enter);
    EXPECT_TRUE(button->isHovered());
    // Every opaque icon pixel takes the hover colour.
    const QImage hovered = button->icon().toImage();
    int opaque = 0;
    for (int y = 0; y < hovered.height(); ++y) {
        for (int x = 0; x < hovered.width(); ++x) {
            const QColor c = hovered.pixelColor(x, y);
            // Pixels with alpha under 160 are anti-aliased edges and are skipped.
            if (c.alpha() < 160) continue;
            ++opaque;
            EXPECT_TRUE(centertest::colorNear(c, QColor("#FFFFFF"), 3)) << c.name().toStdString();
        }
    }
    // Requires more than 10 opaque pixels, so the loop cannot pass just by finding none.
    EXPECT_GT(opaque, 10);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(button, &leave);
    EXPECT_FALSE(button->isHovered());
    EXPECT_EQ(button->icon().toImage().pixelColor(8, 3), restingIcon);
}

// Up is larger: the bottom of the track is size 1, the top 60.
TEST_F(CenterToolPanelTest, SliderPressesMapTheTrackToSizesOneToSixty)
{
    showPanel();
    panel->updateActiveToolSelection(QStringLiteral("brush"));
    flushPaints();
    ASSERT_TRUE(slider->isVisible());

    // The handle moves between y 109 (size 1) and y 7 (size 60), a travel of 102 px. y = 115 is
    // below 109 and clamps to 1.
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(16, 115));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(16, 115));
    EXPECT_EQ(sizes, QList<int>{1});
    EXPECT_EQ(valueLabel->text(), QStringLiteral("1"));
    EXPECT_EQ(preview->brushSize(), 1);

    // (109 - 58) / 102 * 59 + 1 = 30.5, which is reported as 31.
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(16, 58));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(16, 58));
    EXPECT_EQ(sizes.last(), 31); // 30.5 rounds away from zero

    // A press at the current value reports nothing.
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(16, 58));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(16, 58));
    EXPECT_EQ(sizes, (QList<int>{1, 31}));

    // Any button sets the size; the first row of the slider is already the end of the track.
    QTest::mousePress(slider, Qt::RightButton, {}, QPoint(16, 0));
    QTest::mouseRelease(slider, Qt::RightButton, {}, QPoint(16, 0));
    EXPECT_EQ(sizes.last(), 60);
    EXPECT_EQ(valueLabel->text(), QStringLiteral("60"));
    EXPECT_EQ(preview->brushSize(), 60);

    // The mapping at the exact ends of a 116 px slider.
    EXPECT_EQ(BrushSizeSlider::sizeAtPosition(116.0, 116), 1);
    EXPECT_EQ(BrushSizeSlider::sizeAtPosition(0.0, 116), 60);
    EXPECT_EQ(BrushSizeSlider::sizeAtPosition(58.0, 116), 31);
    EXPECT_DOUBLE_EQ(BrushSizeSlider::handlePosition(60, 116), 7.0);
    EXPECT_DOUBLE_EQ(BrushSizeSlider::handlePosition(1, 116), 109.0);
    // Size 25 sits 24 of 59 steps up the 102 px travel from the bottom end at 109, about y 67.5.
    EXPECT_NEAR(BrushSizeSlider::handlePosition(25, 116), 109.0 - 24.0 / 59.0 * 102.0, 1e-9);
}

TEST_F(CenterToolPanelTest, DraggingReportsEachRoundedSizeOnce)
{
    showPanel();
    panel->updateActiveToolSelection(QStringLiteral("sphere-brush"));
    flushPaints();

    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(16, 109));
    // int(y) truncation sends each pixel row twice, and nearby rows round to the same size, yet
    // each size must be reported once.
    for (double y = 109.0; y >= 104.0; y -= 0.5) QTest::mouseMove(slider, QPoint(16, int(y)));
    QTest::mouseMove(slider, QPoint(16, -400)); // beyond the top while held
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(16, -400));
    // Moving up from the bottom, y 109..104 gives 1, 2, 2, 3, 3, 4: each size once, then 60 at
    // the top of the track.
    QList<int> expected;
    for (int y = 109; y >= 104; --y) {
        const int size = BrushSizeSlider::sizeAtPosition(y, 116);
        // Rows 108..104 give 1.58, 2.16, 2.74, 3.31 and 3.89, which round to 2, 2, 3, 3 and 4. The
        // starting 25 is excluded because a press at the current value reports nothing.
        if (size != 25 && (expected.isEmpty() || expected.last() != size)) expected << size;
    }
    expected << 60;
    EXPECT_EQ(sizes, expected);
    // No two consecutive reports are equal.
    for (int i = 1; i < sizes.size(); ++i) EXPECT_NE(sizes[i], sizes[i - 1]);
}

TEST_F(CenterToolPanelTest, PreviewDotAndHandleFollowTheSize)
{
    showPanel();
    panel->updateActiveToolSelection(QStringLiteral("eraser"));
    flushPaints();
    const QColor dot = QColor::fromRgb(23, 144, 155); // rgba(22, 212, 227, 160) over #1A1E21
    const QColor handle("#D7DCE2");

    auto measure = [&](const QString& name) {
        const QImage shot = centertest::grabToPng(host.get(), name);
        const QPoint centre = preview->mapTo(host.get(), QPoint(12, 12));
        // The measured run is widened by one so it can be compared with the radius from
        // brushPreviewDotRadius.
        return toolstriptest::horizontalRunRadius(shot, centre, dot, 24) + 1;
    };
    EXPECT_EQ(measure(QStringLiteral("tool-strip-brush-25")), 5);
    {
        const QImage shot = host->grab().toImage();
        // The handle for size 25 is near y 67.5, so row 68 shows the handle colour.
        EXPECT_TRUE(centertest::colorNear(shot.pixelColor(slider->mapTo(host.get(), QPoint(16, 68))), handle, 12));
    }

    // y = 4 is above the top end at 7 and gives 60, moving the handle to y 7.
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(16, 4));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(16, 4));
    ASSERT_EQ(sizes, QList<int>{60});
    flushPaints();
    EXPECT_EQ(measure(QStringLiteral("tool-strip-brush-60")), 9);
    const QImage shot = host->grab().toImage();
    EXPECT_TRUE(centertest::colorNear(shot.pixelColor(slider->mapTo(host.get(), QPoint(16, 7))), handle, 12));
    // The filled part of the track runs from the bottom up to the handle.
    EXPECT_TRUE(centertest::colorNear(shot.pixelColor(slider->mapTo(host.get(), QPoint(16, 60))), QColor("#16D4E3"), 12));

    // Sizes outside 1..60 take the radius of the nearer end: 0 gives 2 and 99 gives 9.
    const int radii[][2] = {{1, 2}, {25, 5}, {60, 9}, {0, 2}, {99, 9}};
    for (const auto& r : radii) EXPECT_EQ(ui::toolLook::brushPreviewDotRadius(r[0]), r[1]) << r[0];
}

TEST(CenterToolButton, WithoutItsIconStillPaintsItsStateAndClicks)
{
    QWidget host;
    host.setStyleSheet(QStringLiteral("background-color: #1A1E21;"));
    host.resize(40, 40);
    // Built with an icon file that does not exist, so the button has no icon but still has an id
    // and a tooltip key.
    CenterToolButton button({QStringLiteral("length"), QStringLiteral("no_such_icon.svg"), QStringLiteral("tool.length")},
                            &host);
    button.move(4, 4);
    QStringList clicks;
    button.updateClickedCallback([&](const QString& id) { clicks << id; });
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    EXPECT_TRUE(button.icon().isNull());
    // updateSelected returns true only when the state changes; repeating true returns false.
    EXPECT_TRUE(button.updateSelected(true));
    EXPECT_FALSE(button.updateSelected(true));
    flushPaints();
    const QImage shot = host.grab().toImage();
    const QColor fill = shot.pixelColor(4 + 16, 4 + 16); // rgba(22, 212, 227, 34) over the page
    // The selected fill is a translucent cyan over the dark page, so at the centre green exceeds
    // red.
    EXPECT_GT(fill.green() - fill.red(), 15) << fill.name().toStdString();
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicks, QStringList{"length"});
}

} // namespace
