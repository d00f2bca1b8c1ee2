/*
 * Drives a standalone segmentation 3D window through its widget accessors and checks titles,
 * layout geometry, detail rows, surface visibility, panel sizing, the order of overlapping
 * requests and translated texts. A fixture resets the singleton segmentation state around each
 * test and owns one window, whose central viewport widget every test inspects. Requests go through
 * updateSegmentationSurfaceData. When the series volume is not cached, a ManualSeries load must
 * first be seen as started and then be delivered or failed, and waitShown polls until the viewport
 * carries that volume with the spinner gone. Surfaces are small hand-built squares, except in the
 * OpenGL test, which converts a painted labelmap into surfaces.
 */
#include "ui/volume3d/Segmentation3DViewportWidget.h"
#include "ui/volume3d/Segmentation3DWindow.h"
#include "ui/volume3d/Volume3DLoadingIndicator.h"

#include "render/cache/IImageVolumeCache.h"
#include "render/cache/VolumeAssembly.h"
#include "render/core/RenderingEngine.h"
#include "render/core/volume3d/VolumeViewport3D.h"
#include "render/polymorphicSegmentation/surface/LabelmapToSurface.h"
#include "render/tools/stateManagement/segmentation/SegmentationApi.h"
#include "render/tools/stateManagement/segmentation/SegmentationConfig.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"
#include "tests/render/TestViewport.h"
#include "tests/support/FutureWait.h"
#include "tests/ui/CenterWidgetTestSupport.h"
#include "tests/ui/Volume3DTestSupport.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <vtkActor.h>
#include <vtkImageData.h>
#include <vtkVolume.h>

#include <cmath>
#include <memory>
#include <utility>

using render::core::RenderingEngine;
using render::core::VolumeViewport3D;
using render::polymorphicSegmentation::surface::SurfaceData;
using stacktest::ManualLoads;
using stacktest::waitUntil;
using vol3dtest::ManualSeries;

namespace seg = render::tools::stateManagement::segmentation;

namespace {

// Two triangles making a square in the x-z plane.
SurfaceData square(int segmentIndex, float x0 = 0.0f)
{
    SurfaceData s;
    s.segmentIndex = segmentIndex;
    // Four corners at y = 1, spanning x from x0 to x0 + 2 and z from 0 to 2; with x0 = 3 the
    // square covers x 3..5, so squares built with offsets 0, 3 and 6 never overlap.
    s.points = {x0, 1, 0, x0 + 2, 1, 0, x0 + 2, 1, 2, x0, 1, 2};
    // Each cell is a vertex count followed by point indices, so triangles (0,1,2) and (0,2,3)
    // share the diagonal from corner 0 to corner 2.
    s.polys = {3, 0, 1, 2, 3, 0, 2, 3};
    return s;
}

// The rows of the detail panel, in order.
QList<QFrame*> detailRows(Segmentation3DViewportWidget* widget)
{
    QList<QFrame*> rows;
    QVBoxLayout* layout = widget->detailItems();
    for (int i = 0; i < layout->count(); ++i) {
        // Only items holding a QFrame count; spacers and stretches have no widget, and
        // qobject_cast of a null pointer yields null, so they are skipped.
        if (auto* row = qobject_cast<QFrame*>(layout->itemAt(i)->widget())) rows << row;
    }
    return rows;
}

QString rowText(QFrame* row, const char* part)
{
    // Parts are found by object name anywhere below the row, not only among its direct children.
    auto* label = row->findChild<QLabel*>(QString::fromLatin1(part));
    // A missing label yields a sentinel text, so an expectation fails with a readable value
    // instead of dereferencing null.
    return label ? label->text() : QStringLiteral("<none>");
}

QPushButton* rowEye(QFrame* row)
{
    // Each row carries one eye button under this object name; a row without one gives null, which
    // click() rejects.
    return row->findChild<QPushButton*>(QStringLiteral("segmentationDetailEye"));
}

// A real click, once the button (rebuilt rows appear a turn later) is on screen.
void click(QPushButton* button)
{
    ASSERT_NE(button, nullptr);
    // Waits within waitUntil's default limit; a button that never becomes visible fails the
    // assertion before any click is sent.
    ASSERT_TRUE(waitUntil([&] { return button->isVisible(); }));
    QTest::mouseClick(button, Qt::LeftButton);
}

// Pixels whose hue lies near the hue of each colour (saturated, not dark ones only).
QList<int> pixelsByHue(const QImage& picture, const QList<QColor>& colours)
{
    QList<int> counts(colours.size(), 0);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            // Greyish or dark pixels, such as the background and shaded edges, have unreliable hue
            // and are skipped: saturation below 70 or value below 50, on Qt's 0 to 255 scales.
            if (pixel.hsvSaturation() < 70 || pixel.value() < 50) continue;
            for (int c = 0; c < colours.size(); ++c) {
                // Hue is an angle, so the distance wraps: hues 350 and 5 are 345 apart directly
                // but 15 apart around the circle, which is inside the 20-degree window.
                const int distance = std::abs(pixel.hsvHue() - colours.at(c).hsvHue());
                // A pixel counts toward every colour whose hue lies within 20 degrees, so two
                // close colours can both count it.
                if (std::min(distance, 360 - distance) <= 20) ++counts[c];
            }
        }
    }
    return counts;
}

