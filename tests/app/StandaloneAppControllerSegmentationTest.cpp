// The controller's segmentation actions on the real window: creating a segmentation on the
// shown series, painting it with the brush, its autosaved file, listing it again after a
// restart, editing its segments from the segmentation tab, deleting, NIfTI export and import,
// and the notice when the brush has no segmentation to paint.
#include "app/controllers/StandaloneAppController.h"
#include "render/cache/IImageVolumeCache.h"
#include "render/core/stack/StackViewport.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"
#include "services/language/LanguageService.h"
#include "services/segmentation/LabelmapAutosave.h"
#include "services/segmentation/SegmentationOwnerSeries.h"
#include "services/segmentation/SegmentationService.h"
#include "services/settings/SettingService.h"
#include "services/tools/ToolService.h"
#include "tests/app/ControllerUiTest.h"
#include "tests/render/StackViewportTestSupport.h"
#include "tests/services/SegmentationSeriesTestSupport.h"
#include "tests/ui/SegmentationPanelTestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/center/CenterViewPanel.h"
#include "ui/center/defaultView/DefaultModeView.h"
#include "ui/center/overlay/StackViewportSegmentationOverlay.h"
#include "ui/center/stack/StackViewportWidget.h"
#include "ui/dialogs/StandaloneMessageDialog.h"
#include "ui/dialogs/ToastWidget.h"
#include "ui/rightPanel/SegmentationPanelWidgets.h"
#include "ui/rightPanel/StandaloneRightPanel.h"
#include "ui/rightPanel/StandaloneSegmentationPanelView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <QToolButton>

#include <functional>

using app::standalone::controllers::StandaloneAppController;
using segservicetest::LibrarySeries;
using services::SegmentationService;
using stacktest::waitUntil;

namespace {

namespace seg = render::tools::stateManagement::segmentation;

seg::SegmentationStateManager& state()
{
    return seg::SegmentationStateManager::instance();
}

QString text(const char* key)
{
    return services::LanguageService::instance().text(QString::fromLatin1(key));
}

// The default names the service gives, in the language the program started in.
QString segmentationName(int number)
{
    return services::LanguageService::instance().formatText(QStringLiteral("segmentation.naming.segmentation"), {number});
}
QString segmentName(int number)
{
    return services::LanguageService::instance().formatText(QStringLiteral("segmentation.naming.segment"), {number});
}

// Runs python with the script; its standard output, trimmed.
QString python(const QString& script, const QStringList& arguments)
{
    const importtest::ProcessOutput output =
        importtest::runTool(testsupport::systemPython(), QStringList{QStringLiteral("-c"), script} + arguments);
    EXPECT_EQ(output.exitCode, 0) << output.err.toStdString();
    return QString::fromUtf8(output.out).trimmed();
}

// "<voxels of 1> <voxels above 1> <shape>" of a NIfTI file, as nibabel reads it.
QString niftiSummary(const QString& path)
{
    return python(QStringLiteral("import sys, numpy as np, nibabel as nib\n"
                                 "d = np.asarray(nib.load(sys.argv[1]).dataobj)\n"
                                 "print(int((d == 1).sum()), int((d > 1).sum()), 'x'.join(map(str, d.shape)))"),
                  {path});
}

// Every dialog the controller shows, as it is shown: message dialogs are noted (title, message,
// whether a mouse button was held) and answered, file dialogs are handed to the test's step.
class DialogDriver : public QObject {
public:
    struct Notice {
        QString title;
        QString message;
        bool buttonHeld = false;
    };

    DialogDriver() { qApp->installEventFilter(this); }
    ~DialogDriver() override { qApp->removeEventFilter(this); }

