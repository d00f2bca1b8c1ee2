/*
 * Exercises the whole segmentation panel view inside a dark host 274 px wide. SetUp links every
 * view callback to a lambda that logs a text line in calls. Tests then push segmentation lists,
 * processing and import states, or an opening-3D id into the view. They read back the card column
 * in layout order, click inside it, and compare calls, widget states, scroll positions and
 * screenshots. Updates may rebuild cards, so widgets are looked up again after each update.
 * flushDeletes runs before searches so cards that were dropped are not found.
 */
#include "ui/rightPanel/StandaloneSegmentationPanelView.h"

#include "render/tools/stateManagement/segmentation/SegmentationConfig.h"
#include "tests/ui/SegmentationPanelTestSupport.h"
#include "ui/rightPanel/SegmentationPanelWidgets.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace rightpaneltest;
using namespace segmentationtest;
using segmentationPanel::SegmentNameEditor;

namespace {

// Each test starts with an empty view whose callbacks all log to calls in the form "<action> <id>
// [...]".
class SegmentationPanelViewTest : public LanguageFixture {
protected:
    void SetUp() override
    {
        LanguageFixture::SetUp();
        QWidget* content = nullptr;
        // darkHost returns the owning host and writes the widget built by the factory into
        // content. That widget is the view, which makes the cast below valid.
        host = darkHost(
            &content, [](QWidget* parent) { return new StandaloneSegmentationPanelView(parent); }, QSize(274, 640));
        view = static_cast<StandaloneSegmentationPanelView*>(content);
        const auto record = [this](const QString& what) {
            return [this, what](const QString& id) { calls << what + QLatin1Char(' ') + id; };
        };
        view->updateCreateSegmentationCallback([this] { calls << QStringLiteral("create"); });
        view->updateImportSegmentationCallback([this] { calls << QStringLiteral("import"); });
        view->updateAiSegmentationCallback([this] { calls << QStringLiteral("ai"); });
        view->updateApplySegmentationCallback(record("apply"));
        view->updateExportSegmentationCallback(record("export"));
        view->updateShowSegmentation3DCallback(record("show3d"));
        view->updateDeleteSegmentationCallback(record("delete"));
        view->updateAddSegmentCallback(record("add"));
        view->updateSelectSegmentCallback(
            [this](const QString& id, int index) { calls << QStringLiteral("select %1 %2").arg(id).arg(index); });
        view->updateRenameSegmentationCallback(
            [this](const QString& id, const QString& name) { calls << QStringLiteral("rename %1 [%2]").arg(id, name); });
        view->updateRenameSegmentCallback([this](const QString& id, int index, const QString& name) {
            // For example, segment 3 of seg-2 renamed to "Right lobe" logs "rename seg-2 3 [Right
            // lobe]".
            calls << QStringLiteral("rename %1 %2 [%3]").arg(id).arg(index).arg(name);
        });
        view->updateDeleteSegmentCallback(
            [this](const QString& id, int index) { calls << QStringLiteral("delete %1 %2").arg(id).arg(index); });
        view->updateSegmentVisibilityCallback([this](const QString& id, int index, bool visible) {
            // The boolean prints as a number, so hiding segment 2 logs "visible seg-1 2 0".
            calls << QStringLiteral("visible %1 %2 %3").arg(id).arg(index).arg(visible);
        });
        host->show();
        // ASSERT in SetUp stops the test if the window never shows, since every click would then
        // miss.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        host->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    }
    void TearDown() override
    {
        host.reset();
        LanguageFixture::TearDown();
    }

    // The scroll area's inner widget, whose layout is the column of task row, empty label and
    // cards.
    QWidget* content() const { return view->findChild<QScrollArea*>()->widget(); }
    QScrollBar* scrollBar() const { return view->findChild<QScrollArea*>()->verticalScrollBar(); }
    // The widgets of the card column in layout order, by object name.
    QStringList column() const
    {
        QStringList names;
        QLayout* layout = content()->layout();
        for (int i = 0; i < layout->count(); ++i) {
            if (QWidget* widget = layout->itemAt(i)->widget()) names << widget->objectName();
        }
        return names;
    }
    QList<QWidget*> cards() const { return childrenNamed(content(), QStringLiteral("segmentationCard")); }
    // Finds a card by its name label's tooltip, which holds the full name "Segmentation <n>" that
    // makeSegmentation gives it. Returns null when no shown card matches.
    QWidget* card(int number) const
    {
        for (QWidget* candidate : cards()) {
            auto* name = candidate->findChild<QLabel*>(QStringLiteral("segmentationNameLabel"));
            if (name && name->toolTip() == QStringLiteral("Segmentation %1").arg(number)) return candidate;
        }
        return nullptr;
    }
    static QList<QWidget*> rowsOf(QWidget* card) { return childrenNamed(card, QStringLiteral("segmentLabelRow")); }
    // Scrolls the widget into view and clicks its centre.
    void clickInView(QWidget* widget) const
    {
        // click() sends the press to the window at mapped coordinates, so a widget scrolled out of
        // view must first be brought into view or the press lands elsewhere.
        view->findChild<QScrollArea*>()->ensureWidgetVisible(widget);
        click(widget);
    }
    QToolButton* headerButton(const char* name) const
    {
        return view->findChild<QToolButton*>(QString::fromLatin1(name));
    }
    SegmentNameEditor* openEditor() const
    {
        // Rebuilt cards may leave abandoned or hidden editors behind, so only a live, visible one
        // counts as the open edit.
        for (SegmentNameEditor* editor : content()->findChildren<SegmentNameEditor*>()) {
            if (!editor->isAbandoned() && editor->isVisible()) return editor;
        }
        return nullptr;
    }
    // The whole text of a label of the task row (the detail shows it elided, in its tool tip).
    QString taskText(const char* name) const
    {
        // Flushing first keeps a label from a dropped row from being found. The tooltip is
        // preferred because the shown text may be elided.
        flushDeletes();
        auto* label = content()->findChild<QLabel*>(QString::fromLatin1(name));
        if (!label) return QString();
        return label->toolTip().isEmpty() ? label->text() : label->toolTip();
    }

    std::unique_ptr<QWidget> host;
    StandaloneSegmentationPanelView* view = nullptr;
    QStringList calls;
};

TEST_F(SegmentationPanelViewTest, EmptyListShowsTheEmptyTextOrOnlyTheTaskRow)
{
    // A fresh view shows only the empty-list text.
    EXPECT_EQ(column(), QStringList{"segmentationEmptyLabel"});
    auto* empty = content()->findChild<QLabel*>(QStringLiteral("segmentationEmptyLabel"));
    EXPECT_EQ(empty->text(), QStringLiteral("No segmentations"));
    EXPECT_TRUE(empty->isVisible());
    saveShot(host.get(), QStringLiteral("segmentation-view-empty"));

    // Empty title and detail fall back to "Processing" and "Writing labelmap", and the task row
    // replaces the empty text.
    view->updateProcessing(true, QString(), QString());
    EXPECT_EQ(column(), QStringList{"segmentationImportTaskRow"});
    EXPECT_EQ(taskText("segmentationTaskTitle"), QStringLiteral("Processing"));
    EXPECT_EQ(taskText("segmentationTaskDetail"), QStringLiteral("Writing labelmap"));
    auto* busy = content()->findChild<QProgressBar*>();
    ASSERT_TRUE(busy);
    // Minimum and maximum both 0 make a QProgressBar show a busy indicator instead of a value.
    EXPECT_EQ(busy->minimum(), 0);
    EXPECT_EQ(busy->maximum(), 0);
    EXPECT_EQ(busy->height(), 3);
    EXPECT_FALSE(busy->isTextVisible());
}

TEST_F(SegmentationPanelViewTest, TaskRowStandsAboveTheCardsAndDisablesTheHeader)
{
    view->updateSegmentations(makeList(2, 3));
    view->updateProcessing(true, QStringLiteral("Computing surfaces"), QStringLiteral("Abdomen"));
    EXPECT_EQ(column(), (QStringList{"segmentationImportTaskRow", "segmentationCard", "segmentationCard"}));
    EXPECT_FALSE(headerButton("segmentationCreateButton")->isEnabled());
    EXPECT_FALSE(headerButton("segmentationMoreButton")->isEnabled());
    EXPECT_EQ(taskText("segmentationTaskTitle"), QStringLiteral("Computing surfaces"));
    EXPECT_EQ(taskText("segmentationTaskDetail"), QStringLiteral("Abdomen"));
    // A new list during the task keeps the row.
    view->updateSegmentations(makeList(3, 3));
    EXPECT_EQ(column().first(), QStringLiteral("segmentationImportTaskRow"));
    saveShot(host.get(), QStringLiteral("segmentation-view-task"));

    // When processing ends the texts passed are not used, and the row and header buttons return to
    // normal.
    view->updateProcessing(false, QStringLiteral("ignored"), QStringLiteral("ignored"));
    EXPECT_EQ(column(), QStringList(3, QStringLiteral("segmentationCard")));
    EXPECT_TRUE(headerButton("segmentationCreateButton")->isEnabled());
    EXPECT_TRUE(headerButton("segmentationMoreButton")->isEnabled());
}

TEST_F(SegmentationPanelViewTest, ImportingShowsTheImportTitleAndTheFileOrTheDefaultDetail)
{
    struct Case {
        QString detail;
        QString shownDetail;
    };
    const QString path = QStringLiteral("/data/exports/a very long folder name/with/many/levels/ct_labels.nii.gz");
    // An empty detail shows the default text; a given path shows as itself in the tooltip.
    for (const Case& c : {Case{QString(), QStringLiteral("Writing labelmap")}, Case{path, path}}) {
        view->updateImporting(true, c.detail);
        EXPECT_EQ(taskText("segmentationTaskTitle"), QStringLiteral("Importing NII segmentation"));
        EXPECT_EQ(taskText("segmentationTaskDetail"), c.shownDetail);
    }
    // The long path does not widen the panel; it is shortened in its middle, keeping the file name.
    EXPECT_LE(content()->width(), view->width());
    auto* detail = content()->findChild<QLabel*>(QStringLiteral("segmentationTaskDetail"));
    EXPECT_TRUE(detail->text().startsWith(QStringLiteral("/data/")));
    EXPECT_TRUE(detail->text().endsWith(QStringLiteral("ct_labels.nii.gz")));
    // U+2026 is the ellipsis that middle elision puts between the kept start and the file name.
    EXPECT_TRUE(detail->text().contains(QChar(0x2026)));
    EXPECT_EQ(view->width(), 274);
    saveShot(host.get(), QStringLiteral("segmentation-view-importing"));
    view->updateImporting(false, QString());
    // With no segmentations the column goes back to the empty text once importing ends.
    EXPECT_EQ(column(), QStringList{"segmentationEmptyLabel"});
}

TEST_F(SegmentationPanelViewTest, AGrowingSegmentListExpandsItsCard)
{
    SegmentationListData data = makeList(1, 5);
    view->updateSegmentations(data);
    EXPECT_EQ(rowsOf(cards().first()).size(), 5);

    // Segmentation 1 grows from 5 to 6 segments, and the view opens it expanded.
    data.segmentations.first() = makeSegmentation(1, 6);
    // A segmentation that was not listed before starts collapsed.
    data.segmentations << makeSegmentation(2, 7);
    view->updateSegmentations(data);
    EXPECT_EQ(rowsOf(card(1)).size(), 6);
    EXPECT_EQ(card(1)->findChild<QPushButton*>("segmentationExpandButton")->text(), QStringLiteral("Collapse labels"));
    EXPECT_EQ(rowsOf(card(2)).size(), 5);

    // The same list again changes nothing.
    view->updateSegmentations(data);
    EXPECT_EQ(rowsOf(card(1)).size(), 6);
    EXPECT_EQ(rowsOf(card(2)).size(), 5);

    // The expand button toggles through the view.
    clickInView(card(2)->findChild<QPushButton*>("segmentationExpandButton"));
    EXPECT_EQ(rowsOf(card(2)).size(), 7);
    clickInView(card(2)->findChild<QPushButton*>("segmentationExpandButton"));
    EXPECT_EQ(rowsOf(card(2)).size(), 5);
    // Expanding and collapsing stay inside the view; no callback is called for them.
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(SegmentationPanelViewTest, MarksTheActiveCardAndOnlyItsActiveSegment)
{
    SegmentationListData data = makeList(2, 3);
    data.activeSegmentationId = QStringLiteral("seg-2");
    data.activeSegmentIndex = 2;
    view->updateSegmentations(data);
    const auto activeRows = [](QWidget* card) {
        QList<int> active;
        const QList<QWidget*> rows = rowsOf(card);
        for (int i = 0; i < rows.size(); ++i) {
            // A row counts as active when its style sheet holds that tint; numbers are 1-based,
            // matching segment indices.
            if (rows[i]->styleSheet().contains(QStringLiteral("rgba(32, 215, 229, 0.08)"))) active << i + 1;
        }
        return active;
    };
    EXPECT_TRUE(card(2)->styleSheet().contains(QStringLiteral("#20D7E5")));
    EXPECT_TRUE(card(1)->styleSheet().contains(QStringLiteral("#2A3036")));
    EXPECT_EQ(activeRows(card(2)), QList<int>{2});
    EXPECT_TRUE(activeRows(card(1)).isEmpty());
    saveShot(host.get(), QStringLiteral("segmentation-view-active"));

    // Clearing only the segment index keeps the card highlighted but marks no row.
    data.activeSegmentIndex.reset();
    view->updateSegmentations(data);
    EXPECT_TRUE(card(2)->styleSheet().contains(QStringLiteral("#20D7E5")));
    EXPECT_TRUE(activeRows(card(2)).isEmpty());
}

TEST_F(SegmentationPanelViewTest, FillsPlaceholdersAndColoursFromTheColourTable)
{
    SegmentationListItem item = makeSegmentation(1, 0);
    item.label.clear();
    // Indices 0, 1 and 7. Only index 7 has an empty name, so it should receive a placeholder.
    for (const int index : {0, 1, 7}) {
        SegmentListItem segment;
        segment.segmentationId = item.segmentationId;
        segment.segmentIndex = index;
        segment.label = index == 7 ? QString() : QStringLiteral("Named %1").arg(index);
        item.segments << segment;
    }
    SegmentationListData data;
    data.segmentations << item;
    view->updateSegmentations(data);
    QWidget* only = cards().first();
    // An empty segmentation label shows "--".
    EXPECT_EQ(only->findChild<QLabel*>(QStringLiteral("segmentationNameLabel"))->toolTip(), QStringLiteral("--"));
    const QList<QWidget*> rows = rowsOf(only);
    ASSERT_EQ(rows.size(), 3);
    QStringList names;
    for (QWidget* row : rows) {
        for (QLabel* label : row->findChildren<QLabel*>()) {
            // Labels whose text starts with '#' are skipped, so only the name labels' tooltips are
            // collected.
            if (!label->text().startsWith(QLatin1Char('#'))) names << label->toolTip();
        }
    }
    // An unnamed segment is shown as "Label <index>", here "Label 7".
    EXPECT_EQ(names, (QStringList{"Named 0", "Named 1", "Label 7"}));

    const QImage shot = saveShot(host.get(), QStringLiteral("segmentation-view-colours"));
    namespace config = render::tools::stateManagement::segmentation::config;
    // Index 0 expects a fixed colour. The other indices expect the colours the segmentation config
    // returns for table 0.
    const QList<QColor> expected{QColor("#8D98A8"), QColor(*config::getSegmentIndexColorHex(0, 1)),
                                 QColor(*config::getSegmentIndexColorHex(0, 7))};
    for (int i = 0; i < rows.size(); ++i) {
        // Samples the same point of each row, where the row's colour is drawn.
        EXPECT_EQ(shot.pixelColor(rows[i]->mapTo(host.get(), QPoint(15, 16))), expected[i]) << i;
    }
}

TEST_F(SegmentationPanelViewTest, OneDeleteConfirmationAtATime)
{
    view->updateSegmentations(makeList(2, 3));
    // The confirm buttons of the shown cards (dropped cards are deleted first).
    const auto confirmButtons = [this] {
        flushDeletes();
        QStringList found;
        for (QPushButton* button : content()->findChildren<QPushButton*>()) {
            if (button->objectName().endsWith(QStringLiteral("DeleteConfirmButton"))) found << button->objectName();
        }
        return found;
    };
    click(card(1)->findChild<QPushButton*>("segmentationDeleteButton"));
    EXPECT_EQ(confirmButtons(), QStringList{"segmentationDeleteConfirmButton"});

    // A segment's delete replaces the segmentation's.
    QWidget* row = rowsOf(card(2)).at(1);
    // Hovering the row reveals its buttons before the delete button is clicked.
    enter(row);
    click(row->findChild<QToolButton*>("segmentDeleteButton"));
    // The row is fetched and hovered again, since the click may have rebuilt it.
    enter(rowsOf(card(2)).at(1));
    EXPECT_EQ(confirmButtons(), QStringList{"segmentDeleteConfirmButton"});

    // And conversely.
    click(card(2)->findChild<QPushButton*>("segmentationDeleteButton"));
    EXPECT_EQ(confirmButtons(), QStringList{"segmentationDeleteConfirmButton"});
    click(card(2)->findChild<QPushButton*>("segmentationDeleteConfirmButton"));
    EXPECT_EQ(calls, QStringList{"delete seg-2"});
}

TEST_F(SegmentationPanelViewTest, ADeletedSegmentsConfirmationDoesNotPassToItsSuccessor)
{
    view->updateSegmentations(makeList(1, 3));
    QWidget* row = rowsOf(cards().first()).at(2);
    enter(row);
    click(row->findChild<QToolButton*>("segmentDeleteButton"));
    // The row is looked up again because the first click may have replaced it.
    row = rowsOf(cards().first()).at(2);
    enter(row);
    click(row->findChild<QPushButton*>("segmentDeleteConfirmButton"));
    EXPECT_EQ(calls, QStringList{"delete seg-1 3"});

    // The controller removes segment 3, then the user adds a segment, which takes index 3 again.
    view->updateSegmentations(makeList(1, 2));
    view->updateSegmentations(makeList(1, 3));
    flushDeletes();
    row = rowsOf(cards().first()).at(2);
    enter(row);
    EXPECT_FALSE(row->findChild<QPushButton*>("segmentDeleteConfirmButton"));
    EXPECT_TRUE(row->findChild<QToolButton*>("segmentDeleteButton")->isVisible());
}

TEST_F(SegmentationPanelViewTest, OpeningThreeDSpinsOneCardAndDisablesEveryShowButton)
{
    view->updateSegmentations(makeList(3, 1));
    // QPointer becomes null if the card is deleted, so the comparison below proves the card
    // survived.
    QPointer<QWidget> before = card(2);
    view->updateOpeningSegmentation3D(QStringLiteral("seg-2"));
    // The cards stay; only their show-3D buttons change.
    EXPECT_EQ(card(2), before.data());
    QPointer<QWidget> opened = card(2);
    for (int number = 1; number <= 3; ++number) {
        auto* show3D = card(number)->findChild<QPushButton*>("segmentationShow3DButton");
        EXPECT_FALSE(show3D->isEnabled()) << number;
        // Only the opening card swaps its icon for the spinner; every show-3D button is disabled.
        EXPECT_EQ(show3D->icon().isNull(), number == 2) << number;
    }
    saveShot(host.get(), QStringLiteral("segmentation-view-opening-3d"));
    // The same id again rebuilds nothing.
    view->updateOpeningSegmentation3D(QStringLiteral("seg-2"));
    EXPECT_EQ(card(2), opened.data());
    // An empty id ends the opening and enables every show-3D button again.
    view->updateOpeningSegmentation3D(QString());
    for (int number = 1; number <= 3; ++number) {
        EXPECT_TRUE(card(number)->findChild<QPushButton*>("segmentationShow3DButton")->isEnabled());
    }
}

TEST_F(SegmentationPanelViewTest, HeaderOffersCreateAndTheImportEntryOnly)
{
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("segmentationTitleLabel"))->text(),
              QStringLiteral("Segmentation"));
    click(headerButton("segmentationCreateButton"));
    EXPECT_EQ(calls, QStringList{"create"});

