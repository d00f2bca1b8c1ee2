/*
 * Tests the right panel's measurement card: the value rows and value texts built from a record,
 * and the card widget made by createMeasurementCard inside a host of the list's width. The
 * fixture's build passes three callbacks that append "note:", "select:" and "delete:" strings to
 * events, so a test checks both the widgets it finds by object name and the order of the card's
 * reports. Each build replaces the host, and with it the previous card, so one test may build
 * several cards in turn. TearDown drops the host before the language fixture tears down.
 */
#include "ui/rightPanel/MeasurementCard.h"

#include "tests/ui/MeasurementTestRecords.h"
#include "tests/ui/RightPanelTestSupport.h"
#include "ui/common/PlainTextToolTip.h"

#include <QGridLayout>
#include <QTextEdit>
#include <QToolButton>

#include <algorithm>
#include <memory>

using namespace rightpaneltest;

namespace {

using Rows = QList<QPair<QString, QString>>;

// Flattens buildMeasurementValueRows into key and value-text pairs, so a whole row list compares
// with one EXPECT_EQ and prints in full on a failure.
Rows rowsOf(const MeasurementRecord& record)
{
    Rows rows;
    for (const MeasurementValueRow& row : buildMeasurementValueRows(record)) rows.append({row.key, row.valueText});
    return rows;
}

// Texts of every descendant label with the given object name, in findChildren order rather than
// screen order.
QStringList labelTexts(QWidget* root, const char* objectName)
{
    QStringList texts;
    for (QLabel* label : root->findChildren<QLabel*>(QString::fromLatin1(objectName))) texts << label->text();
    return texts;
}

// A card shown in a window of the list's width.
class MeasurementCardTest : public LanguageFixture {
protected:
    // The host goes first: the card it owns holds callbacks that capture this fixture, and these
    // must be gone before the base fixture tears down.
    void TearDown() override
    {
        host.reset();
        LanguageFixture::TearDown();
    }

    // Zero margins let the card take the host's full 244 px width. The select callback adds
    // ":editing" when the note editor already carries measurementNoteEditing at the moment of the
    // report, which is how a test tells whether selection came before or after the editor opened.
    MeasurementCardWidget* build(const MeasurementRecord& record, bool editing = false,
                                 const QString& unsaved = QString())
    {
        host = std::make_unique<QWidget>();
        host->setStyleSheet(QStringLiteral("background: #1A1E21;"));
        host->resize(244, 260);
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        card = createMeasurementCard(
            host.get(), record, [this](const QString& id, const QString& note) { events << "note:" + id + ":" + note; },
            [this](const QString& id) {
                events << "select:" + id + (editor() && editor()->property("measurementNoteEditing").toBool()
                                                 ? QStringLiteral(":editing")
                                                 : QString());
            },
            [this](const QString& id) { events << "delete:" + id; }, editing, unsaved);
        layout->addWidget(card);
        // The stretch keeps the card at the top at its own height instead of spreading it over the
        // host's 260 px.
        layout->addStretch();
        showAndWait(host.get());
        return card;
    }

    // Null before the first build, so the select callback can call it even when no card exists
    // yet.
    QTextEdit* editor() const { return card ? card->findChild<QTextEdit*>("measurementNoteEdit") : nullptr; }
    // The texts of the info line under the header, left to right.
    QStringList infoLineTexts() const
    {
        // The info line is taken as the parent of the card's first ElidedLabel, the description.
        // Its direct labels are sorted by x so the list follows the screen, and hidden labels are
        // dropped, which is why a missing image number leaves no entry.
        QWidget* line = card->findChild<ElidedLabel*>()->parentWidget();
        QList<QLabel*> labels = line->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
        std::sort(labels.begin(), labels.end(), [](QLabel* a, QLabel* b) { return a->x() < b->x(); });
        QStringList texts;
        for (QLabel* label : labels) {
            if (label->isVisible()) texts << label->text();
        }
        return texts;
    }
    QToolButton* toolButton(const char* name) const { return card->findChild<QToolButton*>(name); }
    // Confirm and cancel are found by their translated text, not by name; null when no button
    // shows that text in the current language.
    QPushButton* textButton(const char* key) const
    {
        for (QPushButton* button : card->findChildren<QPushButton*>()) {
            if (button->text() == text(key)) return button;
        }
        return nullptr;
    }

    // Owns the card; replacing or resetting it deletes the card that card points to.
    std::unique_ptr<QWidget> host;
    MeasurementCardWidget* card = nullptr;
    QStringList events;
};

} // namespace

