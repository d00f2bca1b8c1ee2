// Applying listed segmentations through the real window: in the target grid cell, in the three
// MPR views (and off them again when the MPR series changes), and as surfaces in the 3D
// segmentation window, on CT series written with pydicom and imported into the library.
#include "app/controllers/StandaloneAppController.h"
#include "app/controllers/StandaloneDialogMessages.h"
#include "render/cache/IImageVolumeCache.h"
#include "render/cache/VolumeAssembly.h"
#include "render/core/RenderingEngine.h"
#include "render/core/stack/StackViewport.h"
#include "render/core/volume/VolumeViewport.h"
#include "render/polymorphicSegmentation/SurfaceData.h"
#include "render/tools/stateManagement/Annotation.h"
#include "render/tools/stateManagement/AnnotationState.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"
#include "services/language/LanguageService.h"
#include "services/models/SegmentationListData.h"
#include "services/segmentation/LabelmapAutosave.h"
#include "services/segmentation/SegmentationOwnerSeries.h"
#include "services/segmentation/SegmentationService.h"
#include "services/settings/SettingService.h"
#include "services/tools/ToolService.h"
#include "tests/app/ControllerUiTest.h"
#include "tests/render/StackViewportTestSupport.h"
#include "tests/services/SegmentationSeriesTestSupport.h"
#include "tests/support/FutureWait.h"
#include "tests/ui/MprTestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/center/CenterViewPanel.h"
#include "ui/center/defaultView/DefaultModeView.h"
#include "ui/center/mpr/MprGridView.h"
#include "ui/center/mpr/MprModeView.h"
#include "ui/center/mpr/VolumeViewportWidget.h"
#include "ui/center/overlay/StackViewportSegmentationOverlay.h"
#include "ui/center/stack/StackViewportWidget.h"
#include "ui/rightPanel/StandaloneRightPanel.h"
#include "ui/volume3d/Segmentation3DWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>

namespace app::standalone::controllers {

// Reaches the controller's private steps that the tests need to set up or observe.
struct StandaloneAppControllerTestAccess {
    // Enters MPR through the MPR handler; while that handler is not built, does what entering
    // does: the MPR page with the selected series and the grid's segmentation of that series.
    static void enterMpr(StandaloneAppController& controller)
    {
        controller.handleMprModeChanged(true);
        if (controller.mprMode) return;
        CenterViewPanel* center = controller.window.centerViewPanel();
        controller.mprMode = true;
        center->updateMode(CenterViewMode::Mpr);
        const services::models::DisplaySet set = *controller.selectedDisplaySet;
        center->updateMprData(set.seriesInstanceUid, set.imageIds);
        controller.applyActiveDefaultSegmentationToMprIfAvailable(set);
    }
    static Segmentation3DWindow* segmentation3DWindow(const StandaloneAppController& controller)
    {
        return controller.segmentation3DWindow;
    }
    // The next refused brush press gets its notice without waiting out the 1500 ms.
    static void forgetLastBrushNotice(StandaloneAppController& controller)
    {
        controller.lastMissingSegmentationDialogMs = 0;
    }
};

} // namespace app::standalone::controllers

using app::standalone::controllers::StandaloneAppController;
using app::standalone::controllers::StandaloneAppControllerTestAccess;
using services::models::DisplaySet;
using stacktest::waitUntil;
namespace seg = render::tools::stateManagement::segmentation;
using SurfaceList = QList<render::polymorphicSegmentation::surface::SurfaceData>;

namespace {

const QString kStudyA = QStringLiteral("1.2.826.0.1.3680043.10.777.1");
const QString kSeriesA = kStudyA + QStringLiteral(".1");
const QString kStudyB = QStringLiteral("1.2.826.0.1.3680043.10.777.2");
const QString kSeriesB = kStudyB + QStringLiteral(".1");

seg::SegmentationStateManager& state()
{
    return seg::SegmentationStateManager::instance();
}

services::SegmentationService& service()
{
    return services::SegmentationService::instance();
}

QString english(const char* literal)
{
    return app::standalone::controllers::localizedDialogMessage(QString::fromUtf8(literal));
}

// Answers every message dialog that opens, in order, by clicking its real confirm or cancel
// button, and records the messages. A dialog nobody expected is cancelled and recorded too,
// so a test never waits on a dialog.
class DialogAnswerer {
public:
    DialogAnswerer()
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] { answer(); });
        timer.start();
    }
    void expect(bool confirm) { answers.append(confirm); }
    QStringList messages;

private:
    void answer()
    {
        QPointer<QDialog> dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || busy) return;
        busy = true;
        auto* message = dialog->findChild<QLabel*>(QStringLiteral("standaloneMessageDialogMessage"));
        messages << (message ? message->text() : QStringLiteral("<no message>"));
        const bool confirm = answers.isEmpty() ? false : answers.takeFirst();
        QPushButton* button = dialog->findChild<QPushButton*>(confirm ? QStringLiteral("standaloneMessageDialogConfirmButton")
                                                                      : QStringLiteral("standaloneMessageDialogCancelButton"));
        if (button == nullptr) button = dialog->findChild<QPushButton*>(QStringLiteral("standaloneMessageDialogConfirmButton"));
        if (button != nullptr) QTest::mouseClick(button, Qt::LeftButton);
        if (dialog && dialog->isVisible()) dialog->reject();
        busy = false;
    }
    QTimer timer;
    QList<bool> answers;
    bool busy = false;
};

