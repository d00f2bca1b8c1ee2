// Series whose slices are not evenly spaced make no volume: on the real window, entering MPR,
// opening 3D, creating a segmentation and painting each say why and name the images where the
// spacing breaks, in every language, while the grid still shows every image. A library whose
// rows name stored files that are gone gives such a series, and a segmentation stored on it is
// kept. An evenly spaced oblique series with noisy positions still opens in MPR.
#include "app/controllers/StandaloneAppController.h"
#include "data/dicom/ImageId.h"
#include "render/cache/IImageVolumeCache.h"
#include "render/core/stack/StackViewport.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"
#include "services/language/LanguageService.h"
#include "services/segmentation/LabelmapAutosave.h"
#include "services/segmentation/SegmentationOwnerSeries.h"
#include "services/segmentation/SegmentationService.h"
#include "services/standalone/StandaloneDicomDatabase.h"
#include "services/tools/ToolService.h"
#include "tests/app/ControllerUiTest.h"
#include "tests/render/StackViewportTestSupport.h"
#include "tests/render/TestViewport.h"
#include "tests/services/SegmentationSeriesTestSupport.h"
#include "tests/ui/MprTestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/center/CenterViewPanel.h"
#include "ui/center/defaultView/DefaultModeView.h"
#include "ui/center/mpr/MprGridView.h"
#include "ui/center/mpr/MprModeView.h"
#include "ui/center/mpr/VolumeViewportWidget.h"
#include "ui/center/stack/StackViewportWidget.h"
#include "ui/dialogs/StandaloneMessageDialog.h"
#include "ui/mainwindow/StandaloneBrowserWindow.h"
#include "ui/rightPanel/StandaloneRightPanel.h"
#include "ui/rightPanel/StandaloneSegmentationPanelView.h"
#include "ui/topbar/TopPanel.h"
#include "ui/topbar/TopNavToolButton.h"
#include "ui/volume3d/Volume3DViewportWidget.h"
#include "ui/volume3d/Volume3DWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cmath>

using app::standalone::controllers::StandaloneAppController;
using services::models::DisplaySet;
using stacktest::waitUntil;