    auto* menu = view->findChild<QMenu*>(QStringLiteral("segmentationMoreMenu"));
    ASSERT_TRUE(menu);
    // The more menu holds exactly one action, the import entry.
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Import NII segmentation"));
    QToolButton* more = headerButton("segmentationMoreButton");
    click(more);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    // The menu's right edge meets the button's, 6 px below it.
    const QPoint buttonCorner = more->mapToGlobal(QPoint(more->width(), more->height()));
    // geometry().right() is one less than the right edge, hence the + 1 when comparing with the
    // button's corner.
    EXPECT_EQ(menu->geometry().right() + 1, buttonCorner.x());
    EXPECT_EQ(menu->geometry().top(), buttonCorner.y() + 6);
    click(menu, menu->actionGeometry(menu->actions().first()).center());
    EXPECT_EQ(calls, (QStringList{"create", "import"}));
}

TEST_F(SegmentationPanelViewTest, ForwardsCardAndRowActions)
{
    view->updateSegmentations(makeList(1, 2));
    QWidget* only = cards().first();
    click(only->findChild<QPushButton*>("segmentationApplyButton"));
    click(only->findChild<QPushButton*>("segmentationExportButton"));
    click(only->findChild<QPushButton*>("segmentationShow3DButton"));
    click(only->findChild<QPushButton*>("segmentationAddLabelButton"));
    QWidget* row = rowsOf(only).at(1);
    // A press at this point of the second row selects segment 2. Hovering then reveals the
    // visibility button, which hides the segment because makeSegmentation made it visible.
    click(row, QPoint(14, 16));
    enter(row);
    click(row->findChild<QToolButton*>("segmentVisibilityButton"));
    EXPECT_EQ(calls, (QStringList{"apply seg-1", "export seg-1", "show3d seg-1", "add seg-1", "select seg-1 2",
                                  "visible seg-1 2 0"}));
}

// A background push (autosave, a finished edit) arrives while the user is typing a name: the
// rebuilt card takes the edit over with the typed text, and Enter then commits that text.
TEST_F(SegmentationPanelViewTest, BackgroundUpdateKeepsAnOpenSegmentRename)
{
    SegmentationListData data = makeList(2, 4);
    view->updateSegmentations(data);
    QWidget* row = rowsOf(card(2)).at(2);
    enter(row);
    click(row->findChild<QToolButton*>("segmentRenameButton"));
    ASSERT_TRUE(openEditor());
    QTest::keyClicks(openEditor(), QStringLiteral("Right lob"));

    // Only the other card changes, yet the edit in card 2 must keep its text and focus.
    data.segmentations[0].segments[0].label = QStringLiteral("Renamed elsewhere");
    view->updateSegmentations(data);
    flushDeletes();
    SegmentNameEditor* editor = openEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->text(), QStringLiteral("Right lob"));
    EXPECT_TRUE(editor->hasFocus());
    EXPECT_TRUE(rowsOf(card(2)).at(2)->isAncestorOf(editor));

