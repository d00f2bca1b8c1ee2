// A stack cell shown under Xvfb with real DICOM series: its corner overlays, the mouse
// readout against pydicom, the snapshot without the selection border, the orientation
// letters (also turned and mirrored), the overlay switches and the metadata reads during cine.

#include "render/core/AnnotationOverlay.h"
#include "render/core/RenderingEngine.h"
#include "render/cache/IImageCache.h"
#include "tests/ui/StackCellTestSupport.h"
#include "ui/center/frame/StackSliderWidget.h"
#include "ui/center/overlay/StackViewportLeftBottomOverlay.h"
#include "ui/center/overlay/StackViewportLeftTopOverlay.h"
#include "ui/center/overlay/StackViewportOrientationOverlays.h"
#include "ui/center/overlay/StackViewportOverlayFormat.h"
#include "ui/center/overlay/StackViewportRightTopOverlay.h"
#include "ui/center/overlay/StackViewportSegmentationOverlay.h"

#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QToolButton>

#include <cmath>

using namespace stackcelltest;
using render::core::StackViewport;

namespace {

const QColor kSelectionBorder(0x20, 0xD7, 0xE5);

// Moves the real pointer, which sits on whole widget pixels, to the widget pixel nearest to
// the centre of image pixel (i, j) of the shown image.
bool movePointerToPixel(StackViewport* viewport, int i, int j)
{
    const auto world = viewport->indexToWorld({double(i), double(j), 0.0});
    if (!world) return false;
    const auto canvas = viewport->worldToCanvas(*world);
    if (!canvas) return false;
    QPoint best = canvas->toPoint();
    double bestDistance = 1e9;
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            const QPoint candidate(int(std::floor(canvas->x())) + dx, int(std::floor(canvas->y())) + dy);
            const auto point = viewport->canvasToWorld(QPointF(candidate));
            const auto index = point ? viewport->worldToIndex(*point) : std::nullopt;
            if (!index) continue;
            const double distance = std::hypot((*index)[0] - i, (*index)[1] - j);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = candidate;
            }
        }
    }
    movePointer(viewport, best);
    return true;
}

QStringList readoutTexts(StackViewportWidget& cell)
{
    return overlayTexts<StackViewportSegmentationOverlay>(cell);
}

QImage screenGrab(QWidget* widget, const QString& name)
{
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    const QImage image = QGuiApplication::primaryScreen()
                             ->grabWindow(0, origin.x(), origin.y(), widget->width(), widget->height())
                             .toImage();
    QDir().mkpath(QStringLiteral(SEREVIN_TEST_BINARY_DIR "/test-shots"));
    image.save(QStringLiteral(SEREVIN_TEST_BINARY_DIR "/test-shots/") + name + QStringLiteral(".png"));
    return image;
}

// Every image decoded and in the cache, so that a cine loop shows each one.
bool waitAllCached(const QList<QString>& ids)
{
    return waitUntil(
        [&] {
            for (const QString& id : ids) {
                if (!render::cache::IImageCache::instance()->getImage(id)) return false;
            }
            return true;
        },
        60000);
}

} // namespace

