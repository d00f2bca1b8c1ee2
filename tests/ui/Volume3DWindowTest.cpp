/*
 * Tests of the standalone 3D window. Each test builds a fresh window and reaches the viewport
 * widget inside it, then sends load requests through the window. Data comes from one of two
 * sources: real pydicom phantom files, or manual series whose slice loads the test delivers or
 * fails itself. The checks cover the shown status, the spinner, the volume id, the preset and
 * direction lists, and the rendered frames. Many checks wait on queued work, so the order is
 * always request, wait for the loads to start, deliver or fail, then wait for the display.
 */
#include "ui/volume3d/Volume3DLoadingIndicator.h"
#include "ui/volume3d/Volume3DViewportWidget.h"
#include "ui/volume3d/Volume3DWindow.h"

#include "data/dicom/ImageId.h"
#include "render/cache/VolumeAssembly.h"
#include "render/core/RenderingEngine.h"
#include "render/core/volume3d/VolumeViewport3D.h"
#include "tests/render/StackViewportTestSupport.h"
#include "tests/render/VolumeViewportTestSupport.h"
#include "tests/ui/CenterWidgetTestSupport.h"
#include "tests/support/VolumePresetPoints.h"
#include "tests/ui/Volume3DTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QFrame>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <vtkColorTransferFunction.h>
#include <vtkImageData.h>
#include <vtkVolume.h>
#include <vtkVolumeProperty.h>

#include <memory>

using render::core::RenderingEngine;
using render::core::VolumeViewport3D;
using stacktest::ManualLoads;
using stacktest::waitUntil;
using vol3dtest::ManualSeries;

namespace {

// Looks up a key in whichever language is current, so the German checks compare against the
// catalogue instead of literal translations.
QString uiText(const char* key)
{
    return services::LanguageService::instance().text(QString::fromLatin1(key));
}

// Converting to RGB32 first makes frames that differ only in pixel format or alpha hash alike. The
// SHA-1 over the raw bytes then makes two frames equal only when every pixel matches, which lets a
// QSet count distinct pictures.
QByteArray pictureHash(const QImage& picture)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    return QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(rgb.constBits()), rgb.sizeInBytes()),
        QCryptographicHash::Sha1);
}

// Fixture giving each test its own window and temporary folder. The members are destroyed in
// reverse order, so the window goes before the folder and its phantom files are removed.
class Volume3DWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<Volume3DWindow>();
        // The window owns the viewport widget; the fixture keeps a plain pointer that is valid
        // until the window is reset.
        widget = window->centralViewport();
        ASSERT_NE(widget, nullptr);
    }

    void showWindow()
    {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Writes the phantom series and returns its image ids.
    QList<QString> writePhantom(const QString& seriesUid) { return vol3dtest::writePhantom(dir, seriesUid); }

    // isHidden reports an explicit hide regardless of whether the window is shown, so these
    // helpers also answer before showWindow.
    bool spinnerShown() const { return !widget->spinner()->isHidden(); }
    bool statusShown() const { return !widget->status()->isHidden(); }

    bool waitShown(const QString& seriesId)
    {
        // The window prefixes series ids, e.g. series "b" is expected as volume
        // "streamingImageVolume:b".
        const QString volumeId = QStringLiteral("streamingImageVolume:") + seriesId;
        // Shown means the viewport holds this volume and the spinner is gone; a real phantom may
        // take up to 60 s.
        return waitUntil([&] { return widget->viewport3D()->volumeId() == volumeId && !spinnerShown(); }, 60000);
    }

    QTemporaryDir dir;
    std::unique_ptr<Volume3DWindow> window;
    Volume3DViewportWidget* widget = nullptr;
};

} // namespace

