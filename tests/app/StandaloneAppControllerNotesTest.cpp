// Series notes, measurement cards and the DICOM tag dialog, driven on the real window of the
// application controller over a library filled by the import service: a note edited and kept
// across a restart, a card opening its image wherever the grid stands, the card's note and
// delete actions, and the tag dialog of the shown frame (big-endian files included).
#include "app/controllers/StandaloneAppController.h"
#include "data/dicom/MetaDataManager.h"
#include "data/dicom/TagRead.h"
#include "render/core/stack/StackViewport.h"
#include "services/measurement/MeasurementService.h"
#include "services/settings/SettingService.h"
#include "tests/app/ControllerUiTest.h"
#include "tests/render/StackViewportTestSupport.h"
#include "tests/services/StandaloneDicomDatabaseTestSupport.h"
#include "tests/ui/DialogTestSupport.h"
#include "tests/ui/LeftPanelLibraryFixture.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/center/CenterViewPanel.h"
#include "ui/center/defaultView/DefaultModeView.h"
#include "ui/center/stack/StackViewportWidget.h"
#include "ui/leftpanel/StandaloneLeftPanel.h"
#include "ui/leftpanel/StudySeriesListWidget.h"
#include "ui/rightPanel/MeasurementCard.h"
#include "ui/rightPanel/StandaloneDicomTagDialog.h"
#include "ui/rightPanel/StandaloneInfoPanelWidgets.h"
#include "ui/rightPanel/StandaloneRightPanel.h"
#include "ui/rightPanel/StandaloneRightPanelTabs.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

using app::standalone::controllers::StandaloneAppController;
using services::models::DisplaySet;
using stacktest::waitUntil;

