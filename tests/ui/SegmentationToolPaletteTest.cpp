/*
 * Tests the segmentation tool palette: its four tool buttons, the brush-size slider with its
 * preview dot and number label, and its floating entrance animation. A PaletteHost widget places
 * the palette over a dark page, and the fixture routes the palette's two callbacks into the lists
 * reports and sizes, so each test can read back what the palette reported. The tests check that
 * the host alone sets the selection through updateActiveToolSelection while clicks only report,
 * that dragged and pushed sizes stay within 1 to 60, and that tintIcon scales its pixmap by the
 * device pixel ratio.
 */
#include "ui/center/segmentationPalette/BrushSizePreviewWidget.h"
#include "ui/center/segmentationPalette/SegmentationToolButton.h"
#include "ui/center/segmentationPalette/SegmentationToolPalette.h"
#include "ui/center/toolStrip/ToolButtonLook.h"

#include "common/utils/ResourcePath.h"

#include "tests/ui/CenterWidgetTestSupport.h"
#include "tests/ui/ToolStripTestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <algorithm>
#include <memory>

using toolstriptest::flushPaints;
using toolstriptest::inScreenOrder;

namespace {

// Lays the palette over a dark page the way the default view does: centred, 8 px below the
// top edge, shown with the entrance animation.
class PaletteHost : public QWidget {
public:
    // The palette is a child of the host and starts hidden, so it appears only when showPalette
    // runs. The page fill set here is the colour the screenshot checks compare against.
    PaletteHost()
    {
        setStyleSheet(QStringLiteral("background-color: #111418;"));
        palette = new SegmentationToolPalette(this);
        palette->hide();
    }

    // adjustSize runs first so that width() is the palette's real size before centring. std::max
    // keeps the left edge at 0 or more: on a 120 px host the centred x would be negative, so the
    // palette lands at (0, 8).
    void anchorPalette()
    {
        palette->adjustSize();
        palette->updateAnchorPosition(QPoint(std::max(0, (width() - palette->width()) / 2), 8));
    }

    // The palette is made visible and anchored before the animation starts, and raised above its
    // siblings so nothing on the page covers it.
    void showPalette()
    {
        palette->setVisible(true);
        anchorPalette();
        palette->raise();
        palette->playShowAnimation();
    }

    SegmentationToolPalette* palette = nullptr;

protected:
    // Every resize re-anchors the palette. The floating test relies on this to place the palette
    // at once and to stop a drop that is still running.
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        anchorPalette();
    }
};

// Builds a 640 x 360 host for each test and records every tool id and brush size the palette
// reports, in the order they arrive.
class SegmentationToolPaletteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = std::make_unique<PaletteHost>();
        host->resize(640, 360);
        palette = host->palette;
        // Both callbacks only append, so an empty list means the palette reported nothing.
        palette->updateToolSelectedCallback([this](const QString& id) { reports << id; });
        palette->updateBrushSizeChangedCallback([this](int size) { sizes << size; });
        // The buttons come in the order inScreenOrder gives. The tests compare this order with the
        // expected left-to-right list of ids.
        buttons = inScreenOrder<SegmentationToolButton>(palette);
        // findChild returns the first match or nullptr. The first test asserts that all three were
        // found.
        slider = palette->findChild<QSlider*>();
        preview = palette->findChild<BrushSizePreviewWidget*>();
        label = palette->findChild<QLabel*>();
    }

    void showHost()
    {
        host->show();
        // A failed ASSERT here returns only from this helper, not from the calling test.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        host->showPalette();
        // Let the entrance animation end: a fading palette paints nothing at opacity 0.
        const auto animations = palette->findChildren<QPropertyAnimation*>();
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return std::all_of(animations.begin(), animations.end(),
                               [](auto* a) { return a->state() == QAbstractAnimation::Stopped; });
        }));
    }

    // Linear search by id. It returns nullptr for an id that no button carries.
    SegmentationToolButton* button(const QString& id) const
    {
        for (SegmentationToolButton* b : buttons) {
            if (b->id() == id) return b;
        }
        return nullptr;
    }

    // Ids of the selected buttons, in button order. An empty list means nothing is selected.
    QStringList selectedIds() const
    {
        QStringList ids;
        for (SegmentationToolButton* b : buttons) {
            if (b->isSelected()) ids << b->id();
        }
        return ids;
    }

    // Presses at the handle's centre, moves halfway and then to x, and releases there, so the
    // slider sees at least one tracking step between press and release. x may lie outside the
    // slider: the slider pins its value at the nearest end.
    void dragHandleTo(int x)
    {
        const QPoint handle = centertest::sliderHandleRect(slider).center();
        QTest::mousePress(slider, Qt::LeftButton, {}, handle);
        QTest::mouseMove(slider, QPoint((handle.x() + x) / 2, handle.y()));
        QTest::mouseMove(slider, QPoint(x, handle.y()));
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(x, handle.y()));
    }

    std::unique_ptr<PaletteHost> host;
    SegmentationToolPalette* palette = nullptr;
    QList<SegmentationToolButton*> buttons;
    QSlider* slider = nullptr;
    BrushSizePreviewWidget* preview = nullptr;
    QLabel* label = nullptr;
    QStringList reports;
    QList<int> sizes;
};