TEST_F(Volume3DWindowTest, OpensWithTheNotLoadedStatusAndBothLists)
{
    centertest::ScopedLanguage english(QStringLiteral("en"));
    window->refreshTexts();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("3D View"));
    EXPECT_EQ(window->size(), QSize(960, 760));
    EXPECT_TRUE(window->isWindow());

    // The first widget of the process takes number 1, and the engine knows its viewport.
    EXPECT_EQ(widget->viewportIdValue(), QStringLiteral("standalone-volume-3d-1"));
    VolumeViewport3D* viewport = widget->viewport3D();
    ASSERT_NE(viewport, nullptr);
    EXPECT_EQ(RenderingEngine::instance()->getVolumeViewport3D(QStringLiteral("standalone-volume-3d-1")), viewport);
    EXPECT_TRUE(widget->currentVolumeId().isEmpty());

    QComboBox* presets = widget->presetList();
    QComboBox* directions = widget->viewDirectionList();
    // The list holds 26 presets; indices 0, 2 and 4 are used by name in these tests.
    ASSERT_EQ(presets->count(), 26);
    EXPECT_EQ(presets->itemText(0), QStringLiteral("CT-AAA"));
    EXPECT_EQ(presets->itemText(4), QStringLiteral("CT-Cardiac"));
    EXPECT_EQ(directions->count(), 6);
    EXPECT_EQ(directions->itemText(5), QStringLiteral("Inferior"));
    EXPECT_EQ(presets->width(), 184);
    EXPECT_EQ(presets->maxVisibleItems(), 12);
    // findChildren returns the labels in child order, so the first two are the captions of the two
    // lists.
    const QStringList captions{widget->controls()->findChildren<QLabel*>().at(0)->text(),
                               widget->controls()->findChildren<QLabel*>().at(1)->text()};
    EXPECT_EQ(captions, (QStringList{"Preset", "Direction"}));

    showWindow();
    EXPECT_EQ(widget->status()->text(), QStringLiteral("3D volume not loaded"));
    EXPECT_TRUE(widget->status()->isVisible());
    EXPECT_FALSE(widget->spinner()->isVisible());
    // Labels the viewport creates for itself must stay hidden; the widget shows its own status
    // label instead.
    for (QLabel* own : viewport->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        EXPECT_FALSE(own->isVisible());
    }
    const QRect controls = widget->controls()->geometry();
    EXPECT_EQ(controls.top(), 16);
    // QRect::right() is x + width - 1, so a 16 px margin from the right edge puts it at width - 1
    // - 16.
    EXPECT_EQ(controls.right(), widget->width() - 1 - 16);
    const QRect status = widget->status()->geometry();
    // Up to 1 px of error is allowed, since halving odd sizes rounds.
    EXPECT_LE(std::abs(status.center().x() - widget->width() / 2), 1);
    EXPECT_LE(std::abs(status.center().y() - widget->height() / 2), 1);
    centertest::grabToPng(window.get(), QStringLiteral("volume3d-not-loaded"));

    // Closing hides; destroying removes the viewport from the engine.
    window->close();
    EXPECT_FALSE(window->isVisible());
    // Closing only hides the window, so the engine still returns the same viewport.
    EXPECT_EQ(RenderingEngine::instance()->getVolumeViewport3D(QStringLiteral("standalone-volume-3d-1")), viewport);
    window.reset();
    EXPECT_EQ(RenderingEngine::instance()->getVolumeViewport3D(QStringLiteral("standalone-volume-3d-1")), nullptr);
    // The id counter is not reset when a window is destroyed, so the next one takes number 2.
    Volume3DWindow second;
    EXPECT_EQ(second.centralViewport()->viewportIdValue(), QStringLiteral("standalone-volume-3d-2"));
}