namespace {

// Both series UIDs extend this study UID, so the import files them under one study; storedNote
// always queries by kSeriesLong.
const QString kStudy = QStringLiteral("1.2.826.0.1.3680043.10.543.80");
const QString kSeriesLong = kStudy + QStringLiteral(".1");  // eight images
const QString kSeriesShort = kStudy + QStringLiteral(".2"); // two images

services::MeasurementService& measurements()
{
    return services::MeasurementService::instance();
}

// Start-up makes the saved "length" button's tool primary; a test draws a length.
class StandaloneAppControllerNotesTest : public controllertest::ControllerUiTest {
protected:
    // Tag dialogs are separate windows that a test may leave open, so they are closed here before
    // the base teardown runs.
    void TearDown() override
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<StandaloneDicomTagDialog*>(widget)) widget->close();
        }
        ControllerUiTest::TearDown();
    }

    // Two series of one study, imported through the import service.
    void importLibrary()
    {
        // The library is emptied first so the count checked below holds only the files generated
        // here.
        importtest::resetLibrary();
        importtest::generateSeries(files.filePath(QStringLiteral("long")), kStudy, kSeriesLong, 8);
        importtest::generateSeries(files.filePath(QStringLiteral("short")), kStudy, kSeriesShort, 2);
        // importPaths gets the temporary directory's root, so both the "long" and "short" folders
        // are read: 8 + 2 = 10 files is the count asserted.
        const auto result = importtest::resultOf(
            services::standalone::StandaloneDicomImportService::instance().importPaths({files.path()}));
        ASSERT_EQ(result.importedFileCount, 10);
    }

    // Copies one named pydicom sample into the temporary directory and imports only that copy;
    // QFile::copy refuses an existing target, so one name can be imported only once per test.
    void importFile(const QString& pydicomName)
    {
        importtest::resetLibrary();
        const QString copy = files.filePath(pydicomName);
        ASSERT_TRUE(QFile::copy(testsupport::pydicomFile(pydicomName), copy));
        const auto result = importtest::resultOf(
            services::standalone::StandaloneDicomImportService::instance().importPaths({copy}));
        ASSERT_EQ(result.importedFileCount, 1);
    }

    // The UID must be one the controller knows, because the returned optional is dereferenced
    // directly.
    DisplaySet series(const QString& uid) { return *controller->findDisplaySetBySeriesId(uid); }

    render::core::StackViewport* viewport(int row, int column)
    {
        // Rows and columns count from 1; a position outside the grid gives no cell and so a null
        // viewport.
        StackViewportWidget* cell = center()->defaultPage()->findViewportWidgetByRowCol(row, column);
        return cell ? cell->renderViewport() : nullptr;
    }
    bool shows(int row, int column, const QString& imageId)
    {
        render::core::StackViewport* view = viewport(row, column);
        // Also requires the loading overlay to be gone, so a test waiting on this does not go on
        // while the image is still loading.
        return view && view->currentImageId() == imageId && !view->isLoadingOverlayShown();
    }

    void clickCell(int row, int column)
    {
        render::core::StackViewport* view = viewport(row, column);
        // A failed ASSERT in a void helper returns only from the helper; the calling test keeps
        // running and reports the failure.
        ASSERT_NE(view, nullptr);
        // The right button: a left press would start the active measurement tool.
        QTest::mouseClick(view, Qt::RightButton, {}, view->rect().center());
        // Waits up to 5 s for the controller's selection to reach the clicked cell.
        ASSERT_TRUE(waitUntil([&] { return controller->selectedRow() == row && controller->selectedColumn() == column; },
                              5000));
    }

    // A click on the series' row of the left panel, which shows it in the selected cell.
    void clickSeriesRow(const QString& uid)
    {
        QTreeView* tree = window().leftPanel()->list()->tree();
        const QModelIndex index = window().leftPanel()->list()->rowForSeriesId(uid);
        ASSERT_TRUE(index.isValid());
        // Scrolled first so that visualRect gives a point inside the visible viewport.
        tree->scrollTo(index);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(index).center() - QPoint(60, 0));
        // The click counts as done only once the selected cell reports this series.
        ASSERT_TRUE(waitUntil(
            [&] { return center()->getDefaultModeViewportSeriesId(controller->selectedRow(), controller->selectedColumn()) == uid; },
            5000));
    }

    // Compares with the localised text of the key and skips hidden buttons; the first match in
    // findChildren order wins, and nullptr means none.
    QPushButton* buttonWithText(QWidget* root, const char* key)
    {
        for (QPushButton* button : root->findChildren<QPushButton*>()) {
            if (button->isVisible() && button->text() == uitest::text(key)) return button;
        }
        return nullptr;
    }
    // This button's caption is a child QLabel rather than the button's own text, so the labels are
    // searched.
    QPushButton* dicomTagButton()
    {
        for (QPushButton* button : right()->findChildren<QPushButton*>()) {
            for (QLabel* label : button->findChildren<QLabel*>()) {
                if (label->text() == uitest::text("right.info.viewDicomTags")) return button;
            }
        }
        return nullptr;
    }
    WrappedPlaceholderTextEdit* noteEdit() { return right()->findChild<WrappedPlaceholderTextEdit*>(); }

    // Edits the series note through the information tab's buttons.
    void typeNote(const QString& text)
    {
        QPushButton* edit = buttonWithText(right(), "right.info.edit");
        ASSERT_NE(edit, nullptr);
        // The edit button must be enabled before the note can be changed.
        ASSERT_TRUE(edit->isEnabled());
        QTest::mouseClick(edit, Qt::LeftButton);
        // Select all and Delete remove the shown note first, so the typed text replaces it instead
        // of being appended.
        noteEdit()->selectAll();
        QTest::keyClick(noteEdit(), Qt::Key_Delete);
        QTest::keyClicks(noteEdit(), text);
        QPushButton* confirm = buttonWithText(right(), "right.info.confirm");
        ASSERT_NE(confirm, nullptr);
        // Nothing is awaited after confirming; callers check the database and the editor straight
        // after.
        QTest::mouseClick(confirm, Qt::LeftButton);
    }

    // The argument is spliced in as an SQL expression, so a caller can wrap the column, e.g. "'['
    // || note_text || ']'" returns "[  a  ]" to make kept spaces visible.
    QString storedNote(const QString& columns)
    {
        return dbtest::sqliteValue(
            QStringLiteral("SELECT %1 FROM standalone_series_notes WHERE series_instance_uid = '%2'").arg(columns, kSeriesLong));
    }

    // Finds the tab by hit-testing instead of by coordinates known in advance.
    void clickTab(int index)
    {
        auto* tabs = right()->findChild<StandaloneRightPanelTabs*>();
        ASSERT_NE(tabs, nullptr);
        int first = -1;
        int last = -1;
        // Scans each x along the bar's middle row and keeps the first and last pixel of the wanted
        // tab; for a tab spanning x = 80..159 the click lands at 119.
        for (int x = 0; x < tabs->width(); ++x) {
            if (tabs->tabIndexAt(QPoint(x, tabs->height() / 2)) != index) continue;
            if (first < 0) first = x;
            last = x;
        }
        // No pixel of the bar belongs to that index, so there is nothing to click.
        ASSERT_GE(first, 0) << "no tab " << index;
        QTest::mouseClick(tabs, Qt::LeftButton, {}, QPoint((first + last) / 2, tabs->height() / 2));
    }

    // The cards shown (a list rebuilt after a change leaves the old cards to deleteLater).
    QList<MeasurementCardWidget*> cards()
    {
        QList<MeasurementCardWidget*> shown;
        for (MeasurementCardWidget* card : right()->findChildren<MeasurementCardWidget*>()) {
            if (card->isVisible()) shown << card;
        }
        return shown;
    }

    void drawLength(render::core::StackViewport* view)
    {
        // A left drag 120 px wide and 20 px down around the centre; the left button drives the
        // primary tool, the length set at start-up.
        const QPoint from = view->rect().center() - QPoint(60, 0);
        const QPoint to = view->rect().center() + QPoint(60, 20);
        uitest::leftDrag(view, from, to);
    }

    QList<StandaloneDicomTagDialog*> tagDialogs()
    {
        QList<StandaloneDicomTagDialog*> dialogs;
        // Only visible dialogs count, so a closed dialog that still exists drops out of the list.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<StandaloneDicomTagDialog*>(widget);
            if (dialog && dialog->isVisible()) dialogs << dialog;
        }
        return dialogs;
    }
    // Looks up the first top-level row whose column 0 is the tag text and returns its column 3.
    static QString tagValue(StandaloneDicomTagDialog* dialog, const QString& tag)
    {
        auto* tree = dialog->findChild<QTreeWidget*>();
        for (int i = 0; tree && i < tree->topLevelItemCount(); ++i) {
            if (tree->topLevelItem(i)->text(0) == tag) return tree->topLevelItem(i)->text(3);
        }
        // A missing tree or tag yields a marker string, so a failed comparison prints a readable
        // value.
        return QStringLiteral("<missing>");
    }

    // Holds the generated series and the copied sample files for one test.
    QTemporaryDir files;
};

} // namespace