TEST(MeasurementValueRowsTest, RowsFollowTheToolAndTheUnits)
{
    MeasurementRecord angle = angleRecord("a", 45.5);
    angle.length = 3.0; // an angle shows only its angle
    MeasurementRecord bidirectional = lengthRecord("b", 12.3456);
    bidirectional.toolName = QStringLiteral("Bidirectional");
    bidirectional.width = 5.0;
    // A copy that differs only in widthUnit, so only the SDi row changes its unit.
    MeasurementRecord bidirectionalOwnUnit = bidirectional;
    bidirectionalOwnUnit.widthUnit = QStringLiteral("cm");
    // A default record sets no length, so the circle has no Length row, and with no modalityUnit
    // its Mean shows as a bare "40.00".
    MeasurementRecord circle;
    circle.toolName = QStringLiteral("CircleROI");
    circle.radius = 3.0;
    circle.unit = QStringLiteral("mm");
    circle.area = 28.274;
    circle.areaUnit = QStringLiteral("mm²");
    circle.mean = 40.0;
    MeasurementRecord everything = lengthRecord("e", 1.0);
    everything.toolName = QStringLiteral("EllipticalROI");
    everything.width = 2.0;
    everything.diameter = 3.0;
    everything.radius = 4.0;
    everything.radiusUnit = QStringLiteral("px");
    everything.area = 5.0;
    everything.areaUnit = QStringLiteral("mm²");
    everything.mean = 6.0;
    everything.max = 7.0;
    everything.min = -8.0;
    // A zero that is set still makes a row ("0.00 HU"); only an empty optional hides one.
    everything.stdDev = 0.0;
    everything.perimeter = 99.0; // not shown
    // Mean, Max, Min and Std Dev take this unit, while Area keeps its own areaUnit and Radius its
    // radiusUnit.
    everything.modalityUnit = QStringLiteral("HU");

    const struct {
        const char* name;
        MeasurementRecord record;
        Rows rows;
    } cases[] = {
        {"angle", angle, {{"Angle", "45.50 °"}}},
        {"angle without value", angleRecord("a", std::nullopt), {}},
        {"bidirectional", bidirectional, {{"LDi", "12.35 mm"}, {"SDi", "5.00 mm"}}},
        {"bidirectional own width unit", bidirectionalOwnUnit, {{"LDi", "12.35 mm"}, {"SDi", "5.00 cm"}}},
        {"circle", circle, {{"Radius", "3.00 mm"}, {"Area", "28.27 mm²"}, {"Mean", "40.00"}}},
        {"every number in order",
         everything,
         {{"Length", "1.00 mm"},
          {"SDi", "2.00 mm"},
          {"Diameter", "3.00 mm"},
          {"Radius", "4.00 px"},
          {"Area", "5.00 mm²"},
          {"Mean", "6.00 HU"},
          {"Max", "7.00 HU"},
          {"Min", "-8.00 HU"},
          {"Std Dev", "0.00 HU"}}},
        {"length without numbers", [] {
             // Built with a length of 0 and then reset: the reset, not the zero, is what leaves
             // the record with no rows.
             MeasurementRecord r = lengthRecord("l", 0);
             r.length.reset();
             return r;
         }(), {}},
    };
    // The case name goes into the failure message, since the table compares many records in one
    // loop.
    for (const auto& c : cases) EXPECT_EQ(rowsOf(c.record), c.rows) << c.name;
}

// Formatting gives two decimals with the unit after one space, or no space when the unit is empty.
// Splitting trims the text and cuts at its last space, so "1.00 a b" gives main "1.00 a" and unit
// "b", and a text with no space has an empty unit.
TEST(MeasurementValueRowsTest, ValueTextsFormatAndSplit)
{
    EXPECT_EQ(formatMeasurementValue(12.3456, "mm"), QStringLiteral("12.35 mm"));
    EXPECT_EQ(formatMeasurementValue(0, QString()), QStringLiteral("0.00"));
    EXPECT_EQ(formatMeasurementValue(45, QStringLiteral("°")), QStringLiteral("45.00 °"));

    const struct {
        const char* text;
        const char* main;
        const char* unit;
    } cases[] = {{"12.35 mm", "12.35", "mm"}, {"0.50", "0.50", ""}, {" 3.00 mm² ", "3.00", "mm²"},
                 {"1.00 a b", "1.00 a", "b"}};
    for (const auto& c : cases) {
        const auto [main, unit] = splitMeasurementValueText(QString::fromUtf8(c.text));
        EXPECT_EQ(main, QString::fromUtf8(c.main)) << c.text;
        EXPECT_EQ(unit, QString::fromUtf8(c.unit)) << c.text;
    }
    // Even an empty text gives a button at least 38 px wide.
    EXPECT_GE(measurementTextButtonWidth(QString()), 38);
}