TEST_F(SegmentationToolPaletteTest, FloatingPaletteHoldsFourToolsAndTheBrushSize)
{
    // English is set and refreshTexts is called so the tooltips below are read in English.
    centertest::ScopedLanguage english(QStringLiteral("en"));
    palette->refreshTexts();
    EXPECT_EQ(palette->paletteMode(), SegmentationToolPaletteMode::Floating);
    EXPECT_EQ(palette->property("segmentationToolPaletteMode").toString(), QStringLiteral("floating"));
    EXPECT_EQ(palette->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);

    QStringList ids;
    QStringList tooltips;
    for (SegmentationToolButton* b : buttons) {
        ids << b->id();
        tooltips << b->toolTip();
        // In floating form each button is 30 x 30 with a 17 x 17 icon; the panel form below uses
        // 34 and 19.
        EXPECT_EQ(b->size(), QSize(30, 30));
        EXPECT_EQ(b->icon().size(), QSize(17, 17));
    }
    // The order of ids is also the left-to-right order the layout check below relies on.
    EXPECT_EQ(ids, (QStringList{"brush", "sphere-brush", "eraser", "sphere-eraser"}));
    EXPECT_EQ(tooltips, (QStringList{"Planar brush", "Sphere brush", "Planar eraser", "Sphere eraser"}));

    ASSERT_TRUE(slider && preview && label);
    // Range 1 to 60 with a start value of 25. The preview, the label and currentBrushSize all
    // agree on 25 before any report is made.
    EXPECT_EQ(slider->minimum(), 1);
    EXPECT_EQ(slider->maximum(), 60);
    EXPECT_EQ(slider->value(), 25);
    EXPECT_EQ(slider->size().width(), 86);
    EXPECT_EQ(slider->toolTip(), QStringLiteral("Brush size"));
    EXPECT_EQ(preview->brushSize(), 25);
    EXPECT_EQ(preview->toolTip(), QStringLiteral("Brush size"));
    EXPECT_EQ(label->text(), QStringLiteral("25"));
    EXPECT_EQ(palette->currentBrushSize(), 25);
    EXPECT_TRUE(sizes.isEmpty());

    // One row, left to right: four tools, the separator, preview, slider, number.
    showHost();
    // geometry().right() is inclusive, so a strict less-than means that neighbouring widgets do
    // not overlap.
    const int toolsRight = buttons.last()->geometry().right();
    EXPECT_LT(toolsRight, preview->geometry().left());
    EXPECT_LT(preview->geometry().right(), slider->geometry().left());
    EXPECT_LT(slider->geometry().right(), label->geometry().left());
    // The first tool starts 7 px in from the palette's left edge.
    EXPECT_EQ(buttons.first()->geometry().left(), 7);

    {
        // The Chinese locale applies only inside this block. ScopedLanguage restores the previous
        // language when the block ends.
        centertest::ScopedLanguage chinese(QStringLiteral("zh-Hans"));
        palette->refreshTexts();
        EXPECT_EQ(button("eraser")->toolTip(), QStringLiteral("平面橡皮擦"));
        EXPECT_EQ(slider->toolTip(), QStringLiteral("刷子大小"));
    }

    // The panel form is wider, with larger buttons.
    QWidget parent;
    // The panel form is built directly in Panel mode, without the host.
    SegmentationToolPalette panel(SegmentationToolPaletteMode::Panel, &parent);
    EXPECT_EQ(panel.property("segmentationToolPaletteMode").toString(), QStringLiteral("panel"));
    EXPECT_EQ(panel.width(), 240);
    const auto panelButtons = panel.findChildren<SegmentationToolButton*>();
    ASSERT_EQ(panelButtons.size(), 4);
    EXPECT_EQ(panelButtons.first()->size(), QSize(34, 34));
    EXPECT_EQ(panelButtons.first()->icon().size(), QSize(19, 19));
}