namespace {

namespace seg = render::tools::stateManagement::segmentation;

const QStringList kLanguages = {"zh-Hans", "en", "ja", "zh-Hant", "es", "fr", "de", "pt", "ko"};
const QString kStudyUid = QStringLiteral("1.2.826.0.1.3680043.8.498.5301");
const QString kSeriesUid = QStringLiteral("1.2.826.0.1.3680043.8.498.5301.1");

// Writes one CT series of 16 x 12 pixels: slice k at `positions[k]` (a distance along the
// normal of the orientation, from the point (-20, -15, 0)) moved `sideways[k]` mm along the
// column cosines, oriented as `orientations["k"]` when given, instance number k + 1, SOP instance
// UID "<series>.<k + 1>".
const QString kSeriesWriter = QStringLiteral(SEREVIN_PYDICOM_CT_SLICE R"(
import sys, os, json
import numpy as np
out, study, series = sys.argv[1:4]
positions, iop, extra = json.loads(sys.argv[4]), json.loads(sys.argv[5]), json.loads(sys.argv[6])
normal = np.cross(np.array(iop[:3]), np.array(iop[3:]))
sideways, orientations = extra.get("sideways", []), extra.get("orientations", {})
for k, d in enumerate(positions):
    ds = ct_slice("s%d.dcm" % k, "%s.%d" % (series, k + 1))
    ds.PatientName, ds.PatientID = "Uneven^Slices", "UNEVEN1"
    ds.StudyInstanceUID, ds.SeriesInstanceUID = study, series
    ds.StudyDate, ds.StudyTime = "20240301", "101500"
    ds.Modality, ds.SeriesNumber, ds.InstanceNumber = "CT", 4, k + 1
    ds.FrameOfReferenceUID = study + ".9"
    shift = sideways[k] if k < len(sideways) else 0.0
    ds.ImagePositionPatient = [float(v) for v in np.array([-20.0, -15.0, 0.0]) + d * normal + shift * np.array(iop[3:])]
    ds.ImageOrientationPatient = [float(v) for v in orientations.get(str(k), iop)]
    ds.PixelSpacing = [0.5, 0.75]
    ds.SliceThickness = 2.5
    ds.Rows, ds.Columns = 12, 16
    ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, "MONOCHROME2"
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 0
    ds.PixelData = (np.arange(12 * 16, dtype=np.uint16) + 10 * k).tobytes()
    ds.save_as(os.path.join(out, "s%03d.dcm" % k), write_like_original=False)
)");

seg::SegmentationStateManager& state()
{
    return seg::SegmentationStateManager::instance();
}

QString text(const char* key)
{
    return services::LanguageService::instance().text(QString::fromLatin1(key));
}

// What the English interface says about the series whose images 5 and 6 lie 7.5 mm apart.
const QString kGapInEnglish = QStringLiteral(
    "The slices of this series are not evenly spaced: images 5 and 6 are 7.5 mm apart, images 1 and 2 are 2.5 mm "
    "apart. MPR, 3D and segmentation need evenly spaced slices; this series is shown in 2D only.");

// The notice for slices spaced `widest` mm apart between images a and b, `narrowest` mm between
// images c and d, in the active language.
QString unevenText(int a, int b, const char* widest, int c, int d, const char* narrowest)
{
    return services::LanguageService::instance().formatText(
        QStringLiteral("volume3d.status.unevenSlices"), {a, b, QString::fromLatin1(widest), c, d, QString::fromLatin1(narrowest)});
}

// Every notice the controller shows, as it is shown: its title and message are noted, the
// dialog is grabbed when a name is waiting for it, and its own button closes it. Notices may
// open while another is still up.
// The status text each MPR cell shows (empty where none is shown), in cell order.
QStringList statusTexts(MprGridView* grid)
{
    QStringList texts;
    for (VolumeViewportWidget* mprCell : grid->orderedVolumeViewportWidgets()) {
        QLabel* status = mprCell->statusLabelWidget();
        texts << (status && status->isVisible() ? status->text() : QString());
    }
    return texts;
}

class NoticeRecorder : public QObject {
public:
    struct Notice {
        QString title;
        QString message;
    };

    NoticeRecorder() { qApp->installEventFilter(this); }
    ~NoticeRecorder() override { qApp->removeEventFilter(this); }

    QList<Notice> notices;
    QStringList grabNames; // taken in order, one for each notice shown

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* dialog = event->type() == QEvent::Show
                           ? qobject_cast<app::standalone::ui::StandaloneMessageDialog*>(watched)
                           : nullptr;
        if (dialog == nullptr) return false;
        notices.append({dialog->findChild<QLabel*>(QStringLiteral("standaloneMessageDialogTitle"))->text(),
                        dialog->findChild<QLabel*>(QStringLiteral("standaloneMessageDialogMessage"))->text()});
        const QString grabName = grabNames.isEmpty() ? QString() : grabNames.takeFirst();
        QPointer<QDialog> shown(dialog);
        QTimer::singleShot(0, this, [shown, grabName] {
            if (!shown) return;
            // Grabbed without running the event loop, where another notice may be waiting to open.
            if (!grabName.isEmpty() && shown->isVisible()) {
                const QString folder = QStringLiteral(SEREVIN_TEST_BINARY_DIR "/ui-grabs");
                QDir().mkpath(folder);
                shown->grab().save(folder + QLatin1Char('/') + grabName + QStringLiteral(".png"));
            }
            if (shown) {
                QTest::mouseClick(shown->findChild<QPushButton*>(QStringLiteral("standaloneMessageDialogConfirmButton")),
                                  Qt::LeftButton);
            }
        });
        return false;
    }
};

class StandaloneAppControllerUnevenSlicesTest : public controllertest::ControllerUiTest {
protected:
    StandaloneAppControllerUnevenSlicesTest()
        // Window/level primary, whatever tool a test before left primary.
        : ControllerUiTest({.gridRows = 1, .gridColumns = 1, .primaryToolButtonId = QStringLiteral("window-level")})
    {
    }

