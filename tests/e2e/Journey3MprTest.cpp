// Journey 3: the generated CT switched to MPR; dragging the crosshairs' centre in one view moves
// the slices of the other two, whose image numbers follow; the 3D window opens on the series
// with a preset, and another preset chosen from its list with real X clicks, under a window
// manager, is the one shown. Lengths drawn in MPR: the one on the acquisition (axial) plane comes
// back after a restart, on its image in the 2D grid too; the one on a reformatted plane is marked
// as not stored, shows no image number, and is told once in a notice read whole on the screen,
// in English and in German.
#include "render/core/AnnotationOverlay.h"
#include "render/core/RenderingEngine.h"
#include "render/core/stack/StackViewport.h"
#include "render/core/volume/VolumeViewport.h"
#include "render/core/volume3d/VolumeViewport3D.h"
#include "render/tools/CrosshairsTool.h"
#include "render/tools/ToolGroup.h"
#include "render/tools/ToolGroupManager.h"
#include "render/tools/stateManagement/Annotation.h"
#include "render/tools/stateManagement/AnnotationState.h"
#include "services/measurement/MeasurementService.h"
#include "tests/e2e/E2eData.h"
#include "tests/e2e/E2eDesktop.h"
#include "tests/e2e/E2eDriver.h"
#include "tests/e2e/E2eSession.h"
#include "tests/e2e/E2eShownTexts.h"
#include "tests/e2e/E2eSteps.h"
#include "tests/e2e/E2eX11Program.h"
#include "tests/support/VolumePresetPoints.h"
#include "ui/center/CenterViewPanel.h"
#include "ui/center/mpr/MprGridView.h"
#include "ui/center/mpr/MprModeView.h"
#include "ui/center/mpr/VolumeViewportWidget.h"
#include "ui/center/overlay/StackViewportRightTopOverlay.h"
#include "ui/dialogs/ToastWidget.h"
#include "ui/mainwindow/StandaloneBrowserWindow.h"
#include "ui/rightPanel/MeasurementCard.h"
#include "ui/rightPanel/StandaloneRightPanel.h"
#include "ui/topbar/TopBarButtonIds.h"
#include "ui/topbar/TopPanel.h"
#include "ui/volume3d/Volume3DLoadingIndicator.h"
#include "ui/volume3d/Volume3DViewportWidget.h"
#include "ui/volume3d/Volume3DWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include <QAbstractItemView>
#include <QJsonDocument>
#include <QTest>
#include <QToolButton>
#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QMouseEvent>
#include <QTextDocumentFragment>
#include <QScreen>

using e2e::Driver;