TEST_F(Volume3DWindowTest, RendersARealSeriesWithEveryPresetAndDirection)
{
    REQUIRE_OPENGL();
    centertest::ScopedLanguage english(QStringLiteral("en"));
    window->refreshTexts();
    const QList<QString> ids = writePhantom(QStringLiteral("1.2.826.0.1.3680043.2.1125.3.1"));
    // Software ray casting is slow: a smaller window keeps the sweep of 32 pictures short.
    window->resize(480, 380);
    showWindow();
    // The request is answered at once: the volume id is set and the spinner covers the viewport
    // while the slices load.
    window->updateVolumeData(QStringLiteral("1.2.826.0.1.3680043.2.1125.3.1"), ids);
    EXPECT_EQ(widget->currentVolumeId(), QStringLiteral("streamingImageVolume:1.2.826.0.1.3680043.2.1125.3.1"));
    EXPECT_TRUE(spinnerShown());
    EXPECT_FALSE(statusShown());
    EXPECT_EQ(widget->spinner()->geometry(), widget->viewport3D()->rect());
    ASSERT_TRUE(waitShown(QStringLiteral("1.2.826.0.1.3680043.2.1125.3.1")));
    EXPECT_FALSE(statusShown());
    ASSERT_NE(widget->viewport3D()->imageData(), nullptr);
    // The 32 phantom files give a volume 32 voxels deep.
    EXPECT_EQ(widget->viewport3D()->imageData()->GetDimensions()[2], 32);

    centertest::grabToPng(window.get(), QStringLiteral("volume3d-ct-aaa"));
    const QImage first = widget->viewport3D()->grabFramebuffer();
    // Pixel (2, 2) is taken as background, since the phantom sits away from the corner.
    const QColor background = first.pixelColor(2, 2);
    int volumePixels = 0;
    // Every fourth pixel in each direction is sampled; more than 200 samples that differ by over
    // 12 from the background mean the volume was drawn.
    for (int y = 0; y < first.height(); y += 4) {
        for (int x = 0; x < first.width(); x += 4) {
            if (!centertest::colorNear(first.pixelColor(x, y), background, 12)) ++volumePixels;
        }
    }
    EXPECT_GT(volumePixels, 200);

    // Every preset through the list, chosen by keyboard like a user.
    QComboBox* presets = widget->presetList();
    presets->setFocus();
    // The set starts with the first preset's picture, so each Down key adds at most one new hash.
    QSet<QByteArray> presetPictures{pictureHash(first)};
    QStringList applied;
    for (int i = 1; i < presets->count(); ++i) {
        QTest::keyClick(presets, Qt::Key_Down);
        ASSERT_EQ(presets->currentIndex(), i);
        presetPictures.insert(pictureHash(widget->viewport3D()->grabFramebuffer()));
    }
    // At least 20 distinct pictures are required, which lets a few presets look alike on this
    // small phantom.
    EXPECT_GE(presetPictures.size(), 20) << "distinct pictures of 26 presets";
    centertest::grabToPng(window.get(), QStringLiteral("volume3d-last-preset"));

    // Back to a CT preset, then all six directions give six different pictures.
    presets->setCurrentIndex(2); // CT-Bone
    QComboBox* directions = widget->viewDirectionList();
    directions->setFocus();
    QSet<QByteArray> directionPictures{pictureHash(widget->viewport3D()->grabFramebuffer())};
    for (int i = 1; i < directions->count(); ++i) {
        QTest::keyClick(directions, Qt::Key_Down);
        ASSERT_EQ(directions->currentIndex(), i);
        // List row i maps to view direction value i.
        EXPECT_EQ(widget->viewport3D()->viewDirection(), render::core::VolumeViewport3DViewDirection(i));
        directionPictures.insert(pictureHash(widget->viewport3D()->grabFramebuffer()));
    }
    // Because the phantom differs on each side, each of the six directions must give a picture of
    // its own.
    EXPECT_EQ(directionPictures.size(), 6);
    centertest::grabToPng(window.get(), QStringLiteral("volume3d-ct-bone-inferior"));

    // A second request for the same series reuses the cached volume and keeps the choices.
    window->updateVolumeData(QStringLiteral("1.2.826.0.1.3680043.2.1125.3.1"), ids);
    ASSERT_TRUE(waitShown(QStringLiteral("1.2.826.0.1.3680043.2.1125.3.1")));
    // Inferior is the last row the sweep reached, and the cached reload keeps it.
    EXPECT_EQ(widget->viewport3D()->viewDirection(), render::core::VolumeViewport3DViewDirection::Inferior);
    // The colour function keeps the 4 points that the CT-Bone choice gives in the next test.
    EXPECT_EQ(widget->viewport3D()->volumeActor()->GetProperty()->GetRGBTransferFunction(0)->GetSize(), 4);
}