    QList<Notice> notices;
    bool confirmQuestions = true;
    std::function<void(QFileDialog*)> fileStep;
    // Message dialogs are grabbed under this name before they are answered, when it is set.
    QString grabName;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show) return false;
        if (auto* files = qobject_cast<QFileDialog*>(watched)) {
            QPointer<QFileDialog> dialog(files);
            QTimer::singleShot(0, this, [this, dialog] {
                if (!dialog) return;
                if (fileStep) {
                    fileStep(dialog);
                } else {
                    ADD_FAILURE() << "unexpected file dialog";
                }
                if (dialog && dialog->isVisible()) dialog->reject();
            });
        } else if (auto* message = qobject_cast<app::standalone::ui::StandaloneMessageDialog*>(watched)) {
            Notice notice;
            notice.title = message->findChild<QLabel*>(QStringLiteral("standaloneMessageDialogTitle"))->text();
            notice.message = message->findChild<QLabel*>(QStringLiteral("standaloneMessageDialogMessage"))->text();
            notice.buttonHeld = QGuiApplication::mouseButtons() != Qt::NoButton;
            notices << notice;
            QPointer<QDialog> dialog(message);
            const bool confirm = confirmQuestions;
            QTimer::singleShot(0, this, [dialog, confirm, grab = grabName] {
                if (!dialog) return;
                if (!grab.isEmpty() && QTest::qWaitForWindowExposed(dialog)) uitest::saveGrab(dialog, grab);
                auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("standaloneMessageDialogCancelButton"));
                auto* button = (confirm || !cancel || !cancel->isVisible())
                                   ? dialog->findChild<QPushButton*>(QStringLiteral("standaloneMessageDialogConfirmButton"))
                                   : cancel;
                QTest::mouseClick(button, Qt::LeftButton);
            });
        }
        return false;
    }
};

class StandaloneAppControllerSegmentationTest : public controllertest::ControllerUiTest {
protected:
    StandaloneAppControllerSegmentationTest()
        : ControllerUiTest({.gridRows = 1, .gridColumns = 1, .primaryToolButtonId = {}})
    {
    }

    void SetUp() override
    {
        ControllerUiTest::SetUp();
        state().resetState();
        services::segmentationOwnerSeries().clear();
        QFile::remove(segservicetest::segmentationsFolder()); // left by a failed run of the autosave test
        QDir(segservicetest::segmentationsFolder()).removeRecursively();
        importtest::resetLibrary();
        series = segservicetest::importGeneratedSeries(folder.filePath(QStringLiteral("ct")),
                                                       QStringLiteral("1.2.826.0.1.3680043.8.498.4201"),
                                                       QStringLiteral("1.2.826.0.1.3680043.8.498.4201.1"), 16, 12, 5);
    }
    void TearDown() override
    {
        controller.reset();
        waitUntil([] { return services::LabelmapAutosave::instance().isIdle(); }, 10000);
        state().resetState();
        services::segmentationOwnerSeries().clear();
        render::cache::IImageVolumeCache::instance()->purgeCache();
        ControllerUiTest::TearDown();
    }

    // Launches as the launcher does and waits until cell 1-1 shows the series' first image.
    void launch() override
    {
        ControllerUiTest::launch();
        right()->selectSegmentationTab();
        ASSERT_NE(cell(), nullptr);
        ASSERT_TRUE(waitUntil(
            [&] { return viewport()->currentImageId() == series.imageIds.first() && !viewport()->isLoadingOverlayShown(); },
            30000));
    }

    StackViewportWidget* cell() const
    {
        return controller->mainWindow().centerViewPanel()->defaultPage()->findViewportWidgetByRowCol(1, 1);
    }
    render::core::StackViewport* viewport() const { return cell()->renderViewport(); }
    QString viewportId() const { return viewport()->id(); }

    // The label of cell 1-1's segmentation overlay; empty when it shows none.
    QString cellLabel() const
    {
        auto* overlay = cell()->findChild<StackViewportSegmentationOverlay*>();
        if (!overlay || !overlay->isVisible()) return {};
        const QLabel* label = overlay->findChildren<QLabel*>().value(0);
        return label && label->isVisible() ? label->text() : QString();
    }

    StandaloneSegmentationPanelView* tab() const
    {
        return controller->mainWindow().rightPanel()->findChild<StandaloneSegmentationPanelView*>();
    }
    QList<QWidget*> cards() const
    {
        return segmentationtest::childrenNamed(tab()->findChild<QScrollArea*>()->widget(),
                                               QStringLiteral("segmentationCard"));
    }
    QWidget* cardOf(const QString& label) const
    {
        for (QWidget* card : cards()) {
            auto* name = card->findChild<QLabel*>(QStringLiteral("segmentationNameLabel"));
            if (name && name->toolTip() == label) return card;
        }
        return nullptr;
    }
    void clickCard(const QString& label, const char* buttonName)
    {
        QWidget* card = cardOf(label);
        ASSERT_NE(card, nullptr) << label.toStdString();
        auto* button = card->findChild<QPushButton*>(QString::fromLatin1(buttonName));
        ASSERT_NE(button, nullptr) << buttonName;
        tab()->findChild<QScrollArea*>()->ensureWidgetVisible(button);
        segmentationtest::click(button);
    }

    QList<services::models::SegmentationListItem> listed() const { return SegmentationService::instance().segmentations(); }