// Pixels of the widget's grab that are clearly red: the labelmap colour of segment 1 over a
// grey image.
int redPixels(QWidget* widget)
{
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qRed(line[x]) > qGreen(line[x]) + 50 && qRed(line[x]) > qBlue(line[x]) + 50) ++count;
        }
    }
    return count;
}

bool labelShown(QWidget* cell, const QString& text)
{
    for (QLabel* label : cell->findChildren<QLabel*>()) {
        if (label->isVisibleTo(cell) && label->text().contains(text)) return true;
    }
    return false;
}

// What pydicom reads of a series folder: the slices sorted along z, the origin, the spacing
// (x = column spacing, y = row spacing, z = slice step) and the grid size.
const char* kGeometryScript = R"PY(
import glob, json, sys
import pydicom
slices = sorted((pydicom.dcmread(f) for f in glob.glob(sys.argv[1] + "/*.dcm")),
                key=lambda ds: float(ds.ImagePositionPatient[2]))
origin = [float(v) for v in slices[0].ImagePositionPatient]
spacing = [float(slices[0].PixelSpacing[1]), float(slices[0].PixelSpacing[0]),
           float(slices[1].ImagePositionPatient[2]) - origin[2]]
geometry = {"origin": origin, "spacing": spacing,
            "dims": [int(slices[0].Columns), int(slices[0].Rows), len(slices)]}
if len(sys.argv) > 2:
    import numpy as np
    polygon = np.array(json.loads(sys.argv[2]), dtype=float)
    u = (polygon[:, 0] - origin[0]) / spacing[0]
    v = (polygon[:, 1] - origin[1]) / spacing[1]
    k = int(np.floor((polygon[:, 2].mean() - origin[2]) / spacing[2] + 0.5))
    # Even-odd rule at the point (i + 0.5, j + 0.5) of each voxel (i, j) of the slice.
    ii, jj = np.meshgrid(np.arange(geometry["dims"][0]) + 0.5, np.arange(geometry["dims"][1]) + 0.5)
    inside = np.zeros(ii.shape, dtype=bool)
    n = len(u)
    for a in range(n):
        b = (a - 1) % n
        crosses = (v[a] > jj) != (v[b] > jj)
        x = u[a] + (jj - v[a]) * (u[b] - u[a]) / np.where(v[b] == v[a], 1e-12, v[b] - v[a])
        inside ^= crosses & (ii < x)
    geometry["slice"] = k
    geometry["voxels"] = ["%d,%d,%d" % (i, j, k) for j, i in zip(*np.nonzero(inside))]
print(json.dumps(geometry))
)PY";

QJsonObject readGeometry(const QString& folder, const QString& polygonJson = QString())
{
    QStringList arguments{QStringLiteral("-c"), QString::fromUtf8(kGeometryScript), folder};
    if (!polygonJson.isEmpty()) arguments << polygonJson;
    const importtest::ProcessOutput output = importtest::runTool(testsupport::systemPython(), arguments);
    EXPECT_EQ(output.exitCode, 0) << output.err.toStdString();
    return QJsonDocument::fromJson(output.out).object();
}

class StandaloneAppControllerSegmentationApplyTest : public controllertest::ControllerUiTest {
protected:
    StandaloneAppControllerSegmentationApplyTest()
        : ControllerUiTest({.gridRows = 1, .gridColumns = 1, .primaryToolButtonId = {}})
    {
    }

    void SetUp() override
    {
        ControllerUiTest::SetUp();
        // Segmentations of an earlier test must not come along with the series.
        state().resetState();
        services::segmentationOwnerSeries().clear();
        importtest::resetLibrary();
        ASSERT_TRUE(files.isValid());
        seriesA = segservicetest::importGeneratedSeries(folderA(), kStudyA, kSeriesA, 40, 32, 12);
        seriesB = segservicetest::importGeneratedSeries(files.path() + QStringLiteral("/b"), kStudyB, kSeriesB, 24, 20, 6);
        launch();
    }

    void TearDown() override
    {
        controller.reset();
        state().resetState();
        services::segmentationOwnerSeries().clear();
        ControllerUiTest::TearDown();
    }

    QString folderA() const { return files.path() + QStringLiteral("/a"); }

    void launch() override
    {
        ControllerUiTest::launch();
        // The grid's one cell shows series A.
        if (center()->getDefaultModeViewportSeriesId(1, 1) != kSeriesA) {
            controller->handleDisplaySetClicked(*controller->findDisplaySetBySeriesId(kSeriesA));
        }
        ASSERT_TRUE(waitUntil([&] {
            render::core::StackViewport* viewport = cellViewport();
            return viewport && viewport->currentImageId() == seriesA.imageIds.first() &&
                   !viewport->isLoadingOverlayShown();
        }, 30000));
    }

