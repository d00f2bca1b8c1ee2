// Journey 4: a segmentation created on the generated CT, three brush strokes on three slices,
// the program closed; after a restart the segmentation is listed and, applied, its voxels are
// back; it is exported as NIfTI and the series as a zip archive, both through the save dialog,
// and the NIfTI file matches dcm2niix's of the series index for index. A third start shows it
// with its series at once and paints a fourth slice.
#include "render/cache/IImageVolumeCache.h"
#include "render/core/stack/StackViewport.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"
#include "services/segmentation/SegmentationService.h"
#include "tests/e2e/E2eData.h"
#include "tests/e2e/E2eDesktop.h"
#include "tests/e2e/E2eDriver.h"
#include "tests/e2e/E2eSession.h"
#include "tests/e2e/E2eSteps.h"
#include "tests/support/NiftiAlignmentCheck.h"
#include "ui/center/CenterViewPanel.h"
#include "ui/center/stack/StackViewportWidget.h"
#include "ui/center/toolStrip/CenterToolButton.h"
#include "ui/mainwindow/StandaloneBrowserWindow.h"
#include "ui/rightPanel/StandaloneRightPanel.h"
#include "ui/rightPanel/StandaloneRightPanelTabs.h"
#include "ui/topbar/TopBarButtonIds.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using e2e::Driver;

namespace {

// Types a path into the save dialog that opens next and accepts it.
void saveAsNextDialogOffers(Driver& driver, const QString& path, const QString& reportKey)
{
    Driver::whenShown([] { return Driver::shownWindow<QFileDialog>(); },
                      [&driver, path, reportKey](QWidget* dialog) {
                          auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                          ASSERT_NE(name, nullptr);
                          driver.report(reportKey + QStringLiteral("Proposed"), name->text());
                          e2e::typePathAndAccept(driver, dialog, path, reportKey);
                      });
}

QPushButton* cardButton(QWidget* card, const char* name)
{
    for (QPushButton* button : card->findChildren<QPushButton*>(QString::fromLatin1(name))) {
        if (button->isVisible()) return button;
    }
    return nullptr;
}

} // namespace

E2E_PHASE(journey4_paint)
{
    ASSERT_TRUE(driver.waitForImage(1, 1));
    e2e::clickStudyListRow(driver, e2e::kCtSeriesUid);
    ASSERT_TRUE(e2e::waitForSeriesInCell(driver, e2e::kCtSeriesUid));
    const QString id = e2e::createSegmentationAndPaint(driver, 3);
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(services::SegmentationService::instance().segmentations().size(), 1);
    driver.report(QStringLiteral("segmentationId"), id);
}

