/*
 * Tests the standalone DICOM tag dialog against rows built from a real sample file and against
 * hand-made rows. The fixture builds the rows in SetUp. open() then constructs the dialog, shows
 * it and finds its search field, tree, debounce timer and empty-text label. typeAndWaitForFilter
 * drives the search through that timer so that each check sees exactly one filter run. The first
 * test cross-checks the shown values against dcmdump output parsed by dcmdumpElements, comparing
 * only elements whose printed form can be compared. The other tests cover the debounced filter,
 * matches inside sequences, the empty state, the arrow icons, tooltips, closing, matching rules
 * and retranslation.
 */
#include "ui/rightPanel/StandaloneDicomTagDialog.h"

#include "tests/support/TestEnvironment.h"
#include "tests/ui/DicomTagTestItems.h"
#include "tests/ui/RightPanelTestSupport.h"

#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace rightpaneltest;

namespace {

// Expected colours: kNormal for rows outside a match and for the ancestors of a match; kMatch for
// matching rows and for the arrow of an expanded sequence.
const QColor kNormal("#D7DCE2");
const QColor kMatch("#20D7E5");

// Path of the sample file, found through testsupport::pydicomFile; SetUp fails the test when it
// comes back empty.
QString ctSmall()
{
    return testsupport::pydicomFile(QStringLiteral("CT_small.dcm"));
}

// One element as read from dcmdump: its VR, its printed value, and whether that value is in a form
// the dialog's text can be compared with.
struct DumpedElement {
    QString vr;
    QString value;
    bool comparable = false;
};

// The top-level elements of the data set as dcmdump prints them (UIDs as numbers, long
// texts in full). Texts come between brackets; numbers stand bare.
QHash<QString, DumpedElement> dcmdumpElements(const QString& path)
{
    QProcess dump;
    dump.start(QStringLiteral("dcmdump"), {QStringLiteral("-Un"), QStringLiteral("+L"), path});
    // A dcmdump that does not finish within 30 s yields an empty hash, which the caller's
    // ASSERT_GT(dumped.size(), 50) then reports.
    if (!dump.waitForFinished(30000)) return {};
    QHash<QString, DumpedElement> elements;
    // Captures group and element as lowercase hex, the two-letter VR, the value up to the "#"
    // comment, and the byte length printed after "#". For example, "(0028,0010) US 128  #   2, 1
    // Rows" gives 0028, 0010, US, "128" and 2. The ^ anchor leaves out indented lines.
    static const QRegularExpression line(QStringLiteral("^\\(([0-9a-f]{4}),([0-9a-f]{4})\\) (\\w\\w) (.*?)\\s+#\\s*(\\d+),"));
    // Lines before the "# Dicom-Data-Set" marker belong to the file meta information and are
    // skipped; every matching line after it counts.
    bool inDataSet = false;
    for (const QString& text : QString::fromLatin1(dump.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (text.startsWith(QLatin1String("# Dicom-Data-Set"))) inDataSet = true;
        const auto match = line.match(text);
        if (!inDataSet || !match.hasMatch()) continue;
        // Rebuilt as "(GGGG,EEEE)" in upper case to match the dialog's tag column, e.g.
        // "(7fe0,0010)" becomes "(7FE0,0010)".
        const QString tag = QStringLiteral("(%1,%2)").arg(match.captured(1), match.captured(2)).toUpper();
        DumpedElement element{match.captured(3), match.captured(4)};
        static const QStringList numeric = {"US", "SS", "UL", "SL", "FL", "FD"};
        // An empty element compares equal to an empty shown value.
        if (element.value == QLatin1String("(no value available)")) {
            element.value.clear();
            element.comparable = true;
        } else if (element.value.startsWith(QLatin1Char('[')) && element.value.endsWith(QLatin1Char(']'))) {
            // Text values are compared without their brackets and surrounding spaces.
            element.value = element.value.mid(1, element.value.size() - 2).trimmed();
            element.comparable = true;
        } else if (numeric.contains(element.vr) && match.captured(5).toInt() <= 512) {
            element.comparable = true;
        }
        // A repeated tag replaces the earlier entry.
        elements.insert(tag, element);
    }
    return elements;
}

// Flattens the tree depth first, each parent before its children, so row() finds a top-level tag
// before a nested one with the same text.
QList<QTreeWidgetItem*> allItems(QTreeWidget* tree)
{
    QList<QTreeWidgetItem*> items;
    // A std::function is needed so that the lambda can call itself for the children.
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
        items << item;
        for (int i = 0; i < item->childCount(); ++i) walk(item->child(i));
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i));
    return items;
}