TEST_F(SegmentationToolPaletteTest, FloatsCentredBelowTheTopAndDropsInWhileFadingIn)
{
    host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    auto* opacity = qobject_cast<QGraphicsOpacityEffect*>(palette->graphicsEffect());
    ASSERT_NE(opacity, nullptr);
    const auto animations = palette->findChildren<QPropertyAnimation*>();
    ASSERT_EQ(animations.size(), 2);
    QPropertyAnimation* fade = nullptr;
    QPropertyAnimation* drop = nullptr;
    // The animations are told apart by property name: the one on "opacity" is the fade, and the
    // other one is the drop.
    for (QPropertyAnimation* a : animations) (a->propertyName() == "opacity" ? fade : drop) = a;
    ASSERT_TRUE(fade && drop);
    EXPECT_EQ(fade->duration(), 180);
    EXPECT_EQ(drop->duration(), 180);
    EXPECT_EQ(fade->easingCurve().type(), QEasingCurve::OutCubic);
    EXPECT_EQ(drop->easingCurve().type(), QEasingCurve::OutBack);

    // The spies exist before showPalette starts the animations, so neither finished signal can be
    // missed.
    QSignalSpy fadeDone(fade, &QAbstractAnimation::finished);
    QSignalSpy dropDone(drop, &QAbstractAnimation::finished);
    QElapsedTimer clock;
    clock.start();
    host->showPalette();
    // The same centring formula as anchorPalette; at a width of 640 no clamping applies.
    const QPoint anchor((host->width() - palette->width()) / 2, 8);
    EXPECT_EQ(palette->anchor(), anchor);
    // The drop starts 10 px above the anchor, with the palette fully transparent.
    EXPECT_EQ(palette->pos(), anchor - QPoint(0, 10));
    EXPECT_DOUBLE_EQ(opacity->opacity(), 0.0);
    // wait returns false if the signal fired before the call, so a count of one also passes.
    ASSERT_TRUE(dropDone.wait(2000) || dropDone.count() == 1);
    if (fadeDone.count() == 0) {
        ASSERT_TRUE(fadeDone.wait(2000));
    }
    // At least 170 ms must have passed, a little under the 180 ms duration of either animation.
    EXPECT_GE(clock.elapsed(), 170);
    EXPECT_EQ(palette->pos(), anchor);
    EXPECT_DOUBLE_EQ(opacity->opacity(), 1.0);

    flushPaints();
    const QImage shot = centertest::grabToPng(host.get(), QStringLiteral("segmentation-palette-floating"));
    // The palette's fill at its middle, the page beside it.
    const QPoint inside = palette->geometry().center();
    // A page pixel 4 px left of the palette must differ from a pixel inside the palette near its
    // bottom-left corner by more than a tolerance of 2.
    EXPECT_FALSE(centertest::colorNear(shot.pixelColor(palette->geometry().left() - 4, inside.y()),
                                       shot.pixelColor(palette->geometry().left() + 3, palette->geometry().bottom() - 2),
                                       2));
    EXPECT_TRUE(centertest::colorNear(shot.pixelColor(palette->geometry().left() - 4, inside.y()), QColor("#111418"), 2));

    // A resize re-anchors at once and stops a running drop.
    host->showPalette();
    EXPECT_EQ(drop->state(), QAbstractAnimation::Running);
    // The resize runs anchorPalette, which must stop the drop and set the final position at once.
    host->resize(500, 360);
    EXPECT_NE(drop->state(), QAbstractAnimation::Running);
    EXPECT_EQ(palette->pos(), QPoint((500 - palette->width()) / 2, 8));

    // Never left of the page's edge.
    host->resize(120, 360);
    EXPECT_EQ(palette->pos(), QPoint(0, 8));
}