TEST(StackViewportWidgetOverlaysTest, CtSeriesShowsItsOverlaysAndThePixelValueUnderThePointer)
{
    const QString folder = ctFixtureFolder();
    ASSERT_FALSE(folder.isEmpty());
    const QList<QString> ids = seriesImageIds(folder, QStringLiteral("ct"), kCtImageCount);

    // Tall enough that every image row has a screen row: 512 rows of 0.7 mm fitted with their
    // diagonal need about 730 px.
    auto cell = shownCell(2, 3, QSize(820, 800));
    EXPECT_EQ(cell->viewportId(), QStringLiteral("stack-2-3"));
    StackViewport* viewport = cell->renderViewport();
    ASSERT_TRUE(viewport);
    EXPECT_EQ(render::core::RenderingEngine::instance()->getStackViewport(QStringLiteral("stack-2-3")), viewport);

    ASSERT_TRUE(showSeriesAndWait(*cell, kCtSeriesUid, ids, 14, 14));
    testsupport::drainEvents(); // the deferred overlay pass
    EXPECT_EQ(cell->seriesId(), kCtSeriesUid);
    EXPECT_EQ(cell->currentImageId(), ids[14]);

    EXPECT_EQ(overlayTexts<StackViewportLeftBottomOverlay>(*cell),
              QStringList({"WW/WL: 400/40", "Zoom: 100%", "512 x 512", "Sp: 0.7 x 0.7 mm"}));
    EXPECT_EQ(overlayTexts<StackViewportRightTopOverlay>(*cell),
              QStringList({"CT  Se:3", "Chest 1.25 mm", "2024-03-01 10:15:30", "Im:15/240", "ST: 1.25  SL: 17.5"}));
    EXPECT_EQ(overlayTexts<StackViewportLeftTopOverlay>(*cell), QStringList({"Cell^Test", "ID: CELL-7", "F / 45Y"}));
    EXPECT_EQ(overlayTexts<StackViewportTopOrientationOverlay>(*cell), QStringList({"A"}));
    EXPECT_EQ(overlayTexts<StackViewportLeftOrientationOverlay>(*cell), QStringList({"R"}));

    // The corners: 14 px in from the edges of the viewport area, clear of each other.
    auto* leftTop = cell->findChild<StackViewportLeftTopOverlay*>();
    auto* rightTop = cell->findChild<StackViewportRightTopOverlay*>();
    auto* leftBottom = cell->findChild<StackViewportLeftBottomOverlay*>();
    auto* top = cell->findChild<StackViewportTopOrientationOverlay*>();
    const QWidget* host = leftTop->parentWidget();
    EXPECT_EQ(leftTop->pos(), QPoint(14, 14));
    EXPECT_EQ(rightTop->geometry().right() + 1, host->width() - 14);
    EXPECT_EQ(rightTop->y(), 14);
    EXPECT_EQ(leftBottom->geometry().bottom() + 1, host->height() - 14);
    EXPECT_EQ(top->x(), (host->width() - top->width()) / 2);
    EXPECT_FALSE(leftTop->geometry().intersects(rightTop->geometry()));
    EXPECT_FALSE(leftTop->geometry().intersects(top->geometry()));

    // The readout under the real pointer equals what pydicom reads and rescales there.
    ASSERT_TRUE(movePointerToPixel(viewport, 10, 20));
    ASSERT_TRUE(waitUntil([&] { return !readoutTexts(*cell).isEmpty(); }));
    const std::optional<double> expected = pydicomRescaledValue(folder + QStringLiteral("/ct_0014.dcm"), 10, 20);
    ASSERT_TRUE(expected);
    EXPECT_DOUBLE_EQ(*expected, 35.5);
    EXPECT_EQ(readoutTexts(*cell), QStringList({"X: 10  Y: 20", formatReadoutValueText(*expected, "HU")}));
    EXPECT_EQ(readoutTexts(*cell).value(1), QStringLiteral("Value: 35.50 HU"));
    ASSERT_TRUE(movePointerToPixel(viewport, 511, 3));
    ASSERT_TRUE(waitUntil([&] { return readoutTexts(*cell).value(0) == QStringLiteral("X: 511  Y: 3"); }));

    // Beside the image (the viewport is wider than the square image) the readout goes.
    movePointer(viewport, QPoint(2, viewport->height() / 2));
    ASSERT_TRUE(waitUntil([&] { return readoutTexts(*cell).isEmpty(); }));
    ASSERT_TRUE(movePointerToPixel(viewport, 100, 100));
    ASSERT_TRUE(waitUntil([&] { return !readoutTexts(*cell).isEmpty(); }));

    // Selected: the border is on screen, the snapshot leaves it out, and it is back after.
    cell->updateSelected(true);
    testsupport::drainEvents();
    const QImage onScreen = screenGrab(cell.get(), QStringLiteral("stack-cell-ct-screen"));
    EXPECT_TRUE(centertest::containsColor(onScreen, kSelectionBorder, 10));
    EXPECT_GT(stacktest::greySpread(onScreen), 10.0);
    const QImage snapshot = cell->grabViewportSnapshot().toImage();
    snapshot.save(QStringLiteral(SEREVIN_TEST_BINARY_DIR "/test-shots/stack-cell-ct-snapshot.png"));
    ASSERT_FALSE(snapshot.isNull());
    EXPECT_FALSE(centertest::containsColor(snapshot, kSelectionBorder, 10));
    EXPECT_GT(stacktest::greySpread(snapshot), 10.0); // the image is in it
    EXPECT_TRUE(cell->isSelected());
    EXPECT_TRUE(centertest::containsColor(centertest::grabToPng(cell.get(), QStringLiteral("stack-cell-ct-after")),
                                          kSelectionBorder, 10));
}