// Renders the item's icon at 12 x 12 and reads one pixel; the colour checks rely on pixel (5, 6)
// lying on the drawn arrow.
QColor iconColour(const QTreeWidgetItem* item)
{
    const QImage image = item->icon(0).pixmap(12, 12).toImage();
    return image.pixelColor(5, 6);
}

// Each test gets fresh rows from the sample file; a dialog still alive at the end is deleted in
// TearDown.
class DicomTagDialogTest : public LanguageFixture {
protected:
    void SetUp() override
    {
        LanguageFixture::SetUp();
        ASSERT_FALSE(ctSmall().isEmpty());
        items = tagItemsOfFile(ctSmall());
        ASSERT_FALSE(items.isEmpty());
    }
    void TearDown() override
    {
        // After the dialog has deleted itself on close, the QPointer is null and deleting it does
        // nothing.
        delete dialog.data();
        LanguageFixture::TearDown();
    }

    void open(QList<StandaloneDicomTagItem> rows)
    {
        dialog = new StandaloneDicomTagDialog(std::move(rows));
        // Closing then deletes the dialog, which OkClosesAndDeletesTheDialog observes through the
        // QPointer.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        showAndWait(dialog);
        // findChild takes the first child of each type, so the dialog is expected to hold a single
        // line edit, tree and timer; the empty label is picked by its translated text instead.
        search = dialog->findChild<QLineEdit*>();
        tree = dialog->findChild<QTreeWidget*>();
        timer = dialog->findChild<QTimer*>();
        // Matching by translated text requires the language active at open to be the one the
        // dialog used for its texts.
        for (QLabel* label : dialog->findChildren<QLabel*>()) {
            if (label->text() == text("dialog.dicomTags.empty")) emptyLabel = label;
        }
        ASSERT_TRUE(search && tree && timer && emptyLabel);
    }

    // Types the text as a user would and waits for the one filter run that follows.
    void typeAndWaitForFilter(const QString& typed, bool clearFirst = true)
    {
        // The spy is created before typing, so the timeout caused by these keystrokes is counted.
        QSignalSpy runs(timer, &QTimer::timeout);
        // With clearFirst, the previous search text is removed first, so the filter sees only
        // `typed`.
        if (clearFirst) search->clear();
        QTest::keyClicks(search, typed);
        // wait returns at the first timeout, or fails after 2 s without one.
        ASSERT_TRUE(runs.wait(2000));
        // Handles the events queued by the filter run before the count and the tree are checked; a
        // second run would make the count differ from one.
        QCoreApplication::processEvents();
        ASSERT_EQ(runs.count(), 1);
    }

    // Returns the first row, in allItems order, whose tag column equals `tag`, or null when no row
    // has it.
    QTreeWidgetItem* row(const char* tag) const
    {
        for (QTreeWidgetItem* item : allItems(tree)) {
            if (item->text(0) == QLatin1String(tag)) return item;
        }
        return nullptr;
    }

    // Rows from the sample file; a test may append rows before calling open.
    QList<StandaloneDicomTagItem> items;
    QPointer<StandaloneDicomTagDialog> dialog;
    QLineEdit* search = nullptr;
    QTreeWidget* tree = nullptr;
    QTimer* timer = nullptr;
    QLabel* emptyLabel = nullptr;
};

} // namespace