    // An update of the edited card itself (autosave renamed another of its segments): the card is
    // made anew and the edit goes on in its new row.
    QPointer<QWidget> oldCard = card(2);
    // Changing card 2 itself makes the view build a new card. The old one is gone after flushing,
    // and the edit moves into the same row of the new card.
    data.segmentations[1].segments[0].label = QStringLiteral("Autosaved");
    data.segmentations[1].segments[3].visible = false;
    view->updateSegmentations(data);
    flushDeletes();
    EXPECT_FALSE(oldCard);
    editor = openEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->text(), QStringLiteral("Right lob"));
    EXPECT_TRUE(editor->hasFocus());
    EXPECT_TRUE(rowsOf(card(2)).at(2)->isAncestorOf(editor));
    saveShot(host.get(), QStringLiteral("segmentation-view-rename-kept"));

    // Typing goes on where it stopped, and Enter commits the whole name once.
    QTest::keyClicks(editor, QStringLiteral("e"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(calls, QStringList{"rename seg-2 3 [Right lobe]"});
    EXPECT_FALSE(openEditor());
}

TEST_F(SegmentationPanelViewTest, BackgroundUpdateKeepsAnOpenSegmentationRename)
{
    SegmentationListData data = makeList(2, 2);
    view->updateSegmentations(data);
    QWidget* header = card(1)->findChild<QWidget*>("segmentationCardHeader");
    enter(header);
    click(card(1)->findChild<QToolButton*>("segmentationRenameButton"));
    ASSERT_TRUE(openEditor());
    QTest::keyClicks(openEditor(), QStringLiteral("Thorax"));
    // Selection start 1 with length 3 selects "hor" in "Thorax", which must survive the rebuild.
    openEditor()->setSelection(1, 3);

    // A task row now stands above the cards, and the edit is still carried over into the rebuilt
    // column.
    view->updateProcessing(true, QString(), QString());
    data.segmentations[1].label = QStringLiteral("Other");
    view->updateSegmentations(data);
    flushDeletes();
    SegmentNameEditor* editor = openEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->text(), QStringLiteral("Thorax"));
    EXPECT_EQ(editor->selectedText(), QStringLiteral("hor"));
    EXPECT_TRUE(card(1)->isAncestorOf(editor));

    // The same when the edited card itself changed and is made anew.
    QPointer<QWidget> oldCard = card(1);
    data.segmentations[0].segments[1].label = QStringLiteral("Autosaved");
    view->updateSegmentations(data);
    flushDeletes();
    EXPECT_FALSE(oldCard);
    editor = openEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->text(), QStringLiteral("Thorax"));
    EXPECT_EQ(editor->selectedText(), QStringLiteral("hor"));
    EXPECT_TRUE(editor->hasFocus());
    EXPECT_TRUE(card(1)->isAncestorOf(editor));
    // Enter commits once, from the new card only.
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(calls, QStringList{"rename seg-1 [Thorax]"});
}

