/*
 * Tests the right panel's measurement list view, which turns each pushed measurement list into a
 * column of measurement cards inside a scroll area. The fixture hosts the view at 274 × 520 on a
 * dark background, routes its selection, note and delete callbacks into string lists, and reads
 * the cards back from the scroll area's layout in display order. The tests show which pushes keep
 * the existing card widgets (selection, notes, values), which replace a card (header changes, a
 * language refresh), that dropped cards are deleted only later, and how the scroll position
 * survives. flushDeletes runs after pushes so that QPointer checks see whether a card was actually
 * destroyed.
 */
#include "ui/rightPanel/StandaloneMeasurementPanelView.h"

#include "tests/ui/MeasurementTestRecords.h"
#include "tests/ui/RightPanelTestSupport.h"
#include "ui/rightPanel/MeasurementCard.h"

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace rightpaneltest;

namespace {

class MeasurementPanelViewTest : public LanguageFixture {
protected:
    void SetUp() override
    {
        LanguageFixture::SetUp();
        QWidget* content = nullptr;
        // darkHost builds the view through the factory and hands it back as content; the static
        // cast holds because that factory makes only this type.
        host = darkHost(&content, [](QWidget* parent) { return new StandaloneMeasurementPanelView(parent); }, QSize(274, 520));
        view = static_cast<StandaloneMeasurementPanelView*>(content);
        // The callbacks are set before the first show, so every report from any card lands in
        // these lists.
        view->updateMeasurementSelectedCallback([this](const QString& id) { selected << id; });
        view->updateNoteChangedCallback([this](const QString& id, const QString& note) { notes << id + ":" + note; });
        view->updateMeasurementDeleteRequestedCallback([this](const QString& id) { deletes << id; });
        showAndWait(host.get());
    }
    void TearDown() override
    {
        // The host owns the view and its cards, whose callbacks capture this fixture, so it goes
        // before the base teardown.
        host.reset();
        LanguageFixture::TearDown();
    }

    // The cards in the list's order, as the layout holds them.
    QList<QWidget*> cards() const
    {
        QList<QWidget*> found;
        // Layout order is screen order, which findChildren does not promise; only widgets named
        // measurementCard count, so the empty-state label and any other layout item are skipped.
        auto* layout = qobject_cast<QVBoxLayout*>(view->findChild<QScrollArea*>()->widget()->layout());
        for (int i = 0; i < layout->count(); ++i) {
            QWidget* widget = layout->itemAt(i)->widget();
            if (widget && widget->objectName() == QLatin1String("measurementCard")) found << widget;
        }
        return found;
    }

    QStringList cardIds() const
    {
        QStringList ids;
        for (QWidget* card : cards()) ids << card->property("measurementRecordId").toString();
        return ids;
    }

    // Null when no card in the layout has that record id.
    QWidget* card(const QString& id) const
    {
        for (QWidget* candidate : cards()) {
            if (candidate->property("measurementRecordId").toString() == id) return candidate;
        }
        return nullptr;
    }

    static QTextEdit* editorOf(QWidget* card) { return card->findChild<QTextEdit*>("measurementNoteEdit"); }

    // The edit click also reports a selection through the view, which is why ValuesChangeInPlace
    // finds "m0" in selected.
    void startEditing(QWidget* card, const QString& typed)
    {
        QTest::mouseClick(card->findChild<QToolButton*>("measurementNoteEditButton"), Qt::LeftButton);
        QTest::keyClicks(editorOf(card), typed);
    }

    // The empty-state label once shown (new children of a shown widget show on the next turn).
    QLabel* emptyLabel() const
    {
        QCoreApplication::processEvents();
        for (QLabel* label : view->findChildren<QLabel*>()) {
            // A label is matched by its translated text and must be visible, so a hidden
            // empty-state label counts as absent.
            if (label->text() == text("right.measurement.empty") && label->isVisible()) return label;
        }
        return nullptr;
    }

    QScrollBar* bar() const { return view->findChild<QScrollArea*>()->verticalScrollBar(); }

    std::unique_ptr<QWidget> host;
    StandaloneMeasurementPanelView* view = nullptr;
    QStringList selected;
    QStringList notes;
    QStringList deletes;
};

// Ids run from "m<firstId>" with lengths 10.0, 11.0, and so on; lengths(1, 100) gives "m100",
// which no other call here produces.
QList<MeasurementRecord> lengths(int count, int firstId = 0)
{
    QList<MeasurementRecord> records;
    for (int i = 0; i < count; ++i) records << lengthRecord(QStringLiteral("m%1").arg(firstId + i), 10.0 + i);
    return records;
}

} // namespace