namespace {

QList<VolumeViewportWidget*> mprCells(Driver& driver)
{
    MprModeView* page = driver.window()->centerViewPanel()->mprPage();
    if (!page || !page->currentGridView()) return {};
    return page->currentGridView()->orderedVolumeViewportWidgets();
}

bool mprShowsImages(Driver& driver)
{
    const QList<VolumeViewportWidget*> cells = mprCells(driver);
    if (cells.size() != 3) return false;
    for (VolumeViewportWidget* cell : cells) {
        if (!cell->isVisible() || cell->totalSliceCount() <= 0) return false;
    }
    return true;
}

// Where the crosshairs cross in a view, in the view's own coordinates.
QPoint crosshairsCentre(VolumeViewportWidget* cell)
{
    render::core::VolumeViewport* viewport = cell->renderViewport();
    auto* group = render::tools::ToolGroupManager::instance().getToolGroup(QStringLiteral("mpr"));
    auto* tool = group ? dynamic_cast<render::tools::CrosshairsTool*>(group->getTool(QStringLiteral("Crosshairs")))
                       : nullptr;
    if (tool && tool->toolCenter() && viewport) {
        const auto& centre = *tool->toolCenter();
        if (const auto canvas = viewport->worldToCanvas({centre[0], centre[1], centre[2]}))
            return canvas->toPoint();
    }
    return viewport ? viewport->rect().center() : QPoint();
}

// The "Im: n/N" line a view shows (without spaces), and the one its slice calls for.
QString imageNumberLine(VolumeViewportWidget* cell)
{
    auto* overlay = cell->findChild<StackViewportRightTopOverlay*>();
    if (!overlay) return {};
    for (QLabel* label : overlay->findChildren<QLabel*>()) {
        QString text = QTextDocumentFragment::fromHtml(label->text()).toPlainText();
        text.removeIf([](QChar c) { return c.isSpace(); });
        if (label->isVisible() && text.startsWith(QStringLiteral("Im:"))) return text;
    }
    return {};
}

QString expectedImageNumberLine(VolumeViewportWidget* cell)
{
    return QStringLiteral("Im:%1/%2").arg(cell->currentSliceIndex() + 1).arg(cell->totalSliceCount());
}

QLabel* notStoredBadge(QWidget* card)
{
    auto* badge = card->findChild<QLabel*>(QStringLiteral("measurementNotStoredBadge"));
    return badge && badge->isVisible() ? badge : nullptr;
}

app::standalone::ui::ToastWidget* shownToast(Driver& driver)
{
    for (auto* toast : driver.window()->findChildren<app::standalone::ui::ToastWidget*>()) {
        if (toast->isVisible()) return toast;
    }
    return nullptr;
}

QString shownToastText(Driver& driver)
{
    auto* toast = shownToast(driver);
    if (!toast) return {};
    QStringList texts;
    for (QLabel* label : toast->findChildren<QLabel*>()) {
        if (label->isVisible() && !label->text().isEmpty()) texts << label->text();
    }
    return texts.join(u' ');
}

// The notice's text as the screen shows it: its label's text when every line of it lies inside
// the label, the label inside the toast and the toast on the screen below the top bar; otherwise
// what hides it.
QString noticeReadWhole(Driver& driver, QString* hidden)
{
    auto* toast = shownToast(driver);
    if (!toast) {
        *hidden = QStringLiteral("no notice shown");
        return {};
    }
    QLabel* message = nullptr;
    for (QLabel* label : toast->findChildren<QLabel*>()) {
        if (label->isVisible() && !label->text().isEmpty()) message = label;
    }
    if (!message) {
        *hidden = QStringLiteral("a notice without text");
        return {};
    }
    const QString text = message->text();
    const QFontMetrics metrics = message->fontMetrics();
    const int needed = message->wordWrap() ? message->heightForWidth(message->width()) : metrics.height();
    if (needed > message->height()) *hidden = QStringLiteral("lines below the label: %1 of %2 px").arg(needed).arg(message->height());
    if (!message->wordWrap() && metrics.horizontalAdvance(text) > message->width()) *hidden = QStringLiteral("cut at the label's end");
    if (!toast->rect().contains(QRect(message->mapTo(toast, QPoint()), message->size())))
        *hidden = QStringLiteral("the label reaches outside the notice");
    if (!toast->screen()->geometry().contains(toast->frameGeometry())) *hidden = QStringLiteral("the notice leaves the screen");
    // It stays until closed, so it leaves the top bar's buttons free.
    const TopPanel* bar = driver.window()->topPanel();
    if (toast->frameGeometry().top() < bar->mapToGlobal(QPoint(0, bar->height())).y())
        *hidden = QStringLiteral("the notice covers the top bar");
    return text;
}

// The notice's close button, clicked as a user does; true once the notice has gone.
bool closeNotice(Driver& driver)
{
    auto* toast = shownToast(driver);
    if (!toast) return false;
    auto* close = toast->findChild<QToolButton*>();
    if (!close) return false;
    Driver::click(close);
    return Driver::waitFor([&] { return !toast->isVisible(); }, 5000);
}

// The texts of a measurement card's info line, left to right.
QStringList cardInfoLine(MeasurementCardWidget* card)
{
    if (!card) return {};
    QWidget* line = nullptr;
    for (ElidedLabel* description : card->findChildren<ElidedLabel*>()) line = description->parentWidget();
    QStringList texts;
    if (!line) return texts;
    QList<QLabel*> onLine = line->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    std::sort(onLine.begin(), onLine.end(), [](QLabel* a, QLabel* b) { return a->x() < b->x(); });
    for (QLabel* label : onLine) {
        if (label->isVisible()) texts << label->text();
    }
    return texts;
}

MeasurementCardWidget* cardOf(Driver& driver, const QString& recordId)
{
    for (MeasurementCardWidget* card : e2e::measurementCards(driver)) {
        if (card->property("measurementRecordId").toString() == recordId) return card;
    }
    return nullptr;
}

// Draws a length on the sagittal view (a reformatted plane) and reads its notice and card.
void drawOnSagittalAndReadTheNotice(Driver& driver, VolumeViewportWidget* sagittal, QPoint from, QPoint to,
                                    const QString& language)
{
    auto& measurements = services::MeasurementService::instance();
    const qsizetype before = e2e::measurementCards(driver).size();
    Driver::drag(sagittal->renderViewport(), Qt::LeftButton, from, to);
    ASSERT_TRUE(Driver::waitFor([&] { return e2e::measurementCards(driver).size() == before + 1; }))
        << "no card for the sagittal length";
    const auto record = measurements.data().records.first();
    EXPECT_TRUE(record.referencedImageId.isEmpty());
    MeasurementCardWidget* card = cardOf(driver, record.recordId);
    ASSERT_NE(card, nullptr);
    ASSERT_NE(notStoredBadge(card), nullptr) << "the sagittal length's card does not say it is not stored";
    driver.report(QStringLiteral("badge-") + language, notStoredBadge(card)->text());
    driver.report(QStringLiteral("cardInfo-") + language, QJsonArray::fromStringList(cardInfoLine(card)));
    EXPECT_TRUE(Driver::waitFor([&] { return !shownToastText(driver).isEmpty(); }, 5000)) << "no notice";
    QString hidden;
    const QString notice = noticeReadWhole(driver, &hidden);
    driver.report(QStringLiteral("notice-") + language, notice);
    driver.report(QStringLiteral("noticeHidden-") + language, hidden);
    driver.report(QStringLiteral("sagittalId-") + language, record.recordId);
    driver.shot(QStringLiteral("mpr-notice-") + language);
}

QJsonArray pointsJson(const QList<std::array<double, 3>>& points)
{
    QJsonArray array;
    for (const auto& point : points) array.append(QJsonArray{point[0], point[1], point[2]});
    return array;
}

bool showMpr(Driver& driver)
{
    driver.clickTopButton(ui::topbar::kMprButtonId);
    if (!Driver::waitFor([&] { return driver.window()->centerViewPanel()->currentMode() == CenterViewMode::Mpr; }))
        return false;
    return Driver::waitFor([&] { return mprShowsImages(driver); }, 60000);
}

} // namespace