    void SetUp() override
    {
        ControllerUiTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        state().resetState();
        services::segmentationOwnerSeries().clear();
        QDir(segservicetest::segmentationsFolder()).removeRecursively();
        importtest::resetLibrary();
        render::cache::IImageVolumeCache::instance()->purgeCache();
    }
    void TearDown() override
    {
        controller.reset();
        waitUntil([] { return services::LabelmapAutosave::instance().isIdle(); }, 10000);
        state().resetState();
        services::segmentationOwnerSeries().clear();
        render::cache::IImageVolumeCache::instance()->purgeCache();
        services::LanguageService::instance().applyConfiguredLanguage(QStringLiteral("en"));
        ControllerUiTest::TearDown();
    }

    // Writes the series (positions along the orientation's normal, then `extra`: "sideways" and
    // "orientations" as the writer takes them) and imports it.
    void importSeries(const QList<double>& positions, const QList<double>& orientation = {1, 0, 0, 0, 1, 0},
                      const QString& extra = QStringLiteral("{}"))
    {
        const QString out = folder.filePath(QStringLiteral("series"));
        QDir().mkpath(out);
        const auto json = [](const QList<double>& values) {
            QStringList parts;
            for (double v : values) parts << QString::number(v, 'g', 17);
            return QStringLiteral("[%1]").arg(parts.join(QLatin1Char(',')));
        };
        importtest::runPython(kSeriesWriter, {out, kStudyUid, kSeriesUid, json(positions), json(orientation), extra});
        series = segservicetest::importSeriesFolder(out, kSeriesUid, int(positions.size()));
    }

    // Removes the stored files of slices k (0-based, as written) from the managed store.
    void removeStoredFiles(const QList<int>& slices)
    {
        for (int k : slices) {
            const QString suffix = QStringLiteral(".%1.dcm").arg(k + 1);
            bool removed = false;
            for (const QString& id : series.imageIds) {
                const QString path = data::dicom::wadouri::parseImageId(id).filePath;
                if (path.endsWith(suffix)) removed = QFile::remove(path);
            }
            ASSERT_TRUE(removed) << k;
        }
    }

    void launch() override
    {
        ControllerUiTest::launch();
        right()->selectSegmentationTab();
        ASSERT_NE(cell(), nullptr);
        ASSERT_TRUE(waitUntil([&] { return !viewport()->imageIds().isEmpty() && !viewport()->isLoadingOverlayShown(); },
                              30000));
    }

    DisplaySet shown() const
    {
        const std::optional<DisplaySet> set = controller->findDisplaySetBySeriesId(kSeriesUid);
        return set ? *set : DisplaySet{};
    }
    StackViewportWidget* cell() const { return center()->defaultPage()->findViewportWidgetByRowCol(1, 1); }
    render::core::StackViewport* viewport() const { return cell()->renderViewport(); }
    CenterViewPanel* center() const { return controller->mainWindow().centerViewPanel(); }

    void clickTopBar(const QString& id)
    {
        TopNavToolButton* button = window().topPanel()->findButton(id);
        ASSERT_NE(button, nullptr) << id.toStdString();
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }

    // Every image of the series, one step after the other (the step a wheel notch takes), shown
    // in cell 1-1.
    void expectTheStackShowsEveryImage()
    {
        const DisplaySet set = shown();
        ASSERT_EQ(viewport()->imageIds(), set.imageIds);
        for (int index = 0; index < set.imageIds.size(); ++index) {
            SCOPED_TRACE(index);
            ASSERT_TRUE(waitUntil([&] {
                return viewport()->currentImageId() == set.imageIds.at(index) && !viewport()->isLoadingOverlayShown()
                    && !viewport()->isStatusOverlayShown();
            }, 20000)) << viewport()->currentImageIndex();
            viewport()->scroll(1, false);
        }
    }