TEST_F(SegmentationPanelViewTest, RenameOfASegmentRemovedMeanwhileEndsQuietly)
{
    SegmentationListData data = makeList(1, 3);
    view->updateSegmentations(data);
    QWidget* row = rowsOf(cards().first()).at(2);
    enter(row);
    click(row->findChild<QToolButton*>("segmentRenameButton"));
    QTest::keyClicks(openEditor(), QStringLiteral("Gone"));
    // The edited segment 3 disappears, so the edit closes without any rename call. The add button
    // then works normally.
    view->updateSegmentations(makeList(1, 2));
    flushDeletes();
    EXPECT_FALSE(openEditor());
    click(cards().first()->findChild<QPushButton*>("segmentationAddLabelButton"));
    EXPECT_EQ(calls, QStringList{"add seg-1"});
}

TEST_F(SegmentationPanelViewTest, ACommitThatPushesNewDataRebuildsWithoutTakingTheEditOver)
{
    SegmentationListData data = makeList(1, 2);
    // The controller answers a rename by pushing the renamed list at once.
    view->updateRenameSegmentCallback([this, &data](const QString& id, int index, const QString& name) {
        calls << QStringLiteral("rename %1 %2 [%3]").arg(id).arg(index).arg(name);
        data.segmentations[0].segments[index - 1].label = name;
        view->updateSegmentations(data);
    });
    view->updateSegmentations(data);
    QWidget* row = rowsOf(cards().first()).at(0);
    enter(row);
    click(row->findChild<QToolButton*>("segmentRenameButton"));
    openEditor()->setText(QStringLiteral("Heart"));
    QTest::keyClick(openEditor(), Qt::Key_Return);
    flushDeletes();
    EXPECT_EQ(calls, QStringList{"rename seg-1 1 [Heart]"});
    // The commit ends the edit, so the rebuilt row must show the new name and no carried-over
    // editor.
    EXPECT_FALSE(openEditor());
    QLabel* name = nullptr;
    for (QLabel* label : rowsOf(cards().first()).at(0)->findChildren<QLabel*>()) {
        if (!label->text().startsWith(QLatin1Char('#'))) name = label;
    }
    ASSERT_TRUE(name);
    EXPECT_EQ(name->toolTip(), QStringLiteral("Heart"));
}