E2E_PHASE(journey3_mpr)
{
    ASSERT_TRUE(driver.waitForImage(1, 1));
    e2e::clickStudyListRow(driver, e2e::kCtSeriesUid);
    ASSERT_TRUE(e2e::waitForSeriesInCell(driver, e2e::kCtSeriesUid));

    driver.clickTopButton(ui::topbar::kMprButtonId);
    ASSERT_TRUE(Driver::waitFor([&] { return driver.window()->centerViewPanel()->currentMode() == CenterViewMode::Mpr; }))
        << "the MPR button did not switch the centre to MPR";
    ASSERT_TRUE(Driver::waitFor([&] { return mprShowsImages(driver); }, 60000)) << "the three MPR views show no images";
    Driver::settle();
    driver.shot(QStringLiteral("mpr"));

    driver.clickTopButton(ui::topbar::kCrosshairsButtonId);
    Driver::settle();
    const QList<VolumeViewportWidget*> cells = mprCells(driver);
    VolumeViewportWidget* first = cells[0];
    const QList<int> before{cells[1]->currentSliceIndex(), cells[2]->currentSliceIndex()};
    const QPoint from = crosshairsCentre(first);
    Driver::drag(first->renderViewport(), Qt::LeftButton, from, from + QPoint(40, 30), {}, 8);
    EXPECT_TRUE(Driver::waitFor([&] {
        return cells[1]->currentSliceIndex() != before[0] && cells[2]->currentSliceIndex() != before[1];
    })) << "slices stay " << cells[1]->currentSliceIndex() << ", " << cells[2]->currentSliceIndex();
    // The moved views show their new image numbers at once.
    for (VolumeViewportWidget* cell : cells) {
        EXPECT_EQ(imageNumberLine(cell), expectedImageNumberLine(cell)) << cell->viewportId().toStdString();
    }
    driver.report(QStringLiteral("imageNumbers"),
                  QJsonArray{imageNumberLine(cells[0]), imageNumberLine(cells[1]), imageNumberLine(cells[2])});
    driver.report(QStringLiteral("slicesBefore"), QJsonArray{before[0], before[1]});
    driver.report(QStringLiteral("slicesAfter"),
                  QJsonArray{cells[1]->currentSliceIndex(), cells[2]->currentSliceIndex()});
    driver.shot(QStringLiteral("crosshairs-dragged"));

    // The 3D window on a desktop: a window manager frames it, and real X clicks open the preset
    // list and choose a row further down, as a user does.
    e2e::WindowManager manager;
    ASSERT_TRUE(manager.running()) << manager.failure().toStdString();
    driver.clickTopButton(ui::topbar::kVolume3dButtonId);
    Volume3DWindow* window3d = nullptr;
    ASSERT_TRUE(Driver::waitFor([&] { return (window3d = Driver::shownWindow<Volume3DWindow>()) != nullptr; }))
        << "no 3D window opened";
    Volume3DViewportWidget* view = window3d->centralViewport();
    ASSERT_TRUE(Driver::waitFor(
        [&] { return !view->currentVolumeId().isEmpty() && !view->status()->isVisible() && !view->spinner()->isVisible(); },
        60000))
        << "the 3D view did not finish loading: " << view->status()->text().toStdString();
    // Framed: the title bar lies above the window's contents.
    ASSERT_TRUE(Driver::waitFor([&] { return window3d->frameGeometry().top() < window3d->geometry().top(); }))
        << "the window manager gave the 3D window no title bar";
    QComboBox* presets = view->presetList();
    ASSERT_GT(presets->count(), 19);
    const QString firstPreset = presets->currentText();
    EXPECT_FALSE(firstPreset.isEmpty());
    driver.report(QStringLiteral("preset"), firstPreset);
    Driver::settle();
    const QRect viewOnScreen(view->viewport3D()->mapToGlobal(QPoint(0, 0)), view->viewport3D()->size());
    const QImage firstPicture = e2e::screenPixels(viewOnScreen);
    driver.shot(QStringLiteral("3d-window"), window3d);

    // One click opens the list, below its box and inside the screen, and chooses nothing; the
    // wheel brings the row into the list, and a click on it applies that preset.
    QAbstractItemView* list = presets->view();
    QWidget* popup = list->window();
    const auto choosePreset = [&](const QString& name) {
        const QString before = presets->currentText();
        ASSERT_TRUE(e2e::xClick(presets->mapToGlobal(presets->rect().center())));
        ASSERT_TRUE(Driver::waitFor([&] { return popup->isVisible(); })) << "one click did not open the preset list";
        Driver::settle();
        ASSERT_TRUE(popup->isVisible()) << "the list closed after the click that opened it";
        EXPECT_EQ(presets->currentText(), before) << "the click that opened the list chose a preset";
        const QRect box(presets->mapToGlobal(QPoint(0, 0)), presets->size());
        EXPECT_GE(popup->geometry().top(), box.bottom()) << "the list is not below its box";
        EXPECT_GE(popup->geometry().top(), window3d->geometry().top()) << "the list reaches over the title bar";
        EXPECT_TRUE(presets->screen()->availableGeometry().contains(popup->geometry()));
        driver.shotOfScreen(QStringLiteral("3d-preset-list-for-") + name);

        const QModelIndex row = presets->model()->index(presets->findText(name), 0);
        ASSERT_TRUE(row.isValid());
        const auto rowShown = [&] { return list->viewport()->rect().contains(list->visualRect(row)); };
        for (int turn = 0; turn < 12 && !rowShown(); ++turn) {
            const int notches = list->visualRect(row).top() < 0 ? 1 : -1;
            ASSERT_TRUE(e2e::xWheel(list->viewport()->mapToGlobal(list->viewport()->rect().center()), notches));
            Driver::settle();
        }
        ASSERT_TRUE(rowShown()) << "the wheel did not bring " << name.toStdString() << " into the list";
        ASSERT_TRUE(e2e::xClick(list->viewport()->mapToGlobal(list->visualRect(row).center())));
        EXPECT_TRUE(Driver::waitFor([&] { return !popup->isVisible() && presets->currentText() == name; }))
            << "chosen: " << presets->currentText().toStdString() << " instead of " << name.toStdString();
        EXPECT_EQ(testsupport::shownColourPoints(*view->viewport3D()), testsupport::presetColourPoints(name));
    };
    choosePreset(QStringLiteral("CT-Soft-Tissue"));
    driver.report(QStringLiteral("secondPreset"), presets->currentText());
    EXPECT_TRUE(Driver::waitFor([&] {
        return e2e::X11Program::differs(e2e::screenPixels(viewOnScreen), firstPicture, QRect(QPoint(0, 0), viewOnScreen.size()));
    })) << "the picture did not change with the preset";
    driver.shot(QStringLiteral("3d-soft-tissue"), window3d);
    // Opened again at CT-Soft-Tissue, far down the list, the next pick is CT-Cardiac2.
    choosePreset(QStringLiteral("CT-Cardiac2"));
    driver.report(QStringLiteral("thirdPreset"), presets->currentText());
    driver.shot(QStringLiteral("3d-cardiac2"), window3d);
    window3d->close();
}

