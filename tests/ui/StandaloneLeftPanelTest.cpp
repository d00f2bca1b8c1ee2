/*
 * Tests the standalone left panel, a series list grouped by study, patient, modality or time, by
 * driving it with real mouse and key events. The fixture loads the shared library once per suite.
 * For each test it builds a fresh 288 px panel whose callbacks record the series uids of clicks,
 * single deletes and group deletes, then fills it with that library. Helpers map a series uid to
 * its tree row, its on-screen rectangle, its display-set key and the delegate's delete rectangles.
 * They also collect the group row widgets, which the tree creates only for rows scrolled into
 * view. The tests cover grouping, plain-text display, search, mode changes, thumbnail and cache
 * progress across rebuilds, scroll and current-row retention, two-click deletion and drag data.
 */
#include "tests/ui/LeftPanelLibraryFixture.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/leftpanel/DisplaySetRowDelegate.h"
#include "ui/leftpanel/EmptyStateWidget.h"
#include "ui/leftpanel/StandaloneLeftPanel.h"
#include "ui/leftpanel/StandaloneSeriesSearchHeader.h"
#include "ui/leftpanel/StudyGroupItemWidget.h"
#include "ui/leftpanel/StudySeriesListWidget.h"

#include <QDrag>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>

#include <memory>