TEST_F(MeasurementPanelViewTest, EmptyLoadingAndCardStates)
{
    ASSERT_TRUE(emptyLabel());
    EXPECT_TRUE(cards().isEmpty());
    saveShot(host.get(), QStringLiteral("measurement-list-empty"));

    // Loading with no records shows neither the empty-state label nor cards.
    view->updateMeasurements(listOf({}, true)); // loading: blank
    flushDeletes();
    EXPECT_FALSE(emptyLabel());
    EXPECT_TRUE(cards().isEmpty());

    view->updateMeasurements(listOf(lengths(2), true));
    EXPECT_EQ(cardIds(), (QStringList{"m0", "m1"}));
    view->updateMeasurements(listOf(lengths(2), false)); // the flag alone runs a refresh, reusing cards
    EXPECT_EQ(cardIds(), (QStringList{"m0", "m1"}));

    view->updateMeasurements(listOf({}));
    flushDeletes();
    // An empty list that is not loading brings the empty-state label back.
    EXPECT_TRUE(emptyLabel());
    EXPECT_TRUE(cards().isEmpty());
}

TEST_F(MeasurementPanelViewTest, SelectionAndNotePushesRebuildNothing)
{
    QList<MeasurementRecord> records = lengths(3);
    records[0].selected = true;
    view->updateMeasurements(listOf(records));
    // QPointer turns null if a card is deleted, so comparing these with cards() after flushDeletes
    // proves the same widgets survived the push.
    const QList<QPointer<QWidget>> before = {card("m0"), card("m1"), card("m2")};
    EXPECT_TRUE(before[0]->property("measurementRecordSelected").toBool());

    records[0].selected = false;
    records[2].selected = true;
    records[1].note = QStringLiteral("a note the card does not show yet");
    view->updateMeasurements(listOf(records));
    flushDeletes();
    EXPECT_EQ(cards(), (QList<QWidget*>{before[0], before[1], before[2]}));
    EXPECT_FALSE(before[0]->property("measurementRecordSelected").toBool());
    EXPECT_TRUE(before[2]->property("measurementRecordSelected").toBool());
    // The newly selected card's style sheet now carries the accent colour.
    EXPECT_TRUE(before[2]->styleSheet().contains(QStringLiteral("#20D7E5")));
    // The note push leaves the card's editor as it was.
    EXPECT_TRUE(editorOf(before[1])->toPlainText().isEmpty());
    saveShot(host.get(), QStringLiteral("measurement-list-selection"));
}

TEST_F(MeasurementPanelViewTest, ValuesChangeInPlaceAndKeepAnOpenNote)
{
    QList<MeasurementRecord> records = lengths(2);
    records[0].length = 12.30;
    records[0].selected = true;
    view->updateMeasurements(listOf(records));
    QPointer<QWidget> first = card("m0");
    startEditing(first, QStringLiteral("draft"));
    EXPECT_EQ(selected, QStringList{"m0"});
    QPointer<QLabel> primary = first->findChild<QLabel*>("measurementValuePrimaryLabel");
    EXPECT_EQ(primary->text(), QStringLiteral("12.30"));

    // Only the value changed, so the same label object is rewritten while the open edit keeps its
    // draft and its editing state.
    records[0].length = 12.35;
    view->updateMeasurements(listOf(records));
    flushDeletes();
    ASSERT_TRUE(first);
    EXPECT_EQ(card("m0"), first.data());
    ASSERT_TRUE(primary);
    EXPECT_EQ(primary->text(), QStringLiteral("12.35"));
    EXPECT_EQ(editorOf(first)->toPlainText(), QStringLiteral("draft"));
    EXPECT_TRUE(editorOf(first)->property("measurementNoteEditing").toBool());

    // A change below the second decimal changes no text: nothing is written.
    primary->setText(QStringLiteral("untouched"));
    records[0].length = 12.3504;
    view->updateMeasurements(listOf(records));
    EXPECT_EQ(primary->text(), QStringLiteral("untouched"));

    // A new value row replaces the grid.
    records[0].area = 4.0;
    records[0].areaUnit = QStringLiteral("mm²");
    view->updateMeasurements(listOf(records));
    flushDeletes();
    EXPECT_EQ(card("m0"), first.data());
    QStringList keys;
    for (QLabel* label : first->findChildren<QLabel*>("measurementValueKeyLabel")) keys << label->text();
    EXPECT_EQ(keys, (QStringList{"Length", "Area"}));

    // A grid replaced and then updated in place within one turn: the shown grid gets the value.
    records[0].min = 1.0;
    view->updateMeasurements(listOf(records));
    records[0].min = 2.0;
    view->updateMeasurements(listOf(records));
    flushDeletes();
    QStringList shown;
    for (QLabel* label : first->findChildren<QLabel*>("measurementValuePrimaryLabel")) shown << label->text();
    EXPECT_EQ(shown, (QStringList{"12.35", "4.00", "2.00"}));
}