    StackViewportWidget* cell() { return center()->defaultPage()->findViewportWidgetByRowCol(1, 1); }
    render::core::StackViewport* cellViewport() { return cell() ? cell()->renderViewport() : nullptr; }
    QString cellViewportId() { return center()->getDefaultModeViewportId(1, 1); }

    // A segmentation of the series with one label, made by the service; painted voxels of
    // segment 1 in the index block [i0, i1] x [j0, j1] x [k0, k1] when given.
    QString addSegmentation(const segservicetest::LibrarySeries& series, const QString& id, const QString& label,
                            std::optional<std::array<int, 6>> block = std::nullopt)
    {
        services::SegmentationService::AddSegmentationInput input;
        input.seriesId = series.seriesUid;
        input.volumeId = StandaloneAppController::volumeIdForSeries(series.seriesUid);
        input.imageIds = series.imageIds;
        input.viewportIds = {QStringLiteral("test-unshown-viewport")};
        input.segmentationId = id;
        input.label = label;
        EXPECT_TRUE(segservicetest::valueOf(service().addLocalSegmentation(input)));
        state().removeSegmentationRepresentations(QStringLiteral("test-unshown-viewport"), id, std::nullopt, true);
        if (block) {
            const auto& b = *block;
            const seg::VolumeLabelmapData* labelmap = state().volumeLabelmapData(id);
            QList<int>* voxels = state().mutableVolumeLabelmapScalarData(id);
            EXPECT_TRUE(labelmap && voxels);
            if (!labelmap || !voxels) return id;
            const auto& d = labelmap->dimensions;
            QList<int> slices;
            for (int k = b[4]; k <= b[5]; ++k) {
                slices << k;
                for (int j = b[2]; j <= b[3]; ++j) {
                    for (int i = b[0]; i <= b[1]; ++i) (*voxels)[i + qsizetype(d[0]) * (j + qsizetype(d[1]) * k)] = 1;
                }
            }
            state().triggerSegmentationDataModified(id, slices, 1);
        }
        return id;
    }

    // Fills the segmentation tab with the listed segmentations and shows it.
    void showSegmentationTab()
    {
        services::models::SegmentationListData data;
        data.segmentations = service().segmentations();
        right()->updateSegmentations(data);
        right()->selectSegmentationTab();
        QApplication::processEvents();
    }

    // The real button of the card that shows the label.
    QPushButton* cardButton(const QString& label, const char* objectName)
    {
        for (QWidget* card : right()->findChildren<QWidget*>(QStringLiteral("segmentationCard"))) {
            auto* name = card->findChild<QLabel*>(QStringLiteral("segmentationNameLabel"));
            if (name != nullptr && name->text() == label) {
                return card->findChild<QPushButton*>(QString::fromLatin1(objectName));
            }
        }
        return nullptr;
    }
    void clickCardButton(const QString& label, const char* objectName)
    {
        QPushButton* button = cardButton(label, objectName);
        ASSERT_NE(button, nullptr) << label.toStdString() << " " << objectName;
        ASSERT_TRUE(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    static bool shows(const QString& viewportId, const QString& segmentationId)
    {
        const auto active = state().getActiveSegmentation(viewportId);
        return active && active->visible && active->segmentationId == segmentationId;
    }
    static bool hasRepresentation(const QString& viewportId, const QString& segmentationId)
    {
        for (const seg::SegmentationRepresentation& r : state().getSegmentationRepresentations(viewportId)) {
            if (r.segmentationId == segmentationId) return true;
        }
        return false;
    }
    static bool hidden(const QString& viewportId, const QString& segmentationId)
    {
        const QList<seg::SegmentationRepresentation> reps = state().getSegmentationRepresentations(viewportId);
        return !reps.isEmpty() && std::all_of(reps.cbegin(), reps.cend(), [&](const seg::SegmentationRepresentation& r) {
            return r.segmentationId != segmentationId || !r.visible;
        }) && hasRepresentation(viewportId, segmentationId);
    }

    QList<VolumeViewportWidget*> mprCells()
    {
        MprGridView* grid = center()->mprPage()->currentGridView();
        return grid ? grid->orderedVolumeViewportWidgets() : QList<VolumeViewportWidget*>{};
    }
    bool mprShows(const QString& segmentationId)
    {
        const QList<QString> ids = StandaloneAppController::mprViewportIds();
        return std::all_of(ids.cbegin(), ids.cend(), [&](const QString& id) { return shows(id, segmentationId); });
    }
    bool mprEmpty()
    {
        const QList<QString> ids = StandaloneAppController::mprViewportIds();
        return std::all_of(ids.cbegin(), ids.cend(),
                           [](const QString& id) { return state().getSegmentationRepresentations(id).isEmpty(); });
    }
    bool mprLabelShown(const QString& text)
    {
        const QList<VolumeViewportWidget*> cells = mprCells();
        return !cells.isEmpty() && std::all_of(cells.cbegin(), cells.cend(),
                                               [&](VolumeViewportWidget* c) { return labelShown(c, text); });
    }
    void waitForMprSeries(const QString& seriesUid)
    {
        ASSERT_TRUE(waitUntil([&] {
            return mprtest::cellsShowVolume(center()->mprPage()->currentGridView(), mprtest::volumeIdOf(seriesUid));
        }, 60000));
    }

    QTemporaryDir files;
    segservicetest::LibrarySeries seriesA;
    segservicetest::LibrarySeries seriesB;
};

} // namespace

// The apply button of the tab shows the segmentation in the selected cell, asks before it
// replaces another shown one, and refuses one made on another series' volume.
TEST_F(StandaloneAppControllerSegmentationApplyTest, ApplyInTheGridShowsTheOverlayAndAsksBeforeReplacing)
{
    DialogAnswerer dialogs;
    addSegmentation(seriesA, QStringLiteral("seg-liver"), QStringLiteral("Liver"), std::array{8, 27, 6, 21, 0, 11});
    addSegmentation(seriesA, QStringLiteral("seg-kidney"), QStringLiteral("Kidney"), std::array{2, 6, 2, 6, 0, 11});
    addSegmentation(seriesB, QStringLiteral("seg-other"), QStringLiteral("Other series"));
    showSegmentationTab();
    const int redBefore = redPixels(cellViewport());

    clickCardButton(QStringLiteral("Liver"), "segmentationApplyButton");
    ASSERT_TRUE(waitUntil([&] { return shows(cellViewportId(), QStringLiteral("seg-liver")); }, 20000));
    EXPECT_TRUE(waitUntil([&] { return labelShown(cell(), QStringLiteral("Liver")); }, 5000));
    // The painted block (20 x 16 voxels of the 40 x 32 slice) is drawn in the label colour.
    EXPECT_TRUE(waitUntil([&] { return redPixels(cellViewport()) > redBefore + 2000; }, 10000))
        << "red before=" << redBefore << " after=" << redPixels(cellViewport());
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'|').toStdString();
    uitest::saveGrab(&controller->mainWindow(), QStringLiteral("app-segmentation-apply-grid"));