    // Clicks the tab's create button and waits for the new segmentation to be listed.
    QString create()
    {
        const qsizetype before = listed().size();
        segmentationtest::click(tab()->findChild<QToolButton*>(QStringLiteral("segmentationCreateButton")));
        EXPECT_TRUE(waitUntil([&] { return listed().size() == before + 1 && cards().size() == before + 1; }, 30000));
        const std::optional<seg::SegmentationRepresentation> active = state().getActiveSegmentation(viewportId());
        return active ? active->segmentationId : QString();
    }

    // A left-button drag with the brush across the middle of cell 1-1, as the window system
    // delivers it.
    void paintStroke(int dy = 0)
    {
        services::ToolService::instance().setPrimaryTool(QStringLiteral("Brush"));
        QWidget* window = viewport()->window();
        const QPoint from = viewport()->mapTo(window, viewport()->rect().center() + QPoint(-40, dy));
        const QPoint to = viewport()->mapTo(window, viewport()->rect().center() + QPoint(40, dy));
        QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, from);
        for (int step = 1; step <= 4; ++step) QTest::mouseMove(window->windowHandle(), from + (to - from) * step / 4);
        QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, to);
    }

    static int paintedVoxels(const QString& segmentationId)
    {
        const QList<int>* voxels = state().volumeLabelmapScalarData(segmentationId);
        return voxels ? int(std::count_if(voxels->cbegin(), voxels->cend(), [](int v) { return v != 0; })) : 0;
    }

    // A file in place of the labelmap folder makes every autosave write fail.
    static bool blockLabelmapFolder()
    {
        const QString labelmaps = segservicetest::segmentationsFolder();
        QDir(labelmaps).removeRecursively();
        QFile blocker(labelmaps);
        return blocker.open(QIODevice::WriteOnly);
    }

    static bool autosaved(const QString& segmentationId)
    {
        return services::LabelmapAutosave::instance().isIdle()
            && QFile::exists(SegmentationService::instance().segmentationLabelmapFilePath(segmentationId));
    }

    QTemporaryDir folder;
    LibrarySeries series;
    DialogDriver dialogs;
};

} // namespace

TEST_F(StandaloneAppControllerSegmentationTest, APaintedSegmentationComesBackWithItsSeriesAfterARestart)
{
    launch();
    const QString id = create();
    ASSERT_FALSE(id.isEmpty());
    EXPECT_TRUE(dialogs.notices.isEmpty());
    EXPECT_EQ(listed().first().label, segmentationName(1));
    EXPECT_EQ(listed().first().seriesId, series.seriesUid);
    EXPECT_EQ(cellLabel(), segmentationName(1));

    paintStroke();
    ASSERT_TRUE(waitUntil([&] { return paintedVoxels(id) > 0 && autosaved(id); }, 20000)) << paintedVoxels(id);
    const QString file = SegmentationService::instance().segmentationLabelmapFilePath(id);
    EXPECT_EQ(QFileInfo(file).fileName(), id + QStringLiteral(".nii.gz"));
    EXPECT_EQ(QFileInfo(file).dir().dirName(), QStringLiteral("segmentations"));
    EXPECT_EQ(niftiSummary(file), QStringLiteral("%1 0 16x12x5").arg(paintedVoxels(id)));
    EXPECT_TRUE(dialogs.notices.isEmpty());
    uitest::saveGrab(&controller->mainWindow(), QStringLiteral("app-segmentation-painted"));

    // A second start on the same library: the stored segmentation is listed and, with its series
    // in cell 1-1, shown there with its voxels, and the brush paints on without any notice.
    const int paintedBefore = paintedVoxels(id);
    controller.reset();
    state().resetState();
    services::segmentationOwnerSeries().clear();
    launch();
    ASSERT_EQ(listed().size(), 1);
    EXPECT_EQ(listed().first().segmentationId, id);
    EXPECT_EQ(cards().size(), 1);
    EXPECT_NE(cardOf(segmentationName(1)), nullptr);
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<seg::SegmentationRepresentation> active = state().getActiveSegmentation(viewportId());
        return active && active->visible && active->segmentationId == id && cellLabel() == segmentationName(1);
    }, 30000)) << cellLabel().toStdString();
    EXPECT_EQ(paintedVoxels(id), paintedBefore);
    uitest::saveGrab(&controller->mainWindow(), QStringLiteral("app-segmentation-restored"));

    // The first stroke covered its whole slice: the wheel goes on to another one.
    const QPoint centre = viewport()->rect().center();
    QWheelEvent wheel(QPointF(centre), QPointF(viewport()->mapToGlobal(centre)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport(), &wheel);
    ASSERT_TRUE(waitUntil([&] { return viewport()->currentImageIndex() != 0 && !viewport()->isLoadingOverlayShown(); }));
    paintStroke();
    ASSERT_TRUE(waitUntil([&] { return paintedVoxels(id) > paintedBefore && autosaved(id); }, 20000));
    EXPECT_TRUE(dialogs.notices.isEmpty()) << dialogs.notices.value(0).message.toStdString();
    EXPECT_EQ(niftiSummary(file), QStringLiteral("%1 0 16x12x5").arg(paintedVoxels(id)));
}