// Each row is first compared with the items it was built from, and then, where possible, with
// dcmdump's independent reading of the same file.
TEST_F(DicomTagDialogTest, ListsARealFileAsDcmdumpShowsIt)
{
    open(items);
    // The dialog opens at a fixed size of 1080 x 720 and is not modal.
    EXPECT_EQ(dialog->size(), QSize(1080, 720));
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(dialog->windowTitle(), text("dialog.dicomTags.title"));
    EXPECT_EQ(search->placeholderText(), text("dialog.dicomTags.searchPlaceholder"));
    // One top-level row per top-level element, in the order of items.
    ASSERT_EQ(tree->topLevelItemCount(), items.size());

    const QHash<QString, DumpedElement> dumped = dcmdumpElements(ctSmall());
    // More than 50 parsed elements ensures that a missing or failing dcmdump cannot pass by
    // comparing nothing.
    ASSERT_GT(dumped.size(), 50);
    int compared = 0;
    for (int i = 0; i < items.size(); ++i) {
        const QTreeWidgetItem* item = tree->topLevelItem(i);
        EXPECT_EQ(item->text(0), items[i].tag);
        EXPECT_EQ(item->text(1), items[i].keyword);
        EXPECT_EQ(item->text(3), items[i].value);
        EXPECT_EQ(item->toolTip(3), items[i].value);
        const auto found = dumped.constFind(item->text(0));
        // Tags that dcmdump does not list, or prints in a non-comparable form, are checked only
        // against the items.
        if (found == dumped.constEnd() || !found->comparable) continue;
        const std::string tag = item->text(0).toStdString();
        // The std::string conversion lets gtest print both sides, and the tag names the element
        // that failed.
        EXPECT_EQ(item->text(2).toStdString(), found->vr.toStdString()) << tag;
        if (found->vr == QLatin1String("FL") || found->vr == QLatin1String("FD")) {
            // dcmdump prints reals with fewer digits: compare the numbers.
            const QStringList shown = item->text(3).split(QLatin1Char('\\'));
            const QStringList dumpedValues = found->value.split(QLatin1Char('\\'));
            ASSERT_EQ(shown.size(), dumpedValues.size()) << tag;
            for (int k = 0; k < shown.size(); ++k) {
                const double expected = dumpedValues[k].toDouble();
                // The tolerance is relative above 1 and absolute below it. Expected 0.661468
                // allows ±1e-6; expected 2500 allows ±0.0025.
                EXPECT_NEAR(shown[k].toDouble(), expected, 1e-6 * std::max(1.0, std::abs(expected))) << tag;
            }
        } else {
            EXPECT_EQ(item->text(3).toStdString(), found->value.toStdString()) << tag;
        }
        ++compared;
    }
    // At least 61 elements must actually have been compared.
    EXPECT_GT(compared, 60);

    // Spot checks: a name, unsigned and signed numbers, pixel data, the nested sequence.
    EXPECT_EQ(row("(0010,0010)")->text(3), QStringLiteral("CompressedSamples^CT1"));
    EXPECT_EQ(row("(0028,0010)")->text(3), QStringLiteral("128"));
    EXPECT_EQ(row("(0009,1027)")->text(3), QStringLiteral("862399669"));
    // Pixel data exceeds 512 bytes, so its value is a byte count.
    EXPECT_EQ(row("(7FE0,0010)")->text(3), QStringLiteral("Binary (32768 bytes)"));
    // A sequence row with two "Item n" children; each item's children are its nested elements.
    QTreeWidgetItem* sequence = row("(0010,1002)");
    ASSERT_TRUE(sequence);
    EXPECT_EQ(sequence->text(1), QStringLiteral("OtherPatientIDsSequence"));
    EXPECT_EQ(sequence->text(3), QStringLiteral("Sequence (2 items)"));
    ASSERT_EQ(sequence->childCount(), 2);
    EXPECT_EQ(sequence->child(1)->text(0), QStringLiteral("Item 2"));
    EXPECT_EQ(sequence->child(1)->text(3), QStringLiteral("2 tags"));
    EXPECT_EQ(sequence->child(1)->child(0)->text(3), QStringLiteral("1234ABCD"));
    EXPECT_EQ(sequence->child(1)->child(1)->text(1), QStringLiteral("TypeOfPatientID"));

    // Opened: everything visible and collapsed in the normal colour; sequences carry the grey arrow.
    for (QTreeWidgetItem* item : allItems(tree)) {
        EXPECT_FALSE(item->isHidden());
        EXPECT_FALSE(item->isExpanded());
        EXPECT_EQ(item->foreground(3).color(), kNormal);
    }
    // The collapsed sequence arrow is grey, and a row without children carries no icon.
    EXPECT_EQ(iconColour(sequence), QColor("#8D98A8"));
    EXPECT_TRUE(row("(0010,0010)")->icon(0).isNull());
    EXPECT_TRUE(tree->isVisible());
    EXPECT_FALSE(emptyLabel->isVisible());
    saveShot(dialog, QStringLiteral("dicom-tags-open"));
}