// One window per test; the segmentation state is a process-wide singleton, so it is reset before
// the window is built and again after it is gone.
class Segmentation3DWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears segmentations left by an earlier test before the new window reads the state.
        seg::SegmentationStateManager::instance().resetState();
        window = std::make_unique<Segmentation3DWindow>();
        widget = window->centralViewport();
        // Every test reaches the viewport widget through this pointer, so a missing one stops the
        // test here.
        ASSERT_NE(widget, nullptr);
    }
    void TearDown() override
    {
        // The window is destroyed first, then pending events such as deferred deletions are
        // processed, and only then is the state cleared for the next test.
        window.reset();
        testsupport::drainEvents();
        seg::SegmentationStateManager::instance().resetState();
    }

    void showWindow()
    {
        window->show();
        // Geometry and visibility checks need the window laid out and exposed on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // A stored labelmap segmentation with the segments' labels (index 0 is left alone).
    static void addSegmentation(const QString& id, const QString& label, const QString& fallback,
                                const QList<std::pair<int, QString>>& segments)
    {
        seg::Segmentation s = seg::helpers::createLabelmapSegmentation(id, label);
        // The label is set again together with the fallback, which the name line uses when the
        // label is blank.
        s.label = label;
        s.fallbackLabel = fallback;
        for (const auto& [index, name] : segments) {
            seg::Segment segment;
            segment.segmentIndex = index;
            segment.label = name;
            s.segments.insert(index, segment);
        }
        // Every segmentation added here passes true as the second argument; the test stops if the
        // state refuses it.
        ASSERT_TRUE(seg::SegmentationStateManager::instance().addSegmentation(s, true));
    }

    // isHidden reflects the widget's own flag, so these checks also work while the window is not
    // shown.
    bool spinnerShown() const { return !widget->spinner()->isHidden(); }
    bool statusShown() const { return !widget->status()->isHidden(); }

    // Waits until the request for the series has been shown.
    bool waitShown(const QString& seriesId)
    {
        // The viewport names a series' volume by this prefix followed by the series id.
        const QString volumeId = QStringLiteral("streamingImageVolume:") + seriesId;
        // Waits up to 60 seconds for both conditions: the viewport carries the series' volume and
        // the spinner is gone.
        return waitUntil([&] { return widget->viewport3D()->volumeId() == volumeId && !spinnerShown(); }, 60000);
    }

    // A manual series whose volume has been delivered and shown with the surfaces.
    void showManual(ManualLoads& loads, const ManualSeries& series, const QString& seriesId,
                    const QString& segmentationId, const QList<SurfaceData>& surfaces)
    {
        // The request goes first, so the window starts the load that the manual series then
        // observes.
        window->updateSegmentationSurfaceData(seriesId, series.ids, segmentationId, surfaces);
        // A volume already in the cache, as on a repeated request for the same series, starts no
        // new load and started() would never turn true, so the start check and the delivery are
        // skipped.
        if (!render::cache::IImageVolumeCache::instance()->getVolume(QStringLiteral("streamingImageVolume:") +
                                                                      seriesId)) {
            ASSERT_TRUE(series.started(loads));
            series.deliver(loads);
        }
        ASSERT_TRUE(waitShown(seriesId));
    }

    vtkActor* surfaceActor(const QString& segmentationId, int index) const
    {
        return widget->viewport3D()->segmentationSurfaceActor(
            VolumeViewport3D::surfaceActorKey(segmentationId, index));
    }

    // Holds the phantom files written by the OpenGL test and goes away with the fixture.
    QTemporaryDir dir;
    std::unique_ptr<Segmentation3DWindow> window;
    Segmentation3DViewportWidget* widget = nullptr;
};

} // namespace

TEST_F(Segmentation3DWindowTest, OpensWithTheTitleBoxTheDirectionBoxAndTheNotLoadedStatus)
{
    // Forces English texts for exact string checks; refreshTexts applies them to a window built
    // before the language changed.
    centertest::ScopedLanguage english(QStringLiteral("en"));
    window->refreshTexts();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Segmentation 3D View"));
    EXPECT_EQ(window->size(), QSize(960, 760));
    EXPECT_TRUE(window->isWindow());

    // The test expects the -1 suffix here and -2 for the window built after this one is destroyed,
    // and the id is registered with the rendering engine.
    EXPECT_EQ(widget->viewportIdValue(), QStringLiteral("standalone-segmentation-3d-1"));
    VolumeViewport3D* viewport = widget->viewport3D();
    ASSERT_NE(viewport, nullptr);
    EXPECT_EQ(RenderingEngine::instance()->getVolumeViewport3D(QStringLiteral("standalone-segmentation-3d-1")),
              viewport);
    EXPECT_TRUE(widget->currentVolumeId().isEmpty());
    EXPECT_TRUE(widget->currentSegmentationId().isEmpty());

    EXPECT_EQ(widget->title()->text(), QStringLiteral("Segmentation 3D View"));
    EXPECT_EQ(widget->segmentationName()->text(), QStringLiteral("No segmentation loaded"));
    EXPECT_EQ(widget->directionCaption()->text(), QStringLiteral("Direction"));
    QComboBox* directions = widget->viewDirectionList();
    // Six view directions; index 2 is expected to be Left below, and row 4 to be Superior in the
    // next test.
    EXPECT_EQ(directions->count(), 6);
    EXPECT_EQ(directions->itemText(0), QStringLiteral("Anterior"));
    EXPECT_EQ(directions->width(), 184);
    // The hidden panel's title already carries the count after a refresh.
    EXPECT_EQ(widget->detailTitle()->text(), QStringLiteral("Details  0 labels"));

    showWindow();
    // Before any request, the centred status shows the not-loaded text while neither spinner nor
    // detail panel is visible.
    EXPECT_EQ(widget->status()->text(), QStringLiteral("Segmentation 3D surface not loaded"));
    EXPECT_TRUE(widget->status()->isVisible());
    EXPECT_FALSE(widget->spinner()->isVisible());
    EXPECT_FALSE(widget->details()->isVisible());
    // Labels the viewport creates as its direct children stay hidden inside this window.
    for (QLabel* own : viewport->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        EXPECT_FALSE(own->isVisible());
    }
    // 16-pixel margins: the title box sits at the top-left and the direction box at the top-right;
    // right() is width - 1 - 16 because QRect::right() is inclusive.
    EXPECT_EQ(widget->titleBox()->pos(), QPoint(16, 16));
    const QRect direction = widget->directionBox()->geometry();
    EXPECT_EQ(direction.top(), 16);
    EXPECT_EQ(direction.right(), widget->width() - 1 - 16);
    EXPECT_FALSE(direction.intersects(widget->titleBox()->geometry()));
    const QRect status = widget->status()->geometry();
    // The status label is centred within one pixel, allowing for odd sizes rounded by the integer
    // division.
    EXPECT_LE(std::abs(status.center().x() - widget->width() / 2), 1);
    EXPECT_LE(std::abs(status.center().y() - widget->height() / 2), 1);

    // Changing the direction without a volume reaches the viewport without harm.
    directions->setCurrentIndex(2);
    EXPECT_EQ(viewport->viewDirection(), render::core::VolumeViewport3DViewDirection::Left);
    centertest::grabToPng(window.get(), QStringLiteral("segmentation3d-not-loaded"));

    window->close();
    EXPECT_FALSE(window->isVisible());
    // Closing only hides the window; destroying it is what removes the viewport from the rendering
    // engine.
    window.reset();
    EXPECT_EQ(RenderingEngine::instance()->getVolumeViewport3D(QStringLiteral("standalone-segmentation-3d-1")),
              nullptr);
    // A new window takes the next id suffix rather than reusing the freed one.
    Segmentation3DWindow second;
    EXPECT_EQ(second.centralViewport()->viewportIdValue(), QStringLiteral("standalone-segmentation-3d-2"));
}