TEST(Journey3, MprCrosshairsAnd3DWithAPreset)
{
    e2e::Session session(QStringLiteral("journey3-mpr"));
    e2e::importIntoLibrary({e2e::generatedCtFolder(), e2e::pydicomFolder()});
    if (HasFailure()) return;
    const e2e::StartResult result = session.start(QStringLiteral("journey3_mpr"));
    E2E_EXPECT_STARTED_WELL(result);
    EXPECT_TRUE(render::core::VolumeViewport3D::availablePresetNames().contains(
        result.report.value(QStringLiteral("preset")).toString()));
    EXPECT_EQ(result.report.value(QStringLiteral("secondPreset")).toString(), QStringLiteral("CT-Soft-Tissue"));
    EXPECT_EQ(result.report.value(QStringLiteral("thirdPreset")).toString(), QStringLiteral("CT-Cardiac2"));
}

E2E_PHASE(journey3_mpr_lengths)
{
    ASSERT_TRUE(driver.waitForImage(1, 1));
    e2e::openSettings(driver);
    e2e::chooseLanguage(driver, QStringLiteral("en"));
    e2e::backToLibrary(driver);
    e2e::clickStudyListRow(driver, e2e::kCtSeriesUid);
    ASSERT_TRUE(e2e::waitForSeriesInCell(driver, e2e::kCtSeriesUid));
    ASSERT_TRUE(showMpr(driver)) << "the three MPR views show no images";
    e2e::chooseStripTool(driver, QStringLiteral("length"));
    const QList<VolumeViewportWidget*> cells = mprCells(driver);
    auto& measurements = services::MeasurementService::instance();

    // On the axial view, which shows an acquired slice: stored, no mark.
    VolumeViewportWidget* axial = cells[0];
    const QString axialImage = axial->currentImageId();
    EXPECT_FALSE(axialImage.isEmpty());
    const QPoint a = axial->renderViewport()->rect().center();
    Driver::drag(axial->renderViewport(), Qt::LeftButton, a + QPoint(-70, -40), a + QPoint(-10, 30));
    ASSERT_TRUE(Driver::waitFor([&] { return e2e::measurementCards(driver).size() == 1; })) << "no card for the axial length";
    const auto onAxial = measurements.data().records.first();
    EXPECT_EQ(onAxial.referencedImageId, axialImage);
    EXPECT_EQ(notStoredBadge(e2e::measurementCards(driver).first()), nullptr);
    EXPECT_TRUE(shownToastText(driver).isEmpty());

    driver.report(QStringLiteral("axialId"), onAxial.recordId);
    driver.report(QStringLiteral("axialImage"), axialImage);
    driver.report(QStringLiteral("axialPoints"), pointsJson(onAxial.points));
    driver.report(QStringLiteral("axialCardInfo"), QJsonArray::fromStringList(cardInfoLine(cardOf(driver, onAxial.recordId))));

    // On the sagittal view, a reformatted plane: listed, marked, and told in a notice that stays
    // until it is closed.
    VolumeViewportWidget* sagittal = cells[2];
    const QPoint s = sagittal->renderViewport()->rect().center();
    drawOnSagittalAndReadTheNotice(driver, sagittal, s + QPoint(-60, 40), s + QPoint(20, 90), QStringLiteral("en"));
    if (::testing::Test::HasFatalFailure()) return;
    QTest::qWait(1000);
    EXPECT_FALSE(shownToastText(driver).isEmpty()) << "the notice went before it was closed";
    EXPECT_TRUE(closeNotice(driver)) << "the notice's close button did not close it";

    // The same in German, on the MPR views still shown.
    e2e::openSettings(driver);
    e2e::chooseLanguage(driver, QStringLiteral("de"));
    e2e::backToLibrary(driver);
    ASSERT_TRUE(mprShowsImages(driver));
    drawOnSagittalAndReadTheNotice(driver, sagittal, s + QPoint(-50, -90), s + QPoint(30, -40), QStringLiteral("de"));
    driver.shot(QStringLiteral("mpr-lengths"));
}