    // Applying the shown one again asks nothing.
    clickCardButton(QStringLiteral("Liver"), "segmentationApplyButton");
    QTest::qWait(200);
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // Another one: asked; cancelled leaves Liver shown.
    dialogs.expect(false);
    clickCardButton(QStringLiteral("Kidney"), "segmentationApplyButton");
    ASSERT_TRUE(waitUntil([&] { return dialogs.messages.size() == 1; }, 5000));
    EXPECT_EQ(dialogs.messages.value(0),
              english("当前视图已经应用了一个分割。继续后会切换为选中的分割，原分割数据仍会保留。是否继续？"));
    QTest::qWait(200);
    EXPECT_TRUE(shows(cellViewportId(), QStringLiteral("seg-liver")));
    EXPECT_FALSE(hasRepresentation(cellViewportId(), QStringLiteral("seg-kidney")));

    // Confirmed: Kidney shown, Liver hidden but kept in the cell.
    dialogs.expect(true);
    clickCardButton(QStringLiteral("Kidney"), "segmentationApplyButton");
    ASSERT_TRUE(waitUntil([&] { return shows(cellViewportId(), QStringLiteral("seg-kidney")); }, 20000));
    EXPECT_TRUE(waitUntil([&] { return hidden(cellViewportId(), QStringLiteral("seg-liver")); }, 5000));
    EXPECT_TRUE(waitUntil([&] { return labelShown(cell(), QStringLiteral("Kidney")); }, 5000));

    // A segmentation of series B cannot be placed on series A's cell.
    dialogs.expect(true);
    dialogs.expect(true);
    clickCardButton(QStringLiteral("Other series"), "segmentationApplyButton");
    ASSERT_TRUE(waitUntil([&] { return dialogs.messages.size() == 4; }, 20000)) << dialogs.messages.join(u'|').toStdString();
    EXPECT_EQ(dialogs.messages.value(3), english("应用分割失败：分割与当前序列无法对齐。"));
    EXPECT_TRUE(shows(cellViewportId(), QStringLiteral("seg-kidney")));
    EXPECT_FALSE(hasRepresentation(cellViewportId(), QStringLiteral("seg-other")));

    // Another series in the cell takes the cell's segmentation off it; the segmentation stays.
    controller->handleDisplaySetClicked(*controller->findDisplaySetBySeriesId(kSeriesB));
    EXPECT_FALSE(hasRepresentation(cellViewportId(), QStringLiteral("seg-kidney")));
    EXPECT_FALSE(cellViewport()->hasLabelmapOverlayActor(QStringLiteral("seg-kidney")));
    EXPECT_FALSE(labelShown(cell(), QStringLiteral("Kidney")));
    EXPECT_TRUE(service().hasSegmentation(QStringLiteral("seg-kidney")));
}