TEST(StackViewportWidgetOverlaysTest, PatientNameInAnotherCharacterSetShowsDecoded)
{
    const QString file = testsupport::pydicomCharsetFiles() + QStringLiteral("/chrX1.dcm");
    ASSERT_TRUE(QFile::exists(file));
    const QString id = data::dicom::wadouri::buildFileImageId(file, 1);

    auto cell = shownCell(1, 1, QSize(420, 360));
    ASSERT_TRUE(showSeriesAndWait(*cell, QStringLiteral("chrX1"), {id}, 0, 0));
    testsupport::drainEvents();
    const QStringList patient = overlayTexts<StackViewportLeftTopOverlay>(*cell);
    ASSERT_FALSE(patient.isEmpty());
    // As the file holds it (dcmdump: "Wang^XiaoDong=王^小東="), decoded from ISO_IR 192.
    EXPECT_EQ(patient.first(), QStringLiteral("Wang^XiaoDong=王^小東="));
    centertest::grabToPng(cell.get(), QStringLiteral("stack-cell-cjk-patient"));
}

TEST(StackViewportWidgetOverlaysTest, OrientationLettersOfEachPlaneFollowRotationAndMirroring)
{
    SmallSeries& series = SmallSeries::instance();
    ASSERT_TRUE(series.ok());
    auto cell = shownCell(1, 2, QSize(360, 320));
    const auto letters = [&] {
        return std::make_pair(overlayTexts<StackViewportTopOrientationOverlay>(*cell).value(0),
                              overlayTexts<StackViewportLeftOrientationOverlay>(*cell).value(0));
    };

    struct Case {
        const char* name;
        const char* top;
        const char* left;
    };
    for (const Case& c : {Case{"a", "A", "R"}, Case{"cor", "H", "R"}, Case{"sag", "H", "A"}}) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        ASSERT_TRUE(showSeriesAndWait(*cell, SmallSeries::uid(name), series.ids(name), 0, 0));
        EXPECT_EQ(letters(), std::make_pair(QString::fromLatin1(c.top), QString::fromLatin1(c.left)));
    }

    // Axial, turned clockwise: what was on the left is at the top, never mislabelled.
    ASSERT_TRUE(showSeriesAndWait(*cell, SmallSeries::uid("a"), series.ids("a"), 0, 0));
    cell->rotateClockwise90();
    EXPECT_EQ(letters(), std::make_pair(QStringLiteral("R"), QStringLiteral("P")));
    centertest::grabToPng(cell.get(), QStringLiteral("stack-cell-axial-rotated"));
    cell->rotateClockwise90();
    EXPECT_EQ(letters(), std::make_pair(QStringLiteral("P"), QStringLiteral("L")));

    // Seen from the other side (a mirrored camera set by anyone): left and right swap.
    cell->resetView();
    EXPECT_EQ(letters(), std::make_pair(QStringLiteral("A"), QStringLiteral("R")));
    StackViewport* viewport = cell->renderViewport();
    render::core::Camera camera = *viewport->getCamera();
    for (int axis = 0; axis < 3; ++axis) {
        camera.viewPlaneNormal[axis] = -camera.viewPlaneNormal[axis];
        camera.position[axis] = 2 * camera.focalPoint[axis] - camera.position[axis];
    }
    viewport->setCamera(camera);
    EXPECT_EQ(letters(), std::make_pair(QStringLiteral("A"), QStringLiteral("L")));

    // A turned view comes back turned, with its letters, after another series was shown.
    cell->resetView();
    cell->rotateClockwise90();
    ASSERT_TRUE(showSeriesAndWait(*cell, SmallSeries::uid("b"), series.ids("b"), 0, 0));
    EXPECT_EQ(letters(), std::make_pair(QStringLiteral("A"), QStringLiteral("R")));
    ASSERT_TRUE(showSeriesAndWait(*cell, SmallSeries::uid("a"), series.ids("a"), 0, 0));
    EXPECT_EQ(letters(), std::make_pair(QStringLiteral("R"), QStringLiteral("P")));
}