E2E_PHASE(journey3_mpr_restart)
{
    ASSERT_TRUE(driver.waitForImage(1, 1));
    const QString id = driver.parameter(QStringLiteral("axialId"));
    ASSERT_TRUE(Driver::waitFor([&] { return e2e::measurementCards(driver).size() == 1; }))
        << e2e::measurementCards(driver).size() << " cards after the restart";
    MeasurementCardWidget* card = e2e::measurementCards(driver).first();
    EXPECT_EQ(card->property("measurementRecordId").toString(), id);
    EXPECT_EQ(notStoredBadge(card), nullptr);
    const auto annotation = render::tools::stateManagement::getAnnotation(id);
    ASSERT_NE(annotation, nullptr);
    driver.report(QStringLiteral("points"), pointsJson(annotation->data.handles.points));

    // A click on the card opens its image in the grid, where the length is drawn.
    Driver::click(card, Qt::LeftButton, QPoint(card->width() / 2, 12));
    render::core::StackViewport* stack = driver.cellViewport(1, 1);
    const QString line = id + QStringLiteral("-line");
    EXPECT_TRUE(Driver::waitFor([&] {
        return stack->currentImageId() == driver.parameter(QStringLiteral("axialImage"))
               && stack->annotationOverlay()->lineItems().contains(line);
    })) << "the grid shows " << stack->currentImageId().toStdString();
    driver.shot(QStringLiteral("restored-on-image"));

    // And in the axial MPR view, on the same slice.
    ASSERT_TRUE(showMpr(driver)) << "the three MPR views show no images";
    VolumeViewportWidget* axial = mprCells(driver).first();
    EXPECT_TRUE(Driver::waitFor([&] { return axial->renderViewport()->annotationOverlay()->lineItems().contains(line); }))
        << "the axial view does not draw the restored length";
    driver.shot(QStringLiteral("restored-in-mpr"));
}