TEST_F(SegmentationToolPaletteTest, SelectionComesOnlyFromTheHost)
{
    showHost();
    flushPaints();
    // Counts the paints of each button, so the tests can tell whether a call caused a repaint.
    toolstriptest::PaintCounter paints;
    for (SegmentationToolButton* b : buttons) paints.watch(b);

    palette->updateActiveToolSelection(QStringLiteral("brush"));
    flushPaints();
    EXPECT_EQ(selectedIds(), QStringList{"brush"});
    EXPECT_EQ(palette->activeTool(), QStringLiteral("brush"));
    const int firstPaints = paints.total();
    EXPECT_GE(firstPaints, 1);
    // Selecting the tool that is already selected must not repaint any button.
    palette->updateActiveToolSelection(QStringLiteral("brush"));
    flushPaints();
    EXPECT_EQ(paints.total(), firstPaints);

    // Not a palette tool: the selection clears; clearing again does nothing.
    palette->updateActiveToolSelection(QStringLiteral("Length"));
    // An id the palette does not hold clears both the selection and activeTool.
    EXPECT_TRUE(selectedIds().isEmpty());
    EXPECT_TRUE(palette->activeTool().isEmpty());
    flushPaints();
    paints.reset();
    // Clearing a selection that is already empty must not repaint.
    palette->updateActiveToolSelection(QStringLiteral("window-level"));
    flushPaints();
    EXPECT_EQ(paints.total(), 0);
    // Ids are matched case-sensitively.
    EXPECT_TRUE(palette->containsTool(QStringLiteral("sphere-eraser")));
    EXPECT_FALSE(palette->containsTool(QStringLiteral("Sphere-eraser")));

    // A click reports and leaves the selection to the host.
    palette->updateActiveToolSelection(QStringLiteral("eraser"));
    // The click reports sphere-brush but leaves eraser selected, as set by the host just before.
    QTest::mouseClick(button("sphere-brush"), Qt::LeftButton, {}, QPoint(15, 15));
    EXPECT_EQ(reports, QStringList{"sphere-brush"});
    EXPECT_EQ(selectedIds(), QStringList{"eraser"});
    // A press whose release lands outside the button, and a middle-button click, both report
    // nothing.
    QTest::mousePress(button("brush"), Qt::LeftButton, {}, QPoint(15, 15));
    QTest::mouseRelease(button("brush"), Qt::LeftButton, {}, QPoint(-5, 15));
    QTest::mouseClick(button("brush"), Qt::MiddleButton, {}, QPoint(15, 15));
    EXPECT_EQ(reports, QStringList{"sphere-brush"});

    // Selected and hovered keeps the selected look and the accent icon.
    SegmentationToolButton* selected = button("eraser");
    // The enter event is sent straight to the button to put it in the hovered state without moving
    // a real cursor.
    QEnterEvent enter(QPointF(15, 15), QPointF(15, 15), selected->mapToGlobal(QPointF(15, 15)));
    QCoreApplication::sendEvent(selected, &enter);
    const QImage icon = selected->icon().toImage();
    // Looks for at least one nearly opaque pixel of exactly the accent colour in the icon the
    // button now shows.
    bool accent = false;
    for (int y = 0; y < icon.height() && !accent; ++y) {
        for (int x = 0; x < icon.width() && !accent; ++x) {
            accent = icon.pixelColor(x, y).alpha() > 250 && icon.pixelColor(x, y).rgb() == QColor("#16D4E3").rgb();
        }
    }
    EXPECT_TRUE(accent);
    flushPaints();
    const QImage shot = centertest::grabToPng(host.get(), QStringLiteral("segmentation-palette-eraser"));
    // A pixel 1 px inside the button's left edge. A green minus red difference above 80 shows the
    // selected tint; on failure the colour's name is printed.
    const QColor edge = shot.pixelColor(selected->mapTo(host.get(), QPoint(1, 15)));
    EXPECT_GT(edge.green() - edge.red(), 80) << edge.name().toStdString();
}

TEST_F(SegmentationToolPaletteTest, SliderDragsReportSizesAndTheDotGrows)
{
    centertest::ScopedLanguage english(QStringLiteral("en"));
    showHost();
    flushPaints();

    // A target 60 px past the slider's right end pins the value at the maximum, 60.
    dragHandleTo(slider->width() + 60);
    ASSERT_FALSE(sizes.isEmpty());
    EXPECT_EQ(sizes.last(), 60);
    EXPECT_EQ(label->text(), QStringLiteral("60"));
    EXPECT_EQ(preview->brushSize(), 60);
    flushPaints();
    const QColor dot = QColor::fromRgb(21, 142, 153); // rgba(22, 212, 227, 160) over the palette's fill
    // Grabs the host, measures the horizontal run of dot colour through preview point (12, 12)
    // with horizontalRunRadius, and adds one.
    auto dotRadius = [&](const QString& name) {
        const QImage shot = centertest::grabToPng(host.get(), name);
        return toolstriptest::horizontalRunRadius(shot, preview->mapTo(host.get(), QPoint(12, 12)), dot, 30) + 1;
    };
    // At size 60 the measured radius is 9; at size 1 it is 2.
    EXPECT_EQ(dotRadius(QStringLiteral("segmentation-palette-size-60")), 9);

    sizes.clear();
    dragHandleTo(-60);
    ASSERT_FALSE(sizes.isEmpty());
    EXPECT_EQ(sizes.last(), 1);
    EXPECT_EQ(label->text(), QStringLiteral("1"));
    flushPaints();
    EXPECT_EQ(dotRadius(QStringLiteral("segmentation-palette-size-1")), 2);
    // Each reported size differs from the one before: one report per change.
    for (int i = 1; i < sizes.size(); ++i) EXPECT_NE(sizes[i], sizes[i - 1]);
}