// A stroke refused because the cache dropped the volume the labels lie on says so, and the
// volume comes back, so the next stroke paints.
TEST_F(StandaloneAppControllerSegmentationTest, AStrokeAfterTheVolumeLeftTheCacheSaysSoAndTheNextOnePaints)
{
    launch();
    const QString id = create();
    ASSERT_FALSE(id.isEmpty());
    const QString volumeId = StandaloneAppController::volumeIdForSeries(series.seriesUid);
    render::cache::IImageVolumeCache::instance()->removeVolume(volumeId);

    paintStroke();
    ASSERT_TRUE(waitUntil([&] { return dialogs.notices.size() == 1; }, 5000));
    EXPECT_EQ(dialogs.notices.first().title, text("dialog.common.operationFailed"));
    EXPECT_EQ(dialogs.notices.first().message, text("dialog.segmentation.referenceVolumeReleased"));
    EXPECT_EQ(paintedVoxels(id), 0);

    ASSERT_TRUE(waitUntil([&] { return render::cache::IImageVolumeCache::instance()->getVolume(volumeId).has_value(); },
                          30000));
    paintStroke();
    ASSERT_TRUE(waitUntil([&] { return paintedVoxels(id) > 0; }, 5000));
    EXPECT_EQ(dialogs.notices.size(), 1);
}

TEST_F(StandaloneAppControllerSegmentationTest, SegmentsAreAddedSelectedRenamedHiddenAndDeletedFromTheTab)
{
    launch();
    const QString id = create();
    ASSERT_FALSE(id.isEmpty());
    const auto segments = [&] { return listed().first().segments; };
    const auto rows = [&] { return segmentationtest::childrenNamed(cards().first(), QStringLiteral("segmentLabelRow")); };
    // The pointer leaves and enters again, which shows a row's or header's buttons.
    const auto hover = [](QWidget* widget) {
        segmentationtest::leave(widget);
        segmentationtest::enter(widget);
    };

    segmentationtest::click(cards().first()->findChild<QPushButton*>(QStringLiteral("segmentationAddLabelButton")));
    ASSERT_TRUE(waitUntil([&] { return rows().size() == 2; }, 5000));
    EXPECT_EQ(segments().at(1).label, segmentName(2));
    EXPECT_EQ(state().getActiveSegmentIndex(id), 2);

    segmentationtest::click(rows().at(0), QPoint(14, 16));
    EXPECT_EQ(state().getActiveSegmentIndex(id), 1);

    // Rename segment 1 in its row, then the segmentation in its card header.
    hover(rows().at(0));
    segmentationtest::click(rows().at(0)->findChild<QToolButton*>(QStringLiteral("segmentRenameButton")));
    auto openEditor = [&]() -> QLineEdit* {
        for (auto* editor : tab()->findChildren<segmentationPanel::SegmentNameEditor*>()) {
            if (!editor->isAbandoned() && editor->isVisible()) return editor;
        }
        return nullptr;
    };
    ASSERT_NE(openEditor(), nullptr);
    openEditor()->selectAll();
    QTest::keyClicks(openEditor(), QStringLiteral("Liver"));
    QTest::keyClick(openEditor(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return segments().at(0).label == QStringLiteral("Liver"); }, 5000));

    QWidget* header = cards().first()->findChild<QWidget*>(QStringLiteral("segmentationCardHeader"));
    hover(header);
    segmentationtest::click(cards().first()->findChild<QToolButton*>(QStringLiteral("segmentationRenameButton")));
    ASSERT_NE(openEditor(), nullptr);
    openEditor()->selectAll();
    QTest::keyClicks(openEditor(), QStringLiteral("Abdomen"));
    QTest::keyClick(openEditor(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return listed().first().label == QStringLiteral("Abdomen"); }, 5000));
    EXPECT_EQ(cellLabel(), QStringLiteral("Abdomen"));

    // Hide segment 2, then delete it.
    hover(rows().at(1));
    segmentationtest::click(rows().at(1)->findChild<QToolButton*>(QStringLiteral("segmentVisibilityButton")));
    ASSERT_TRUE(waitUntil([&] { return !segments().at(1).visible; }, 5000));
    EXPECT_TRUE(segments().at(0).visible);
    uitest::saveGrab(&controller->mainWindow(), QStringLiteral("app-segmentation-segments"));

    hover(rows().at(1));
    segmentationtest::click(rows().at(1)->findChild<QToolButton*>(QStringLiteral("segmentDeleteButton")));
    segmentationtest::enter(rows().at(1)); // the row was rebuilt under the pointer
    auto* confirm = rows().at(1)->findChild<QPushButton*>(QStringLiteral("segmentDeleteConfirmButton"));
    ASSERT_NE(confirm, nullptr);
    segmentationtest::click(confirm);
    ASSERT_TRUE(waitUntil([&] { return segments().size() == 1 && rows().size() == 1; }, 5000));
    EXPECT_EQ(segments().first().label, QStringLiteral("Liver"));
    EXPECT_TRUE(viewport()->hasLabelmapOverlayActor(id));

    // The last segment takes the segmentation with it: its card, its cell label and its overlay go.
    hover(rows().at(0));
    segmentationtest::click(rows().at(0)->findChild<QToolButton*>(QStringLiteral("segmentDeleteButton")));
    segmentationtest::enter(rows().at(0));
    confirm = rows().at(0)->findChild<QPushButton*>(QStringLiteral("segmentDeleteConfirmButton"));
    ASSERT_NE(confirm, nullptr);
    segmentationtest::click(confirm);
    ASSERT_TRUE(waitUntil([&] { return listed().isEmpty() && cards().isEmpty(); }, 5000));
    EXPECT_EQ(cellLabel(), QString());
    EXPECT_FALSE(viewport()->hasLabelmapOverlayActor(id));
    EXPECT_TRUE(dialogs.notices.isEmpty());
}