TEST_F(MeasurementPanelViewTest, HeaderChangeRebuildsTheCardKeepingTheEdit)
{
    QList<MeasurementRecord> records = lengths(2);
    records[1].selected = true;
    view->updateMeasurements(listOf(records));
    QPointer<QWidget> old = card("m1");
    startEditing(old, QStringLiteral("unsaved"));

    // The series description is part of the header, so this push replaces the card; the open edit
    // and its unsaved text carry over to the new one.
    records[1].instance.seriesDescription = QStringLiteral("Renamed series");
    view->updateMeasurements(listOf(records));
    flushDeletes();
    EXPECT_FALSE(old);
    QWidget* rebuilt = card("m1");
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(cardIds(), (QStringList{"m0", "m1"}));
    EXPECT_TRUE(editorOf(rebuilt)->property("measurementNoteEditing").toBool());
    EXPECT_EQ(editorOf(rebuilt)->toPlainText(), QStringLiteral("unsaved"));
    EXPECT_EQ(rebuilt->findChild<ElidedLabel*>()->fullText, QStringLiteral("Renamed series"));

    // The rebuilt card still reports through the view's callbacks.
    QPushButton* confirm = nullptr;
    for (QPushButton* button : rebuilt->findChildren<QPushButton*>()) {
        if (button->text() == text("right.measurement.confirm")) confirm = button;
    }
    ASSERT_TRUE(confirm);
    // Confirming on the rebuilt card reports "m1:unsaved" through the view's note callback.
    QTest::mouseClick(confirm, Qt::LeftButton);
    EXPECT_EQ(notes, QStringList{"m1:unsaved"});

    // Whether the library holds the record is part of the header: the mark comes and goes.
    const auto badgeOf = [&](const char* id) {
        return card(QString::fromLatin1(id))->findChild<QLabel*>(QStringLiteral("measurementNotStoredBadge"));
    };
    // Toggling notStored rebuilds only m1: the badge appears on it and never on m0, then goes
    // again.
    records[1].notStored = true;
    view->updateMeasurements(listOf(records));
    flushDeletes();
    ASSERT_TRUE(badgeOf("m1"));
    EXPECT_TRUE(badgeOf("m1")->isVisible());
    EXPECT_FALSE(badgeOf("m0"));
    records[1].notStored = false;
    view->updateMeasurements(listOf(records));
    flushDeletes();
    EXPECT_FALSE(badgeOf("m1"));
}

TEST_F(MeasurementPanelViewTest, DeselectingCancelsTheEditAndRestoresTheNote)
{
    QList<MeasurementRecord> records = lengths(2);
    records[0].note = QStringLiteral("kept");
    records[0].selected = true;
    view->updateMeasurements(listOf(records));
    QWidget* first = card("m0");
    startEditing(first, QStringLiteral(" lost"));
    records[0].selected = false;
    records[1].selected = true;
    // Deselection keeps the card but cancels the open edit, so the editor shows the stored "kept"
    // instead of "kept lost".
    view->updateMeasurements(listOf(records));
    EXPECT_EQ(card("m0"), first);
    EXPECT_FALSE(editorOf(first)->property("measurementNoteEditing").toBool());
    EXPECT_EQ(editorOf(first)->toPlainText(), QStringLiteral("kept"));
}