TEST(Journey3, MprLengthsAreStoredOnAcquiredPlanesOnly)
{
    e2e::Session session(QStringLiteral("journey3-mpr-lengths"));
    e2e::importIntoLibrary({e2e::generatedCtFolder()});
    if (HasFailure()) return;
    const e2e::StartResult drawn = session.start(QStringLiteral("journey3_mpr_lengths"));
    E2E_EXPECT_STARTED_WELL(drawn);
    const QString axialId = drawn.report.value(QStringLiteral("axialId")).toString();
    ASSERT_FALSE(axialId.isEmpty()) << drawn.output.toStdString();
    // The notice is the table's whole sentence, every line of it on the screen; the card of a
    // length on no image shows the series but no image number.
    for (const auto& [language, column] : {std::pair{"en", 2}, std::pair{"de", 7}}) {
        SCOPED_TRACE(language);
        const QString code = QString::fromLatin1(language);
        EXPECT_FALSE(drawn.report.value(QStringLiteral("badge-") + code).toString().isEmpty());
        EXPECT_EQ(drawn.report.value(QStringLiteral("notice-") + code).toString(),
                  e2e::tableText("dialog.measurement.reformattedPlaneNotStored", column));
        EXPECT_EQ(drawn.report.value(QStringLiteral("noticeHidden-") + code).toString(), QString());
        const QJsonArray info = drawn.report.value(QStringLiteral("cardInfo-") + code).toArray();
        EXPECT_EQ(info.first().toString(), QStringLiteral("S:"));
        EXPECT_FALSE(info.contains(QStringLiteral("I:"))) << QJsonDocument(info).toJson().toStdString();
    }
    EXPECT_TRUE(drawn.report.value(QStringLiteral("axialCardInfo")).toArray().contains(QStringLiteral("I:")));

    // Only the axial length is in the library, on the middle slice (instance 11 of 20).
    EXPECT_EQ(session.sql(QStringLiteral("SELECT id || '|' || series_instance_uid FROM standalone_measurements")),
              QStringList{axialId + u'|' + e2e::kCtSeriesUid});
    const QString image = session.sqlValue(QStringLiteral("SELECT referenced_image_id FROM standalone_measurements"));
    EXPECT_EQ(image, drawn.report.value(QStringLiteral("axialImage")).toString());
    EXPECT_TRUE(image.contains(e2e::kCtSeriesUid + QStringLiteral(".11"))) << image.toStdString();

    const e2e::StartResult restored = session.start(
        QStringLiteral("journey3_mpr_restart"),
        {{QStringLiteral("axialId"), axialId},
         {QStringLiteral("axialImage"), drawn.report.value(QStringLiteral("axialImage")).toString()}});
    E2E_EXPECT_STARTED_WELL(restored);
    EXPECT_EQ(restored.report.value(QStringLiteral("points")).toArray(),
              drawn.report.value(QStringLiteral("axialPoints")).toArray());
}