// Deleting a segmentation that a cell holds hidden under another keeps the other one's label,
// and the deleted one's file goes with it.
TEST_F(StandaloneAppControllerSegmentationTest, DeletingAHiddenSegmentationKeepsTheLabelOfTheOneShown)
{
    launch();
    const QString first = create();
    paintStroke();
    ASSERT_TRUE(waitUntil([&] { return paintedVoxels(first) > 0 && autosaved(first); }, 20000));
    const QString firstFile = SegmentationService::instance().segmentationLabelmapFilePath(first);

    const QString second = create(); // the question is confirmed
    ASSERT_EQ(dialogs.notices.size(), 1);
    EXPECT_EQ(dialogs.notices.first().title, text("dialog.message.newSegmentation"));
    ASSERT_NE(second, first);
    EXPECT_FALSE(state().getSegmentationRepresentation(viewportId(), first, seg::SegmentationRepresentationType::Labelmap)
                     ->visible);
    EXPECT_EQ(cellLabel(), segmentationName(2));

    clickCard(segmentationName(1), "segmentationDeleteButton");
    clickCard(segmentationName(1), "segmentationDeleteConfirmButton");
    ASSERT_TRUE(waitUntil([&] { return listed().size() == 1 && cards().size() == 1; }, 5000));
    EXPECT_EQ(listed().first().segmentationId, second);
    EXPECT_FALSE(QFile::exists(firstFile));
    EXPECT_EQ(cellLabel(), segmentationName(2));

    // Deleting the shown one clears the label.
    clickCard(segmentationName(2), "segmentationDeleteButton");
    clickCard(segmentationName(2), "segmentationDeleteConfirmButton");
    ASSERT_TRUE(waitUntil([&] { return listed().isEmpty() && cards().isEmpty(); }, 5000));
    EXPECT_EQ(cellLabel(), QString());
    EXPECT_EQ(dialogs.notices.size(), 1);
}