TEST_F(Volume3DWindowTest, ChoicesMadeBeforeLoadingApplyWhenTheVolumeArrives)
{
    ManualLoads loads;
    ManualSeries series(QStringLiteral("early"));
    // The lists accept choices while the viewport has no volume.
    widget->presetList()->setCurrentIndex(2);        // CT-Bone, no volume yet
    widget->viewDirectionList()->setCurrentIndex(3); // Right
    // The direction reaches the viewport immediately, even without a volume.
    EXPECT_EQ(widget->viewport3D()->viewDirection(), render::core::VolumeViewport3DViewDirection::Right);

    window->updateVolumeData(QStringLiteral("early"), series.ids);
    // started waits until every slice load of the series has begun; only then can deliver answer
    // them.
    ASSERT_TRUE(series.started(loads));
    series.deliver(loads);
    ASSERT_TRUE(waitShown(QStringLiteral("early")));
    VolumeViewport3D* viewport = widget->viewport3D();
    // A fresh pipeline starts at the default preset; the list's choice is applied again.
    EXPECT_EQ(viewport->volumeActor()->GetProperty()->GetRGBTransferFunction(0)->GetSize(), 4);
    EXPECT_EQ(viewport->viewDirection(), render::core::VolumeViewport3DViewDirection::Right);
    // Once shown with the earlier choices, the volume actor is visible.
    EXPECT_TRUE(viewport->volumeActor()->GetVisibility());
}

// The preset list drops down below its box, inside the screen, twelve rows high and wide enough
// for every name; the click that opens it chooses nothing, and a click on a row applies that
// row's preset. (Laid over the box, the style's own pop-up let the opening click's release
// choose whichever row lay under the pointer.)
TEST_F(Volume3DWindowTest, ThePresetListDropsDownAndAppliesTheClickedRow)
{
    ManualLoads loads;
    ManualSeries series(QStringLiteral("dropdown"));
    showWindow();
    window->updateVolumeData(QStringLiteral("dropdown"), series.ids);
    ASSERT_TRUE(series.started(loads));
    series.deliver(loads);
    ASSERT_TRUE(waitShown(QStringLiteral("dropdown")));

    QComboBox* presets = widget->presetList();
    // Opened at row 0, the list must show 12 rows.
    QWidget* popup = vol3dtest::openDropDownList(presets, 0, 12);
    ASSERT_NE(popup, nullptr);
    centertest::grabToPng(popup, QStringLiteral("volume3d-preset-list"));
    // Escape closes the list without choosing, so a second opening starts from a closed list.
    QTest::keyClick(presets->view(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !popup->isVisible(); }));
    // Reopened at row 19, CT-Soft-Tissue, so that the clicked row 13 lies above the current one.
    ASSERT_NE(vol3dtest::openDropDownList(presets, 19, 12), nullptr);

    // Opened at CT-Soft-Tissue, a click on CT-Fat applies CT-Fat.
    ASSERT_EQ(presets->itemText(13), QStringLiteral("CT-Fat"));
    ASSERT_TRUE(vol3dtest::clickDropDownRow(presets, 13));
    EXPECT_EQ(presets->currentText(), QStringLiteral("CT-Fat"));
    // The colour points the viewport shows must equal the CT-Fat preset table, proving the click
    // applied the preset and not only the text.
    EXPECT_EQ(testsupport::shownColourPoints(*widget->viewport3D()), testsupport::presetColourPoints(QStringLiteral("CT-Fat")));
}