// A series put into a cell brings its own segmentation along, without a question. Hidden there
// with the label's clear button, it stays off when the series comes back, and the brush on the
// cell then asks to apply it; on a series without one, it asks to create or select one.
TEST_F(StandaloneAppControllerSegmentationApplyTest, AShownSeriesBringsItsSegmentationUnlessTheUserHidIt)
{
    DialogAnswerer dialogs;
    addSegmentation(seriesA, QStringLiteral("seg-liver"), QStringLiteral("Liver"), std::array{8, 27, 6, 21, 0, 11});
    showSegmentationTab();
    const DisplaySet a = *controller->findDisplaySetBySeriesId(kSeriesA);
    const DisplaySet b = *controller->findDisplaySetBySeriesId(kSeriesB);
    const auto show = [&](const DisplaySet& set) {
        controller->handleDisplaySetClicked(set);
        ASSERT_TRUE(waitUntil([&] {
            return cellViewport()->currentImageId() == set.imageIds.first() && !cellViewport()->isLoadingOverlayShown();
        }, 30000));
    };
    const auto pressBrush = [&] {
        StandaloneAppControllerTestAccess::forgetLastBrushNotice(*controller);
        services::ToolService::instance().setPrimaryTool(QStringLiteral("Brush"));
        QWidget* main = &controller->mainWindow();
        const QPoint at = cellViewport()->mapTo(main, cellViewport()->rect().center());
        QTest::mouseClick(main->windowHandle(), Qt::LeftButton, {}, at);
    };
    show(b);
    const int redBefore = redPixels(cellViewport());
    show(a);
    ASSERT_TRUE(waitUntil([&] { return shows(cellViewportId(), QStringLiteral("seg-liver")); }, 20000));
    EXPECT_TRUE(waitUntil([&] { return labelShown(cell(), QStringLiteral("Liver")); }, 5000));
    EXPECT_TRUE(waitUntil([&] { return redPixels(cellViewport()) > redBefore + 2000; }, 10000));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'|').toStdString();
    uitest::saveGrab(&controller->mainWindow(), QStringLiteral("app-segmentation-comes-with-series"));

    // Hidden by the user: it stays off when the series comes back; the brush asks to apply it.
    auto* clear = cell()->findChild<StackViewportSegmentationOverlay*>()->findChild<QToolButton*>();
    ASSERT_NE(clear, nullptr);
    QTest::mouseClick(clear, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return hidden(cellViewportId(), QStringLiteral("seg-liver")); }, 5000));
    show(b);
    show(a);
    EXPECT_FALSE(QTest::qWaitFor([&] { return hasRepresentation(cellViewportId(), QStringLiteral("seg-liver")); }, 500));
    pressBrush();
    ASSERT_TRUE(waitUntil([&] { return dialogs.messages.size() == 1; }, 5000));
    EXPECT_EQ(dialogs.messages.value(0), services::LanguageService::instance().text(QStringLiteral("dialog.segmentation.notApplied")));

    // A series that owns no segmentation: create or select one.
    show(b);
    pressBrush();
    ASSERT_TRUE(waitUntil([&] { return dialogs.messages.size() == 2; }, 5000));
    EXPECT_EQ(dialogs.messages.value(1), services::LanguageService::instance().text(QStringLiteral("dialog.segmentation.missingActive")));

    // Applied again from its card, it comes back with its series again.
    show(a);
    clickCardButton(QStringLiteral("Liver"), "segmentationApplyButton");
    ASSERT_TRUE(waitUntil([&] { return shows(cellViewportId(), QStringLiteral("seg-liver")) && labelShown(cell(), QStringLiteral("Liver")); }, 20000));
    show(b);
    EXPECT_FALSE(hasRepresentation(cellViewportId(), QStringLiteral("seg-liver")));
    show(a);
    EXPECT_TRUE(waitUntil([&] { return shows(cellViewportId(), QStringLiteral("seg-liver")); }, 20000));
    EXPECT_EQ(dialogs.messages.size(), 2) << dialogs.messages.join(u'|').toStdString();
}