// A creation that fails leaves the cell as it was: the segmentation it showed is shown again
// and no half-made segmentation stays listed. Declining the question changes nothing.
TEST_F(StandaloneAppControllerSegmentationTest, AFailedCreationPutsBackTheSegmentationTheCellShowed)
{
    launch();
    const QString first = create();
    ASSERT_FALSE(first.isEmpty());

    dialogs.confirmQuestions = false;
    segmentationtest::click(tab()->findChild<QToolButton*>(QStringLiteral("segmentationCreateButton")));
    ASSERT_EQ(dialogs.notices.size(), 1);
    EXPECT_EQ(listed().size(), 1);
    EXPECT_EQ(cellLabel(), segmentationName(1));

    // The series volume replaced by one too large for a labelmap: the service refuses it.
    render::cache::IImageVolume huge;
    huge.volumeId = StandaloneAppController::volumeIdForSeries(series.seriesUid);
    huge.imageIds = series.imageIds;
    huge.imageData = vtkSmartPointer<vtkImageData>::New();
    huge.dimensions[0] = huge.dimensions[1] = huge.dimensions[2] = 4096;
    render::cache::IImageVolumeCache::instance()->removeVolume(huge.volumeId);
    render::cache::IImageVolumeCache::instance()->putVolume(huge);

    dialogs.confirmQuestions = true;
    segmentationtest::click(tab()->findChild<QToolButton*>(QStringLiteral("segmentationCreateButton")));
    ASSERT_TRUE(waitUntil([&] { return dialogs.notices.size() == 3; }, 20000));
    EXPECT_EQ(dialogs.notices.at(2).title, text("dialog.message.newSegmentation"));
    EXPECT_EQ(dialogs.notices.at(2).message, text("dialog.message.createSegmentationFailed"));
    const std::optional<seg::SegmentationRepresentation> active = state().getActiveSegmentation(viewportId());
    ASSERT_TRUE(active.has_value());
    EXPECT_EQ(active->segmentationId, first);
    EXPECT_TRUE(active->visible);
    EXPECT_EQ(listed().size(), 1);
    EXPECT_EQ(cards().size(), 1);
    EXPECT_EQ(cellLabel(), segmentationName(1));
}

// Export: a name typed as x.nii.gz is written there, compressed. Import: a file carrying the
// series' affine lands on that series' voxels.
TEST_F(StandaloneAppControllerSegmentationTest, ExportKeepsANiiGzNameAndImportPlacesTheFileOnTheShownSeries)
{
    launch();
    const QString id = create();
    paintStroke();
    ASSERT_TRUE(waitUntil([&] { return paintedVoxels(id) > 0 && autosaved(id); }, 20000));

    const QString exported = folder.filePath(QStringLiteral("x.nii.gz"));
    QString proposed;
    dialogs.fileStep = [&](QFileDialog* dialog) {
        proposed = dialog->selectedFiles().value(0);
        dialog->selectFile(exported);
        static_cast<QDialog*>(dialog)->accept();
    };
    clickCard(segmentationName(1), "segmentationExportButton");
    ASSERT_TRUE(waitUntil([&] { return dialogs.notices.size() == 1; }, 20000));
    EXPECT_EQ(QFileInfo(proposed).fileName(), segmentationName(1) + QStringLiteral(".nii"));
    EXPECT_EQ(QFileInfo(proposed).absolutePath(), QDir::homePath());
    EXPECT_TRUE(dialogs.notices.first().message.contains(exported)) << dialogs.notices.first().message.toStdString();
    EXPECT_FALSE(QFile::exists(exported + QStringLiteral(".nii")));
    QFile written(exported);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.read(2), QByteArray("\x1f\x8b", 2)); // gzip
    EXPECT_EQ(niftiSummary(exported), QStringLiteral("%1 0 16x12x5").arg(paintedVoxels(id)));

    // A mask on the series' own grid (LPS origin (-20, -15, 0), voxels 0.75 x 0.5 x 2.5): one
    // voxel of label 1 at (9, 4, 3) of the series.
    const QString mask = folder.filePath(QStringLiteral("mask.nii.gz"));
    python(QStringLiteral("import sys, numpy as np, nibabel as nib\n"
                          "d = np.zeros((16, 12, 5), np.uint8); d[9, 4, 3] = 1\n"
                          "a = np.diag([-0.75, -0.5, 2.5, 1.0]); a[:3, 3] = [20.0, 15.0, 0.0]\n"
                          "img = nib.Nifti1Image(d, a); img.set_sform(a, code=2); img.set_qform(a, code=1)\n"
                          "nib.save(img, sys.argv[1])"),
           {mask});
    dialogs.fileStep = [&](QFileDialog* dialog) {
        dialog->selectFile(mask);
        static_cast<QDialog*>(dialog)->accept();
    };
    auto* menu = tab()->findChild<QMenu*>(QStringLiteral("segmentationMoreMenu"));
    segmentationtest::click(tab()->findChild<QToolButton*>(QStringLiteral("segmentationMoreButton")));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    segmentationtest::click(menu, menu->actionGeometry(menu->actions().first()).center());
    ASSERT_TRUE(waitUntil([&] { return listed().size() == 2 && cards().size() == 2; }, 30000));
    EXPECT_EQ(dialogs.notices.size(), 1);
    QString imported;
    for (const auto& item : listed()) {
        if (item.segmentationId != id) imported = item.segmentationId;
    }
    EXPECT_EQ(services::segmentationOwnerSeries().value(imported), series.seriesUid);
    const QList<int>* voxels = state().volumeLabelmapScalarData(imported);
    ASSERT_NE(voxels, nullptr);
    ASSERT_EQ(voxels->size(), 16 * 12 * 5);
    EXPECT_EQ(voxels->at((3 * 12 + 4) * 16 + 9), 1);
    EXPECT_EQ(std::count(voxels->cbegin(), voxels->cend(), 1), 1);
    uitest::saveGrab(&controller->mainWindow(), QStringLiteral("app-segmentation-imported"));

    // A file on another grid is refused with the reader's reason.
    const QString other = folder.filePath(QStringLiteral("other.nii.gz"));
    python(QStringLiteral("import sys, numpy as np, nibabel as nib\n"
                          "nib.save(nib.Nifti1Image(np.ones((8, 8, 8), np.uint8), np.eye(4)), sys.argv[1])"),
           {other});
    dialogs.fileStep = [&](QFileDialog* dialog) {
        dialog->selectFile(other);
        static_cast<QDialog*>(dialog)->accept();
    };
    segmentationtest::click(tab()->findChild<QToolButton*>(QStringLiteral("segmentationMoreButton")));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    segmentationtest::click(menu, menu->actionGeometry(menu->actions().first()).center());
    ASSERT_TRUE(waitUntil([&] { return dialogs.notices.size() == 2; }, 30000));
    EXPECT_EQ(dialogs.notices.at(1).message, text("dialog.niftiImport.error.geometryMismatch"));
    EXPECT_EQ(listed().size(), 2);
}

