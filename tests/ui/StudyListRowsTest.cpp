/*
 * Tests the left panel's study-list rows. It checks DisplaySetRowDelegate geometry and hit areas,
 * the eye toggle and on-demand group row widgets of StudySeriesListWidget, the texts and plural
 * counts of StudyGroupItemWidget, the empty and loading widgets, and a whole StandaloneLeftPanel
 * fed with imported sample DICOM files. Delegate tests place rows in the fixture's
 * QStandardItemModel, carrying the role values the delegate reads through buildPaintData. Several
 * tests switch the UI language through LanguageService and save screen grabs for inspection.
 */
#include "tests/services/StandaloneDicomImportTestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/leftpanel/DisplaySetRowDelegate.h"
#include "ui/leftpanel/EmptyStateWidget.h"
#include "ui/leftpanel/LoadingStateWidget.h"
#include "ui/leftpanel/StandaloneLeftPanel.h"
#include "ui/leftpanel/StudyGroupItemWidget.h"
#include "ui/leftpanel/StudySeriesListWidget.h"

#include <QLabel>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTreeView>

#include <memory>

namespace {

using uitest::text;

// Marks the item as a series row and sets the cached percentage and armed-delete state the
// delegate reads. Modality and image count are fixed, since no test here varies them; the model
// takes the item over in appendRow.
QStandardItem* seriesItem(int percent, bool armed = false)
{
    auto* item = new QStandardItem();
    item->setData(true, SeriesRowRole);
    item->setData(percent, CachedPercentRole);
    item->setData(armed, DeleteArmedRole);
    item->setData(QStringLiteral("CT"), ModalityRole);
    item->setData(qint64(12), ImageCountRole);
    return item;
}

class StudyListRowsTest : public uitest::EnglishUiTest {
protected:
    // One model per test; tests that reuse it call clear() first so row 0 is always the newest
    // item.
    QStandardItemModel model;
};

TEST_F(StudyListRowsTest, RowGeometry)
{
    DisplaySetRowDelegate delegate;
    // Both action buttons are on; with the second flag false further down, the delete rect becomes
    // null and the eye moves to the card's right edge.
    delegate.updateActionButtonsVisible(true, true);
    const DisplaySetRowDelegate::PaintData data;

    const QRect card = delegate.buildCardRect(QRect(0, 100, 100, 64), data);
    // A 100-px row gives a card 10 px in from the left and 8 px short of the right edge, keeping
    // the row's top and height.
    EXPECT_EQ(card, QRect(10, 100, 82, 64));
    EXPECT_EQ(delegate.buildCardRect(QRect(0, 0, 5, 64), data).width(), 0); // laid out as 18 wide
    EXPECT_EQ(delegate.buildEyeRect(card).right(), card.right() - 28);
    // The delete button is 18×18, its right edge 6 px inside the card (right - 23 + 17) and its
    // top 40 px below the card's top.
    EXPECT_EQ(delegate.buildDeleteRect(card), QRect(card.right() - 23, 140, 18, 18));
    // The confirm button is 42 px, wider when the word needs it (English "Confirm"), always
    // ending 6 px inside the card.
    const QRect confirm = delegate.buildDeleteConfirmRect(card);
    EXPECT_EQ(confirm.right(), card.right() - 6);
    EXPECT_GE(confirm.width(), 42);
    QFont confirmFont;
    confirmFont.setPixelSize(11);
    confirmFont.setWeight(QFont::DemiBold);
    EXPECT_GE(confirm.width(), QFontMetrics(confirmFont).horizontalAdvance(text("left.delete.confirm")));
    services::LanguageService::instance().applyConfiguredLanguage("zh-Hans");
    // In zh-Hans the confirm word fits in 42 px, so the rect keeps its minimum: it starts at right
    // - 47 and ends at right - 6. English is restored at once so the following checks see English
    // layout.
    EXPECT_EQ(delegate.buildDeleteConfirmRect(card), QRect(card.right() - 47, 140, 42, 18));
    services::LanguageService::instance().applyConfiguredLanguage("en");

    delegate.updateActionButtonsVisible(true, false);
    EXPECT_EQ(delegate.buildEyeRect(card).right(), card.right() - 6);
    EXPECT_TRUE(delegate.buildDeleteRect(card).isNull());

    // A zero width reports a single line, and 200 unbroken characters at width 30 report 4 lines.
    EXPECT_EQ(DisplaySetRowDelegate::measureDescriptionLineCount("a b c d e f g h i j", QFont(), 0), 1);
    EXPECT_EQ(DisplaySetRowDelegate::measureDescriptionLineCount(QString(200, 'x'), QFont(), 30), 4);
}

TEST_F(StudyListRowsTest, CachePillAndDeleteHitAreas)
{
    DisplaySetRowDelegate delegate;
    delegate.updateActionButtonsVisible(false, true);
    const QRect rowRect(0, 0, 270, 64);
    struct Case {
        int percent;
        bool pill;
    };
    // The cache pill shows only while caching is under way, from 1 to 99 percent; 0, a full 100
    // and an out-of-range 150 show none.
    for (const Case& entry : {Case{0, false}, Case{1, true}, Case{99, true}, Case{100, false}, Case{150, false}}) {
        model.clear();
        model.appendRow(seriesItem(entry.percent));
        const auto data = delegate.buildPaintData(model.index(0, 0), false);
        EXPECT_EQ(delegate.showsCachePill(data), entry.pill) << entry.percent;
    }

    model.clear();
    model.appendRow(seriesItem(50));
    model.appendRow(seriesItem(0, true));
    const QModelIndex caching = model.index(0, 0);
    const QModelIndex armed = model.index(1, 0);
    // A default PaintData gives the same card as the real data for these rows.
    const QRect card = delegate.buildCardRect(rowRect, {});
    // Caching rows keep their delete control; an armed row's area is the wider confirm button.
    EXPECT_TRUE(delegate.isDeleteHit(caching, rowRect, delegate.buildDeleteRect(card).center()));
    // The point 40 px left of the card's right edge and 48 px down is inside the confirm button
    // (at least 42 px wide, ending at right - 6) but outside the 18-px delete button. So it hits
    // only the armed row.
    EXPECT_FALSE(delegate.isDeleteHit(caching, rowRect, QPoint(card.right() - 40, card.top() + 48)));
    EXPECT_TRUE(delegate.isDeleteHit(armed, rowRect, QPoint(card.right() - 40, card.top() + 48)));
    // Once a row's delete is armed, a click in the card's centre is not taken as an eye click.
    EXPECT_FALSE(delegate.isEyeHit(armed, rowRect, delegate.buildCardRect(rowRect, {}).center()));
}

TEST_F(StudyListRowsTest, EyeMarksARowHiddenInAListThatOffersIt)
{
    StudySeriesListWidget list(nullptr, {}, true, false, {}, {});
    StandaloneSeriesGroup group;
    group.key = "g";
    group.title = "Group";
    services::models::DisplaySet set;
    set.seriesInstanceUid = "1.2.3";
    set.modality = "MR";
    set.seriesDescription = "T1";
    set.imageIds = {"wadouri:file:///a.dcm?frame=1"};
    group.displaySets = {set};
    group.seriesCount = 1;
    group.imageCount = 1;
    ASSERT_TRUE(list.updateSeriesGroups({group}));
    list.resize(288, 200);
    showWindow(&list);

    const QModelIndex row = list.rowForSeriesId("1.2.3");
    const QRect rect = list.tree()->visualRect(row);
    const QRect eye = list.delegate()->buildEyeRect(list.delegate()->buildCardRect(rect, {}));
    // Hovering sets EyeHoveredRole. Each click on the eye flips HiddenRole, so two clicks return
    // the row to visible.
    uitest::moveMouse(list.tree()->viewport(), eye.center());
    EXPECT_TRUE(row.data(EyeHoveredRole).toBool());
    QTest::mouseClick(list.tree()->viewport(), Qt::LeftButton, {}, eye.center());
    EXPECT_TRUE(row.data(HiddenRole).toBool());
    uitest::saveGrab(&list, "study-list-hidden-row");
    QTest::mouseClick(list.tree()->viewport(), Qt::LeftButton, {}, eye.center());
    EXPECT_FALSE(row.data(HiddenRole).toBool());
    EXPECT_EQ(list.tree()->currentIndex(), QModelIndex(row)); // rebuilt current row, no click needed
}

TEST_F(StudyListRowsTest, GroupRowsOfALongListAreMadeAsTheyComeIntoView)
{
    StudySeriesListWidget list(nullptr, {}, false, true, {}, {});
    QList<StandaloneSeriesGroup> groups;
    // Sixty one-series groups are far taller than the 400-px view, so at first only the rows in
    // view get their widgets.
    for (int g = 0; g < 60; ++g) {
        StandaloneSeriesGroup group;
        group.key = QString::number(g);
        group.title = QStringLiteral("Study %1").arg(g);
        services::models::DisplaySet set;
        set.seriesInstanceUid = QStringLiteral("1.2.%1").arg(g);
        set.imageIds = {QStringLiteral("wadouri:file:///%1.dcm?frame=1").arg(g)};
        group.displaySets = {set};
        groups << group;
    }
    list.updateSeriesGroups(groups);
    list.resize(288, 400);
    showWindow(&list);
    QTreeView* tree = list.tree();
    const QModelIndex first = tree->model()->index(0, 0);
    const QModelIndex last = tree->model()->index(59, 0);
    // The first row has a widget once shown; the last has none yet.
    ASSERT_NE(tree->indexWidget(first), nullptr);
    EXPECT_EQ(tree->indexWidget(last), nullptr);
    // The row keeps the height of its widget, made or not, so nothing jumps when it is made.
    const int groupHeight = tree->visualRect(first).height();
    EXPECT_EQ(groupHeight, tree->indexWidget(first)->height());

    // Scrolling to the bottom brings the last row into view, which must create its widget before
    // the checks below can read its title.
    tree->verticalScrollBar()->setValue(tree->verticalScrollBar()->maximum());
    auto* lastRow = static_cast<StudyGroupItemWidget*>(tree->indexWidget(last));
    ASSERT_NE(lastRow, nullptr);
    EXPECT_EQ(lastRow->titleText()->toolTip(), "Study 59");
    EXPECT_EQ(tree->visualRect(last).height(), groupHeight);
    uitest::saveGrab(&list, "study-list-scrolled-to-end");
}

TEST_F(StudyListRowsTest, GroupRowTexts)
{
    StudyGroupItemWidget row;
    row.resize(260, 60);
    StandaloneSeriesGroup group;
    group.mode = StandaloneSeriesGroupMode::Study;
    // A blank title falls back to the unnamed-study text, seen here in the tooltip.
    group.title = "   ";
    group.date = "20240315";
    group.modalities = {"CT", "PT"};
    group.studyCount = 2;
    group.seriesCount = 3;
    group.imageCount = 40;
    row.update(group);
    EXPECT_EQ(row.titleText()->toolTip(), text("left.fallback.unnamedStudy"));
    // With two studies the count leads with studies; the single-study cases below leave the study
    // count out.
    EXPECT_EQ(row.countText()->toolTip(), QStringLiteral("2 studies / 3 series / 40 images"));
    // The modality line is rich text for the coloured spans, while its tooltip is the plain joined
    // list.
    EXPECT_EQ(row.modalityText()->textFormat(), Qt::RichText);
    EXPECT_EQ(row.modalityText()->toolTip(), "CT / PT");

    group.title = "A rather long study description that cannot fit in the row";
    row.update(group);
    showWindow(&row);
    // A title too wide for the 260-px row is elided with an ellipsis, and the tooltip keeps the
    // full title.
    EXPECT_TRUE(row.titleText()->text().endsWith(QChar(0x2026)));
    EXPECT_EQ(row.titleText()->toolTip(), group.title);
    uitest::saveGrab(&row, "study-group-row");

    // Each count takes its own singular or plural form.
    struct Case {
        const char* language;
        int studies, series, images;
        const char* counts;
        const char* grab;
    };
    const Case cases[] = {
        {"en", 1, 1, 1, "1 series / 1 image", "study-group-row-en-singular"},
        {"en", 1, 2, 7, "2 series / 7 images", nullptr},
        {"de", 1, 1, 1, "1 Serie / 1 Bild", "study-group-row-de-singular"},
        {"de", 1, 1, 2, "1 Serie / 2 Bilder", nullptr},
        {"de", 2, 2, 1, "2 Studien / 2 Serien / 1 Bild", nullptr},
        {"de", 3, 4, 50, "3 Studien / 4 Serien / 50 Bilder", "study-group-row-de-plural"},
        {"es", 1, 2, 1, "2 series / 1 imagen", nullptr},
        {"fr", 1, 1, 0, "1 série / 0 image", nullptr},
        {"pt", 1, 3, 1, "3 séries / 1 imagem", nullptr},
        {"ko", 1, 1, 1, "1 시리즈 / 1 이미지", nullptr},
    };
    // Every case sets its language before update(), so the count text is rebuilt in that
    // language's singular or plural forms.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counts);
        services::LanguageService::instance().applyConfiguredLanguage(QString::fromLatin1(c.language));
        group.studyCount = c.studies;
        group.seriesCount = c.series;
        group.imageCount = c.images;
        row.update(group);
        EXPECT_EQ(row.countText()->toolTip(), QString::fromUtf8(c.counts));
        if (c.grab) uitest::saveGrab(&row, QString::fromLatin1(c.grab));
    }
}