    // A left-button drag with the brush across the middle of cell 1-1, as the window system
    // delivers it.
    void paintStroke()
    {
        services::ToolService::instance().setPrimaryTool(QStringLiteral("Brush"));
        QWidget* window = viewport()->window();
        const QPoint from = viewport()->mapTo(window, viewport()->rect().center() + QPoint(-40, 0));
        const QPoint to = viewport()->mapTo(window, viewport()->rect().center() + QPoint(40, 0));
        QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, from);
        for (int step = 1; step <= 4; ++step) QTest::mouseMove(window->windowHandle(), from + (to - from) * step / 4);
        QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, to);
    }

    QToolButton* createButton() const
    {
        return controller->mainWindow().rightPanel()->findChild<StandaloneSegmentationPanelView*>()->findChild<QToolButton*>(
            QStringLiteral("segmentationCreateButton"));
    }

    QList<services::models::SegmentationListItem> listed() const
    {
        return services::SegmentationService::instance().segmentations();
    }

    void showIn(const char* language)
    {
        services::LanguageService::instance().applyConfiguredLanguage(QString::fromLatin1(language));
        controller->refreshHomeTexts();
    }

    // Entering MPR and opening 3D build no volume: every MPR cell, then the 3D window, says
    // `english`, and `german` once the interface is German, whole inside its view; each is
    // grabbed under `name`.
    void expectMprAnd3DSay(const QString& english, const QString& german, const QString& name)
    {
        // The reason wraps inside its view and shows every line.
        const auto expectWhole = [](QLabel* status, QWidget* view) {
            EXPECT_TRUE(QRect(QPoint(0, 0), view->size()).contains(status->geometry()))
                << status->geometry().x() << "," << status->geometry().y() << " " << status->width() << "x"
                << status->height() << " in " << view->width() << "x" << view->height();
            EXPECT_GE(status->height(), status->heightForWidth(status->width()));
        };
        const QString volumeId = StandaloneAppController::volumeIdForSeries(kSeriesUid);
        showIn("en");
        clickTopBar(QStringLiteral("mpr"));
        MprGridView* grid = center()->mprPage()->currentGridView();
        ASSERT_NE(grid, nullptr);
        const auto cellTexts = [&] { return statusTexts(grid); };
        ASSERT_TRUE(waitUntil([&] { return cellTexts().value(0) == english; }, 30000)) << cellTexts().join('|').toStdString();
        EXPECT_EQ(cellTexts(), QStringList(3, english));
        for (const char* language : {"en", "de"}) {
            showIn(language);
            EXPECT_EQ(cellTexts(), QStringList(3, language == QLatin1String("en") ? english : german));
            for (VolumeViewportWidget* mprCell : grid->orderedVolumeViewportWidgets()) {
                EXPECT_FALSE(mprCell->isLoadingVisible());
                expectWhole(mprCell->statusLabelWidget(), mprCell);
            }
            uitest::saveGrab(&window(), QStringLiteral("%1-mpr-%2").arg(name, QLatin1String(language)));
        }
        EXPECT_FALSE(render::cache::IImageVolumeCache::instance()->getVolume(volumeId).has_value());

        showIn("en");
        clickTopBar(QStringLiteral("browse-mode"));
        clickTopBar(QStringLiteral("volume-3d"));
        auto* volumeWindow = window().findChild<Volume3DWindow*>();
        ASSERT_NE(volumeWindow, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(volumeWindow));
        Volume3DViewportWidget* view = volumeWindow->centralViewport();
        const auto statusText = [&] { return view->status()->isVisible() ? view->status()->text() : QString(); };
        ASSERT_TRUE(waitUntil([&] { return statusText() == english; }, 30000)) << statusText().toStdString();
        for (const char* language : {"en", "de"}) {
            showIn(language);
            EXPECT_EQ(statusText(), language == QLatin1String("en") ? english : german);
            EXPECT_TRUE(view->spinner()->isHidden());
            expectWhole(view->status(), view);
            uitest::saveGrab(volumeWindow, QStringLiteral("%1-volume3d-%2").arg(name, QLatin1String(language)));
        }
        EXPECT_FALSE(render::cache::IImageVolumeCache::instance()->getVolume(volumeId).has_value());
        volumeWindow->close();
        showIn("en");
    }

    QTemporaryDir folder;
    segservicetest::LibrarySeries series;
};

} // namespace