// The direction list drops down below its box like the volume window's lists: one click opens
// it and chooses nothing, all six directions show, and a click on a row turns the view.
TEST_F(Segmentation3DWindowTest, TheDirectionListDropsDownAndAppliesTheClickedRow)
{
    showWindow();
    QComboBox* directions = widget->viewDirectionList();
    VolumeViewport3D* viewport = widget->viewport3D();
    // Opens the drop-down through the shared helper; a null result means the popup never appeared.
    QWidget* popup = vol3dtest::openDropDownList(directions, 0, 6);
    ASSERT_NE(popup, nullptr);
    centertest::grabToPng(popup, QStringLiteral("segmentation3d-direction-list"));
    // Escape closes the list without choosing, so the direction stays Anterior.
    QTest::keyClick(directions->view(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !popup->isVisible(); }));
    EXPECT_EQ(viewport->viewDirection(), render::core::VolumeViewport3DViewDirection::Anterior);

    ASSERT_NE(vol3dtest::openDropDownList(directions, 5, 6), nullptr);
    // Clicking row 4 both sets the combo's text and turns the viewport to Superior.
    ASSERT_TRUE(vol3dtest::clickDropDownRow(directions, 4));
    EXPECT_EQ(directions->currentText(), QStringLiteral("Superior"));
    EXPECT_EQ(viewport->viewDirection(), render::core::VolumeViewport3DViewDirection::Superior);
}