TEST_F(StudyListRowsTest, EmptyAndLoadingStates)
{
    // The empty state shows the given text above a picture at most 70 px wide; update() swaps the
    // text.
    EmptyStateWidget empty(text("left.empty.series"));
    EXPECT_EQ(empty.text(), text("left.empty.series"));
    auto* picture = empty.findChild<QLabel*>("emptyStatePicture");
    ASSERT_NE(picture, nullptr);
    EXPECT_FALSE(picture->pixmap().isNull());
    EXPECT_LE(picture->pixmap().width(), 70);
    empty.update("other");
    EXPECT_EQ(empty.text(), "other");

    LoadingStateWidget loading;
    EXPECT_EQ(loading.text(), text("common.loading"));
    services::LanguageService::instance().applyConfiguredLanguage("ja");
    // After a language switch, refreshTexts() makes the loading text follow the new language.
    loading.refreshTexts();
    EXPECT_EQ(loading.text(), text("common.loading"));
    // The glyph offset starts and ends a cycle at 8 and reaches 12 at mid-cycle.
    EXPECT_DOUBLE_EQ(ui::leftpanel::loadingGlyphOffset(0.0), 8.0);
    EXPECT_DOUBLE_EQ(ui::leftpanel::loadingGlyphOffset(0.5), 12.0);
    EXPECT_DOUBLE_EQ(ui::leftpanel::loadingGlyphOffset(1.0), 8.0);
    showWindow(&loading);
    uitest::saveGrab(&loading, "loading-state");
}

} // namespace