// Ten of twelve slices 2.5 mm apart are left once two stored files are gone: the grid shows the
// ten, MPR and 3D name images 5 and 6 (7.5 mm apart) in each language, and build no volume.
TEST_F(StandaloneAppControllerUnevenSlicesTest, MissingStoredFilesLeaveAGapThatMprAnd3DNameInEveryLanguage)
{
    REQUIRE_OPENGL();
    importSeries({0, 2.5, 5, 7.5, 10, 12.5, 15, 17.5, 20, 22.5, 25, 27.5});
    removeStoredFiles({5, 6});
    NoticeRecorder dialogs;
    launch();
    // The library's notice about the two missing files.
    ASSERT_TRUE(waitUntil([&] { return dialogs.notices.size() == 1 && !QApplication::activeModalWidget(); }, 10000));
    EXPECT_TRUE(dialogs.notices.first().message.contains(QStringLiteral("2"))) << dialogs.notices.first().message.toStdString();
    ASSERT_EQ(shown().imageIds.size(), 10);
    expectTheStackShowsEveryImage();
    uitest::saveGrab(&window(), QStringLiteral("app-uneven-stack"));

    const QString volumeId = StandaloneAppController::volumeIdForSeries(kSeriesUid);
    services::LanguageService::instance().applyConfiguredLanguage(QStringLiteral("en"));
    controller->refreshHomeTexts();
    clickTopBar(QStringLiteral("mpr"));
    MprGridView* grid = center()->mprPage()->currentGridView();
    ASSERT_NE(grid, nullptr);
    const auto cellTexts = [&] { return statusTexts(grid); };
    ASSERT_TRUE(waitUntil([&] { return cellTexts().value(0) == unevenText(5, 6, "7.5", 1, 2, "2.5"); }, 30000))
        << cellTexts().join('|').toStdString();
    EXPECT_EQ(cellTexts(), QStringList(3, kGapInEnglish));
    for (VolumeViewportWidget* mprCell : grid->orderedVolumeViewportWidgets()) {
        EXPECT_FALSE(mprCell->isLoadingVisible());
        // The reason wraps inside its cell.
        EXPECT_LE(mprCell->statusLabelWidget()->width(), mprCell->width());
        EXPECT_GE(mprCell->statusLabelWidget()->x(), 0);
    }
    EXPECT_FALSE(render::cache::IImageVolumeCache::instance()->getVolume(volumeId).has_value());

    for (const QString& language : kLanguages) {
        SCOPED_TRACE(language.toStdString());
        services::LanguageService::instance().applyConfiguredLanguage(language);
        controller->refreshHomeTexts();
        EXPECT_EQ(cellTexts(), QStringList(3, unevenText(5, 6, "7.5", 1, 2, "2.5")));
        EXPECT_NE(cellTexts().first(), text("volume3d.status.unevenSlices"));
        uitest::saveGrab(&window(), QStringLiteral("app-uneven-mpr-%1").arg(language));
    }
    EXPECT_EQ(cellTexts().first().count(QStringLiteral("7.5 mm")), 1) << cellTexts().first().toStdString();
    services::LanguageService::instance().applyConfiguredLanguage(QStringLiteral("en"));
    controller->refreshHomeTexts();
    EXPECT_EQ(cellTexts().first(), kGapInEnglish);

    clickTopBar(QStringLiteral("browse-mode"));
    clickTopBar(QStringLiteral("volume-3d"));
    auto* volumeWindow = window().findChild<Volume3DWindow*>();
    ASSERT_NE(volumeWindow, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(volumeWindow));
    Volume3DViewportWidget* view = volumeWindow->centralViewport();
    const auto statusText = [&] { return view->status()->isVisible() ? view->status()->text() : QString(); };
    ASSERT_TRUE(waitUntil([&] { return statusText() == unevenText(5, 6, "7.5", 1, 2, "2.5"); }, 30000))
        << statusText().toStdString();
    EXPECT_TRUE(view->spinner()->isHidden());
    EXPECT_LE(view->status()->width(), view->width());
    EXPECT_EQ(statusText(), kGapInEnglish);
    for (const QString& language : kLanguages) {
        SCOPED_TRACE(language.toStdString());
        services::LanguageService::instance().applyConfiguredLanguage(language);
        controller->refreshHomeTexts();
        EXPECT_EQ(statusText(), unevenText(5, 6, "7.5", 1, 2, "2.5"));
        uitest::saveGrab(volumeWindow, QStringLiteral("app-uneven-volume3d-%1").arg(language));
    }
    EXPECT_FALSE(render::cache::IImageVolumeCache::instance()->getVolume(volumeId).has_value());
    volumeWindow->close();
}