// The card publishes its record id and its static signature as properties, and the value pill
// splits "45.50 °" into a primary and a unit label.
TEST_F(MeasurementCardTest, ShowsHeaderInfoLineAndValuePills)
{
    MeasurementRecord record = angleRecord("angle-1", 45.5);
    record.instance.seriesNumber = 4;
    record.instance.instanceNumber = 27;
    record.instance.seriesDescription = QStringLiteral("<b>X</b> head");
    build(record);
    EXPECT_EQ(card->objectName(), QStringLiteral("measurementCard"));
    EXPECT_EQ(card->property("measurementRecordId").toString(), QStringLiteral("angle-1"));
    EXPECT_EQ(card->property("measurementCardStaticSignature").toString(),
              buildMeasurementCardStaticSignature(record));

    EXPECT_EQ(labelTexts(card, "measurementValueKeyLabel"), QStringList{"Angle"});
    EXPECT_EQ(labelTexts(card, "measurementValuePrimaryLabel"), QStringList{"45.50"});
    EXPECT_EQ(labelTexts(card, "measurementValueUnitLabel"), QStringList{QStringLiteral("°")});
    EXPECT_TRUE(card->findChild<QLabel*>("measurementValueUnitLabel")->isVisible());

    QStringList texts;
    for (QLabel* label : card->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(text("toolName.Angle")));
    // Series, instance and description are separate labels joined by "·" labels; the description
    // keeps its markup as literal text.
    EXPECT_EQ(infoLineTexts(), (QStringList{"S:", "4", "·", "I:", "27", "·", "<b>X</b> head"}));
    // The description stays plain text, brackets and all.
    ElidedLabel* description = card->findChild<ElidedLabel*>();
    ASSERT_TRUE(description);
    EXPECT_EQ(description->textFormat(), Qt::PlainText);
    EXPECT_EQ(description->text(), QStringLiteral("<b>X</b> head"));
    // The info line's tooltip escapes the markup ("&lt;b&gt;"), so the tags show as characters
    // there too.
    EXPECT_TRUE(description->parentWidget()->toolTip().contains(QStringLiteral("S: 4 · I: 27 · &lt;b&gt;X")));

    // The tool icon is the angle icon in the accent colour.
    bool accentIcon = false;
    // Scans every label's pixmap for one fully opaque pixel of the exact accent colour; the break
    // and the outer !accentIcon test stop the scan of a pixmap at the first match.
    for (QLabel* label : card->findChildren<QLabel*>()) {
        const QPixmap pixmap = label->pixmap();
        if (pixmap.isNull()) continue;
        const QImage image = pixmap.toImage();
        for (int y = 0; y < image.height() && !accentIcon; ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() == 255 && pixel.rgb() == QColor("#20D7E5").rgb()) {
                    accentIcon = true;
                    break;
                }
            }
        }
    }
    EXPECT_TRUE(accentIcon);
    saveShot(host.get(), QStringLiteral("measurement-card-angle"));
}

// A default record with an unknown tool name shows that raw name, the no-value text and "--" as
// its description, in the text and in the tooltip alike.
TEST_F(MeasurementCardTest, FallbacksForMissingValuesNamesAndDescriptions)
{
    MeasurementRecord record;
    record.recordId = QStringLiteral("arrow-1");
    record.toolName = QStringLiteral("MysteryTool");
    build(record);
    QStringList texts;
    for (QLabel* label : card->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("MysteryTool")));
    EXPECT_TRUE(texts.contains(text("right.measurement.noValue")));
    EXPECT_EQ(card->findChild<ElidedLabel*>()->fullText, QStringLiteral("--"));
    EXPECT_EQ(card->findChild<ElidedLabel*>()->toolTip(), QStringLiteral("--"));
    // A blank note takes no room outside editing.
    EXPECT_FALSE(editor()->isVisible());
    EXPECT_EQ(editor()->height(), 0);
    EXPECT_EQ(toolButton("measurementNoteEditButton")->toolTip(), text("right.measurement.addNote"));
    saveShot(host.get(), QStringLiteral("measurement-card-fallbacks"));
}