namespace {

using namespace leftpaneltest;
using services::models::DisplaySet;
using uitest::text;

// A uniform 40x40 image, so sampling any single pixel shows which thumbnail a row holds.
QImage solidImage(const QColor& color)
{
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

class StandaloneLeftPanelTest : public uitest::EnglishUiTest {
protected:
    // The library is imported once per suite and kept in a function-local static, so every test
    // reads the same groups without importing again.
    static void SetUpTestSuite() { library() = importFixtureLibrary(); }
    static QList<services::models::StudyDisplaySetGroup>& library()
    {
        static QList<services::models::StudyDisplaySetGroup> studies;
        return studies;
    }

    void SetUp() override
    {
        EnglishUiTest::SetUp();
        // The callbacks append series uids to clicked, deleted and groupDeleted, so tests can
        // check both which series were reported and how many times. A group delete appends each
        // series of the group in the order it is passed.
        panel = std::make_unique<StandaloneLeftPanel>(
            nullptr, [this](const DisplaySet& set) { clicked << set.seriesInstanceUid; },
            [this](const DisplaySet& set) { deleted << set.seriesInstanceUid; },
            [this](const QList<DisplaySet>& sets) {
                for (const DisplaySet& set : sets) groupDeleted << set.seriesInstanceUid;
            });
        // The fixed size matches the 288 px width check and gives the tree a known viewport height
        // for the scrolling tests.
        panel->resize(288, 520);
        // Every test starts from the whole library in the panel's default study mode.
        panel->updateStudyDisplaySetGroups(library());
    }
    void TearDown() override
    {
        panel.reset();
        EnglishUiTest::TearDown();
    }

    QTreeView* tree() const { return panel->list()->tree(); }
    QWidget* viewport() const { return tree()->viewport(); }
    // Gives an invalid index when the series is filtered out or absent, which the search tests
    // rely on.
    QModelIndex row(const QString& seriesUid) const { return panel->list()->rowForSeriesId(seriesUid); }
    // The row's rectangle in the viewport, scrolled into view first.
    QRect rowRect(const QString& seriesUid) const
    {
        tree()->scrollTo(row(seriesUid));
        return tree()->visualRect(row(seriesUid));
    }
    // Maps the tree's current index back to a series uid by scanning every series of the library.
    // It returns an empty string when no series row matches.
    QString currentSeries() const
    {
        const QModelIndex current = tree()->currentIndex();
        for (const auto& study : library()) {
            for (const DisplaySet& set : study.displaySets) {
                if (row(set.seriesInstanceUid) == current) return set.seriesInstanceUid;
            }
        }
        return {};
    }
    // The update calls address rows by displaySetKey rather than by uid, so tests translate a uid
    // through the library. The result is empty for an unknown uid.
    QString keyOf(const QString& seriesUid) const
    {
        for (const auto& study : library()) {
            for (const DisplaySet& set : study.displaySets) {
                if (set.seriesInstanceUid == seriesUid) return displaySetKey(set);
            }
        }
        return {};
    }
    // Rebuilds the card rectangle from the same paint data the delegate draws with, so clicks hit
    // the painted trash control, or its confirm control when armed, rather than a guessed offset.
    QRect deleteRectOf(const QString& seriesUid, bool armed = false) const
    {
        DisplaySetRowDelegate* delegate = panel->list()->delegate();
        const DisplaySetRowDelegate::PaintData data = delegate->buildPaintData(row(seriesUid), false);
        const QRect card = delegate->buildCardRect(rowRect(seriesUid), data);
        return armed ? delegate->buildDeleteConfirmRect(card) : delegate->buildDeleteRect(card);
    }
    // Moves the real mouse over the viewport so hover roles, arming and the cursor update as they
    // would for a user.
    void hover(const QPoint& point) const { uitest::moveMouse(viewport(), point); }
    // Every group row's widget; each row is scrolled into view, where its widget is made.
    QList<StudyGroupItemWidget*> groupRows() const
    {
        QList<StudyGroupItemWidget*> rows;
        for (int i = 0; i < tree()->model()->rowCount(); ++i) {
            const QModelIndex index = tree()->model()->index(i, 0);
            tree()->scrollTo(index);
            // The cast relies on every top-level row carrying a StudyGroupItemWidget; the check
            // below reports the index of any row without one.
            auto* row = static_cast<StudyGroupItemWidget*>(tree()->indexWidget(index));
            EXPECT_NE(row, nullptr) << i;
            if (row) rows << row;
        }
        return rows;
    }

    // Held by pointer so TearDown can destroy the panel before the base fixture's teardown.
    std::unique_ptr<StandaloneLeftPanel> panel;
    QStringList clicked;
    QStringList deleted;
    QStringList groupDeleted;
};

TEST_F(StandaloneLeftPanelTest, ShowsTheLibraryGroupedByStudyAndOpensAClickedSeries)
{
    showWindow(panel.get());
    EXPECT_EQ(panel->width(), 288);
    // Page 1 is the list; page 0 is the empty page, as the search and empty-library tests show.
    EXPECT_EQ(panel->currentPage(), 1);
    EXPECT_EQ(panel->header()->modeTitle()->text(), text("left.group.study"));
    // Study mode shows one top-level row per study of the fixture library, five in all.
    EXPECT_EQ(tree()->model()->rowCount(), 5);
    // Series rows are 64 px tall, the same height the drag pixmap must have.
    EXPECT_EQ(rowRect(kSeriesChestCt).height(), 64);
    // After loading, the first series of the first study is current without any click being
    // reported.
    EXPECT_EQ(currentSeries(), library().first().displaySets.first().seriesInstanceUid);

    const QList<StudyGroupItemWidget*> rows = groupRows();
    StudyGroupItemWidget* chest = nullptr;
    for (StudyGroupItemWidget* groupRow : rows) {
        // Groups are found by the title's tool tip, which holds the full title.
        if (groupRow->titleText()->toolTip() == "CT Chest") chest = groupRow;
    }
    ASSERT_NE(chest, nullptr);
    EXPECT_EQ(chest->dateText()->text(), "2024-03-15");
    EXPECT_EQ(chest->countText()->toolTip(), QStringLiteral("2 series / 5 images"));
    EXPECT_TRUE(chest->modalityText()->text().contains("CT"));
    uitest::saveGrab(panel.get(), "left-panel-study");

    // Clicking 60 px left of the centre hits the row body, the same spot the delete test uses as
    // away from the trash control.
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, rowRect(kSeriesBrainT2).center() - QPoint(60, 0));
    EXPECT_EQ(clicked, QStringList({kSeriesBrainT2}));
    EXPECT_EQ(currentSeries(), kSeriesBrainT2);
}

TEST_F(StandaloneLeftPanelTest, DicomTextsAreShownAsPlainText)
{
    showWindow(panel.get());
    StudyGroupItemWidget* markup = nullptr;
    for (StudyGroupItemWidget* groupRow : groupRows()) {
        // The fixture holds a study whose description is markup, which is matched here by its
        // leading tag.
        if (groupRow->titleText()->text().startsWith("<i>")) markup = groupRow;
    }
    ASSERT_NE(markup, nullptr);
    // Plain text makes the label show the tags as characters instead of rendering them.
    EXPECT_EQ(markup->titleText()->textFormat(), Qt::PlainText);
    EXPECT_EQ(markup->titleText()->text(), "<i>Scan</i> & more");
    // The tool tip shows the same characters: Qt would take the raw text for markup.
    EXPECT_EQ(markup->titleText()->toolTip(), ui::leftpanel::plainToolTip("<i>Scan</i> & more"));
    EXPECT_TRUE(markup->titleText()->toolTip().contains("&lt;i&gt;Scan&lt;/i&gt; &amp; more"));

    // Patient mode builds new group widgets, so each label's format is checked again.
    panel->updateGroupMode(StandaloneSeriesGroupMode::Patient);
    for (StudyGroupItemWidget* groupRow : groupRows()) {
        EXPECT_EQ(groupRow->titleText()->textFormat(), Qt::PlainText);
        EXPECT_EQ(groupRow->dateText()->textFormat(), Qt::PlainText);
        EXPECT_EQ(groupRow->countText()->textFormat(), Qt::PlainText);
    }
    QStringList titles;
    for (StudyGroupItemWidget* groupRow : groupRows()) titles << groupRow->titleText()->toolTip();
    // A patient name containing markup is escaped in the tool tip the same way as the study title.
    EXPECT_TRUE(titles.contains(ui::leftpanel::plainToolTip("<b>Mallory</b>")));
    // A CJK name has nothing to escape and is shown unchanged.
    EXPECT_TRUE(titles.contains(QString::fromUtf8("张三")));

    // Modality mode shows the group's description line as plain text too.
    panel->updateGroupMode(StandaloneSeriesGroupMode::Modality);
    for (StudyGroupItemWidget* groupRow : groupRows()) {
        EXPECT_EQ(groupRow->modalityText()->textFormat(), Qt::PlainText);
        EXPECT_FALSE(groupRow->modalityText()->isVisibleTo(groupRow)); // no description in modality groups
        // Only the NA group, made of the undated study, has no date.
        EXPECT_EQ(groupRow->dateText()->isVisibleTo(groupRow), groupRow->titleText()->text() != "NA");
    }
    uitest::saveGrab(panel.get(), "left-panel-modality");
}

TEST_F(StandaloneLeftPanelTest, SearchFiltersTypedTextAndAnEmptyResultShowsTheEmptyPage)
{
    showWindow(panel.get());
    QLineEdit* field = panel->header()->searchField();
    QTest::mouseClick(field, Qt::LeftButton);
    // The surrounding spaces are typed on purpose: the filter is trimmed, so the filter text reads
    // "T2".
    QTest::keyClicks(field, "  T2 ");
    EXPECT_EQ(panel->currentFilterText(), "T2");
    // Only the one group holding the T2 series remains.
    EXPECT_EQ(tree()->model()->rowCount(), 1);
    EXPECT_TRUE(row(kSeriesBrainT2).isValid());
    EXPECT_FALSE(row(kSeriesBrainT1).isValid());

    field->clear();
    // A single CJK character is sent as the event's text with no key code.
    QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString::fromUtf8("张"), Qt::NoModifier);
    EXPECT_EQ(tree()->model()->rowCount(), 1);
    EXPECT_TRUE(row(kSeriesCjkCt).isValid());