// Slices 2 mm apart, then 3 mm: creating a segmentation says why in every language and leaves
// nothing listed; the brush on the series says why too.
TEST_F(StandaloneAppControllerUnevenSlicesTest, CreatingAndPaintingOnVariableSpacingSayWhyInEveryLanguage)
{
    importSeries({0, 2, 4, 6, 9, 12, 15, 18});
    NoticeRecorder dialogs;
    launch();
    expectTheStackShowsEveryImage();

    for (const QString& language : kLanguages) {
        SCOPED_TRACE(language.toStdString());
        services::LanguageService::instance().applyConfiguredLanguage(language);
        controller->refreshHomeTexts();
        const qsizetype before = dialogs.notices.size();
        QTest::mouseClick(createButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return dialogs.notices.size() == before + 1 && !QApplication::activeModalWidget(); },
                              20000));
        EXPECT_EQ(dialogs.notices.last().title, text("dialog.message.newSegmentation"));
        EXPECT_EQ(dialogs.notices.last().message, unevenText(4, 5, "3", 1, 2, "2"));
        EXPECT_TRUE(listed().isEmpty());
        EXPECT_FALSE(state().getActiveSegmentation(viewport()->id()).has_value());
    }
    services::LanguageService::instance().applyConfiguredLanguage(QStringLiteral("en"));
    controller->refreshHomeTexts();

    dialogs.grabNames << QStringLiteral("app-uneven-brush-notice");
    paintStroke();
    ASSERT_TRUE(waitUntil([&] {
        return dialogs.notices.size() == kLanguages.size() + 1 && !QApplication::activeModalWidget();
    }, 20000));
    EXPECT_EQ(dialogs.notices.last().title, text("dialog.common.operationFailed"));
    EXPECT_EQ(dialogs.notices.last().message, unevenText(4, 5, "3", 1, 2, "2"));
    EXPECT_FALSE(render::cache::IImageVolumeCache::instance()
                     ->getVolume(StandaloneAppController::volumeIdForSeries(kSeriesUid))
                     .has_value());
}

// A painted segmentation whose series lost two stored files: at the next start its row and its
// file stay as they were, the window says why it is not shown, and the brush says why too.
TEST_F(StandaloneAppControllerUnevenSlicesTest, AStoredSegmentationOnASeriesThatLostFilesIsKeptAndSaysWhy)
{
    importSeries({0, 2.5, 5, 7.5, 10, 12.5, 15, 17.5});
    NoticeRecorder dialogs;
    launch();
    QTest::mouseClick(createButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return listed().size() == 1; }, 30000));
    const QString id = listed().first().segmentationId;
    const QString label = listed().first().label;
    paintStroke();
    const QString file = services::SegmentationService::instance().segmentationLabelmapFilePath(id);
    ASSERT_TRUE(waitUntil([&] {
        const QList<int>* voxels = state().volumeLabelmapScalarData(id);
        return voxels && std::count_if(voxels->cbegin(), voxels->cend(), [](int v) { return v != 0; }) > 0
            && services::LabelmapAutosave::instance().isIdle() && QFile::exists(file);
    }, 20000));
    ASSERT_TRUE(dialogs.notices.isEmpty());
    QFile stored(file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray bytes = stored.readAll();
    stored.close();

    controller.reset();
    state().resetState();
    services::segmentationOwnerSeries().clear();
    render::cache::IImageVolumeCache::instance()->purgeCache();
    removeStoredFiles({3});
    // The missing file and the segmentation not shown, in either order.
    dialogs.grabNames << QStringLiteral("app-uneven-restart-notice-1") << QStringLiteral("app-uneven-restart-notice-2");
    launch();
    ASSERT_TRUE(waitUntil([&] { return dialogs.notices.size() == 2 && !QApplication::activeModalWidget(); }, 30000));
    const QString expected = services::LanguageService::instance().formatText(
        QStringLiteral("dialog.segmentation.storedNotShown"), {label, unevenText(3, 4, "5", 1, 2, "2.5")});
    QStringList messages;
    for (const NoticeRecorder::Notice& notice : dialogs.notices) messages << notice.message;
    EXPECT_TRUE(messages.contains(expected)) << messages.join('\n').toStdString();

    ASSERT_EQ(listed().size(), 1);
    EXPECT_EQ(listed().first().segmentationId, id);
    bool rowKept = false;
    for (const auto& row : services::standalone::StandaloneDicomDatabase::instance().loadAllSegmentations()) {
        rowKept = rowKept || row.segmentationId == id;
    }
    EXPECT_TRUE(rowKept);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), bytes);
    stored.close();

    paintStroke();
    ASSERT_TRUE(waitUntil([&] { return dialogs.notices.size() == 3 && !QApplication::activeModalWidget(); }, 20000));
    EXPECT_EQ(dialogs.notices.last().message, unevenText(3, 4, "5", 1, 2, "2.5"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), bytes);
}