TEST_F(StandaloneAppControllerNotesTest, ANoteIsSavedKeepsItsCreationTimeAndComesBackAfterARestart)
{
    importLibrary();
    // A fixed past time lets the created_at check tell the seeded value apart from the time of the
    // edit.
    const QDateTime firstWritten(QDate(2020, 1, 2), QTime(3, 4, 5));
    // Seeded straight into the database before launch, so the first start must read it from
    // storage.
    ASSERT_TRUE(dbtest::db().upsertSeriesNote({kStudy, kSeriesLong, QStringLiteral("seeded"), firstWritten, firstWritten}));
    launch();
    // Start-up puts the two series in cells (1,1) and (1,2) in an order not fixed here; longColumn
    // is whichever holds the long one.
    const int longColumn = center()->getDefaultModeViewportSeriesId(1, 1) == kSeriesLong ? 1 : 2;
    clickCell(1, longColumn);
    EXPECT_EQ(noteEdit()->toPlainText(), QStringLiteral("seeded"));

    // Stored untrimmed; the first creation time stays, the update time moves.
    typeNote(QStringLiteral("  edited note  "));
    EXPECT_EQ(storedNote(QStringLiteral("'[' || note_text || ']'")), QStringLiteral("[  edited note  ]"));
    // created_at keeps the seeded date although the note text was replaced.
    EXPECT_TRUE(storedNote(QStringLiteral("created_at")).startsWith(QStringLiteral("2020-01-02"))) << storedNote("created_at").toStdString();
    // updated_at is compared only by the current year, which the seeded 2020 value would not
    // match.
    EXPECT_TRUE(storedNote(QStringLiteral("updated_at")).startsWith(QString::number(QDate::currentDate().year())));
    EXPECT_EQ(noteEdit()->toPlainText(), QStringLiteral("  edited note  "));
    uitest::saveGrab(&window(), QStringLiteral("app-series-note-saved"));

    // A second start shows the note of the series again.
    controller.reset();
    launch();
    clickCell(1, longColumn);
    EXPECT_EQ(noteEdit()->toPlainText(), QStringLiteral("  edited note  "));
    // The other series has none.
    clickCell(1, 3 - longColumn);
    EXPECT_TRUE(noteEdit()->toPlainText().isEmpty());

    // White space only deletes the note.
    clickCell(1, longColumn);
    typeNote(QStringLiteral("   "));
    // A zero count shows the row was removed rather than stored with empty text.
    EXPECT_EQ(dbtest::sqliteValue(QStringLiteral("SELECT COUNT(*) FROM standalone_series_notes")), QStringLiteral("0"));
    EXPECT_TRUE(noteEdit()->toPlainText().isEmpty());

    // A note the database refuses: a notice, and the tab shows what is still stored.
    typeNote(QStringLiteral("kept"));
    // Confirms "kept" is stored before the trigger is added, so it is the value the tab must fall
    // back to.
    ASSERT_EQ(storedNote(QStringLiteral("note_text")), QStringLiteral("kept"));
    // The trigger makes every INSERT into the notes table abort with an error.
    dbtest::sqlite(QStringLiteral("CREATE TRIGGER refuse_notes BEFORE INSERT ON standalone_series_notes "
                                  "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    bool noticed = false;
    // The handler answers the next modal dialog by checking its message and clicking its confirm
    // button.
    dialogtest::whenModalShown([&](QDialog* dialog) {
        noticed = true;
        auto* message = dialog->findChild<QLabel*>(QStringLiteral("standaloneMessageDialogMessage"));
        ASSERT_NE(message, nullptr);
        EXPECT_FALSE(message->text().isEmpty());
        uitest::saveGrab(dialog, QStringLiteral("app-series-note-refused"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("standaloneMessageDialogConfirmButton")),
                          Qt::LeftButton);
    });
    typeNote(QStringLiteral("lost words"));
    // The notice is modal, so the handler has already run by the time typeNote returns.
    EXPECT_TRUE(noticed);
    // After the refusal the editor returns to the stored text instead of keeping the typed words.
    EXPECT_TRUE(waitUntil([&] { return noteEdit()->toPlainText() == QStringLiteral("kept"); }, 5000))
        << noteEdit()->toPlainText().toStdString();
    EXPECT_EQ(storedNote(QStringLiteral("note_text")), QStringLiteral("kept"));
}

// A length on image 7 of the long series; the card clicked while the grid shows something
// else opens that image, and the card's note and delete buttons reach the stored measurement.
TEST_F(StandaloneAppControllerNotesTest, AMeasurementCardOpensItsImageAndEditsOrDeletesTheMeasurement)
{
    importLibrary();
    launch();
    const DisplaySet longSeries = series(kSeriesLong);
    ASSERT_EQ(longSeries.imageIds.size(), 8);
    // Index 6 is the seventh of the eight images.
    const QString seventh = longSeries.imageIds[6];

    clickCell(1, 1);
    // Start-up may already have put the long series in cell (1,1); the row is clicked only when it
    // has not.
    if (center()->getDefaultModeViewportSeriesId(1, 1) != kSeriesLong) clickSeriesRow(kSeriesLong);
    ASSERT_TRUE(center()->jumpDefaultViewportToImageId(1, 1, seventh));
    // Up to 30 s, and the status overlay must also be gone before the drag, so the drag reaches
    // the image.
    ASSERT_TRUE(waitUntil([&] { return shows(1, 1, seventh) && !viewport(1, 1)->isStatusOverlayShown(); }, 30000));
    drawLength(viewport(1, 1));
    // The drag stores exactly one record, whose referenced image must be the seventh.
    ASSERT_TRUE(waitUntil([&] { return measurements().data().records.size() == 1; }, 10000));
    const QString recordId = measurements().data().records.first().recordId;
    EXPECT_EQ(measurements().data().records.first().referencedImageId, seventh);

    // Both cells now show the short series.
    clickSeriesRow(kSeriesShort);
    clickCell(1, 2);
    if (center()->getDefaultModeViewportSeriesId(1, 2) != kSeriesShort) clickSeriesRow(kSeriesShort);
    clickCell(1, 1);
    ASSERT_EQ(center()->getDefaultModeViewportSeriesId(1, 1), kSeriesShort);
    ASSERT_EQ(center()->getDefaultModeViewportSeriesId(1, 2), kSeriesShort);

    // Tab index 1 holds the measurement cards.
    clickTab(1);
    ASSERT_TRUE(waitUntil([&] { return cards().size() == 1 && cards().first()->isVisible(); }, 5000));
    // Clicks 12 px below the card's top edge, halfway across.
    const auto clickCard = [&] {
        MeasurementCardWidget* card = cards().first();
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 2, 12));
    };

    // No cell shows the series: the selected cell loads it at the measured image.
    clickCard();
    ASSERT_TRUE(waitUntil([&] { return shows(1, 1, seventh); }, 30000));
    // Only the selected cell (1,1) changes; cell (1,2) keeps the short series.
    EXPECT_EQ(center()->getDefaultModeViewportSeriesId(1, 2), kSeriesShort);
    ASSERT_TRUE(controller->selectedSeries().has_value());
    EXPECT_EQ(controller->selectedSeries()->seriesInstanceUid, kSeriesLong);
    // The left panel's current row follows to the measured series.
    EXPECT_EQ(window().leftPanel()->list()->tree()->currentIndex(), window().leftPanel()->list()->rowForSeriesId(kSeriesLong));
    EXPECT_TRUE(measurements().data().records.first().selected);
    uitest::saveGrab(&window(), QStringLiteral("app-measurement-card-opened"));

    // A cell shows the series at another image: it scrolls there.
    ASSERT_TRUE(center()->jumpDefaultViewportToImageId(1, 1, longSeries.imageIds[0]));
    ASSERT_TRUE(waitUntil([&] { return shows(1, 1, longSeries.imageIds[0]); }, 30000));
    clickCell(1, 2);
    clickCard();
    ASSERT_TRUE(waitUntil([&] { return shows(1, 1, seventh); }, 30000));
    // The card also moves the selection to the cell that shows the measured image.
    EXPECT_EQ(controller->selectedColumn(), 1);
    EXPECT_EQ(center()->getDefaultModeViewportSeriesId(1, 2), kSeriesShort);

    // A cell shows the image itself: it is only selected.
    clickCell(1, 2);
    clickCard();
    // Already showing the image, cell (1,1) only takes the selection.
    EXPECT_EQ(controller->selectedColumn(), 1);
    EXPECT_TRUE(shows(1, 1, seventh));

    // The card's note, stored trimmed as the service keeps it.
    MeasurementCardWidget* card = cards().first();
    QTest::mouseClick(card->findChild<QToolButton*>(QStringLiteral("measurementNoteEditButton")), Qt::LeftButton);
    // The note field starts empty, so no clearing is needed before typing.
    QTest::keyClicks(card->findChild<QTextEdit*>(QStringLiteral("measurementNoteEdit")), QStringLiteral("  left lobe "));
    QPushButton* confirm = buttonWithText(card, "right.measurement.confirm");
    ASSERT_NE(confirm, nullptr);
    QTest::mouseClick(confirm, Qt::LeftButton);
    // The service stores "  left lobe " trimmed to "left lobe", both in memory and in the table.
    ASSERT_TRUE(waitUntil([&] { return measurements().data().records.first().note == QStringLiteral("left lobe"); }, 5000));
    EXPECT_EQ(dbtest::sqliteValue(QStringLiteral("SELECT note FROM standalone_measurements WHERE id = '%1'").arg(recordId)),
              QStringLiteral("left lobe"));
    uitest::saveGrab(&window(), QStringLiteral("app-measurement-card-note"));

    // Delete from the card: the card, the annotation and the stored row go.
    card = cards().first();
    QTest::mouseClick(card->findChild<QToolButton*>(QStringLiteral("measurementDeleteButton")), Qt::LeftButton);
    // The records and the visible cards must both be empty; old cards awaiting deleteLater are
    // already hidden.
    ASSERT_TRUE(waitUntil([&] { return measurements().data().records.isEmpty() && cards().isEmpty(); }, 5000))
        << "records=" << measurements().data().records.size() << " cards=" << cards().size();
    EXPECT_EQ(dbtest::sqliteValue(QStringLiteral("SELECT COUNT(*) FROM standalone_measurements")), QStringLiteral("0"));
}