    QTest::keyClicks(field, "zzz");
    // A filter with no match switches to the empty page, while the header keeps the current mode
    // title.
    EXPECT_EQ(panel->currentPage(), 0);
    EXPECT_EQ(panel->emptyState()->text(), text("left.empty.series"));
    EXPECT_EQ(panel->header()->modeTitle()->text(), text("left.group.study"));
    uitest::saveGrab(panel.get(), "left-panel-empty");

    // Return leaves the field but keeps the text.
    QTest::keyClick(field, Qt::Key_Return);
    // Return only takes focus away from the field; the filter stays applied.
    EXPECT_FALSE(field->hasFocus());
    EXPECT_FALSE(field->text().isEmpty());
}

TEST_F(StandaloneLeftPanelTest, ChangingTheModeInTheMenuClearsTheSearch)
{
    showWindow(panel.get());
    QLineEdit* field = panel->header()->searchField();
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClicks(field, "ct");
    ASSERT_EQ(panel->currentFilterText(), "ct");

    QString chosenTitle;
    // The mode menu blocks in its own event loop while open, so this zero-delay timer fires inside
    // that loop and clicks the Time entry.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        // Entry 3 is the Time mode, as the checks after the menu show; entry 0 is checked because
        // study mode is current.
        QAction* time = menu->actions().at(3);
        EXPECT_TRUE(menu->actions().at(0)->isChecked());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(time).center());
    });
    QTest::mouseClick(panel->header()->modeButton(), Qt::LeftButton);

    EXPECT_EQ(panel->currentGroupMode(), StandaloneSeriesGroupMode::Time);
    EXPECT_EQ(panel->header()->modeTitle()->text(), text("left.group.time"));
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(panel->currentFilterText().isEmpty());
    // Time mode gives four groups.
    EXPECT_EQ(tree()->model()->rowCount(), 4); // every study, by date
    // In time mode the group title already carries the date, so the date line stays hidden.
    for (StudyGroupItemWidget* groupRow : groupRows()) EXPECT_FALSE(groupRow->dateText()->isVisibleTo(groupRow));
    uitest::saveGrab(panel.get(), "left-panel-time");

    // Choosing the current mode again changes nothing.
    QTimer::singleShot(0, [] {
        // Picks the Time entry again, after "x" has been typed below, to show that choosing the
        // current mode does not clear the search.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().at(3)).center());
    });
    QTest::keyClicks(field, "x");
    QTest::mouseClick(panel->header()->modeButton(), Qt::LeftButton);
    EXPECT_EQ(field->text(), "x");
}