// Oblique slices 2 mm apart along their normal, with position noise of a few micrometres as
// written files carry, still open in MPR.
TEST_F(StandaloneAppControllerUnevenSlicesTest, AnEvenlySpacedObliqueSeriesStillOpensInMpr)
{
    REQUIRE_OPENGL();
    const double a = std::acos(-1.0) / 6.0;
    const double b = std::acos(-1.0) / 9.0;
    importSeries({0, 2.0003, 3.9998, 6.0004, 8, 9.9997, 12.0002, 14},
                 {std::cos(a), std::sin(a), 0, -std::sin(a) * std::cos(b), std::cos(a) * std::cos(b), std::sin(b)});
    NoticeRecorder dialogs;
    launch();
    clickTopBar(QStringLiteral("mpr"));
    MprGridView* grid = center()->mprPage()->currentGridView();
    const QString volumeId = StandaloneAppController::volumeIdForSeries(kSeriesUid);
    ASSERT_TRUE(waitUntil([&] { return mprtest::cellsShowVolume(grid, volumeId); }, 60000));
    for (VolumeViewportWidget* mprCell : grid->orderedVolumeViewportWidgets()) {
        EXPECT_FALSE(mprCell->statusLabelWidget()->isVisible()) << mprCell->statusLabelWidget()->text().toStdString();
    }
    const std::optional<render::cache::IImageVolume> volume = render::cache::IImageVolumeCache::instance()->getVolume(volumeId);
    ASSERT_TRUE(volume.has_value());
    EXPECT_EQ(volume->dimensions[2], 8);
    EXPECT_NEAR(volume->spacing[2], 2.0, 1e-3);
    EXPECT_TRUE(dialogs.notices.isEmpty());
}


// Slices 2.5 mm apart along their normal and 1.2 mm sideways each, as a gantry tilted by about
// 25 degrees acquires them: the grid shows every image, MPR and 3D build no volume and say so,
// with the angle.
TEST_F(StandaloneAppControllerUnevenSlicesTest, AGantryTiltedSeriesSaysItsTiltInMprAnd3D)
{
    REQUIRE_OPENGL();
    QList<double> positions;
    QStringList sideways;
    for (int k = 0; k < 12; ++k) {
        positions << 2.5 * k;
        sideways << QString::number(-1.2 * k, 'g', 17);
    }
    importSeries(positions, {1, 0, 0, 0, 1, 0}, QStringLiteral("{\"sideways\": [%1]}").arg(sideways.join(',')));
    NoticeRecorder dialogs;
    launch();
    expectTheStackShowsEveryImage();
    expectMprAnd3DSay(
        QStringLiteral("The slices of this series were acquired with a gantry tilt: their positions step sideways, along "
                       "a line at 25.641° to the slices' normal. MPR, 3D and segmentation need slices stacked straight "
                       "along their normal; this series is shown in 2D only."),
        QStringLiteral("Die Schichten dieser Serie wurden mit gekippter Gantry aufgenommen: Ihre Positionen versetzen "
                       "sich seitlich, entlang einer Linie, die um 25.641° gegen die Normale der Schichten geneigt ist. "
                       "MPR, 3D und Segmentierung brauchen Schichten, die gerade entlang ihrer Normalen gestapelt sind; "
                       "diese Serie wird nur in 2D angezeigt."),
        QStringLiteral("app-gantry-tilt"));
    EXPECT_TRUE(dialogs.notices.isEmpty());
}