// A CT series with a labelmap of three segments, turned into surfaces by the labelmap-to-surface
// conversion: each surface shows in its segment's colour, and an eye hides exactly its own.
TEST_F(Segmentation3DWindowTest, ShowsEachSegmentsSurfaceInItsColourAndEyesHideSingleSurfaces)
{
    // Colours are read back from the rendered frame, so a real OpenGL context is required.
    REQUIRE_OPENGL();
    centertest::ScopedLanguage english(QStringLiteral("en"));
    window->refreshTexts();
    const QString seriesUid = QStringLiteral("1.2.826.0.1.3680043.2.1125.3.21");
    // Phantom DICOM files are written into the temporary directory, and their ids feed both the
    // cached volume and the request.
    const QList<QString> ids = vol3dtest::writePhantom(dir, seriesUid);
    const QString volumeId = QStringLiteral("streamingImageVolume:") + seriesUid;
    // Built and cached before the request, so the window finds the volume cached and shows it
    // without a manual load; an empty failureOf means the build succeeded.
    auto build = render::cache::createAndCacheVolume(volumeId, ids);
    ASSERT_TRUE(testsupport::waitForFuture(build, 60000));
    ASSERT_EQ(testsupport::failureOf(build), QString());
    // Labelmap dimensions in voxels along x, y and z.
    const std::array<int, 3> dims{40, 40, 32};

    // Three balls apart from each other in the front view (x-z plane).
    addSegmentation(QStringLiteral("seg-organs"), QStringLiteral("Organs"), QStringLiteral("Organs"),
                    {{1, QStringLiteral("Liver")}, {2, QStringLiteral("   ")}, {3, QStringLiteral("Kidney")}});
    auto& manager = seg::SegmentationStateManager::instance();
    // Creates the segmentation's volume labelmap for the cached volume with these dimensions.
    ASSERT_TRUE(manager.ensureVolumeLabelmap(QStringLiteral("seg-organs"), QStringLiteral("seg-organs-labels"),
                                             volumeId, dims));
    // Writes go straight into the stored scalar data, so the conversion below sees the painted
    // balls.
    QList<int>& labels = *manager.mutableVolumeLabelmapScalarData(QStringLiteral("seg-organs"));
    const struct {
        int label, x, z;
    } balls[] = {{1, 10, 9}, {2, 30, 9}, {3, 20, 23}};
    for (int k = 0; k < dims[2]; ++k) {
        for (int j = 0; j < dims[1]; ++j) {
            for (int i = 0; i < dims[0]; ++i) {
                for (const auto& b : balls) {
                    const int dx = i - b.x, dy = j - 20, dz = k - b.z;
                    // The flat index is x-fastest, so voxel (i, j, k) sits at i + 40*(j + 40*k);
                    // for example (10, 20, 9) is 10 + 40*380 = 15210. Each ball has radius 6 (36 =
                    // 6*6) around y = 20, and the centres are at least 17 voxels apart in x-z, so
                    // no two balls touch.
                    if (dx * dx + dy * dy + dz * dz <= 36) labels[i + dims[0] * (j + dims[1] * k)] = b.label;
                }
            }
        }
    }
    // The conversion runs asynchronously and must yield one surface per painted label.
    auto surfacesFuture = render::polymorphicSegmentation::surface::updateSurfaceDataAsync(QStringLiteral("seg-organs"));
    ASSERT_TRUE(testsupport::waitForFuture(surfacesFuture, 60000));
    const QList<SurfaceData> surfaces = surfacesFuture.result();
    ASSERT_EQ(surfaces.size(), 3);

    showWindow();
    window->updateSegmentationSurfaceData(seriesUid, ids, QStringLiteral("seg-organs"), surfaces);
    ASSERT_TRUE(waitShown(seriesUid));
    EXPECT_FALSE(statusShown());
    VolumeViewport3D* viewport = widget->viewport3D();
    // With surfaces present, the volume itself is expected not to render, leaving only the three
    // surfaces on screen.
    EXPECT_FALSE(viewport->volumeActor()->GetVisibility());
    EXPECT_EQ(viewport->segmentationSurfaceKeys().size(), 3);

    // Title box, panel and rows.
    EXPECT_EQ(widget->segmentationName()->text(), QStringLiteral("Organs"));
    EXPECT_TRUE(widget->details()->isVisible());
    EXPECT_EQ(widget->detailTitle()->text(), QStringLiteral("Details  3 labels"));
    const QList<QFrame*> rows = detailRows(widget);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rowText(rows[0], "segmentationDetailName"), QStringLiteral("Liver"));
    // Segment 2's whitespace-only label falls back to the index-based name.
    EXPECT_EQ(rowText(rows[1], "segmentationDetailName"), QStringLiteral("Label #2"));
    EXPECT_EQ(rowText(rows[2], "segmentationDetailIndex"), QStringLiteral("#3"));

    QList<QColor> colours;
    for (int index = 1; index <= 3; ++index) {
        // Each segment's expected colour comes from the default colour table that also colours the
        // row's dot.
        const std::array<double, 4> c = *seg::config::getSegmentIndexColor(0, index);
        colours << QColor::fromRgbF(float(c[0]), float(c[1]), float(c[2]));
        // The dot of the row has the surface's colour.
        EXPECT_TRUE(rows[index - 1]
                        ->findChild<QLabel*>(QStringLiteral("segmentationDetailDot"))
                        ->styleSheet()
                        .contains(seg::config::colorToHex(c)))
            << index;
    }
    // Each segment's hue must cover more than 300 pixels of the grabbed frame.
    const QList<int> shown = pixelsByHue(viewport->grabFramebuffer(), colours);
    for (int c = 0; c < 3; ++c) EXPECT_GT(shown[c], 300) << "segment " << c + 1 << " pixels";
    centertest::grabToPng(window.get(), QStringLiteral("segmentation3d-three-surfaces"));

    // The eye of segment 2 hides its surface only.
    click(rowEye(detailRows(widget)[1]));
    // Lets the re-render triggered by the click finish before the frame is grabbed.
    testsupport::drainEvents();
    const QList<int> hidden = pixelsByHue(viewport->grabFramebuffer(), colours);
    EXPECT_GT(hidden[0], 300);
    // Segment 2's hue vanishes while the other two remain, so the eye acts on one surface only.
    EXPECT_EQ(hidden[1], 0);
    EXPECT_GT(hidden[2], 300);
    EXPECT_EQ(rowEye(detailRows(widget)[1])->toolTip(), QStringLiteral("Show this label"));
    // With one label hidden, the all-visibility button offers to show all.
    EXPECT_EQ(widget->allVisibility()->toolTip(), QStringLiteral("Show all labels"));
    centertest::grabToPng(window.get(), QStringLiteral("segmentation3d-segment-2-hidden"));

    // The all-visibility button shows every surface again.
    click(widget->allVisibility());
    testsupport::drainEvents();
    const QList<int> again = pixelsByHue(viewport->grabFramebuffer(), colours);
    for (int c = 0; c < 3; ++c) EXPECT_GT(again[c], 300) << "segment " << c + 1 << " pixels";

    // Expanded, the panel spans the window's height on the right.
    click(widget->detailExpand());
    // Expanded, the button reads Less and the panel's top sits at the 16-pixel margin.
    EXPECT_EQ(widget->detailExpand()->text(), QStringLiteral("Less"));
    EXPECT_EQ(widget->details()->geometry().top(), 16);
    centertest::grabToPng(window.get(), QStringLiteral("segmentation3d-expanded"));
}