TEST(StackViewportWidgetOverlaysTest, SwitchesHideOverlaysAndTheReadoutButNeverTheSegmentationLabel)
{
    SmallSeries& series = SmallSeries::instance();
    ASSERT_TRUE(series.ok());
    auto cell = shownCell(3, 1, QSize(420, 380));
    ASSERT_TRUE(showSeriesAndWait(*cell, SmallSeries::uid("a"), series.ids("a"), 2, 2));
    cell->updateSegmentationOverlay(QStringLiteral("Liver"));
    ASSERT_TRUE(movePointerToPixel(cell->renderViewport(), 5, 6));
    ASSERT_TRUE(waitUntil([&] { return readoutTexts(*cell).size() == 3; }));
    EXPECT_EQ(readoutTexts(*cell).mid(0, 2), QStringList({"Liver", "X: 5  Y: 6"}));

    // An equal configuration refreshes nothing: an overlay hidden by hand stays hidden.
    auto* leftTop = cell->findChild<StackViewportLeftTopOverlay*>();
    leftTop->hide();
    cell->updateViewportOverlayVisibility(StackViewportOverlayVisibilityConfig{});
    EXPECT_TRUE(leftTop->isHidden());

    StackViewportOverlayVisibilityConfig config;
    config.patientInfoVisible = false;
    config.mouseValueVisible = false;
    cell->updateViewportOverlayVisibility(config);
    EXPECT_TRUE(leftTop->isHidden());
    EXPECT_FALSE(overlayTexts<StackViewportRightTopOverlay>(*cell).isEmpty());
    EXPECT_EQ(readoutTexts(*cell), QStringList({"Liver", "X: 5  Y: 6"}));

    config.overlayVisible = false;
    cell->updateViewportOverlayVisibility(config);
    ASSERT_TRUE(movePointerToPixel(cell->renderViewport(), 7, 8));
    testsupport::drainEvents();
    EXPECT_EQ(readoutTexts(*cell), QStringList({"Liver"}));
    EXPECT_TRUE(overlayTexts<StackViewportRightTopOverlay>(*cell).isEmpty());
    EXPECT_TRUE(overlayTexts<StackViewportTopOrientationOverlay>(*cell).isEmpty());

    // Another series clears the segmentation label; the same series again keeps it.
    cell->updateStackData(SmallSeries::uid("a"), series.ids("a"), 0);
    EXPECT_EQ(readoutTexts(*cell), QStringList({"Liver"}));
    cell->updateStackData(SmallSeries::uid("b"), series.ids("b"), 0);
    EXPECT_TRUE(readoutTexts(*cell).isEmpty());
    ASSERT_TRUE(showSeriesAndWait(*cell, SmallSeries::uid("a"), series.ids("a"), 2, 2));

    // Switched on again, the content is back at once.
    cell->updateViewportOverlayVisibility(StackViewportOverlayVisibilityConfig{});
    EXPECT_EQ(overlayTexts<StackViewportLeftTopOverlay>(*cell).value(0), QStringLiteral("Cell^Test"));
    EXPECT_EQ(overlayTexts<StackViewportTopOrientationOverlay>(*cell), QStringList({"A"}));
    centertest::grabToPng(cell.get(), QStringLiteral("stack-cell-switches-on"));
}