E2E_PHASE(journey4_restart_and_export)
{
    const QString id = driver.parameter(QStringLiteral("segmentationId"));
    ASSERT_TRUE(driver.waitForImage(1, 1));
    e2e::clickStudyListRow(driver, e2e::kCtSeriesUid);
    ASSERT_TRUE(e2e::waitForSeriesInCell(driver, e2e::kCtSeriesUid));
    e2e::openSegmentationTab(driver);
    ASSERT_TRUE(Driver::waitFor([&] { return e2e::segmentationCards(driver).size() == 1; }))
        << "the segmentation is not listed after the restart";
    QWidget* card = e2e::segmentationCards(driver).first();

    // Applied to the cell, its voxels are back.
    QPushButton* apply = cardButton(card, "segmentationApplyButton");
    ASSERT_NE(apply, nullptr);
    Driver::click(apply);
    EXPECT_TRUE(Driver::waitFor(
        [&] { return services::SegmentationService::instance().hasNonZeroVolumeLabelmapData(id); }, 30000))
        << "the restored segmentation has no painted voxels";
    driver.shot(QStringLiteral("applied"));

    // Exported as NIfTI through the save dialog.
    const QString nifti = driver.parameter(QStringLiteral("niftiPath"));
    saveAsNextDialogOffers(driver, nifti, QStringLiteral("niftiDialog"));
    // The export says where it wrote the file.
    e2e::confirmNextMessageDialog(driver, QStringLiteral("niftiExported"));
    QPushButton* exportButton = cardButton(e2e::segmentationCards(driver).first(), "segmentationExportButton");
    ASSERT_NE(exportButton, nullptr);
    Driver::click(exportButton);
    EXPECT_TRUE(Driver::waitFor([&] { return QFileInfo(nifti).size() > 0; }, 30000)) << "no NIfTI at " << nifti.toStdString();
    EXPECT_TRUE(Driver::waitFor([&] { return driver.hasReported(QStringLiteral("niftiExported")); }, 30000))
        << "no message after the NIfTI export";
    EXPECT_TRUE(Driver::waitFor([&] { return !Driver::shownWindow<QDialog>(); }, 30000)) << "a dialog stays open";

    // The DICOM pixels the exported voxels were painted on, for the check against dcm2niix.
    namespace seg = render::tools::stateManagement::segmentation;
    const seg::VolumeLabelmapData* labelmap = seg::SegmentationStateManager::instance().volumeLabelmapData(id);
    ASSERT_NE(labelmap, nullptr);
    const std::optional<render::cache::IImageVolume> volume =
        render::cache::IImageVolumeCache::instance()->getVolume(labelmap->referencedVolumeId);
    ASSERT_TRUE(volume.has_value()) << "no volume for " << labelmap->referencedVolumeId.toStdString();
    EXPECT_TRUE(testsupport::writePaintedPixels(driver.parameter(QStringLiteral("pixelsPath")), labelmap->scalarData,
                                                labelmap->dimensions, volume->imageIds));

    // The series exported as a zip archive from the top bar.
    const QString zip = driver.parameter(QStringLiteral("zipPath"));
    saveAsNextDialogOffers(driver, zip, QStringLiteral("zipDialog"));
    e2e::confirmNextMessageDialog(driver, QStringLiteral("zipExported"), 60000);
    driver.clickTopButton(ui::topbar::kExportButtonId);
    EXPECT_TRUE(Driver::waitFor([&] { return driver.hasReported(QStringLiteral("zipExported")); }, 60000))
        << "no message after the zip export";
    EXPECT_TRUE(QFileInfo(zip).size() > 0) << "no zip at " << zip.toStdString();
    Driver::waitFor([&] { return !Driver::shownWindow<QFileDialog>(); }, 5000);
    driver.shot(QStringLiteral("exported"));
}

namespace {

// The z slices of the segmentation's labelmap that hold painted voxels.
QList<int> paintedSlices(const QString& segmentationId)
{
    namespace seg = render::tools::stateManagement::segmentation;
    const seg::VolumeLabelmapData* labelmap = seg::SegmentationStateManager::instance().volumeLabelmapData(segmentationId);
    QList<int> slices;
    if (!labelmap) return slices;
    const qsizetype plane = qsizetype(labelmap->dimensions[0]) * labelmap->dimensions[1];
    for (qsizetype i = 0; plane > 0 && i < labelmap->scalarData.size(); ++i) {
        const int k = int(i / plane);
        if (labelmap->scalarData[i] != 0 && !slices.contains(k)) slices << k;
    }
    return slices;
}

// Pixels of the picture that are clearly red: segment 1's colour over a grey image.
int redPixelsIn(const QImage& picture)
{
    int count = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            if (qRed(pixel) > qGreen(pixel) + 50 && qRed(pixel) > qBlue(pixel) + 50) ++count;
        }
    }
    return count;
}

bool cellLabelShows(QWidget* cell, const QString& text)
{
    for (QLabel* label : cell->findChildren<QLabel*>()) {
        if (label->isVisible() && label->text().contains(text)) return true;
    }
    return false;
}

} // namespace