TEST_F(DicomTagDialogTest, FilterRunsOnce180MsAfterTheLastKeystroke)
{
    open(items);
    // Keystrokes only restart this single-shot 180 ms timer; its timeout runs the filter.
    EXPECT_TRUE(timer->isSingleShot());
    EXPECT_EQ(timer->interval(), 180);
    QSignalSpy runs(timer, &QTimer::timeout);
    // The clock starts just after the last key restarted the timer, so the measured wait is a
    // little under 180 ms; 150 allows for that.
    QElapsedTimer sinceLastKey;
    QTest::keyClicks(search, QStringLiteral("PATIENT"));
    sinceLastKey.start();
    // Not yet filtered: typing only restarts the timer.
    EXPECT_TRUE(timer->isActive());
    // Modality is still shown because the filter has not run yet.
    EXPECT_FALSE(row("(0008,0060)")->isHidden());
    ASSERT_TRUE(runs.wait(2000));
    EXPECT_GE(sinceLastKey.elapsed(), 150);
    QCoreApplication::processEvents();
    EXPECT_EQ(runs.count(), 1);

    // Letter case does not matter; rows match by their own text in any column.
    EXPECT_TRUE(row("(0008,0060)")->isHidden());
    EXPECT_FALSE(row("(0010,0010)")->isHidden());
    // The whole matching row takes kMatch, including the value column, whose text does not contain
    // the search.
    EXPECT_EQ(row("(0010,0010)")->foreground(1).color(), kMatch);
    EXPECT_EQ(row("(0010,0010)")->foreground(3).color(), kMatch);
    saveShot(dialog, QStringLiteral("dicom-tags-patient"));
}

TEST_F(DicomTagDialogTest, MatchesInsideSequencesExpandTheirAncestorsInTheNormalColour)
{
    open(items);
    // The lowercase search hits only the keyword TypeOfPatientID, which exists only inside the
    // items of the sequence.
    typeAndWaitForFilter(QStringLiteral("typeofpatient"));
    QTreeWidgetItem* sequence = row("(0010,1002)");
    ASSERT_TRUE(sequence);
    EXPECT_FALSE(sequence->isHidden());
    // An ancestor of a match is shown and expanded but keeps the normal colour; only its arrow
    // takes kMatch.
    EXPECT_TRUE(sequence->isExpanded());
    EXPECT_EQ(sequence->foreground(0).color(), kNormal);
    EXPECT_EQ(iconColour(sequence), kMatch);
    for (int i = 0; i < 2; ++i) {
        QTreeWidgetItem* item = sequence->child(i);
        EXPECT_TRUE(item->isExpanded());
        EXPECT_EQ(item->foreground(0).color(), kNormal);
        // The PatientID sibling has no match of its own and hides.
        EXPECT_TRUE(item->child(0)->isHidden()); // PatientID
        EXPECT_FALSE(item->child(1)->isHidden());
        EXPECT_EQ(item->child(1)->foreground(1).color(), kMatch);
    }
    // Top-level rows without any match are hidden.
    EXPECT_TRUE(row("(0010,0010)")->isHidden());
    saveShot(dialog, QStringLiteral("dicom-tags-nested"));

    // A sequence that matches itself while none of its items do keeps its children hidden and its state.
    typeAndWaitForFilter(QStringLiteral("OtherPatientIDs"));
    EXPECT_FALSE(sequence->isHidden());
    EXPECT_EQ(sequence->foreground(0).color(), kMatch);
    // Expansion is left as the previous search set it.
    EXPECT_TRUE(sequence->isExpanded());
    EXPECT_TRUE(sequence->child(0)->isHidden());

    // Clearing the search collapses everything, also rows opened before.
    typeAndWaitForFilter(QStringLiteral("   "));
    for (QTreeWidgetItem* item : allItems(tree)) {
        EXPECT_FALSE(item->isHidden());
        EXPECT_FALSE(item->isExpanded());
        EXPECT_EQ(item->foreground(0).color(), kNormal);
    }
}