// While the volume is being prepared the preset list opens on one click and is painted; a volume
// that arrives while it is open waits under the spinner, since its first frame may hold the GUI
// thread a while; the choice closes the list at once, and the volume is then shown with it.
TEST_F(Volume3DWindowTest, TheListAnswersWhileTheVolumeIsPreparedAndTheVolumeWaitsForTheChoice)
{
    ManualLoads loads;
    ManualSeries series(QStringLiteral("waits"));
    showWindow();
    window->updateVolumeData(QStringLiteral("waits"), series.ids);
    ASSERT_TRUE(series.started(loads));
    // The loads have started but nothing is delivered, so the volume is still being prepared.
    ASSERT_TRUE(spinnerShown());

    QComboBox* presets = widget->presetList();
    QWidget* popup = vol3dtest::openDropDownList(presets, 0, 12);
    ASSERT_NE(popup, nullptr);
    const QImage painted = popup->grab().toImage();
    centertest::grabToPng(popup, QStringLiteral("volume3d-preset-list-while-loading"));
    // Every second pixel in both directions is sampled, roughly width*height/4 samples; more than
    // a third of them must match the row colour within 6. For example, a 200 x 300 pop-up gives
    // 15000 samples, so more than 5000 must match.
    int rowBackground = 0;
    for (int y = 0; y < painted.height(); y += 2) {
        for (int x = 0; x < painted.width(); x += 2) {
            if (centertest::colorNear(painted.pixelColor(x, y), QColor(0x1C, 0x22, 0x28), 6)) ++rowBackground;
        }
    }
    EXPECT_GT(rowBackground, painted.width() * painted.height() / 4 / 3) << "the list is painted";

    series.deliver(loads);
    // A waiting id equal to the current id means the volume is ready but held back while the list
    // is open.
    ASSERT_TRUE(waitUntil([&] { return widget->waitingVolumeId() == widget->currentVolumeId(); }));
    EXPECT_TRUE(popup->isVisible());
    EXPECT_TRUE(spinnerShown());
    // Nothing has been uploaded yet: the viewport volume id stays empty and the spinner stays.
    EXPECT_TRUE(widget->viewport3D()->volumeId().isEmpty()) << "nothing is uploaded while the list is open";

    // Row 2 is CT-Bone; the click closes the list, and only then is the held volume shown.
    ASSERT_TRUE(vol3dtest::clickDropDownRow(presets, 2));
    EXPECT_EQ(presets->currentText(), QStringLiteral("CT-Bone"));
    ASSERT_TRUE(waitShown(QStringLiteral("waits")));
    // After showing, no volume is left waiting.
    EXPECT_TRUE(widget->waitingVolumeId().isEmpty());
    EXPECT_EQ(testsupport::shownColourPoints(*widget->viewport3D()), testsupport::presetColourPoints(QStringLiteral("CT-Bone")));
    centertest::grabToPng(window.get(), QStringLiteral("volume3d-shown-after-the-choice"));
}