// Image 4 of eight is mirrored (its column cosines reversed, so its normal points down): MPR and
// 3D name it and image 1.
TEST_F(StandaloneAppControllerUnevenSlicesTest, AMirroredSliceIsNamedInMprAnd3D)
{
    REQUIRE_OPENGL();
    importSeries({0, 2.5, 5, 7.5, 10, 12.5, 15, 17.5}, {1, 0, 0, 0, 1, 0},
                 QStringLiteral("{\"orientations\": {\"3\": [1, 0, 0, 0, -1, 0]}}"));
    NoticeRecorder dialogs;
    launch();
    expectTheStackShowsEveryImage();
    expectMprAnd3DSay(
        QStringLiteral("The images of this series are not oriented alike: images 1 and 4 are mirrored against each "
                       "other, their normals point opposite ways. MPR, 3D and segmentation need slices whose rows and "
                       "columns point the same way; this series is shown in 2D only."),
        QStringLiteral("Die Bilder dieser Serie sind nicht gleich ausgerichtet: Bild 1 und 4 sind gegeneinander "
                       "gespiegelt, ihre Normalen zeigen in entgegengesetzte Richtungen. MPR, 3D und Segmentierung "
                       "brauchen Schichten, deren Zeilen und Spalten in dieselbe Richtung zeigen; diese Serie wird nur "
                       "in 2D angezeigt."),
        QStringLiteral("app-mirrored-slice"));
    EXPECT_TRUE(dialogs.notices.isEmpty());
}

// A series of one image: the 3D window says at once that it needs a stack of slices, in the
// interface's language, instead of staying blank; MPR shows the image and its line in the
// other two planes.
TEST_F(StandaloneAppControllerUnevenSlicesTest, TheVolumeWindowOnASingleSliceSaysWhyItShowsNothing)
{
    REQUIRE_OPENGL();
    importSeries({0});
    NoticeRecorder dialogs;
    launch();
    expectTheStackShowsEveryImage();

    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { logged.append(message); });
    showIn("en");
    clickTopBar(QStringLiteral("volume-3d"));
    qInstallMessageHandler(previous);
    auto* volumeWindow = window().findChild<Volume3DWindow*>();
    ASSERT_NE(volumeWindow, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(volumeWindow));
    Volume3DViewportWidget* view = volumeWindow->centralViewport();
    EXPECT_TRUE(view->status()->isVisible());
    EXPECT_TRUE(view->spinner()->isHidden());
    EXPECT_EQ(view->status()->text(),
              QStringLiteral("This series has a single image; the 3D view needs a stack of several slices."));
    EXPECT_TRUE(logged.join('\n').contains(kSeriesUid)) << logged.join('\n').toStdString();
    showIn("de");
    EXPECT_EQ(view->status()->text(),
              QStringLiteral("Diese Serie hat nur ein Bild; die 3D-Ansicht braucht einen Stapel aus mehreren Schichten."));
    EXPECT_TRUE(QRect(QPoint(0, 0), view->size()).contains(view->status()->geometry()));
    uitest::saveGrab(volumeWindow, QStringLiteral("app-single-slice-volume3d-de"));
    volumeWindow->close();
    showIn("en");

    clickTopBar(QStringLiteral("mpr"));
    MprGridView* grid = center()->mprPage()->currentGridView();
    ASSERT_TRUE(waitUntil([&] { return mprtest::cellsShowVolume(grid, StandaloneAppController::volumeIdForSeries(kSeriesUid)); },
                          60000));
    for (VolumeViewportWidget* mprCell : grid->orderedVolumeViewportWidgets()) {
        EXPECT_FALSE(mprCell->statusLabelWidget()->isVisible()) << mprCell->statusLabelWidget()->text().toStdString();
    }
    uitest::saveGrab(&window(), QStringLiteral("app-single-slice-mpr"));
    EXPECT_TRUE(dialogs.notices.isEmpty());
}