// A stroke without a segmentation gives one notice, shown once the button is released, and
// none for a further stroke within 1500 ms; a button held on gives up waiting after 61 looks.
TEST_F(StandaloneAppControllerSegmentationTest, PaintingWithoutASegmentationGivesOneNoticeAfterRelease)
{
    launch();
    services::ToolService::instance().setPrimaryTool(QStringLiteral("Brush"));
    QWindow* window = controller->mainWindow().windowHandle();
    const QPoint at = viewport()->mapTo(&controller->mainWindow(), viewport()->rect().center());

    QTest::mousePress(window, Qt::LeftButton, {}, at);
    ASSERT_EQ(QGuiApplication::mouseButtons(), Qt::LeftButton);
    EXPECT_FALSE(QTest::qWaitFor([&] { return !dialogs.notices.isEmpty(); }, 300));
    QTest::mouseRelease(window, Qt::LeftButton, {}, at);
    ASSERT_TRUE(waitUntil([&] { return dialogs.notices.size() == 1; }, 5000));
    EXPECT_FALSE(dialogs.notices.first().buttonHeld);
    EXPECT_EQ(dialogs.notices.first().title, text("dialog.common.operationFailed"));
    EXPECT_EQ(dialogs.notices.first().message, text("dialog.segmentation.missingActive"));
    // Afterwards the viewport has the keyboard focus again.
    ASSERT_TRUE(waitUntil([&] { return viewport()->hasFocus(); }, 5000));

    QTest::mouseClick(window, Qt::LeftButton, {}, at);
    EXPECT_FALSE(QTest::qWaitFor([&] { return dialogs.notices.size() > 1; }, 300));

    // 1500 ms after the first, a held stroke gives a notice after at most 61 waits of 16 ms.
    QTest::qWait(1500);
    QTest::mousePress(window, Qt::LeftButton, {}, at);
    ASSERT_TRUE(waitUntil([&] { return dialogs.notices.size() == 2; }, 10000));
    EXPECT_TRUE(dialogs.notices.at(1).buttonHeld);
    QTest::mouseRelease(window, Qt::LeftButton, {}, at);
    EXPECT_EQ(state().getSegmentations().size(), 0);
}