TEST_F(StudyListRowsTest, TheSeriesNumberStaysWholeBesideAWideBadge)
{
    // pydicom's RT dose file (Series Number 1, badge "RTDOSE") in the study list as the user sees it.
    importtest::resetLibrary();
    const auto imported = importtest::resultOf(services::standalone::StandaloneDicomImportService::instance().importPaths(
        {testsupport::pydicomFile(QStringLiteral("rtdose.dcm")), testsupport::pydicomFile(QStringLiteral("CT_small.dcm"))}));
    ASSERT_EQ(imported.importedFileCount, 2);
    StandaloneLeftPanel panel(
        nullptr, [](const services::models::DisplaySet&) {}, [](const services::models::DisplaySet&) {},
        [](const QList<services::models::DisplaySet>&) {});
    panel.resize(288, 400);
    panel.updateStudyDisplaySetGroups(imported.groups);
    showWindow(&panel);
    QTreeView* tree = panel.list()->tree();
    DisplaySetRowDelegate* delegate = panel.list()->delegate();
    const QModelIndex row = panel.list()->rowForSeriesId(QStringLiteral("1.2.777.777.77.7.7777.7777"));
    ASSERT_TRUE(row.isValid());
    // Both hover states are checked, since the pointer on the row brings up the delete control and
    // narrows the room for the detail line.
    for (const bool hovered : {false, true}) {
        SCOPED_TRACE(hovered ? "pointer on the row (delete control offered)" : "pointer away");
        DisplaySetRowDelegate::PaintData data = delegate->buildPaintData(row, false);
        data.rowHovered = hovered;
        const QRect card = delegate->buildCardRect(tree->visualRect(row), data);
        const DisplaySetRowDelegate::DetailLine line = delegate->buildDetailLine(card, data, tree->font());
        EXPECT_EQ(line.badgeText, "RTDOSE");
        EXPECT_TRUE(line.text.endsWith(" #1")) << line.text.toStdString();
        QFont detailFont = tree->font();
        detailFont.setPixelSize(11);
        // The detail line is drawn at 11 px, so its text measured at that size must fit the detail
        // rect.
        EXPECT_LE(QFontMetrics(detailFont).horizontalAdvance(line.text), line.detail.width());
    }
    uitest::saveGrab(&panel, "left-panel-rtdose-row");

    // How the line gives way when room is short: the gap first, then the count, the number last.
    QFont font;
    font.setPixelSize(11);
    const QFontMetrics metrics(font);
    const QString count = QStringLiteral("15 images");
    const QString number = QStringLiteral("#12");
    struct Case {
        int width;
        QString expected; // empty: elided, checked below
    };
    // Widths from widest to narrowest: room for the three-space gap, room for a single space, 4 px
    // short of that, and less than the number alone.
    const Case cases[] = {
        {metrics.horizontalAdvance(count + "   " + number), count + "   " + number},
        {metrics.horizontalAdvance(count + " " + number), count + " " + number},
        {metrics.horizontalAdvance(count + " " + number) - 4, QString()},
        {metrics.horizontalAdvance(number) - 2, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const QString shown = DisplaySetRowDelegate::buildDetailText(count, number, metrics, c.width);
        EXPECT_LE(metrics.horizontalAdvance(shown), c.width);
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(shown, c.expected);
        } else if (c.width >= metrics.horizontalAdvance(" " + number)) {
            EXPECT_TRUE(shown.endsWith(" " + number) && shown.contains(QChar(0x2026))) << shown.toStdString();
        }
    }
}