TEST_F(SegmentationPanelViewTest, KeepsTheScrollPositionAcrossRebuilds)
{
    // Fifty cards of twenty segments each make the content far taller than the view, so the scroll
    // maximum exceeds 3000.
    view->updateSegmentations(makeList(50, 20));
    QCoreApplication::processEvents();
    ASSERT_GT(scrollBar()->maximum(), 3000);
    scrollBar()->setValue(2400);
    SegmentationListData data = makeList(50, 20);
    data.segmentations[10].segments[3].label = QStringLiteral("Autosaved");
    view->updateSegmentations(data);
    // The position must hold both right after the rebuild and again after the dropped cards are
    // deleted and events run.
    EXPECT_EQ(scrollBar()->value(), 2400);
    flushDeletes();
    QCoreApplication::processEvents();
    EXPECT_EQ(scrollBar()->value(), 2400);
    // Changing only the opening id must not move the view either.
    view->updateOpeningSegmentation3D(QStringLiteral("seg-30"));
    QCoreApplication::processEvents();
    EXPECT_EQ(scrollBar()->value(), 2400);
    const QImage shot = saveShot(host.get(), QStringLiteral("segmentation-view-scrolled"));
    EXPECT_FALSE(shot.isNull());

    // A shorter list clamps the position to its end.
    view->updateSegmentations(makeList(3, 2));
    QCoreApplication::processEvents();
    EXPECT_EQ(scrollBar()->value(), scrollBar()->maximum());
}