TEST_F(Segmentation3DWindowTest, RowsListTheSurfacesSegmentsWithTheirNamesAndColours)
{
    centertest::ScopedLanguage english(QStringLiteral("en"));
    ManualLoads loads;
    ManualSeries series(QStringLiteral("rows"));
    // The names with surrounding spaces check trimming, and segment 3's blank label checks the
    // index fallback.
    addSegmentation(QStringLiteral("seg-rows"), QStringLiteral("  Abdomen  "), QStringLiteral("Other"),
                    {{1, QStringLiteral(" Liver ")}, {3, QStringLiteral("   ")}});
    showWindow();

    // Indices 3, 1, 3 and 0 list #1 and #3; the blank label falls back to its index.
    showManual(loads, series, QStringLiteral("rows"), QStringLiteral("seg-rows"),
               {square(3), square(1, 3.0f), square(3, 6.0f), square(0)});
    // Duplicates merge and index 0 is dropped, leaving sorted indices: 3, 1, 3, 0 become 1, 3, and
    // only two actors are made.
    EXPECT_EQ(widget->currentSegmentIndices(), (QList<int>{1, 3}));
    const QList<QFrame*> rows = detailRows(widget);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rowText(rows[0], "segmentationDetailIndex"), QStringLiteral("#1"));
    EXPECT_EQ(rowText(rows[0], "segmentationDetailName"), QStringLiteral("Liver"));
    EXPECT_EQ(rowText(rows[1], "segmentationDetailIndex"), QStringLiteral("#3"));
    EXPECT_EQ(rowText(rows[1], "segmentationDetailName"), QStringLiteral("Label #3"));
    // Visible surfaces offer to hide.
    EXPECT_EQ(rowEye(rows[0])->toolTip(), QStringLiteral("Hide this label"));
    EXPECT_EQ(widget->detailTitle()->text(), QStringLiteral("Details  2 labels"));
    EXPECT_EQ(widget->segmentationName()->text(), QStringLiteral("Abdomen"));
    EXPECT_EQ(widget->viewport3D()->segmentationSurfaceKeys().size(), 2);
    EXPECT_NE(surfaceActor(QStringLiteral("seg-rows"), 1), nullptr);

    // Colour rule of the dots: the default table's entry, white without one.
    EXPECT_EQ(Segmentation3DViewportWidget::colorForSegmentIndex(1), QStringLiteral("#DC5454"));
    EXPECT_EQ(Segmentation3DViewportWidget::colorForSegmentIndex(0), QStringLiteral("#FFFFFF"));
    EXPECT_EQ(Segmentation3DViewportWidget::colorForSegmentIndex(-2), QStringLiteral("#FFFFFF"));
    EXPECT_EQ(Segmentation3DViewportWidget::colorForSegmentIndex(256), QStringLiteral("#FFFFFF"));
    EXPECT_TRUE(rows[0]->findChild<QLabel*>(QStringLiteral("segmentationDetailDot"))->styleSheet().contains("#DC5454"));

    // The name line falls back from the label to the third text field to the id.
    const struct {
        const char* label;
        const char* fallback;
        const char* expected;
    } names[] = {{"Chest", "Other", "Chest"}, {"", " Second ", "Second"}, {"  ", "", "seg-names"}};
    // Cases: a label wins over the fallback; an empty label uses the trimmed fallback; and blank
    // label plus empty fallback end at the segmentation id.
    for (const auto& n : names) {
        SCOPED_TRACE(n.expected);
        // Removing first lets each case re-add the segmentation under the same id with new names;
        // the name line is checked right after the request, before the load wait.
        seg::SegmentationStateManager::instance().removeSegmentation(QStringLiteral("seg-names"), true);
        addSegmentation(QStringLiteral("seg-names"), QString::fromLatin1(n.label), QString::fromLatin1(n.fallback), {});
        window->updateSegmentationSurfaceData(QStringLiteral("rows"), series.ids, QStringLiteral("seg-names"),
                                              {square(2)});
        EXPECT_EQ(widget->segmentationName()->text(), QString::fromLatin1(n.expected));
        ASSERT_TRUE(waitShown(QStringLiteral("rows")));
    }
    // A longer name widens the title box rather than being cut.
    EXPECT_GE(widget->titleBox()->width(), widget->titleBox()->sizeHint().width());

    // A segmentation the state does not know: the surfaces show, the previous name goes and
    // every row is named by its index.
    window->updateSegmentationSurfaceData(QStringLiteral("rows"), series.ids, QStringLiteral("seg-gone"),
                                          {square(1), square(2, 3.0f)});
    ASSERT_TRUE(waitShown(QStringLiteral("rows")));
    // The state does not know this segmentation, so it has no name, and the previous name is
    // cleared rather than kept.
    EXPECT_TRUE(widget->segmentationName()->text().isEmpty());
    const QList<QFrame*> unnamed = detailRows(widget);
    ASSERT_EQ(unnamed.size(), 2);
    EXPECT_EQ(rowText(unnamed[0], "segmentationDetailName"), QStringLiteral("Label #1"));
    EXPECT_EQ(rowText(unnamed[1], "segmentationDetailName"), QStringLiteral("Label #2"));
    EXPECT_NE(surfaceActor(QStringLiteral("seg-gone"), 2), nullptr);
    // The new request removes the previous segmentation's actors.
    EXPECT_EQ(surfaceActor(QStringLiteral("seg-rows"), 1), nullptr);
    centertest::grabToPng(window.get(), QStringLiteral("segmentation3d-rows"));
}