// After a restart, showing the series shows its segmentation again, with no apply click, and
// the brush paints on where it left off.
E2E_PHASE(journey4_restart_paints_on)
{
    const QString id = driver.parameter(QStringLiteral("segmentationId"));
    ASSERT_TRUE(driver.waitForImage(1, 1));
    e2e::clickStudyListRow(driver, e2e::kCtSeriesUid);
    ASSERT_TRUE(e2e::waitForSeriesInCell(driver, e2e::kCtSeriesUid));
    const QString viewportId = driver.window()->centerViewPanel()->getDefaultModeViewportId(1, 1);
    const auto shown = [&] {
        const auto active =
            render::tools::stateManagement::segmentation::SegmentationStateManager::instance().getActiveSegmentation(viewportId);
        return active && active->visible && active->segmentationId == id;
    };
    ASSERT_TRUE(Driver::waitFor(shown, 30000)) << "showing the series did not show its segmentation";
    const QList<int> before = paintedSlices(id);
    ASSERT_EQ(before.size(), 3);

    // On screen: the overlay of the first painted slice, and the segmentation's name in the cell.
    render::core::StackViewport* viewport = driver.cellViewport(1, 1);
    const QRect cellOnScreen(viewport->mapToGlobal(QPoint(0, 0)), viewport->size());
    EXPECT_TRUE(Driver::waitFor([&] { return redPixelsIn(e2e::screenPixels(cellOnScreen)) > 100; }))
        << "no labelmap overlay on the screen";
    const QString label = services::SegmentationService::instance().segmentations().value(0).label;
    EXPECT_TRUE(Driver::waitFor([&] { return cellLabelShows(driver.cell(1, 1), label); }))
        << "the cell does not name " << label.toStdString();
    driver.shot(QStringLiteral("restored-shown"));

    // The brush paints a fourth slice, and nothing asks to create or apply a segmentation.
    e2e::chooseStripTool(driver, QStringLiteral("brush"));
    const QPoint centre = viewport->rect().center();
    const int index = viewport->getCurrentImageIdIndex();
    Driver::wheel(viewport, centre, -8);
    ASSERT_TRUE(Driver::waitFor([&] { return viewport->getCurrentImageIdIndex() != index; }));
    Driver::drag(viewport, Qt::LeftButton, centre - QPoint(50, 0), centre + QPoint(50, 0), {}, 10);
    EXPECT_TRUE(Driver::waitFor([&] { return paintedSlices(id).size() == 4; }))
        << "painted slices after the stroke: " << paintedSlices(id).size();
    Driver::settle();
    EXPECT_EQ(Driver::shownWindow<QDialog>(), nullptr) << "a dialog answered the stroke";
    driver.shot(QStringLiteral("painted-after-restart"));
}