TEST_F(MeasurementPanelViewTest, RemovedCardsGoLaterAndOrderFollowsTheList)
{
    view->updateMeasurements(listOf(lengths(4)));
    QPointer<QWidget> removed = card("m1");
    QList<MeasurementRecord> records = lengths(4);
    records.removeAt(1);
    // After the removal the list is m0, m2, m3; the swap makes it m3, m2, m0.
    std::swap(records[0], records[2]);
    view->updateMeasurements(listOf(records));
    // The dropped card is hidden at once but destroyed only once flushDeletes runs.
    EXPECT_TRUE(removed); // deleted later, not at once
    EXPECT_FALSE(removed->isVisible());
    flushDeletes();
    EXPECT_FALSE(removed);
    EXPECT_EQ(cardIds(), (QStringList{"m3", "m2", "m0"}));

    // The delete button only asks; the card stays until the list drops it.
    QTest::mouseClick(card("m2")->findChild<QToolButton*>("measurementDeleteButton"), Qt::LeftButton);
    // Delete only reports the id; the card stays until a pushed list leaves it out.
    EXPECT_EQ(deletes, QStringList{"m2"});
    EXPECT_EQ(cardIds(), (QStringList{"m3", "m2", "m0"}));
}

TEST_F(MeasurementPanelViewTest, ScrollPositionIsKeptUnlessANewRecordLeads)
{
    view->updateMeasurements(listOf(lengths(12)));
    QCoreApplication::processEvents();
    // Twelve cards overflow the 520 px view by more than 200 px, which the later checks need.
    ASSERT_GT(bar()->maximum(), 200);
    bar()->setValue(200);

    // Appending a record keeps the scroll value at 200.
    view->updateMeasurements(listOf(lengths(13))); // a new record at the end
    QCoreApplication::processEvents();
    EXPECT_EQ(bar()->value(), 200);
    EXPECT_EQ(cards().size(), 13);
    saveShot(host.get(), QStringLiteral("measurement-list-scrolled"));

    // "m100" is new and comes first, so the view scrolls back to the top.
    QList<MeasurementRecord> records = lengths(1, 100) + lengths(13);
    view->updateMeasurements(listOf(records)); // a new record at the top
    QCoreApplication::processEvents();
    EXPECT_EQ(bar()->value(), 0);

    // Fewer cards clamp the kept position into the smaller range.
    bar()->setValue(bar()->maximum());
    // Shrinking to four cards lowers the range, and the position kept at the old maximum is
    // clamped to the new one.
    view->updateMeasurements(listOf(lengths(1, 100) + lengths(3)));
    QCoreApplication::processEvents();
    flushDeletes();
    EXPECT_EQ(bar()->value(), bar()->maximum());
}

TEST_F(MeasurementPanelViewTest, RefreshTextsRebuildsEveryCardInTheNewLanguage)
{
    QList<MeasurementRecord> records = lengths(2);
    records[0].selected = true;
    view->updateMeasurements(listOf(records));
    QPointer<QWidget> first = card("m0");
    startEditing(first, QStringLiteral("discarded"));

    // Switching the language and calling refreshTexts rebuilds every card: the old widgets go, the
    // open edit is dropped, and the tooltips come in German.
    services::LanguageService::instance().applyConfiguredLanguage(QStringLiteral("de"));
    view->refreshTexts();
    flushDeletes();
    EXPECT_FALSE(first);
    ASSERT_EQ(cardIds(), (QStringList{"m0", "m1"}));
    EXPECT_FALSE(editorOf(card("m0"))->property("measurementNoteEditing").toBool());
    EXPECT_EQ(card("m0")->findChild<QToolButton*>("measurementDeleteButton")->toolTip(),
              text("right.measurement.deleteRecord"));
    // A repeated push of the same list after the rebuild changes nothing.
    QPointer<QWidget> rebuilt = card("m0");
    // The same list pushed again after the rebuild reuses the rebuilt cards instead of rebuilding
    // them a second time.
    view->updateMeasurements(listOf(records));
    flushDeletes();
    EXPECT_EQ(card("m0"), rebuilt.data());
    saveShot(host.get(), QStringLiteral("measurement-list-german"));
}

TEST_F(MeasurementPanelViewTest, CardClickReportsTheSelection)
{
    view->updateMeasurements(listOf(lengths(2)));
    QWidget* second = card("m1");
    // A click 10 px down the card's middle reports that card's id through the view's selection
    // callback.
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(second->width() / 2, 10));
    EXPECT_EQ(selected, QStringList{"m1"});
}