TEST_F(Segmentation3DWindowTest, EyeButtonsHideAndShowSurfacesAndANewRequestShowsAllAgain)
{
    centertest::ScopedLanguage english(QStringLiteral("en"));
    ManualLoads loads;
    ManualSeries series(QStringLiteral("eyes"));
    addSegmentation(QStringLiteral("seg-eyes"), QStringLiteral("Eyes"), QString(),
                    {{1, QStringLiteral("One")}, {2, QStringLiteral("Two")}});
    showWindow();
    showManual(loads, series, QStringLiteral("eyes"), QStringLiteral("seg-eyes"), {square(1), square(2, 3.0f)});
    // With all surfaces visible, the all-visibility button offers to hide and is enabled.
    EXPECT_EQ(widget->allVisibility()->toolTip(), QStringLiteral("Hide all labels"));
    EXPECT_TRUE(widget->allVisibility()->isEnabled());

    // Hiding one closes its eye and the all-visibility eye.
    click(rowEye(detailRows(widget)[0]));
    // Hiding segment 1 touches only its own actor.
    EXPECT_FALSE(surfaceActor(QStringLiteral("seg-eyes"), 1)->GetVisibility());
    EXPECT_TRUE(surfaceActor(QStringLiteral("seg-eyes"), 2)->GetVisibility());
    EXPECT_FALSE(widget->areAllSurfacesVisible());
    EXPECT_EQ(rowEye(detailRows(widget)[0])->toolTip(), QStringLiteral("Show this label"));
    EXPECT_EQ(widget->allVisibility()->toolTip(), QStringLiteral("Show all labels"));

    // Showing the last hidden one opens the all-visibility eye again.
    click(rowEye(detailRows(widget)[0]));
    EXPECT_TRUE(surfaceActor(QStringLiteral("seg-eyes"), 1)->GetVisibility());
    EXPECT_TRUE(widget->areAllSurfacesVisible());
    EXPECT_EQ(widget->allVisibility()->toolTip(), QStringLiteral("Hide all labels"));

    // The all-visibility button hides every surface, then shows them again.
    click(widget->allVisibility());
    EXPECT_FALSE(surfaceActor(QStringLiteral("seg-eyes"), 1)->GetVisibility());
    EXPECT_FALSE(surfaceActor(QStringLiteral("seg-eyes"), 2)->GetVisibility());
    // Hiding all flips every row's eye to offer showing.
    for (QFrame* row : detailRows(widget)) EXPECT_EQ(rowEye(row)->toolTip(), QStringLiteral("Show this label"));
    click(rowEye(detailRows(widget)[1]));
    EXPECT_TRUE(surfaceActor(QStringLiteral("seg-eyes"), 2)->GetVisibility());
    // One of two surfaces shown is not all visible.
    EXPECT_FALSE(widget->areAllSurfacesVisible());
    click(widget->allVisibility());
    EXPECT_TRUE(surfaceActor(QStringLiteral("seg-eyes"), 1)->GetVisibility());
    EXPECT_TRUE(surfaceActor(QStringLiteral("seg-eyes"), 2)->GetVisibility());
    for (QFrame* row : detailRows(widget)) EXPECT_EQ(rowEye(row)->toolTip(), QStringLiteral("Hide this label"));

    // A second request for the same segmentation shows every surface again, even one whose
    // record arrives marked hidden.
    click(rowEye(detailRows(widget)[1]));
    // Segment 2 was just hidden by its eye, and its new record also arrives with visible = false;
    // a new request resets both.
    SurfaceData hiddenRecord = square(2, 3.0f);
    hiddenRecord.visible = false;
    // Same series, now cached, so showManual skips the load.
    showManual(loads, series, QStringLiteral("eyes"), QStringLiteral("seg-eyes"), {square(1), hiddenRecord});
    EXPECT_TRUE(widget->areAllSurfacesVisible());
    EXPECT_TRUE(surfaceActor(QStringLiteral("seg-eyes"), 2)->GetVisibility());
    EXPECT_EQ(rowEye(detailRows(widget)[1])->toolTip(), QStringLiteral("Hide this label"));

    // Visibility calls for index 0 or below change nothing.
    widget->updateSingleSegmentationSurfaceVisible(0, false);
    // Indices 0 and below are not segments: the calls are ignored and no visibility entry for 0
    // appears.
    widget->updateSingleSegmentationSurfaceVisible(-1, false);
    EXPECT_TRUE(widget->areAllSurfacesVisible());
    EXPECT_FALSE(widget->currentSegmentVisibility().contains(0));
}

TEST_F(Segmentation3DWindowTest, DetailPanelSizesFollowTheWindowHeight)
{
    centertest::ScopedLanguage english(QStringLiteral("en"));
    ManualLoads loads;
    ManualSeries series(QStringLiteral("sizes"));
    showWindow();

    // Without a segmentation the panel stays hidden and cannot be expanded.
    widget->updateSegmentationDetailExpanded(true);
    // Expanding without a segmentation is refused: the flag stays false and the expand button
    // stays disabled.
    EXPECT_FALSE(widget->isDetailExpanded());
    EXPECT_FALSE(widget->details()->isVisible());
    EXPECT_FALSE(widget->detailExpand()->isEnabled());

    showManual(loads, series, QStringLiteral("sizes"), QStringLiteral("seg-sizes"), {square(1), square(2, 3.0f)});
    EXPECT_TRUE(widget->details()->isVisible());
    EXPECT_EQ(widget->detailExpand()->text(), QStringLiteral("More"));
    EXPECT_EQ(widget->detailExpand()->toolTip(), QStringLiteral("Expand details"));

    // The expected sizes: collapsed height follows the window, e.g. 500 gives 200, 393 gives 157
    // and 392 gives 156, with 156 as the floor (300 still gives 156) and 280 as the cap (702 and
    // 800). Expanded, the width becomes 286 and 500 gives 468 (500 - 32), while 240 gives 220,
    // which is more than 240 - 32 = 208.
    const struct {
        int height;
        bool expanded;
        QSize size;
    } cases[] = {{500, false, {260, 200}}, {300, false, {260, 156}}, {392, false, {260, 156}},
                 {393, false, {260, 157}}, {702, false, {260, 280}}, {800, false, {260, 280}},
                 {500, true, {286, 468}},  {240, true, {286, 220}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.height).arg(c.expanded).toStdString());
        widget->updateSegmentationDetailExpanded(c.expanded);
        // The width stays 700; only the height varies between cases.
        window->resize(700, c.height);
        // Layout follows the resize events, so wait until the widget has reached the new height.
        ASSERT_TRUE(waitUntil([&] { return widget->height() == c.height; }));
        const QRect panel = widget->details()->geometry();
        EXPECT_EQ(panel.size(), c.size);
        EXPECT_EQ(panel.left(), std::max(16, widget->width() - c.size.width() - 16));
        // The panel is pinned 16 pixels from the bottom-right but never above the top margin: for
        // 240 expanded, 240 - 220 - 16 = 4, so the top becomes 16 and the panel reaches past the
        // bottom.
        EXPECT_EQ(panel.top(), std::max(16, widget->height() - c.size.height() - 16));
        EXPECT_EQ(widget->detailExpand()->text(), c.expanded ? QStringLiteral("Less") : QStringLiteral("More"));
        const QRect direction = widget->directionBox()->geometry();
        // The direction box keeps its right margin at every width.
        EXPECT_EQ(direction.left(), std::max(16, widget->width() - direction.width() - 16));
    }
    centertest::grabToPng(window.get(), QStringLiteral("segmentation3d-expanded-short"));

    // The expand button toggles through a click and survives a new request.
    window->resize(960, 760);
    ASSERT_TRUE(waitUntil([&] { return widget->height() == 760; }));
    // The last case left the panel expanded, so this click collapses it; at height 760 the
    // collapsed height is the 280 cap.
    click(widget->detailExpand());
    EXPECT_FALSE(widget->isDetailExpanded());
    EXPECT_EQ(widget->details()->height(), 280);
    click(widget->detailExpand());
    // The panel was expanded again by the click above, and the new request must keep that state.
    showManual(loads, series, QStringLiteral("sizes"), QStringLiteral("seg-sizes"), {square(1)});
    EXPECT_TRUE(widget->isDetailExpanded());
    // Expanded at 960x760: left = 960 - 286 - 16 = 658, top 16, height 760 - 32 = 728.
    EXPECT_EQ(widget->details()->geometry(), QRect(960 - 286 - 16, 16, 286, 760 - 32));
}