TEST_F(SegmentationToolPaletteTest, PushedSizesAreClampedAndReportedOnlyWhenAsked)
{
    // 0 is raised to 1 and 75 is lowered to 60. false moves the slider, label and preview without
    // reporting.
    palette->updateBrushSize(0, false);
    EXPECT_EQ(palette->currentBrushSize(), 1);
    EXPECT_EQ(slider->value(), 1);
    EXPECT_EQ(label->text(), QStringLiteral("1"));
    EXPECT_EQ(preview->brushSize(), 1);
    palette->updateBrushSize(75, false);
    EXPECT_EQ(palette->currentBrushSize(), 60);
    EXPECT_EQ(slider->value(), 60);
    // The slider moved both times, and still nothing was reported.
    EXPECT_TRUE(sizes.isEmpty());

    // true reports the size even when it has not changed, so pushing 30 twice reports it twice.
    palette->updateBrushSize(30, true);
    EXPECT_EQ(sizes, QList<int>{30});
    palette->updateBrushSize(30, true);
    EXPECT_EQ(sizes, (QList<int>{30, 30}));

    // A blocked slider stays blocked afterwards.
    slider->blockSignals(true);
    palette->updateBrushSize(12, false);
    EXPECT_TRUE(slider->signalsBlocked());
    slider->blockSignals(false);

    // The user's slider change reports exactly once.
    sizes.clear();
    slider->setFocus();
    // A single step adds one to the pushed 12, giving 13, which is reported exactly once.
    slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(sizes, QList<int>{13});
    EXPECT_EQ(label->text(), QStringLiteral("13"));

    // With an empty callback the slider still changes the size (13 to 14), and nothing is added to
    // sizes.
    palette->updateBrushSizeChangedCallback({});
    slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(palette->currentBrushSize(), 14);
    EXPECT_EQ(sizes, QList<int>{13});
}

} // namespace

namespace {

TEST(SegmentationToolButtonIcon, TintsAtTheDevicePixelRatioAndCentresTheLogicalSize)
{
    // An icon from the program's own resources. The test stops if the path cannot be resolved.
    const QString path = common::utils::resolveIconPath(QStringLiteral("standalone_tool_eraser.svg"));
    ASSERT_FALSE(path.isEmpty());
    const QColor accent("#16D4E3");
    // The pixmap's device size is the logical size times the ratio: 17 x 2 gives 34, and 19 x 1.5
    // (28.5) gives 29. The ratio is stored on the pixmap.
    const QPixmap doubled = SegmentationToolButton::tintIcon(path, QSize(17, 17), accent, 2.0);
    EXPECT_EQ(doubled.size(), QSize(34, 34));
    EXPECT_DOUBLE_EQ(doubled.devicePixelRatio(), 2.0);
    EXPECT_EQ(SegmentationToolButton::tintIcon(path, QSize(19, 19), accent, 1.5).size(), QSize(29, 29));
    // An empty path or a path to no file gives a null pixmap.
    EXPECT_TRUE(SegmentationToolButton::tintIcon(QString(), QSize(17, 17), accent, 1.0).isNull());
    EXPECT_TRUE(SegmentationToolButton::tintIcon(QStringLiteral("/nonexistent/icon.svg"), QSize(17, 17), accent, 1.0)
                    .isNull());

    // A 30 x 30 button on a ratio-2 canvas: the 34 px picture lands 17 px large at (6, 6).
    QImage canvas(60, 60, QImage::Format_ARGB32_Premultiplied);
    // 60 device pixels at ratio 2 make a 30 x 30 logical canvas, the size of a floating button.
    canvas.setDevicePixelRatio(2.0);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        // Paints the doubled icon into a 30 x 30 button with both flags false.
        ui::toolLook::paintToolButton(painter, QSize(30, 30), false, false, doubled);
    }
    // Bounding box of every pixel that is not fully transparent. The start values stay inverted if
    // nothing was drawn.
    int left = 60, right = -1, top = 60, bottom = -1;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 60; ++x) {
            if (qAlpha(canvas.pixel(x, y)) == 0) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    // The logical offset (6, 6) is device pixel 12, so the box must lie within 12 to 45 on both
    // axes.
    EXPECT_GE(left, 12);
    EXPECT_LE(right, 12 + 34 - 1);
    EXPECT_GE(top, 12);
    EXPECT_LE(bottom, 12 + 34 - 1);
    EXPECT_GT(right - left, 20); // drawn at full size, not shrunk
}

} // namespace