TEST_F(Volume3DWindowTest, EmptyAndFailedRequestsShowTheirTextsInTheCurrentLanguage)
{
    centertest::ScopedLanguage english(QStringLiteral("en"));
    showWindow();
    const QList<QString> someIds{QStringLiteral("manual:unused")};

    // An empty series id with ids shows "No series to display" and sets no volume.
    window->updateVolumeData(QString(), someIds);
    EXPECT_EQ(widget->status()->text(), QStringLiteral("No series to display"));
    EXPECT_TRUE(widget->currentVolumeId().isEmpty());
    // A series id with no image ids gives the empty status key and also sets no volume.
    window->updateVolumeData(QStringLiteral("1.2.3"), {});
    EXPECT_EQ(widget->currentStatusKey(), QStringLiteral("volume3d.status.empty"));
    EXPECT_TRUE(widget->currentVolumeId().isEmpty());

    // Files that do not exist: the spinner, then the failed text.
    const QList<QString> missing{
        data::dicom::wadouri::buildFileImageId(dir.filePath(QStringLiteral("missing-1.dcm")), 1),
        data::dicom::wadouri::buildFileImageId(dir.filePath(QStringLiteral("missing-2.dcm")), 1)};
    window->updateVolumeData(QStringLiteral("missing"), missing);
    EXPECT_TRUE(spinnerShown());
    // The missing files fail on a real read, so the wait for the failed text allows up to 60 s.
    ASSERT_TRUE(waitUntil([&] { return statusShown(); }, 60000));
    EXPECT_FALSE(spinnerShown());
    EXPECT_EQ(widget->status()->text(), QStringLiteral("Failed to load 3D volume"));
    centertest::grabToPng(window.get(), QStringLiteral("volume3d-load-failed"));

    // A language change translates the shown text again and keeps it centred.
    {
        centertest::ScopedLanguage german(QStringLiteral("de"));
        window->refreshTexts();
        // The text is compared with the German catalogue entry for the same key, and must differ
        // from the English text.
        EXPECT_EQ(widget->status()->text(), uiText("volume3d.status.loadFailed"));
        EXPECT_NE(widget->status()->text(), QStringLiteral("Failed to load 3D volume"));
        EXPECT_EQ(window->windowTitle(), uiText("window.volume3d.title"));
        EXPECT_LE(std::abs(widget->status()->geometry().center().x() - widget->width() / 2), 1);
    }

    // While the spinner shows, a language change shows no text.
    ManualLoads loads;
    ManualSeries pending(QStringLiteral("pending"));
    window->updateVolumeData(QStringLiteral("pending"), pending.ids);
    // refreshTexts during loading must not unhide the status label over the spinner.
    window->refreshTexts();
    EXPECT_TRUE(spinnerShown());
    EXPECT_FALSE(statusShown());
    ASSERT_TRUE(pending.started(loads));
    pending.fail(loads);
    ASSERT_TRUE(waitUntil([&] { return statusShown(); }));
    // A failed load shows the failed text through its key, whatever the language.
    EXPECT_EQ(widget->currentStatusKey(), QStringLiteral("volume3d.status.loadFailed"));
}

TEST_F(Volume3DWindowTest, OnlyTheLatestRequestChangesTheDisplay)
{
    ManualLoads loads;
    showWindow();
    ManualSeries a(QStringLiteral("a"));
    ManualSeries b(QStringLiteral("b"));

    // A then B: A's late failure must not cover B's volume.
    window->updateVolumeData(QStringLiteral("a"), a.ids);
    window->updateVolumeData(QStringLiteral("b"), b.ids);
    // Both series must have begun loading before either is answered.
    ASSERT_TRUE(a.started(loads) && b.started(loads));
    EXPECT_TRUE(spinnerShown());
    b.deliver(loads);
    ASSERT_TRUE(waitShown(QStringLiteral("b")));
    // A handle on A's build, so the test can wait until A's failure has fully run.
    auto aBuild = render::cache::createAndCacheVolume(QStringLiteral("streamingImageVolume:a"), a.ids);
    a.fail(loads);
    ASSERT_TRUE(testsupport::waitForFuture(aBuild));
    // Queued notices from A's build are delivered before the checks, so a late one could not slip
    // through.
    testsupport::drainEvents();
    EXPECT_FALSE(statusShown());
    EXPECT_FALSE(spinnerShown());
    EXPECT_NE(widget->currentStatusKey(), QStringLiteral("volume3d.status.loadFailed"));
    EXPECT_EQ(widget->viewport3D()->volumeId(), QStringLiteral("streamingImageVolume:b"));

    // C then B again (cached, shown at once): C's late success is dropped.
    ManualSeries c(QStringLiteral("c"));
    window->updateVolumeData(QStringLiteral("c"), c.ids);
    ASSERT_TRUE(c.started(loads));
    // B is cached from the earlier step, so this request shows it at once while C is still
    // loading.
    window->updateVolumeData(QStringLiteral("b"), b.ids);
    ASSERT_TRUE(waitShown(QStringLiteral("b")));
    auto cBuild = render::cache::createAndCacheVolume(QStringLiteral("streamingImageVolume:c"), c.ids);
    c.deliver(loads);
    ASSERT_TRUE(testsupport::waitForFuture(cBuild));
    // An empty failure text means C built successfully; only its display is dropped.
    ASSERT_EQ(testsupport::failureOf(cBuild), QString());
    testsupport::drainEvents();
    EXPECT_EQ(widget->viewport3D()->volumeId(), QStringLiteral("streamingImageVolume:b"));
    EXPECT_EQ(widget->currentVolumeId(), QStringLiteral("streamingImageVolume:b"));

    // D, then an empty request while D loads: the empty text, then D replaces it.
    ManualSeries d(QStringLiteral("d"));
    window->updateVolumeData(QStringLiteral("d"), d.ids);
    ASSERT_TRUE(d.started(loads));
    // The same id with no images replaces the pending request with the empty text.
    window->updateVolumeData(QStringLiteral("d"), {});
    EXPECT_TRUE(statusShown());
    EXPECT_FALSE(spinnerShown());
    EXPECT_EQ(widget->currentStatusKey(), QStringLiteral("volume3d.status.empty"));
    d.deliver(loads);
    // Delivering D's loads still shows D, as the existing comment above says.
    ASSERT_TRUE(waitShown(QStringLiteral("d")));
    EXPECT_FALSE(statusShown());

    // A failure of the current request shows the failed text over the previous picture.
    ManualSeries e(QStringLiteral("e"));
    window->updateVolumeData(QStringLiteral("e"), e.ids);
    ASSERT_TRUE(e.started(loads));
    e.fail(loads);
    ASSERT_TRUE(waitUntil([&] { return statusShown(); }));
    EXPECT_EQ(widget->currentStatusKey(), QStringLiteral("volume3d.status.loadFailed"));
    // The viewport keeps D's volume beneath the failed text.
    EXPECT_EQ(widget->viewport3D()->volumeId(), QStringLiteral("streamingImageVolume:d"));
}