TEST_F(Segmentation3DWindowTest, OnlyTheLatestRequestChangesTheDisplay)
{
    centertest::ScopedLanguage english(QStringLiteral("en"));
    window->refreshTexts();
    ManualLoads loads;
    showWindow();
    ManualSeries a(QStringLiteral("seg-a"));
    ManualSeries b(QStringLiteral("seg-b"));

    // A then B: A's late failure must not cover B's surfaces.
    window->updateSegmentationSurfaceData(QStringLiteral("seg-a"), a.ids, QStringLiteral("segmentation-a"),
                                          {square(1)});
    window->updateSegmentationSurfaceData(QStringLiteral("seg-b"), b.ids, QStringLiteral("segmentation-b"),
                                          {square(2)});
    // Both loads have started; B, requested last, is the current request.
    ASSERT_TRUE(a.started(loads) && b.started(loads));
    // While the current request's load is pending, the spinner shows.
    EXPECT_TRUE(spinnerShown());
    b.deliver(loads);
    ASSERT_TRUE(waitShown(QStringLiteral("seg-b")));
    // A second build request for A's volume is used only to wait until A's load has settled after
    // the failure below.
    auto aBuild = render::cache::createAndCacheVolume(QStringLiteral("streamingImageVolume:seg-a"), a.ids);
    a.fail(loads);
    ASSERT_TRUE(testsupport::waitForFuture(aBuild));
    // A's queued results must be processed before checking that they were dropped.
    testsupport::drainEvents();
    EXPECT_FALSE(statusShown());
    EXPECT_FALSE(spinnerShown());
    // The dropped failure leaves no failed status key behind either.
    EXPECT_NE(widget->currentStatusKey(), QStringLiteral("segmentation3d.status.loadFailed"));
    EXPECT_EQ(widget->viewport3D()->segmentationSurfaceKeys(),
              QStringList{VolumeViewport3D::surfaceActorKey(QStringLiteral("segmentation-b"), 2)});

    // C then B again (cached, shown at once): C's late success is dropped.
    ManualSeries c(QStringLiteral("seg-c"));
    // C starts loading, then B is requested again; B's volume is cached, so it shows at once.
    window->updateSegmentationSurfaceData(QStringLiteral("seg-c"), c.ids, QStringLiteral("segmentation-c"),
                                          {square(3)});
    ASSERT_TRUE(c.started(loads));
    window->updateSegmentationSurfaceData(QStringLiteral("seg-b"), b.ids, QStringLiteral("segmentation-b"),
                                          {square(2)});
    ASSERT_TRUE(waitShown(QStringLiteral("seg-b")));
    auto cBuild = render::cache::createAndCacheVolume(QStringLiteral("streamingImageVolume:seg-c"), c.ids);
    // C's late delivery must not replace B's volume or surfaces.
    c.deliver(loads);
    ASSERT_TRUE(testsupport::waitForFuture(cBuild));
    testsupport::drainEvents();
    EXPECT_EQ(widget->viewport3D()->volumeId(), QStringLiteral("streamingImageVolume:seg-b"));
    EXPECT_EQ(widget->viewport3D()->segmentationSurfaceKeys(),
              QStringList{VolumeViewport3D::surfaceActorKey(QStringLiteral("segmentation-b"), 2)});

    // Two segmentations of one series while its volume loads: the later one's surfaces show.
    ManualSeries d(QStringLiteral("seg-d"));
    // Both requests name series seg-d; once its volume arrives, only d2's surface with index 4 is
    // shown.
    window->updateSegmentationSurfaceData(QStringLiteral("seg-d"), d.ids, QStringLiteral("segmentation-d1"),
                                          {square(1)});
    window->updateSegmentationSurfaceData(QStringLiteral("seg-d"), d.ids, QStringLiteral("segmentation-d2"),
                                          {square(4)});
    ASSERT_TRUE(d.started(loads));
    d.deliver(loads);
    ASSERT_TRUE(waitShown(QStringLiteral("seg-d")));
    testsupport::drainEvents();
    EXPECT_EQ(widget->viewport3D()->segmentationSurfaceKeys(),
              QStringList{VolumeViewport3D::surfaceActorKey(QStringLiteral("segmentation-d2"), 4)});
    EXPECT_EQ(widget->currentSegmentIndices(), QList<int>{4});

    // E, then an incomplete request while E loads: the empty text, then E replaces it.
    ManualSeries e(QStringLiteral("seg-e"));
    window->updateSegmentationSurfaceData(QStringLiteral("seg-e"), e.ids, QStringLiteral("segmentation-e"),
                                          {square(5)});
    ASSERT_TRUE(e.started(loads));
    // Each incomplete request lacks one part: the series id, the instance ids, the segmentation id
    // or the surfaces.
    const struct {
        QString series;
        QList<QString> ids;
        QString segmentation;
        QList<SurfaceData> surfaces;
    } incomplete[] = {{QString(), e.ids, QStringLiteral("x"), {square(1)}},
                      {QStringLiteral("seg-e"), {}, QStringLiteral("x"), {square(1)}},
                      {QStringLiteral("seg-e"), e.ids, QString(), {square(1)}},
                      {QStringLiteral("seg-e"), e.ids, QStringLiteral("x"), {}}};
    for (const auto& request : incomplete) {
        window->updateSegmentationSurfaceData(request.series, request.ids, request.segmentation, request.surfaces);
        // Each one shows the empty text at once, yet E stays the current segmentation.
        EXPECT_EQ(widget->status()->text(), QStringLiteral("No segmentation surface to display"));
        EXPECT_EQ(widget->currentSegmentationId(), QStringLiteral("segmentation-e"));
    }
    // The empty text replaces the spinner even while E is still loading.
    EXPECT_FALSE(spinnerShown());
    // E's delivery still counts, so E shows and the status is hidden again.
    e.deliver(loads);
    ASSERT_TRUE(waitShown(QStringLiteral("seg-e")));
    EXPECT_FALSE(statusShown());

    // A failure of the current request shows the failed text; the list of the request stays.
    ManualSeries f(QStringLiteral("seg-f"));
    window->updateSegmentationSurfaceData(QStringLiteral("seg-f"), f.ids, QStringLiteral("segmentation-f"),
                                          {square(6), square(7, 3.0f)});
    ASSERT_TRUE(f.started(loads));
    // F is the current request, so its failure is shown.
    f.fail(loads);
    ASSERT_TRUE(waitUntil([&] { return statusShown(); }));
    EXPECT_FALSE(spinnerShown());
    EXPECT_EQ(widget->status()->text(), QStringLiteral("Failed to load segmentation 3D surface"));
    // The failed request's indices and detail panel stay, while the viewport keeps E's volume.
    EXPECT_EQ(widget->currentSegmentIndices(), (QList<int>{6, 7}));
    EXPECT_TRUE(widget->details()->isVisible());
    EXPECT_EQ(widget->viewport3D()->volumeId(), QStringLiteral("streamingImageVolume:seg-e"));
    centertest::grabToPng(window.get(), QStringLiteral("segmentation3d-load-failed"));
}