TEST_F(StandaloneLeftPanelTest, AClickOutsideTheSearchBoxTakesTheFocusAway)
{
    showWindow(panel.get());
    QLineEdit* field = panel->header()->searchField();
    QTest::mouseClick(field, Qt::LeftButton);
    QTRY_VERIFY(field->hasFocus());
    // Clicking inside the search area, off the text, keeps the focus in the field.
    QTest::mouseClick(panel->header()->searchArea(), Qt::LeftButton, {}, QPoint(4, 14)); // the magnifier side
    EXPECT_TRUE(field->hasFocus());
    // Clicking a series row takes the focus away from the search field.
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, rowRect(kSeriesChestPet).center());
    EXPECT_FALSE(field->hasFocus());
}

TEST_F(StandaloneLeftPanelTest, ThumbnailsAndProgressSurviveRegroupingAndFiltering)
{
    showWindow(panel.get());
    panel->updateDisplaySetImage(keyOf(kSeriesChestCt), solidImage(Qt::red));
    // Progress is clamped: 150 is stored as 100, and -5 below is stored as 0.
    panel->updateDisplaySetCachedProgress(keyOf(kSeriesChestCt), 150);
    panel->updateDisplaySetCachedProgress(keyOf(kSeriesBrainT1), -5);
    panel->updateDisplaySetCachedProgress(keyOf(kSeriesPhantom), 40);
    EXPECT_EQ(row(kSeriesChestCt).data(CachedPercentRole).toInt(), 100);
    EXPECT_EQ(row(kSeriesBrainT1).data(CachedPercentRole).toInt(), 0);

    // Regrouping rebuilds the rows, yet the stored image and percentages come back.
    panel->updateGroupMode(StandaloneSeriesGroupMode::Modality);
    EXPECT_EQ(row(kSeriesChestCt).data(ThumbnailRole).value<QImage>().pixelColor(5, 5), QColor(Qt::red));
    EXPECT_EQ(row(kSeriesChestCt).data(CachedPercentRole).toInt(), 100);
    EXPECT_EQ(row(kSeriesPhantom).data(CachedPercentRole).toInt(), 40);

    // While filtered out, a thumbnail and a percentage still arrive and show when the row returns.
    panel->updateFilterText("T2");
    ASSERT_FALSE(row(kSeriesPhantom).isValid());
    panel->updateDisplaySetImage(keyOf(kSeriesPhantom), solidImage(Qt::green));
    panel->updateDisplaySetCachedProgress(keyOf(kSeriesPhantom), 60);
    // An empty filter restores every row, with the image and percentage that arrived while it was
    // hidden.
    panel->updateFilterText("");
    ASSERT_TRUE(row(kSeriesPhantom).isValid());
    EXPECT_EQ(row(kSeriesPhantom).data(ThumbnailRole).value<QImage>().pixelColor(5, 5), QColor(Qt::green));
    EXPECT_EQ(row(kSeriesPhantom).data(CachedPercentRole).toInt(), 60);
    uitest::saveGrab(panel.get(), "left-panel-thumbnails");

    // A null image is ignored.
    panel->updateDisplaySetImage(keyOf(kSeriesPhantom), QImage());
    EXPECT_FALSE(row(kSeriesPhantom).data(ThumbnailRole).value<QImage>().isNull());
}