// Entering MPR brings the grid's segmentation of the series into the three views without a
// question; another one is applied after a confirmation; changing the MPR series by a click
// takes the previous series' segmentation off the MPR views, and back again with its series.
TEST_F(StandaloneAppControllerSegmentationApplyTest, MprShowsTheGridsSegmentationAndDropsItWhenTheSeriesChanges)
{
    DialogAnswerer dialogs;
    addSegmentation(seriesA, QStringLiteral("seg-liver"), QStringLiteral("Liver"), std::array{8, 27, 6, 21, 2, 9});
    addSegmentation(seriesA, QStringLiteral("seg-kidney"), QStringLiteral("Kidney"), std::array{2, 6, 2, 6, 0, 11});
    addSegmentation(seriesB, QStringLiteral("seg-other"), QStringLiteral("Other series"));
    showSegmentationTab();
    clickCardButton(QStringLiteral("Liver"), "segmentationApplyButton");
    ASSERT_TRUE(waitUntil([&] { return shows(cellViewportId(), QStringLiteral("seg-liver")); }, 20000));

    StandaloneAppControllerTestAccess::enterMpr(*controller);
    waitForMprSeries(kSeriesA);
    ASSERT_TRUE(waitUntil([&] { return mprShows(QStringLiteral("seg-liver")); }, 20000));
    EXPECT_TRUE(waitUntil([&] { return mprLabelShown(QStringLiteral("Liver")); }, 5000));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'|').toStdString();
    for (VolumeViewportWidget* mprCell : mprCells()) {
        EXPECT_TRUE(waitUntil([&] { return mprCell->renderViewport()->hasLabelmapOverlayActor(QStringLiteral("seg-liver")); },
                              5000));
    }
    // The axial view cuts the block in its middle slice: red there.
    EXPECT_TRUE(waitUntil([&] { return redPixels(mprCells().value(0)->renderViewport()) > 500; }, 10000));
    uitest::saveGrab(&controller->mainWindow(), QStringLiteral("app-segmentation-apply-mpr"));

    // Apply of Kidney in MPR asks once; confirmed, it replaces Liver in all three views.
    dialogs.expect(true);
    clickCardButton(QStringLiteral("Kidney"), "segmentationApplyButton");
    ASSERT_TRUE(waitUntil([&] { return mprShows(QStringLiteral("seg-kidney")); }, 20000));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages.value(0),
              english("MPR 三视图已经应用了一个分割。继续后会切换为选中的分割，原分割数据仍会保留。是否继续？"));
    for (const QString& id : StandaloneAppController::mprViewportIds()) {
        EXPECT_TRUE(waitUntil([&] { return hidden(id, QStringLiteral("seg-liver")); }, 5000)) << id.toStdString();
    }
    EXPECT_TRUE(waitUntil([&] { return mprLabelShown(QStringLiteral("Kidney")); }, 5000));
    // The grid cell still shows Liver.
    EXPECT_TRUE(shows(cellViewportId(), QStringLiteral("seg-liver")));

    // A segmentation of series B is refused on series A's MPR, with its own message.
    dialogs.expect(true);
    clickCardButton(QStringLiteral("Other series"), "segmentationApplyButton");
    dialogs.expect(true);
    ASSERT_TRUE(waitUntil([&] { return dialogs.messages.size() >= 2 &&
                                       dialogs.messages.last() == english("应用分割失败：分割与当前 MPR 序列无法对齐。"); },
                          20000))
        << dialogs.messages.join(u'|').toStdString();

    // A series click in MPR: the previous series' segmentations leave the MPR views.
    const int dialogsBefore = dialogs.messages.size();
    controller->handleDisplaySetClicked(*controller->findDisplaySetBySeriesId(kSeriesB));
    EXPECT_TRUE(mprEmpty());
    waitForMprSeries(kSeriesB);
    EXPECT_TRUE(mprEmpty());
    for (VolumeViewportWidget* mprCell : mprCells()) {
        EXPECT_FALSE(mprCell->renderViewport()->hasLabelmapOverlayActor(QStringLiteral("seg-kidney")));
        EXPECT_FALSE(labelShown(mprCell, QStringLiteral("Kidney")));
    }
    EXPECT_EQ(redPixels(mprCells().value(0)->renderViewport()), 0);
    EXPECT_EQ(controller->selectedSeries()->seriesInstanceUid, kSeriesB);
    // The segmentations stay, and the grid keeps Liver.
    EXPECT_TRUE(service().hasSegmentation(QStringLiteral("seg-kidney")));
    EXPECT_TRUE(shows(cellViewportId(), QStringLiteral("seg-liver")));
    uitest::saveGrab(&controller->mainWindow(), QStringLiteral("app-segmentation-mpr-series-changed"));

    // Back to series A: the grid's segmentation comes back silently.
    controller->handleDisplaySetClicked(*controller->findDisplaySetBySeriesId(kSeriesA));
    waitForMprSeries(kSeriesA);
    ASSERT_TRUE(waitUntil([&] { return mprShows(QStringLiteral("seg-liver")); }, 20000));
    EXPECT_FALSE(hasRepresentation(QStringLiteral("mpr-1-1"), QStringLiteral("seg-kidney")));
    EXPECT_EQ(dialogs.messages.size(), dialogsBefore);
}