TEST_F(Segmentation3DWindowTest, ALanguageChangeRebuildsTheRowsAndTranslatesTheStatus)
{
    ManualLoads loads;
    ManualSeries series(QStringLiteral("lang"));
    // The segment name comes from the state and is not translated; the fallback name for index 2
    // is.
    addSegmentation(QStringLiteral("seg-lang"), QStringLiteral("Lang"), QString(), {{1, QStringLiteral("Liver")}});
    centertest::ScopedLanguage english(QStringLiteral("en"));
    window->refreshTexts();
    showWindow();
    showManual(loads, series, QStringLiteral("lang"), QStringLiteral("seg-lang"), {square(1), square(2, 3.0f)});
    ASSERT_EQ(rowText(detailRows(widget)[1], "segmentationDetailName"), QStringLiteral("Label #2"));

    // Expected texts come from the language service itself, so the checks hold whatever the French
    // strings are.
    centertest::ScopedLanguage french(QStringLiteral("fr"));
    window->refreshTexts();
    const auto& language = services::LanguageService::instance();
    EXPECT_EQ(window->windowTitle(), language.text(QStringLiteral("window.segmentation3d.title")));
    EXPECT_EQ(widget->title()->text(), language.text(QStringLiteral("segmentation3d.title")));
    EXPECT_EQ(widget->directionCaption()->text(), language.text(QStringLiteral("segmentation3d.direction")));
    const QList<QFrame*> rows = detailRows(widget);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rowText(rows[0], "segmentationDetailName"), QStringLiteral("Liver"));
    EXPECT_EQ(rowText(rows[1], "segmentationDetailName"),
              language.formatText(QStringLiteral("segmentation3d.labelFallback"), {2}));
    // Guards against a row still showing the English fallback after the language change.
    EXPECT_NE(rowText(rows[1], "segmentationDetailName"), QStringLiteral("Label #2"));
    EXPECT_EQ(rowEye(rows[0])->toolTip(), language.text(QStringLiteral("segmentation3d.hideLabel")));
    EXPECT_EQ(widget->detailTitle()->text(),
              language.formatText(QStringLiteral("segmentation3d.detailsWithCount"), {2}));
    EXPECT_EQ(widget->segmentationName()->text(), QStringLiteral("Lang"));

    // A shown failure text is translated again.
    window->updateSegmentationSurfaceData(QString(), series.ids, QStringLiteral("seg-lang"), {square(1)});
    // An empty series id makes the request incomplete, so the empty-surface status shows.
    EXPECT_EQ(widget->status()->text(), language.text(QStringLiteral("segmentation3d.status.emptySurface")));
    {
        // Japanese lasts for this block only; the shown status is looked up again from its key,
        // and the label stays centred despite the new text width.
        centertest::ScopedLanguage japanese(QStringLiteral("ja"));
        window->refreshTexts();
        EXPECT_EQ(widget->status()->text(), language.text(QStringLiteral("segmentation3d.status.emptySurface")));
        EXPECT_LE(std::abs(widget->status()->geometry().center().x() - widget->width() / 2), 1);
        centertest::grabToPng(window.get(), QStringLiteral("segmentation3d-japanese"));
    }
}