TEST_F(DicomTagDialogTest, SearchesTagVrAndValueAlike)
{
    open(items);
    const struct {
        const char* search;
        const char* matching;
        const char* hidden;
    } cases[] = {{"0010", "(0010,0040)", "(0008,0060)"},
                 {"pN", "(0008,0090)", "(0008,0060)"},
                 {"compressedsamples", "(0010,0010)", "(0010,0020)"},
                 {"Binary (", "(7FE0,0010)", "(0010,0010)"}};
    for (const auto& c : cases) {
        typeAndWaitForFilter(QString::fromLatin1(c.search));
        EXPECT_FALSE(row(c.matching)->isHidden()) << c.search;
        // The tag column of a matching row is coloured too.
        EXPECT_EQ(row(c.matching)->foreground(0).color(), kMatch) << c.search;
        EXPECT_TRUE(row(c.hidden)->isHidden()) << c.search;
    }
}

TEST_F(DicomTagDialogTest, NothingMatchingShowsTheEmptyText)
{
    open(items);
    typeAndWaitForFilter(QStringLiteral("no-such-tag-anywhere"));
    // When no row is visible, the tree gives way to the empty-text label.
    EXPECT_FALSE(tree->isVisible());
    EXPECT_TRUE(emptyLabel->isVisible());
    saveShot(dialog, QStringLiteral("dicom-tags-empty"));
    typeAndWaitForFilter(QStringLiteral("Modality"));
    EXPECT_TRUE(tree->isVisible());
    EXPECT_FALSE(emptyLabel->isVisible());

    // No rows at all: the empty text from the start.
    delete dialog.data();
    // The first dialog is deleted before the second open, so only one dialog exists; TearDown
    // deletes the second one.
    open({});
    EXPECT_FALSE(tree->isVisible());
    EXPECT_TRUE(emptyLabel->isVisible());
}

TEST_F(DicomTagDialogTest, ExpandingByHandSwitchesTheArrow)
{
    open(items);
    QTreeWidgetItem* sequence = row("(0010,1002)");
    // Scrolls first so that the row's rectangle lies inside the viewport for the click.
    tree->scrollToItem(sequence);
    // Clicking the row's centre makes it current, so the arrow keys act on it: Right expands it
    // and Left collapses it.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(sequence).center());
    ASSERT_EQ(tree->currentItem(), sequence);
    QTest::keyClick(tree, Qt::Key_Right);
    EXPECT_TRUE(sequence->isExpanded());
    EXPECT_EQ(iconColour(sequence), kMatch);
    saveShot(dialog, QStringLiteral("dicom-tags-expanded"));
    QTest::keyClick(tree, Qt::Key_Left);
    EXPECT_FALSE(sequence->isExpanded());
    EXPECT_EQ(iconColour(sequence), QColor("#8D98A8"));
}

TEST_F(DicomTagDialogTest, FileTextsStayPlainInTooltips)
{
    // A value that looks like HTML must not be rendered as markup.
    open({StandaloneDicomTagItem{"(0010,0010)", "PatientName", "PN", "<b>X</b>", {}}});
    QTreeWidgetItem* item = tree->topLevelItem(0);
    EXPECT_EQ(item->text(3), QStringLiteral("<b>X</b>"));
    // The tooltip escapes the markup, so it shows the text as written.
    EXPECT_TRUE(item->toolTip(3).contains(QStringLiteral("&lt;b&gt;X&lt;/b&gt;")));
    EXPECT_EQ(item->toolTip(1), QStringLiteral("PatientName"));
}

TEST_F(DicomTagDialogTest, OkClosesAndDeletesTheDialog)
{
    open(items);
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    EXPECT_EQ(ok->text(), text("dialog.dicomTags.ok"));
    QTest::mouseClick(ok, Qt::LeftButton);
    // WA_DeleteOnClose deletes the dialog through a deferred delete, which flushDeletes is called
    // to process before the pointer is checked.
    flushDeletes();
    EXPECT_FALSE(dialog);
}