TEST(Journey4, SegmentationPaintedRestoredAndExported)
{
    e2e::Session session(QStringLiteral("journey4-segmentation"));
    e2e::importIntoLibrary({e2e::generatedCtFolder(), e2e::pydicomFolder()});
    if (HasFailure()) return;

    const e2e::StartResult painted = session.start(QStringLiteral("journey4_paint"));
    E2E_EXPECT_STARTED_WELL(painted);
    const QString id = painted.report.value(QStringLiteral("segmentationId")).toString();
    ASSERT_FALSE(id.isEmpty());

    // The library row and the autosaved labelmap: voxels on exactly the three painted slices.
    EXPECT_EQ(session.sqlValue(QStringLiteral("SELECT series_instance_uid FROM standalone_segmentations "
                                              "WHERE segmentation_id = '%1'").arg(id)),
              e2e::kCtSeriesUid);
    const QString labelmap = session.dataDir() + QStringLiteral("/segmentations");
    const QStringList files = e2e::Session::filesUnder(labelmap);
    ASSERT_EQ(files.size(), 1) << files.join(u' ').toStdString();
    const QString countScript = QStringLiteral(R"(
import sys, nibabel, numpy as np
data = np.asarray(nibabel.load(sys.argv[1]).dataobj)
nz = np.nonzero(data)
print(int(np.count_nonzero(data)), ",".join(str(int(k)) for k in sorted(set(nz[2].tolist()))), data.shape)
)");
    const e2e::ToolOutput saved = session.python(countScript, {labelmap + QLatin1Char('/') + files.first()});
    ASSERT_EQ(saved.exitCode, 0) << saved.err.toStdString();
    const QStringList savedFields = saved.out.trimmed().split(u' ');
    EXPECT_GT(savedFields.value(0).toInt(), 0) << saved.out.toStdString();
    EXPECT_EQ(savedFields.value(1).split(u',').size(), 3) << "painted slices: " << saved.out.toStdString();

    const QString nifti = session.outputDir() + QStringLiteral("/exported-labelmap.nii.gz");
    const QString zip = session.outputDir() + QStringLiteral("/exported-series.zip");
    const QString pixels = session.outputDir() + QStringLiteral("/painted-pixels.json");
    const e2e::StartResult restored = session.start(QStringLiteral("journey4_restart_and_export"),
                                                    {{QStringLiteral("segmentationId"), id},
                                                     {QStringLiteral("niftiPath"), nifti},
                                                     {QStringLiteral("zipPath"), zip},
                                                     {QStringLiteral("pixelsPath"), pixels}});
    E2E_EXPECT_STARTED_WELL(restored);

    // The export holds the same voxels as the autosave, in a gzip NIfTI file.
    EXPECT_TRUE(e2e::runTool(QStringLiteral("file"), {QStringLiteral("-b"), nifti}).out.contains(QStringLiteral("gzip")));
    const e2e::ToolOutput exported = session.python(countScript, {nifti});
    EXPECT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    EXPECT_EQ(exported.out.trimmed(), saved.out.trimmed());

    // The export matches dcm2niix's image of the same series: its affine within 1e-3 mm as sform
    // and qform, and every painted DICOM pixel at the index where dcm2niix holds that pixel.
    QTemporaryDir converted;
    const e2e::ToolOutput conversion = e2e::runTool(
        QStringLiteral("dcm2niix"), {QStringLiteral("-z"), QStringLiteral("n"), QStringLiteral("-b"), QStringLiteral("n"),
                                     QStringLiteral("-f"), QStringLiteral("ref"), QStringLiteral("-o"), converted.path(),
                                     e2e::generatedCtFolder()});
    ASSERT_EQ(conversion.exitCode, 0) << conversion.out.toStdString() << conversion.err.toStdString();
    const e2e::ToolOutput aligned =
        session.python(QString::fromLatin1(testsupport::kNiftiAlignmentCheck),
                       {nifti, converted.filePath(QStringLiteral("ref.nii")), e2e::generatedCtFolder(), pixels});
    ASSERT_EQ(aligned.exitCode, 0) << aligned.err.toStdString();
    const QJsonObject alignment = QJsonDocument::fromJson(aligned.out.toUtf8()).object();
    for (const char* error : {"sformError", "qformError"}) {
        EXPECT_GE(alignment.value(QLatin1String(error)).toDouble(-1.0), 0.0) << aligned.out.toStdString();
        EXPECT_LT(alignment.value(QLatin1String(error)).toDouble(-1.0), 1e-3) << aligned.out.toStdString();
    }
    EXPECT_EQ(alignment.value(QStringLiteral("codes")).toArray(), (QJsonArray{1, 1}));
    EXPECT_TRUE(alignment.value(QStringLiteral("sameShape")).toBool()) << aligned.out.toStdString();
    EXPECT_EQ(alignment.value(QStringLiteral("painted")).toInt(), savedFields.value(0).toInt());
    EXPECT_EQ(alignment.value(QStringLiteral("pixels")).toInt(), savedFields.value(0).toInt());
    EXPECT_EQ(alignment.value(QStringLiteral("unmatched")).toInt(), 0) << aligned.out.toStdString();

    // The zip archive is whole and holds the series' 20 DICOM files.
    const e2e::ToolOutput tested = e2e::runTool(QStringLiteral("unzip"), {QStringLiteral("-t"), zip});
    EXPECT_EQ(tested.exitCode, 0) << tested.out.toStdString() << tested.err.toStdString();
    const e2e::ToolOutput listing = e2e::runTool(QStringLiteral("unzip"), {QStringLiteral("-Z1"), zip});
    EXPECT_EQ(listing.out.split(u'\n', Qt::SkipEmptyParts).size(), e2e::kCtSlices) << listing.out.toStdString();

    // Another start: the segmentation shows with its series and takes a fourth slice, which the
    // autosave stores next to the first three.
    const e2e::StartResult paintedOn =
        session.start(QStringLiteral("journey4_restart_paints_on"), {{QStringLiteral("segmentationId"), id}});
    E2E_EXPECT_STARTED_WELL(paintedOn);
    const e2e::ToolOutput stored = session.python(countScript, {labelmap + QLatin1Char('/') + files.first()});
    ASSERT_EQ(stored.exitCode, 0) << stored.err.toStdString();
    const QStringList storedFields = stored.out.trimmed().split(u' ');
    EXPECT_GT(storedFields.value(0).toInt(), savedFields.value(0).toInt()) << stored.out.toStdString();
    const QStringList storedSlices = storedFields.value(1).split(u',');
    EXPECT_EQ(storedSlices.size(), 4) << stored.out.toStdString();
    for (const QString& slice : savedFields.value(1).split(u',')) EXPECT_TRUE(storedSlices.contains(slice)) << slice.toStdString();
}