TEST(StackViewportWidgetOverlaysTest, HoveringTheClearButtonDropsBrushCursorsAndItsClickIsReported)
{
    SmallSeries& series = SmallSeries::instance();
    ASSERT_TRUE(series.ok());
    auto cell = shownCell(3, 2, QSize(420, 380));
    ASSERT_TRUE(showSeriesAndWait(*cell, SmallSeries::uid("a"), series.ids("a"), 0, 0));
    StackViewport* viewport = cell->renderViewport();
    for (const char* name : {"Brush", "SphereEraser"}) {
        viewport->upsertBrushCursorActor(QString::fromLatin1(name), QPointF(50, 50), {});
    }
    ASSERT_EQ(viewport->annotationOverlay()->brushCursorItems().size(), 2);

    QList<std::pair<int, int>> cleared;
    cell->updateSegmentationOverlayClearClickedCallback([&](int row, int col) { cleared.append({row, col}); });
    cell->updateSegmentationOverlay(QStringLiteral("Segment 1"));
    ASSERT_TRUE(movePointerToPixel(viewport, 30, 30));
    ASSERT_TRUE(waitUntil([&] { return readoutTexts(*cell).size() == 3; }));
    auto* button = cell->findChild<StackViewportSegmentationOverlay*>()->findChild<QToolButton*>();
    ASSERT_TRUE(button && button->isVisible());
    // Onto the button: the pointer leaves the image, so the readout goes and the label stays.
    movePointer(button, button->rect().center());
    ASSERT_TRUE(waitUntil([&] { return viewport->annotationOverlay()->brushCursorItems().isEmpty(); }));
    EXPECT_EQ(readoutTexts(*cell), QStringList({"Segment 1"}));

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(cleared.isEmpty()); // reported on the next turn of the event loop
    ASSERT_TRUE(waitUntil([&] { return !cleared.isEmpty(); }));
    EXPECT_EQ(cleared, (QList<std::pair<int, int>>{{3, 2}}));
}