// The autosave is the only thing that stores painted voxels: when it cannot write, a toast says so.
TEST_F(StandaloneAppControllerSegmentationTest, AnAutosaveThatCannotWriteIsShownAsAToast)
{
    launch();
    const QString id = create();
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE(blockLabelmapFolder());

    paintStroke();
    const auto toast = [&]() -> QLabel* {
        for (auto* widget : controller->mainWindow().findChildren<app::standalone::ui::ToastWidget*>()) {
            if (!widget->isVisible()) continue;
            for (QLabel* label : widget->findChildren<QLabel*>()) {
                if (label->text() == text("dialog.segmentation.autosaveFailed")) return label;
            }
        }
        return nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return toast() != nullptr; }, 20000));
    EXPECT_GT(paintedVoxels(id), 0);
    QWidget* shown = toast()->window();
    const auto* fade = qobject_cast<QGraphicsOpacityEffect*>(shown->graphicsEffect());
    waitUntil([&] { return !fade || fade->opacity() >= 1.0; }, 5000); // faded in, for the picture
    uitest::saveGrab(shown, QStringLiteral("app-segmentation-autosave-failed"));

    // An import that starts and ends meanwhile shows its own notice and hides only that: the
    // warning stays until it is closed.
    QTemporaryDir nothingToImport;
    const auto importNotice = [&]() -> app::standalone::ui::ToastWidget* {
        for (auto* widget : controller->mainWindow().findChildren<app::standalone::ui::ToastWidget*>()) {
            if (widget->message() == text("dialog.importDicom.importing")) return widget;
        }
        return nullptr;
    };
    controller->importSelectedPaths({nothingToImport.path()});
    ASSERT_NE(importNotice(), nullptr);
    EXPECT_NE(importNotice(), shown);
    EXPECT_TRUE(shown->isVisible());
    ASSERT_TRUE(waitUntil([&] { return controller->runningImportCount() == 0; }, 20000));
    EXPECT_TRUE(waitUntil([&] { return !importNotice()->isVisible(); }, 5000));
    ASSERT_NE(toast(), nullptr) << "the import hid the warning";
    EXPECT_EQ(toast()->window(), shown);
    if (fade) {
        EXPECT_EQ(fade->opacity(), 1.0);
    }
    QFile::remove(segservicetest::segmentationsFolder());
}

// Painting whose autosave failed is not lost at quit: closing the window asks; staying keeps the
// window, exporting writes the painting to the NIfTI file chosen in the save dialog, then closes.
TEST_F(StandaloneAppControllerSegmentationTest, ClosingWithPaintingTheAutosaveCouldNotWriteAsksFirst)
{
    launch();
    const QString id = create();
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE(blockLabelmapFolder());
    paintStroke();
    ASSERT_TRUE(waitUntil([&] { return services::LabelmapAutosave::instance().lastWriteFailed(id); }, 20000));
    ASSERT_GT(paintedVoxels(id), 0);
    QWindow* window = controller->mainWindow().windowHandle();
    const QString question = services::LanguageService::instance().formatCountText(
        QStringLiteral("dialog.message.unsavedSegmentationsOnClose"), 1, {1});

    // Staying: the window keeps its painting.
    dialogs.confirmQuestions = false;
    dialogs.grabName = QStringLiteral("app-close-unsaved-segmentations");
    EXPECT_FALSE(window->close());
    ASSERT_EQ(dialogs.notices.size(), 1);
    EXPECT_EQ(dialogs.notices.first().title, text("dialog.message.unsavedSegmentations"));
    EXPECT_EQ(dialogs.notices.first().message, question);
    EXPECT_TRUE(controller->mainWindow().isVisible());
    EXPECT_GT(paintedVoxels(id), 0);

    // Exporting: the card's save dialog, then the window closes with the painting in the file.
    QTemporaryDir exports;
    const QString exported = exports.filePath(QStringLiteral("kept.nii.gz"));
    QString proposed;
    dialogs.confirmQuestions = true;
    dialogs.grabName.clear();
    dialogs.fileStep = [&](QFileDialog* dialog) {
        proposed = dialog->selectedFiles().value(0);
        dialog->selectFile(exported);
        static_cast<QDialog*>(dialog)->accept();
    };
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(controller->mainWindow().isVisible());
    ASSERT_EQ(dialogs.notices.size(), 2) << "the export told more than the question";
    EXPECT_EQ(dialogs.notices.at(1).message, question);
    EXPECT_EQ(QFileInfo(proposed).fileName(), segmentationName(1) + QStringLiteral(".nii"));
    const QStringList summary = niftiSummary(exported).split(u' ');
    ASSERT_EQ(summary.size(), 3);
    EXPECT_EQ(summary.at(0).toInt(), paintedVoxels(id));
    QFile::remove(segservicetest::segmentationsFolder());
}