TEST_F(SegmentationPanelViewTest, NamesFromFilesShowAsPlainText)
{
    SegmentationListData data = makeList(1, 1);
    data.segmentations[0].label = QStringLiteral("<b>bold</b> & co");
    data.segmentations[0].segments[0].label = QStringLiteral("<i>liver</i>");
    view->updateSegmentations(data);
    auto* header = cards().first()->findChild<QLabel*>(QStringLiteral("segmentationNameLabel"));
    // Names come from files, so they are shown as plain text and markup is not interpreted.
    EXPECT_EQ(header->textFormat(), Qt::PlainText);
    EXPECT_EQ(header->text(), QStringLiteral("<b>bold</b> & co"));
    // The tooltip holds the name with its angle brackets escaped, so it too shows the tags
    // literally.
    EXPECT_TRUE(header->toolTip().contains(QStringLiteral("&lt;b&gt;bold&lt;/b&gt;")));
}

TEST_F(SegmentationPanelViewTest, RefreshTextsRebuildsInTheNewLanguage)
{
    view->updateSegmentations(makeList(1, 6));
    services::LanguageService::instance().applyConfiguredLanguage(QStringLiteral("de"));
    // refreshTexts rebuilds the header and cards, so after flushing every text is read in the
    // newly applied language.
    view->refreshTexts();
    flushDeletes();
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("segmentationTitleLabel"))->text(),
              text("right.segmentation.title"));
    EXPECT_EQ(headerButton("segmentationCreateButton")->toolTip(), text("right.segmentation.create"));
    EXPECT_EQ(cards().first()->findChild<QPushButton*>("segmentationAddLabelButton")->text(),
              text("right.segmentation.addLabel"));
    EXPECT_EQ(cards().first()->findChild<QPushButton*>("segmentationExpandButton")->text(),
              services::LanguageService::instance().formatText(QStringLiteral("right.segmentation.expandAllLabels"),
                                                               {6}));
    saveShot(host.get(), QStringLiteral("segmentation-view-german"));
}

TEST_F(SegmentationPanelViewTest, SegmentUiKeyJoinsIdAndIndex)
{
    // The key is the id, a colon, then the index, for example "SEG_1" and 12 give "SEG_1:12".
    EXPECT_EQ(view->segmentUiKey(QStringLiteral("SEG_1"), 12), QStringLiteral("SEG_1:12"));
}

} // namespace