// A measurement the library does not hold (drawn on a reformatted MPR plane) says so in its
// header, with the reason in the tooltip; a stored one carries no mark. The mark is part of
// what the list compares, so a card is built again when it comes or goes.
TEST_F(MeasurementCardTest, AMeasurementNotStoredSaysSoInItsHeader)
{
    // No referenced image and a cleared instance, apart from the series number: the card must
    // still show a series.
    MeasurementRecord record = lengthRecord("mpr-length", 23.456);
    record.referencedImageId.clear();
    record.instance = {};
    record.instance.seriesNumber = 5;
    record.notStored = true;
    build(record);
    // On no image: the series, but no image number.
    EXPECT_EQ(infoLineTexts(), (QStringList{"S:", "5", "·", "--"}));
    // The tooltip is the plain-text tooltip of the joined line, "S: 5 · --".
    EXPECT_EQ(card->findChild<ElidedLabel*>()->parentWidget()->toolTip(), ui::plainTextToolTip("S: 5 · --"));
    auto* badge = card->findChild<QLabel*>(QStringLiteral("measurementNotStoredBadge"));
    ASSERT_NE(badge, nullptr);
    EXPECT_TRUE(badge->isVisible());
    EXPECT_EQ(badge->text(), text("right.measurement.notStored"));
    EXPECT_TRUE(badge->toolTip().contains(text("right.measurement.notStoredTip")));
    // Beside the tool's name, inside the card, on the header's line.
    QLabel* title = nullptr;
    // The title is found among the badge's siblings by the tool's translated name; the last match
    // is kept.
    for (QLabel* label : badge->parentWidget()->findChildren<QLabel*>()) {
        if (label->text() == text("toolName.Length")) title = label;
    }
    ASSERT_NE(title, nullptr);
    // Both rectangles are mapped into card coordinates: the badge lies inside the card, starts at
    // or after the title's text, is wide enough for its own text, and shares the title's vertical
    // centre.
    const QRect badgeRect(badge->mapTo(card, QPoint(0, 0)), badge->size());
    const QRect titleRect(title->mapTo(card, QPoint(0, 0)), title->size());
    EXPECT_TRUE(card->rect().contains(badgeRect));
    EXPECT_GE(badgeRect.left(), titleRect.left() + title->fontMetrics().horizontalAdvance(title->text()));
    EXPECT_GE(badge->width(), badge->fontMetrics().horizontalAdvance(badge->text()));
    EXPECT_EQ(badgeRect.center().y(), titleRect.center().y());
    EXPECT_EQ(labelTexts(card, "measurementValuePrimaryLabel"), QStringList{"23.46"});
    saveShot(host.get(), QStringLiteral("measurement-card-not-stored"));

    MeasurementRecord stored = record;
    stored.notStored = false;
    EXPECT_NE(buildMeasurementCardStaticSignature(stored), buildMeasurementCardStaticSignature(record));
    // Gaining an image changes the card too.
    MeasurementRecord onImage = stored;
    onImage.referencedImageId = QStringLiteral("wadouri:/test/a.dcm");
    // The referenced image is part of the signature as well, so a card is rebuilt when its record
    // gains an image.
    EXPECT_NE(buildMeasurementCardStaticSignature(onImage), buildMeasurementCardStaticSignature(stored));
    // Rebuilt as stored, the card has no badge at all, not merely a hidden one.
    build(stored);
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("measurementNotStoredBadge")), nullptr);
}

TEST_F(MeasurementCardTest, EditConfirmAndCancelTheNote)
{
    // A stored note makes the editor visible at 58 px without editing.
    build(lengthRecord("len-1", 12.3, QStringLiteral("old")));
    EXPECT_TRUE(editor()->isVisible());
    EXPECT_EQ(editor()->height(), 58);
    EXPECT_EQ(toolButton("measurementNoteEditButton")->toolTip(), text("right.measurement.editNote"));

    // The selection is reported before the editor opens.
    QTest::mouseClick(toolButton("measurementNoteEditButton"), Qt::LeftButton);
    // The select event has no ":editing" suffix, so the card reported the selection before it set
    // its editing property.
    EXPECT_EQ(events, QStringList{"select:len-1"});
    EXPECT_TRUE(editor()->property("measurementNoteEditing").toBool());
    EXPECT_FALSE(editor()->isReadOnly());
    // While editing, the delete button hides and the confirm button shows.
    EXPECT_FALSE(toolButton("measurementDeleteButton")->isVisible());
    EXPECT_TRUE(textButton("right.measurement.confirm")->isVisible());
    QTest::keyClicks(editor(), QStringLiteral("  and new  "));
    saveShot(host.get(), QStringLiteral("measurement-card-editing"));
    QTest::mouseClick(textButton("right.measurement.confirm"), Qt::LeftButton);
    // Typing lands at the end: "old" plus "  and new  " is reported trimmed to "old  and new", the
    // trailing spaces cut and the inner ones kept.
    EXPECT_EQ(events.last(), QStringLiteral("note:len-1:old  and new"));
    EXPECT_EQ(editor()->toPlainText(), QStringLiteral("old  and new"));
    EXPECT_FALSE(editor()->property("measurementNoteEditing").toBool());

    // Cancel restores the confirmed note, not the one the card was built with.
    QTest::mouseClick(toolButton("measurementNoteEditButton"), Qt::LeftButton);
    QTest::keyClicks(editor(), QStringLiteral(" draft"));
    QTest::mouseClick(textButton("right.measurement.cancel"), Qt::LeftButton);
    EXPECT_EQ(editor()->toPlainText(), QStringLiteral("old  and new"));

    // An emptied note is reported empty and hides the editor.
    QTest::mouseClick(toolButton("measurementNoteEditButton"), Qt::LeftButton);
    // An emptied editor confirms as an empty note, which in turn hides the editor like a card
    // built without one.
    editor()->selectAll();
    QTest::keyClick(editor(), Qt::Key_Delete);
    QTest::mouseClick(textButton("right.measurement.confirm"), Qt::LeftButton);
    EXPECT_EQ(events.last(), QStringLiteral("note:len-1:"));
    EXPECT_FALSE(editor()->isVisible());
}