TEST(StackViewportWidgetOverlaysTest, CineReadsTheMetadataOfEachImageOnce)
{
    SmallSeries& series = SmallSeries::instance();
    ASSERT_TRUE(series.ok());
    const QList<QString> ids = series.ids(QStringLiteral("a"));
    MetadataQueryCounter counter;
    auto cell = shownCell(3, 3, QSize(360, 320));
    ASSERT_TRUE(showSeriesAndWait(*cell, SmallSeries::uid("a"), ids, 0, 0));
    // Every image decoded and cached, so that the loop shows each one.
    ASSERT_TRUE(waitAllCached(ids));

    // Nothing of the cell is shown, hidden or resized from frame to frame. The hidden slider,
    // never shown, may receive the size it was laid out with at any time; that is no new layout.
    struct LayoutSpy : QObject {
        int events = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            const QEvent::Type type = event->type();
            if (type == QEvent::Resize && !static_cast<QResizeEvent*>(event)->oldSize().isValid()) return false;
            if (type == QEvent::Resize || type == QEvent::Show || type == QEvent::Hide) ++events;
            return false;
        }
    } layoutSpy;
    for (QWidget* watched : {static_cast<QWidget*>(cell->renderViewport()), static_cast<QWidget*>(cell.get()),
                             static_cast<QWidget*>(cell->findChild<StackSliderWidget*>())}) {
        watched->installEventFilter(&layoutSpy);
    }

    stacktest::EventLog log(cell->renderViewport()->eventTarget());
    cell->play(90);
    EXPECT_TRUE(cell->isPlaying());
    ASSERT_TRUE(waitUntil([&] { return log.renderedIds.size() >= 2 * ids.size() + 5; }, 60000));
    cell->pause();
    EXPECT_FALSE(cell->isPlaying());
    EXPECT_EQ(layoutSpy.events, 0);

    // Two rounds of the loop, four overlay records refreshed per frame, one read per image.
    for (const QString& id : ids) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_LE(counter.count(QStringLiteral("patientModule"), id), 1);
        EXPECT_LE(counter.count(QStringLiteral("patientStudyModule"), id), 1);
        EXPECT_LE(counter.count(QStringLiteral("voiLutModule"), id), 1);
    }
    EXPECT_EQ(counter.count(QStringLiteral("patientModule"), ids[7]), 1);
    // The records still follow the frame.
    const int index = cell->currentImageIndex();
    EXPECT_EQ(overlayTexts<StackViewportRightTopOverlay>(*cell).filter(QStringLiteral("Im:")),
              QStringList({QStringLiteral("Im:%1/40").arg(index + 1)}));
    // Only the corner whose text changed is placed again on a frame: it still sits 14 px in
    // from the right, sized to its new lines, and the other corners stay where they were.
    auto* rightTop = cell->findChild<StackViewportRightTopOverlay*>();
    auto* leftTop = cell->findChild<StackViewportLeftTopOverlay*>();
    auto* leftBottom = cell->findChild<StackViewportLeftBottomOverlay*>();
    const QWidget* host = rightTop->parentWidget();
    EXPECT_EQ(rightTop->geometry().right() + 1, host->width() - 14);
    EXPECT_EQ(rightTop->y(), 14);
    EXPECT_GE(rightTop->width(), rightTop->sizeHint().width());
    EXPECT_EQ(leftTop->pos(), QPoint(14, 14));
    EXPECT_EQ(leftBottom->geometry().bottom() + 1, host->height() - 14);
}

// Handing a series to a shown cell neither lays the cell out again (its slider stays hidden,
// its texts are placed over the view) nor draws the view inside the call: the view is drawn
// once, at its final size, on the next update.
TEST(StackViewportWidgetOverlaysTest, NewSeriesDrawsTheViewOnceAtItsFinalSize)
{
    SmallSeries& series = SmallSeries::instance();
    ASSERT_TRUE(series.ok());
    const QList<QString> ids = series.ids(QStringLiteral("a"));
    // Not yet decoded, as a series shown for the first time is (a cached image is drawn at once).
    render::cache::IImageCache::instance()->purgeCache();
    auto cell = shownCell(1, 1, QSize(420, 360));
    QWidget* view = cell->renderViewport();
    const QSize viewSize = view->size();

    struct Spy : QObject {
        int resizes = 0;
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Resize) ++resizes;
            if (event->type() == QEvent::Paint) ++paints;
            return false;
        }
    } spy;
    view->installEventFilter(&spy);

    cell->updateStackData(SmallSeries::uid("a"), ids, 0);
    EXPECT_EQ(spy.resizes, 0);
    EXPECT_EQ(spy.paints, 0);
    EXPECT_TRUE(cell->findChild<StackSliderWidget*>()->isHidden());
    EXPECT_FALSE(overlayTexts<StackViewportRightTopOverlay>(*cell).filter(QStringLiteral("Im:")).isEmpty());

    ASSERT_TRUE(stacktest::waitShown(*cell->renderViewport(), ids.value(0), 60000));
    EXPECT_EQ(spy.resizes, 0);
    EXPECT_EQ(view->size(), viewSize);
}