// The dialog lists the tags of the frame shown in the selected cell and leaves the window
// usable; each click opens one more.
TEST_F(StandaloneAppControllerNotesTest, TheTagDialogListsTheShownFrameWithoutBlockingTheWindow)
{
    importLibrary();
    launch();
    clickCell(1, 1);
    // Uses whichever series start-up put in cell (1,1).
    const DisplaySet shown = series(center()->getDefaultModeViewportSeriesId(1, 1));
    const QString third = shown.imageIds[2];
    ASSERT_TRUE(center()->jumpDefaultViewportToImageId(1, 1, third));
    ASSERT_TRUE(waitUntil([&] { return shows(1, 1, third); }, 30000));
    // The SOP Instance UID is read from the shown frame's loaded metadata, so the dialog is
    // checked against that frame.
    const auto dataSet = data::dicom::MetaDataManager::instance().get(third);
    ASSERT_NE(dataSet, nullptr);
    const QString sopUid = data::dicom::tagRead::readTagRawString(*dataSet, 0x0008, 0x0018);
    ASSERT_FALSE(sopUid.isEmpty());

    QPushButton* button = dicomTagButton();
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    // The dialog opens asynchronously; up to 10 s are allowed.
    ASSERT_TRUE(waitUntil([&] { return tagDialogs().size() == 1; }, 10000));
    StandaloneDicomTagDialog* dialog = tagDialogs().first();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    // Neither the dialog nor any other widget is modal, so the main window keeps taking input.
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(dialog->parentWidget(), &window());
    EXPECT_EQ(tagValue(dialog, QStringLiteral("(0008,0018)")), sopUid);
    EXPECT_EQ(tagValue(dialog, QStringLiteral("(0028,0010)")), QStringLiteral("128"));
    // Pixel data is listed as a byte count, not as values.
    EXPECT_EQ(tagValue(dialog, QStringLiteral("(7FE0,0010)")), QStringLiteral("Binary (32768 bytes)"));
    uitest::saveGrab(dialog, QStringLiteral("app-dicom-tags"));

    // The window still takes clicks, and a second click opens a second dialog.
    clickCell(1, 2);
    clickCell(1, 1);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return tagDialogs().size() == 2; }, 10000));
    // Closes every open dialog and waits until none is visible.
    for (StandaloneDicomTagDialog* open : tagDialogs()) open->close();
    ASSERT_TRUE(waitUntil([&] { return tagDialogs().isEmpty(); }, 5000));
}