// A language change while the dialog is open: every text of the dialog follows, including the
// row that ends a sequence nested too deep, and the tree keeps its rows expanded.
TEST_F(DicomTagDialogTest, ALanguageChangeTranslatesEveryTextAndKeepsTheTree)
{
    // A row with no tag, the kMaxSequenceDepthKeyword keyword and a translated value. refreshTexts
    // is expected to replace that value with the new translation, while file values stay.
    const StandaloneDicomTagItem depthEnd{QString(), QString(kMaxSequenceDepthKeyword), QString(),
                                          text("dialog.dicomTags.maxSequenceDepth"), {}};
    // Appends a sequence whose single item holds another sequence ending in the depth row, so the
    // depth row is child(0) three levels down from the outer row.
    items.append({"(0040,A730)", "ContentSequence", "SQ", "Sequence (1 item)",
                  {{"Item 1", QString(), QString(), "1 tag", {{"(0040,A730)", "ContentSequence", "SQ", "Sequence (1 item)", {depthEnd}}}}}});
    open(items);
    QTreeWidgetItem* outer = tree->topLevelItem(tree->topLevelItemCount() - 1);
    QTreeWidgetItem* end = outer->child(0)->child(0)->child(0);
    // These checks assume the fixture starts in English.
    ASSERT_EQ(end->text(1), QStringLiteral("MaxSequenceDepthReached"));
    EXPECT_EQ(end->text(3), QStringLiteral("Maximum sequence depth reached"));
    tree->expandItem(outer);
    tree->expandItem(outer->child(0));

    // The language is switched first, and then the dialog is refreshed explicitly.
    services::LanguageService::instance().applyConfiguredLanguage(QStringLiteral("de"));
    dialog->refreshTexts();
    EXPECT_EQ(dialog->windowTitle(), text("dialog.dicomTags.title"));
    EXPECT_EQ(search->placeholderText(), text("dialog.dicomTags.searchPlaceholder"));
    EXPECT_EQ(emptyLabel->text(), text("dialog.dicomTags.empty"));
    EXPECT_EQ(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->text(), text("dialog.dicomTags.ok"));
    EXPECT_EQ(end->text(3), text("dialog.dicomTags.maxSequenceDepth"));
    EXPECT_NE(end->text(3), QStringLiteral("Maximum sequence depth reached"));
    EXPECT_TRUE(end->toolTip(3).contains(text("dialog.dicomTags.maxSequenceDepth")));
    // Expansion made before the change survives it.
    EXPECT_TRUE(outer->isExpanded());
    EXPECT_TRUE(outer->child(0)->isExpanded());
    // File values stay as they are.
    EXPECT_EQ(row("(0010,0010)")->text(3), QStringLiteral("CompressedSamples^CT1"));

    // A search for the shown text finds the row; after the next change of language it no longer
    // matches, and the filter says so at once.
    typeAndWaitForFilter(QStringLiteral("Sequenztiefe"));
    EXPECT_FALSE(end->isHidden());
    EXPECT_EQ(end->foreground(3).color(), kMatch);
    saveShot(dialog, QStringLiteral("dicom-tags-german"));
    // Under French the German search text no longer matches. Because no other row matches either,
    // the empty label shows.
    services::LanguageService::instance().applyConfiguredLanguage(QStringLiteral("fr"));
    dialog->refreshTexts();
    EXPECT_EQ(end->text(3), text("dialog.dicomTags.maxSequenceDepth"));
    EXPECT_TRUE(end->isHidden());
    EXPECT_TRUE(emptyLabel->isVisible());
}

// matchesKeyword looks for the search as a case-insensitive substring of any column. An empty
// search matches; a space does not stand for "^", "*" is no wildcard, and "(0020" is in no column.
TEST(DicomTagDialogMatchTest, MatchesAnyColumnIgnoringCase)
{
    const QTreeWidgetItem item(QStringList{"(0010,0010)", "PatientName", "PN", "Doe^Jane"});
    const struct {
        const char* search;
        bool matches;
    } cases[] = {{"", true}, {"0010,0010", true}, {"patientname", true}, {"pn", true}, {"JANE", true},
                 {"doe jane", false}, {"Patient*", false}, {"(0020", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(StandaloneDicomTagDialog::matchesKeyword(&item, QString::fromLatin1(c.search)), c.matches)
            << c.search;
    }
}