TEST_F(Volume3DWindowTest, OverlaysFollowResizes)
{
    showWindow();
    const struct {
        int width, height;
    } sizes[] = {{960, 760}, {700, 500}, {230, 300}, {120, 200}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.width);
        window->resize(s.width, s.height);
        ASSERT_TRUE(waitUntil([&] { return widget->width() == s.width; }));
        const QRect controls = widget->controls()->geometry();
        EXPECT_EQ(controls.top(), 16);
        // The controls sit 16 px from the right edge but never beyond the left margin. For
        // example, at width 120 any controls wider than 88 px give a negative value, so left
        // becomes 16.
        EXPECT_EQ(controls.left(), std::max(16, widget->width() - controls.width() - 16));
        const QRect status = widget->status()->geometry();
        // Integer division centres the status label, rounding down.
        EXPECT_EQ(status.left(), (widget->width() - status.width()) / 2);
        EXPECT_EQ(status.top(), (widget->height() - status.height()) / 2);
    }

    // The spinner covers the viewport at every size.
    ManualLoads loads;
    ManualSeries pending(QStringLiteral("resize"));
    window->updateVolumeData(QStringLiteral("resize"), pending.ids);
    window->resize(640, 480);
    ASSERT_TRUE(waitUntil([&] { return widget->width() == 640; }));
    // The spinner is resized together with the viewport.
    EXPECT_EQ(widget->spinner()->geometry(), widget->viewport3D()->rect());
    const int angle = widget->spinner()->currentAngle();
    ASSERT_TRUE(waitUntil([&] { return widget->spinner()->currentAngle() != angle; }, 2000));
    // The spinner moves in 30 degree steps; the added 360 keeps the difference non-negative across
    // the wrap. For example, going from 330 to 30 gives 30 - 330 + 360 = 60, and 60 % 30 = 0.
    EXPECT_EQ((widget->spinner()->currentAngle() - angle + 360) % 30, 0);
    centertest::grabToPng(window.get(), QStringLiteral("volume3d-loading"));
}