TEST_F(StandaloneAppControllerNotesTest, TheTagDialogOfABigEndianFileShowsItsNumbers)
{
    importFile(QStringLiteral("MR_small_bigendian.dcm"));
    launch();
    clickCell(1, 1);
    // Waits up to 30 s until the selected cell has a current image, so the button has a frame to
    // list.
    ASSERT_TRUE(waitUntil([&] { return !center()->getSelectedDefaultModeViewportCurrentImageId().isEmpty(); }, 30000));
    QTest::mouseClick(dicomTagButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return tagDialogs().size() == 1; }, 10000));
    StandaloneDicomTagDialog* dialog = tagDialogs().first();
    // Values from a big-endian file; read with the wrong byte order, 64 would show as 16384 and 16
    // as 4096.
    EXPECT_EQ(tagValue(dialog, QStringLiteral("(0028,0010)")), QStringLiteral("64"));
    EXPECT_EQ(tagValue(dialog, QStringLiteral("(0028,0011)")), QStringLiteral("64"));
    EXPECT_EQ(tagValue(dialog, QStringLiteral("(0028,0100)")), QStringLiteral("16"));
    uitest::saveGrab(dialog, QStringLiteral("app-dicom-tags-bigendian"));
}

// A stored measurement whose image is not in the library: its card gives a notice and leaves
// the grid as it was.
TEST_F(StandaloneAppControllerNotesTest, ACardWhoseImageIsNotInTheLibraryGivesANotice)
{
    importLibrary();
    // Stored straight into the database with an image id that no imported file has.
    services::standalone::StandaloneMeasurementRecord row;
    row.id = QStringLiteral("orphan-length");
    row.referencedImageId = QStringLiteral("wadouri:file:///nowhere/gone.dcm?frame=1");
    row.toolName = QStringLiteral("Length");
    row.createdAt = QDateTime::currentDateTime();
    row.updatedAt = row.createdAt;
    row.points = {{0, 1.0, 2.0, 0.0}, {1, 11.0, 12.0, 0.0}};
    ASSERT_TRUE(dbtest::db().upsertMeasurement(row));
    launch();
    // The image of cell (1,1) is noted so the card click can be shown to leave it unchanged.
    const QString before = center()->getDefaultModeViewportCurrentImageId(1, 1);
    clickTab(1);
    // The card comes from the stored row alone, since no measurement was drawn in this run.
    ASSERT_TRUE(waitUntil([&] { return cards().size() == 1 && cards().first()->isVisible(); }, 5000));

    bool noticed = false;
    dialogtest::whenModalShown([&](QDialog* dialog) {
        noticed = true;
        EXPECT_EQ(dialog->parentWidget(), &window());
        auto* message = dialog->findChild<QLabel*>(QStringLiteral("standaloneMessageDialogMessage"));
        ASSERT_NE(message, nullptr);
        EXPECT_FALSE(message->text().isEmpty());
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("standaloneMessageDialogConfirmButton")),
                          Qt::LeftButton);
    });
    MeasurementCardWidget* card = cards().first();
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 2, 12));
    // The notice is modal and answered by the handler, so it has been shown before the click
    // returns.
    EXPECT_TRUE(noticed);
    EXPECT_EQ(center()->getDefaultModeViewportCurrentImageId(1, 1), before);
}