TEST_F(StandaloneLeftPanelTest, RebuildKeepsTheScrollPositionAndTheCurrentRow)
{
    // A shorter panel makes the list scroll, so the scroll position can be checked across
    // rebuilds.
    panel->resize(288, 360);
    showWindow(panel.get());
    QScrollBar* bar = tree()->verticalScrollBar();
    // The maximum must exceed 150 so that setting 150 is not clamped.
    ASSERT_GT(bar->maximum(), 150);
    // Selecting from code changes the current row without calling the click callback.
    panel->selectDisplaySetBySeriesId(kSeriesPhantom);
    EXPECT_TRUE(clicked.isEmpty()); // selection from the program is not a click
    ASSERT_EQ(currentSeries(), kSeriesPhantom);
    bar->setValue(150);

    // Reloading the same library keeps both the scroll value and the current series.
    panel->updateStudyDisplaySetGroups(library());
    EXPECT_EQ(bar->value(), 150);
    EXPECT_EQ(currentSeries(), kSeriesPhantom);
    panel->updateGroupMode(StandaloneSeriesGroupMode::Patient);
    EXPECT_EQ(currentSeries(), kSeriesPhantom);

    // When the current series disappears, the first series of the first group becomes current.
    panel->updateFilterText("t2");
    // The lowercase "t2" still matches the T2 series. With the phantom series filtered out, the
    // first series of the first remaining group becomes current.
    EXPECT_EQ(currentSeries(), kSeriesBrainT2);
    // That fallback selection reports no click either.
    EXPECT_TRUE(clicked.isEmpty());
}

TEST_F(StandaloneLeftPanelTest, TwoClickDeleteArmsThenDeletesAndLeavingDisarms)
{
    showWindow(panel.get());
    const QPoint body = rowRect(kSeriesChestPet).center() - QPoint(60, 0);
    hover(body);
    // Hovering the row body sets the hover role that the delegate paints from.
    EXPECT_TRUE(row(kSeriesChestPet).data(RowHoveredRole).toBool());

    const QPoint trash = deleteRectOf(kSeriesChestPet).center();
    hover(trash);
    // Over the trash control the viewport shows a pointing hand.
    EXPECT_EQ(viewport()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, trash);
    // The first click only arms the control: it reports no delete and no click.
    EXPECT_TRUE(row(kSeriesChestPet).data(DeleteArmedRole).toBool());
    EXPECT_TRUE(deleted.isEmpty());
    EXPECT_TRUE(clicked.isEmpty()); // the control's press never reaches the tree
    uitest::saveGrab(panel.get(), "left-panel-delete-armed");

    // Moving off the control disarms it.
    hover(body);
    EXPECT_FALSE(row(kSeriesChestPet).data(DeleteArmedRole).toBool());
    EXPECT_NE(viewport()->cursor().shape(), Qt::PointingHandCursor);

    // Pressing on the control and releasing over another row arms nothing.
    hover(trash);
    // The press arms nothing by itself; the check below shows that releasing over another row does
    // not arm either.
    QTest::mousePress(viewport(), Qt::LeftButton, {}, trash);
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, rowRect(kSeriesChestCt).center());
    EXPECT_FALSE(row(kSeriesChestPet).data(DeleteArmedRole).toBool());

    // Arming another row moves the arming there; the confirming click deletes once.
    const QPoint otherTrash = deleteRectOf(kSeriesChestCt).center();
    hover(otherTrash);
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, otherTrash);
    ASSERT_TRUE(row(kSeriesChestCt).data(DeleteArmedRole).toBool());
    // The armed row draws a confirm control whose rectangle may differ from the trash's, so its
    // centre is computed separately.
    const QPoint confirm = deleteRectOf(kSeriesChestCt, true).center();
    hover(confirm);
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, confirm);
    // The confirming click reports the armed series exactly once.
    EXPECT_EQ(deleted, QStringList({kSeriesChestCt}));

    // Leaving the list disarms.
    hover(otherTrash);
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, otherTrash);
    ASSERT_TRUE(row(kSeriesChestCt).data(DeleteArmedRole).toBool());
    // Leaving the viewport clears both the armed and the hover state of the row.
    uitest::leaveWidget(viewport());
    EXPECT_FALSE(row(kSeriesChestCt).data(DeleteArmedRole).toBool());
    EXPECT_FALSE(row(kSeriesChestCt).data(RowHoveredRole).toBool());
}