// The show-3D button: a contour drawn on slice 5 is rasterised into the labelmap exactly where
// an independent rasterisation of the same polygon on the series' DICOM geometry puts it, and
// the surfaces are shown in the 3D window, which a second request reuses.
TEST_F(StandaloneAppControllerSegmentationApplyTest, Show3DRasterisesContoursAndShowsSurfacesInOneWindow)
{
    DialogAnswerer dialogs;
    const QString contoured =
        addSegmentation(seriesA, QStringLiteral("seg-contour"), QStringLiteral("Contoured"));
    ASSERT_TRUE(state().ensureContourData(contoured, true));
    // A pentagon in world millimetres on the plane of slice 5 (z = 12.5), corners off the grid.
    const QList<std::array<double, 3>> corners{
        {-13.3, -11.1, 12.5}, {2.9, -12.6, 12.5}, {7.35, -3.2, 12.5}, {-1.4, 2.45, 12.5}, {-15.8, -4.05, 12.5}};
    QJsonArray polygon;
    auto annotation = std::make_shared<render::tools::stateManagement::Annotation>();
    annotation->annotationUID = QStringLiteral("drawn-contour");
    annotation->metadata.toolName = QStringLiteral("SplineContourSegmentationTool");
    annotation->metadata.FrameOfReferenceUID = kStudyA + QStringLiteral(".9");
    annotation->data.segmentation = {contoured, 1};
    for (const auto& c : corners) {
        annotation->data.contour.polyline.append(render::tools::stateManagement::AnnotationPoint{c[0], c[1], c[2]});
        polygon.append(QJsonArray{c[0], c[1], c[2]});
    }
    annotation->data.contour.closed = true;
    ASSERT_FALSE(render::tools::stateManagement::addAnnotation(annotation, annotation->metadata.FrameOfReferenceUID)
                     .isEmpty());
    ASSERT_TRUE(state().addContourAnnotation(contoured, 1, annotation->annotationUID, true));
    const QJsonObject expected =
        readGeometry(folderA(), QString::fromUtf8(QJsonDocument(polygon).toJson(QJsonDocument::Compact)));
    ASSERT_EQ(expected.value(QStringLiteral("slice")).toInt(), 5);

    showSegmentationTab();
    clickCardButton(QStringLiteral("Contoured"), "segmentationShow3DButton");
    ASSERT_TRUE(waitUntil([&] {
        Segmentation3DWindow* window3D = StandaloneAppControllerTestAccess::segmentation3DWindow(*controller);
        return window3D && window3D->isVisible();
    }, 60000)) << dialogs.messages.join(u'|').toStdString();
    Segmentation3DWindow* window3D = StandaloneAppControllerTestAccess::segmentation3DWindow(*controller);
    EXPECT_EQ(window3D->parentWidget(), &controller->mainWindow());
    EXPECT_TRUE(window3D->isWindow());
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'|').toStdString();

    // The labelmap holds exactly the voxels of the independent rasterisation.
    const seg::VolumeLabelmapData* labelmap = state().volumeLabelmapData(contoured);
    const QList<int>* voxels = state().volumeLabelmapScalarData(contoured);
    ASSERT_TRUE(labelmap && voxels);
    const auto& d = labelmap->dimensions;
    QStringList filled;
    for (qsizetype n = 0; n < voxels->size(); ++n) {
        if ((*voxels)[n] == 0) continue;
        EXPECT_EQ((*voxels)[n], 1);
        filled << QStringLiteral("%1,%2,%3").arg(n % d[0]).arg((n / d[0]) % d[1]).arg(n / (qsizetype(d[0]) * d[1]));
    }
    QStringList wanted;
    for (const QJsonValue& v : expected.value(QStringLiteral("voxels")).toArray()) wanted << v.toString();
    filled.sort();
    wanted.sort();
    EXPECT_GT(wanted.size(), 200);
    EXPECT_EQ(filled, wanted);
    QTest::qWait(300);
    uitest::saveGrab(window3D, QStringLiteral("app-segmentation-3d-contour"));
    // The tab's opening mark is cleared: the button works again.
    EXPECT_TRUE(waitUntil([&] { return cardButton(QStringLiteral("Contoured"), "segmentationShow3DButton")->isEnabled(); },
                          5000));

    // A painted block: its surface lies on the block's world bounds, within a voxel.
    const std::array<int, 6> block{10, 21, 8, 19, 3, 8};
    const QString painted = addSegmentation(seriesA, QStringLiteral("seg-block"), QStringLiteral("Block"), block);
    const QJsonObject geometry = readGeometry(folderA());
    const SurfaceList surfaces = segservicetest::valueOf(service().computeSurfaceData(painted));
    ASSERT_EQ(surfaces.size(), 1);
    std::array<double, 3> low{1e9, 1e9, 1e9};
    std::array<double, 3> high{-1e9, -1e9, -1e9};
    const QList<float>& points = surfaces.first().points;
    ASSERT_GT(points.size(), 9);
    for (qsizetype n = 0; n + 2 < points.size(); n += 3) {
        for (int a = 0; a < 3; ++a) {
            low[a] = std::min(low[a], double(points[n + a]));
            high[a] = std::max(high[a], double(points[n + a]));
        }
    }
    for (int a = 0; a < 3; ++a) {
        const double origin = geometry.value(QStringLiteral("origin")).toArray().at(a).toDouble();
        const double spacing = geometry.value(QStringLiteral("spacing")).toArray().at(a).toDouble();
        const double first = origin + block[2 * a] * spacing;
        const double last = origin + block[2 * a + 1] * spacing;
        EXPECT_NEAR(low[a], first, spacing) << "axis " << a;
        EXPECT_NEAR(high[a], last, spacing) << "axis " << a;
        EXPECT_LT(low[a], first + 1e-3) << "axis " << a;
        EXPECT_GT(high[a], last - 1e-3) << "axis " << a;
    }

    // The second request reuses the window.
    showSegmentationTab();
    window3D->hide();
    clickCardButton(QStringLiteral("Block"), "segmentationShow3DButton");
    ASSERT_TRUE(waitUntil([&] { return window3D->isVisible(); }, 60000)) << dialogs.messages.join(u'|').toStdString();
    EXPECT_EQ(StandaloneAppControllerTestAccess::segmentation3DWindow(*controller), window3D);
    EXPECT_EQ(controller->mainWindow().findChildren<Segmentation3DWindow*>().size(), 1);
    QTest::qWait(300);
    uitest::saveGrab(window3D, QStringLiteral("app-segmentation-3d-block"));

    // No voxels and no contours: the no-surface notice, and the mark cleared.
    addSegmentation(seriesA, QStringLiteral("seg-empty"), QStringLiteral("Empty"));
    showSegmentationTab();
    dialogs.expect(true);
    clickCardButton(QStringLiteral("Empty"), "segmentationShow3DButton");
    ASSERT_TRUE(waitUntil([&] { return !dialogs.messages.isEmpty(); }, 60000));
    EXPECT_EQ(dialogs.messages.value(0), english("当前分割没有可显示的 3D Surface。"));
    EXPECT_TRUE(waitUntil([&] { return cardButton(QStringLiteral("Empty"), "segmentationShow3DButton")->isEnabled(); },
                          5000));
}