// A cell without a series shows no readouts of an image: not before its first series, not
// once its series is cleared, and not when its empty view is resized (a camera change).
TEST(StackViewportWidgetOverlaysTest, EmptyCellShowsNoImageReadouts)
{
    SmallSeries& series = SmallSeries::instance();
    ASSERT_TRUE(series.ok());
    auto cell = shownCell(1, 2, QSize(420, 380));
    testsupport::drainEvents();
    EXPECT_TRUE(overlayTexts<StackViewportLeftBottomOverlay>(*cell).isEmpty());

    ASSERT_TRUE(showSeriesAndWait(*cell, SmallSeries::uid("a"), series.ids("a"), 0, 0));
    testsupport::drainEvents();
    EXPECT_TRUE(overlayTexts<StackViewportLeftBottomOverlay>(*cell).contains(QStringLiteral("Zoom: 100%")));

    cell->updateStackData(QString(), {}, 0);
    testsupport::drainEvents();
    EXPECT_TRUE(overlayTexts<StackViewportLeftBottomOverlay>(*cell).isEmpty());
    EXPECT_TRUE(overlayTexts<StackViewportRightTopOverlay>(*cell).isEmpty());
    EXPECT_TRUE(overlayTexts<StackViewportLeftTopOverlay>(*cell).isEmpty());
    cell->resize(460, 400);
    testsupport::drainEvents();
    EXPECT_TRUE(overlayTexts<StackViewportLeftBottomOverlay>(*cell).isEmpty());
    centertest::grabToPng(cell.get(), QStringLiteral("stack-cell-cleared"));
}

TEST(StackViewportWidgetOverlaysTest, DuringCineTheTopRightCornerIsOnScreenOnceAsWhenStill)
{
    SmallSeries& series = SmallSeries::instance();
    ASSERT_TRUE(series.ok());
    const QList<QString> ids = series.ids(QStringLiteral("a"));
    auto cell = shownCell(3, 4, QSize(360, 320));
    ASSERT_TRUE(showSeriesAndWait(*cell, SmallSeries::uid("a"), ids, 0, 0));
    ASSERT_TRUE(waitAllCached(ids));
    auto* rightTop = cell->findChild<StackViewportRightTopOverlay*>();
    ASSERT_TRUE(rightTop && rightTop->isVisible());

    // The screen in the corner right after a frame of the cine has reached it...
    StackViewport* viewport = cell->renderViewport();
    QImage playing;
    int playingIndex = -1;
    auto rendered = viewport->eventTarget().addEventListener<render::events::ImageRenderedEvent>(
        [&](const render::events::ImageRenderedEvent&) {
            if (!viewport->isPlaying() || viewport->currentImageIndex() < 5 || !playing.isNull()) return;
            playingIndex = viewport->currentImageIndex();
            playing = screenGrab(rightTop, QStringLiteral("stack-cell-cine-corner-playing"));
        });
    cell->play(30);
    ASSERT_TRUE(waitUntil([&] { return !playing.isNull(); }, 30000));
    cell->pause();
    // A busy machine may step once more before the pause; go back to the grabbed frame.
    if (cell->currentImageIndex() != playingIndex) cell->jumpToFrameIndex(playingIndex);
    const QStringList grabbedLine({QStringLiteral("Im:%1/40").arg(playingIndex + 1)});
    EXPECT_TRUE(waitUntil(
        [&] {
            return cell->currentImageIndex() == playingIndex &&
                   overlayTexts<StackViewportRightTopOverlay>(*cell).filter(QStringLiteral("Im:")) == grabbedLine;
        },
        3000));

    // ...shows the corner's lines, drawn once, exactly as the still cell shows them on the
    // same frame: none missing, none doubled, and drawn with the image they belong to. (On
    // this server the screen may still hold the frame before the last one rendered.)
    int textPixels = 0;
    for (int y = 0; y < playing.height(); ++y) {
        for (int x = 0; x < playing.width(); ++x) textPixels += qGray(playing.pixel(x, y)) > 200 ? 1 : 0;
    }
    EXPECT_GT(textPixels, 20);
    EXPECT_TRUE(rightTop->updatesEnabled());
    bool matched = false;
    for (int index : {playingIndex - 1, playingIndex}) {
        cell->jumpToFrameIndex(index);
        matched = waitUntil(
            [&] { return screenGrab(rightTop, QStringLiteral("stack-cell-cine-corner-still")) == playing; }, 3000);
        if (matched) break;
    }
    EXPECT_TRUE(matched);
}