TEST_F(StandaloneLeftPanelTest, ASeriesWhoseCachingStallsCanStillBeDeleted)
{
    showWindow(panel.get());
    panel->updateDisplaySetCachedProgress(keyOf(kSeriesBrainT1), 37);
    DisplaySetRowDelegate* delegate = panel->list()->delegate();
    DisplaySetRowDelegate::PaintData idle = delegate->buildPaintData(row(kSeriesBrainT1), false);
    // A stalled 37 percent shows the cache pill while the row is idle.
    EXPECT_TRUE(delegate->showsCachePill(idle));
    uitest::saveGrab(panel.get(), "left-panel-caching-pill");

    const QPoint trash = deleteRectOf(kSeriesBrainT1).center();
    hover(trash);
    // Hovering the trash hides the pill so the delete control stays reachable.
    EXPECT_FALSE(delegate->showsCachePill(delegate->buildPaintData(row(kSeriesBrainT1), false)));
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, trash);
    const QPoint confirm = deleteRectOf(kSeriesBrainT1, true).center();
    hover(confirm);
    uitest::saveGrab(panel.get(), "left-panel-caching-delete-armed");
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, confirm);
    EXPECT_EQ(deleted, QStringList({kSeriesBrainT1}));
}

TEST_F(StandaloneLeftPanelTest, DraggingASeriesCarriesItsUid)
{
    showWindow(panel.get());
    const QPoint start = rowRect(kSeriesBrainT2).center() - QPoint(60, 0);
    QByteArray format;
    QString plain;
    QSize pixmapSize;
    // The drag runs its own loop once started, so this zero-delay timer reads the drag's data from
    // inside it and then cancels the drag.
    QTimer::singleShot(0, [&] {
        auto* drag = tree()->findChild<QDrag*>();
        ASSERT_NE(drag, nullptr);
        format = drag->mimeData()->data("application/x-dicom-display-set");
        plain = drag->mimeData()->text();
        pixmapSize = drag->pixmap().size();
        QDrag::cancel();
    });
    // A short move keeps the click behaviour; a longer one starts the drag.
    QTest::mousePress(viewport(), Qt::LeftButton, {}, start);
    // A one-pixel move stays under the drag distance, so no drag starts.
    QTest::mouseMove(viewport(), start + QPoint(1, 1));
    EXPECT_TRUE(format.isEmpty());
    // Moving six pixels past the start distance starts the drag.
    QTest::mouseMove(viewport(), start + QPoint(QApplication::startDragDistance() + 6, 0));
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, start + QPoint(QApplication::startDragDistance() + 6, 0));
    EXPECT_EQ(QString::fromUtf8(format), kSeriesBrainT2);
    EXPECT_EQ(plain, kSeriesBrainT2);
    // The drag pixmap is the row's full width by the 64 px row height.
    EXPECT_EQ(pixmapSize, QSize(rowRect(kSeriesBrainT2).width(), 64));
}