// On a one-core machine's pool: a start on two cells, each bringing its series' stored
// segmentation (two volumes built and two labelmaps applied at once), while a third volume is
// built from the same files. Every build and both applications end, and the window paints them.
TEST_F(StandaloneAppControllerSegmentationApplyTest, TwoCellsBringTheirSegmentationsAtOnceOnAOneThreadPool)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    const auto restorePool = qScopeGuard([&] { pool->setMaxThreadCount(threads); });

    addSegmentation(seriesA, QStringLiteral("seg-a"), QStringLiteral("Liver"), std::array{8, 27, 6, 21, 0, 11});
    addSegmentation(seriesB, QStringLiteral("seg-b"), QStringLiteral("Kidney"), std::array{4, 19, 4, 15, 0, 5});
    for (const char* id : {"seg-a", "seg-b"})
        service().requestAutosavePlaceholder({QString::fromLatin1(id), cellViewportId(), QStringLiteral("Brush"), 1});
    ASSERT_TRUE(waitUntil([&] {
        return services::LabelmapAutosave::instance().isIdle()
            && QFile::exists(service().segmentationLabelmapFilePath(QStringLiteral("seg-a")))
            && QFile::exists(service().segmentationLabelmapFilePath(QStringLiteral("seg-b")));
    }, 20000));

    // A second start with two cells and nothing built yet.
    controller.reset();
    state().resetState();
    services::segmentationOwnerSeries().clear();
    render::cache::IImageVolumeCache::instance()->purgeCache();
    services::SettingService::instance().saveStandaloneDefaultGridLayout(1, 2);
    DialogAnswerer dialogs;
    ControllerUiTest::launch();
    QFuture<render::cache::IImageVolume> third =
        render::cache::createAndCacheVolume(QStringLiteral("streamingImageVolume:third"), seriesA.imageIds);

    const QString cellOfA = center()->getDefaultModeViewportSeriesId(1, 1) == kSeriesA
                                ? center()->getDefaultModeViewportId(1, 1)
                                : center()->getDefaultModeViewportId(1, 2);
    const QString cellOfB = center()->getDefaultModeViewportSeriesId(1, 2) == kSeriesB
                                ? center()->getDefaultModeViewportId(1, 2)
                                : center()->getDefaultModeViewportId(1, 1);
    ASSERT_NE(cellOfA, cellOfB) << "the two series are shown side by side";
    ASSERT_TRUE(waitUntil([&] {
        return shows(cellOfA, QStringLiteral("seg-a")) && shows(cellOfB, QStringLiteral("seg-b")) && third.isFinished();
    }, 30000)) << dialogs.messages.join(u'|').toStdString();
    EXPECT_EQ(testsupport::failureOf(third), QString());
    EXPECT_EQ(third.result().dimensions[2], int(seriesA.imageIds.size()));
    EXPECT_TRUE(render::cache::IImageVolumeCache::instance()->getVolume(
        StandaloneAppController::volumeIdForSeries(kSeriesB)).has_value());
    for (int column = 1; column <= 2; ++column) {
        StackViewportWidget* cellWidget = center()->defaultPage()->findViewportWidgetByRowCol(1, column);
        ASSERT_NE(cellWidget, nullptr);
        EXPECT_TRUE(waitUntil([&] { return redPixels(cellWidget->renderViewport()) > 200; }, 10000)) << column;
    }
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'|').toStdString();
    uitest::saveGrab(&controller->mainWindow(), QStringLiteral("app-two-segmentations-one-thread"));
}