TEST_F(MeasurementCardTest, ClicksSelectOnlyOutsideButtonsAndEditor)
{
    build(lengthRecord("len-2", 7.0, QStringLiteral("a note")));
    // A left click on the header row, 12 px down the card's middle, is the only click here that
    // selects.
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 2, 12));
    EXPECT_EQ(events, QStringList{"select:len-2"});
    // The right click, the click in the editor and the delete click add no select event; the
    // delete click adds only its own event.
    QTest::mouseClick(card, Qt::RightButton, {}, QPoint(card->width() / 2, 12));
    QTest::mouseClick(editor()->viewport(), Qt::LeftButton);
    QTest::mouseClick(toolButton("measurementDeleteButton"), Qt::LeftButton);
    EXPECT_EQ(events, (QStringList{"select:len-2", "delete:len-2"}));
    // A release on a button's spot sent to the card itself is not a selection either.
    QToolButton* remove = toolButton("measurementDeleteButton");
    // The card judges the release by its position: a release over the delete button's spot selects
    // nothing, even when the card itself receives it.
    QTest::mouseRelease(card, Qt::LeftButton, {}, remove->mapTo(card, remove->rect().center()));
    EXPECT_EQ(events.size(), 2);
}

TEST_F(MeasurementCardTest, SelectedCardsCarryTheAccentBorder)
{
    MeasurementRecord record = lengthRecord("len-3", 7.0);
    record.selected = true;
    build(record);
    EXPECT_TRUE(card->property("measurementRecordSelected").toBool());
    const QImage selectedShot = saveShot(host.get(), QStringLiteral("measurement-card-selected"));
    const int middle = card->geometry().center().y();
    // The leftmost pixel at mid-height is the card's 1 px border, accent-coloured while selected.
    EXPECT_EQ(selectedShot.pixelColor(card->geometry().left(), middle), QColor("#20D7E5"));

    // Deselecting in place switches the property and the style sheet to the plain border with its
    // hover rule, without rebuilding the card.
    applyMeasurementCardSelectedState(card, false);
    EXPECT_FALSE(card->property("measurementRecordSelected").toBool());
    EXPECT_TRUE(card->styleSheet().contains(QStringLiteral("border: 1px solid #2A3036")));
    EXPECT_TRUE(card->styleSheet().contains(
        QStringLiteral("QWidget#measurementCard:hover {  background-color: #252B31;  border: 1px solid #3B4650;}")));
    // A fresh grab renders the new style, so the same border pixel now shows the plain colour.
    const QImage plainShot = host->grab().toImage();
    EXPECT_EQ(plainShot.pixelColor(card->geometry().left(), middle), QColor("#2A3036"));
}

TEST_F(MeasurementCardTest, CardBuiltInEditingOpensWithTheUnsavedText)
{
    // Built in editing with unsaved text, the editor opens on that text with the cursor at its
    // end, so typing goes on from there.
    build(lengthRecord("len-4", 7.0, QStringLiteral("stored")), true, QStringLiteral("unsaved words"));
    EXPECT_TRUE(editor()->property("measurementNoteEditing").toBool());
    EXPECT_EQ(editor()->toPlainText(), QStringLiteral("unsaved words"));
    EXPECT_EQ(editor()->textCursor().position(), editor()->toPlainText().size());
    QTest::mouseClick(textButton("right.measurement.cancel"), Qt::LeftButton);
    // Cancel returns to the stored note, not to the unsaved text the card was built with.
    EXPECT_EQ(editor()->toPlainText(), QStringLiteral("stored"));
}