TEST_F(StandaloneLeftPanelTest, GroupRowTogglesAndDeletesItsSeriesAfterTwoClicks)
{
    showWindow(panel.get());
    // A series row's parent index is its study group row.
    const QModelIndex brainGroup = row(kSeriesBrainT1).parent();
    tree()->scrollTo(brainGroup);
    auto* groupRow = static_cast<StudyGroupItemWidget*>(tree()->indexWidget(brainGroup));
    ASSERT_NE(groupRow, nullptr);

    const QString current = currentSeries();
    // The arrow image is captured in the expanded state so the collapsed arrow can be told apart
    // from it.
    const QImage expandedArrow = groupRow->expandControl()->icon().pixmap(8, 8).toImage();
    // A click on the group row body toggles it; the expand control is clicked below to toggle it
    // back.
    QTest::mouseClick(groupRow, Qt::LeftButton, {}, QPoint(60, 14));
    EXPECT_FALSE(tree()->isExpanded(brainGroup));
    EXPECT_EQ(currentSeries(), current); // toggling a group keeps the open series highlighted
    EXPECT_NE(groupRow->expandControl()->icon().pixmap(8, 8).toImage(), expandedArrow);
    QTest::mouseClick(groupRow->expandControl(), Qt::LeftButton);
    EXPECT_TRUE(tree()->isExpanded(brainGroup));
    EXPECT_EQ(groupRow->expandControl()->icon().pixmap(8, 8).toImage(), expandedArrow);

    // Entering shows the trash in place of the counts; leaving after one click disarms.
    uitest::enterWidget(groupRow, QPoint(5, 5));
    ASSERT_TRUE(groupRow->deleteControl()->isVisible());
    EXPECT_FALSE(groupRow->countText()->isVisible());
    QTest::mouseClick(groupRow->deleteControl(), Qt::LeftButton);
    EXPECT_TRUE(groupRow->isDeleteArmed());
    EXPECT_EQ(groupRow->deleteControl()->text(), text("left.delete.confirm"));
    // Once armed, the control is 18 px tall and at least as wide as its confirm text in its own
    // font.
    EXPECT_EQ(groupRow->deleteControl()->height(), 18);
    EXPECT_GE(groupRow->deleteControl()->width(),
              groupRow->deleteControl()->fontMetrics().horizontalAdvance(text("left.delete.confirm")));
    uitest::saveGrab(panel.get(), "left-panel-group-delete-armed");
    uitest::leaveWidget(groupRow);
    EXPECT_FALSE(groupRow->isDeleteArmed());
    EXPECT_TRUE(groupRow->countText()->isVisible());

    uitest::enterWidget(groupRow, QPoint(5, 5));
    QTest::mouseClick(groupRow->deleteControl(), Qt::LeftButton);
    // After re-entering, the first click only arms the control again.
    EXPECT_TRUE(groupDeleted.isEmpty());
    QTest::mouseClick(groupRow->deleteControl(), Qt::LeftButton);
    // The second click deletes the group, reporting both of its series in order.
    EXPECT_EQ(groupDeleted, QStringList({kSeriesBrainT1, kSeriesBrainT2}));
    EXPECT_TRUE(tree()->isExpanded(brainGroup)); // a press on the button never toggles
}

TEST_F(StandaloneLeftPanelTest, LanguageChangeRefreshesFallbacksAndTheModeName)
{
    showWindow(panel.get());
    panel->updateGroupMode(StandaloneSeriesGroupMode::Patient);
    // Switching the language does not update the panel's texts by itself; refreshTexts is called
    // explicitly.
    services::LanguageService::instance().applyConfiguredLanguage("zh-Hans");
    panel->refreshTexts();
    EXPECT_EQ(panel->header()->modeTitle()->text(), text("left.group.patient"));
    EXPECT_EQ(panel->header()->searchField()->placeholderText(), text("left.search.placeholder"));
    QStringList titles;
    for (StudyGroupItemWidget* groupRow : groupRows()) titles << groupRow->titleText()->toolTip();
    // The fallback title for an unknown patient is rebuilt in the new language.
    EXPECT_TRUE(titles.contains(text("left.fallback.unknownPatient")));
    uitest::saveGrab(panel.get(), "left-panel-patient-zh");
}

TEST_F(StandaloneLeftPanelTest, EmptyLibraryShowsTheEmptyPage)
{
    // An empty library is loaded before the panel is shown, so it opens on the empty page.
    panel->updateStudyDisplaySetGroups({});
    showWindow(panel.get());
    EXPECT_EQ(panel->currentPage(), 0);
    EXPECT_EQ(panel->header()->modeTitle()->text(), text("left.group.study"));
    // updateContentVisible(true) shows the list page even though the library is empty.
    panel->updateContentVisible(true);
    EXPECT_EQ(panel->currentPage(), 1);
}

} // namespace
