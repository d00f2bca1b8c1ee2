/*
 * Exercises one segmentation card on its own, built by createSegmentationCard in a window of the
 * panel's background colour. build() replaces the previous window and card, wiring every callback
 * to a lambda that appends a short text line to calls. The expanded, confirmingDelete and
 * headerSuppressed members stand in for the flags the view would keep. Tests drive the card with
 * enter, leave and click events sent through the window. They find child widgets by object name
 * and compare calls, widget states or pixels of saved screenshots. Because each build() destroys
 * the old card, widgets must be looked up again after every rebuild.
 */
#include "ui/rightPanel/SegmentationCard.h"

#include "tests/support/FutureWait.h"
#include "tests/ui/SegmentationPanelTestSupport.h"
#include "ui/rightPanel/SegmentationPanelWidgets.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace rightpaneltest;
using namespace segmentationtest;

namespace {

// One card in a window of the panel's colour; every call it makes is recorded, and the flags the
// view would hold are plain members here.
class SegmentationCardTest : public LanguageFixture {
protected:
    // Drops the window, and the card it owns, before the fixture's own teardown runs, so no widget
    // from this test outlives it.
    void TearDown() override
    {
        window.reset();
        LanguageFixture::TearDown();
    }

    // Labels are numbered from 1, so segmentCount 0 gives a card with no labels. Each hue is (i *
    // 40) % 360. For example, label 1 gets 40 and label 9 gets 0, so the colours repeat every nine
    // labels.
    static SegmentationPreview preview(int segmentCount, bool active = false, const QString& id = "seg-1")
    {
        SegmentationPreview result;
        result.segmentationId = id;
        result.label = QStringLiteral("Abdomen");
        result.active = active;
        for (int i = 1; i <= segmentCount; ++i) {
            SegmentLabelPreview label;
            label.segmentationId = id;
            label.segmentIndex = i;
            label.name = QStringLiteral("Organ %1").arg(i);
            label.color = QColor::fromHsv((i * 40) % 360, 180, 220);
            result.labels << label;
        }
        return result;
    }

    // Set expanded and confirmingDelete before calling this, since they are handed to the card at
    // build time. headerSuppressed is read through a lambda, so the card sees its current value
    // whenever it asks.
    QWidget* build(const SegmentationPreview& shown, const QString& opening = QString(), int width = 252)
    {
        // Assigning a new window destroys the previous one together with its card, so pointers
        // taken from an earlier build are no longer valid.
        window = std::make_unique<QWidget>();
        window->setObjectName(QStringLiteral("cardHost"));
        window->setAttribute(Qt::WA_StyledBackground);
        window->setStyleSheet(QStringLiteral("#cardHost { background-color: #1A1E21; }"));
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(8, 8, 8, 8);
        // Makes a callback that logs "<what> <id>". For example, record("add") called with "seg-1"
        // appends "add seg-1".
        const auto record = [this](const QString& what) {
            return [this, what](const QString& id) { calls << what + QLatin1Char(' ') + id; };
        };
        // Slots passed as {} stay empty. The two predicates taking (id, index) always answer
        // false. opening is the id whose show-3D button is busy; an empty string means none.
        card = segmentationPanel::createSegmentationCard(
            window.get(), shown, expanded, record("toggle"), record("add"),
            [this](const QString& id, int index) { calls << QStringLiteral("select %1 %2").arg(id).arg(index); },
            [this](const QString& id, const QString& name) { calls << QStringLiteral("rename %1 [%2]").arg(id, name); },
            {}, {}, {}, confirmingDelete, record("begin delete"), record("cancel delete"), record("delete"),
            [](const QString&, int) { return false; }, {}, {}, [](const QString&, int) { return false; }, {}, {},
            [this](const QString&) { return headerSuppressed; }, record("suppress header"), record("release header"),
            record("apply"), record("export"), record("show3d"), opening);
        layout->addWidget(card);
        layout->addStretch(1);
        // The extra 16 px covers the 8 px margin on each side. The default width of 252 gives a
        // 268 px window, and the height never drops below 120.
        window->resize(width + 16, std::max(120, card->sizeHint().height() + 16));
        window->show();
        // The window must be exposed and active before synthetic clicks and focus checks can work.
        // EXPECT is used rather than ASSERT so that build still returns the card.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return card;
    }

    // Each lookup searches the current card by object name and yields null when that widget is
    // absent.
    QWidget* header() const { return card->findChild<QWidget*>(QStringLiteral("segmentationCardHeader")); }
    QLabel* countLabel() const { return card->findChild<QLabel*>(QStringLiteral("segmentationLabelCount")); }
    QWidget* editButton() const { return card->findChild<QWidget*>(QStringLiteral("segmentationRenameButton")); }
    QPushButton* pushButton(const char* name) const
    {
        return card->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    segmentationPanel::SegmentNameEditor* editor() const
    {
        return card->findChild<segmentationPanel::SegmentNameEditor*>();
    }
    // Only direct children, in layout order, so rows().at(i) is the (i+1)-th shown label.
    QList<QWidget*> rows() const { return childrenNamed(card, QStringLiteral("segmentLabelRow")); }

    // Owns the window; card is a plain pointer into it and is replaced on every build.
    std::unique_ptr<QWidget> window;
    QWidget* card = nullptr;
    bool expanded = false;
    bool confirmingDelete = false;
    bool headerSuppressed = false;
    QStringList calls;
};

TEST_F(SegmentationCardTest, ShowsAtMostFiveRowsUnlessExpanded)
{
    struct Case {
        int segments;
        bool expanded;
        int rows;
        QString toggleText; // empty: no expand button
    };
    // A card shows at most five rows unless it is expanded. The expand button appears only above
    // five labels. For example, 6 collapsed shows 5 rows with "Expand all 6 labels", while 6
    // expanded shows 6 rows with "Collapse labels".
    const QList<Case> cases{
        {0, false, 0, {}},
        {1, false, 1, {}},
        {4, false, 4, {}},
        {5, false, 5, {}},
        {5, true, 5, {}},
        {6, false, 5, QStringLiteral("Expand all 6 labels")},
        {6, true, 6, QStringLiteral("Collapse labels")},
        {20, false, 5, QStringLiteral("Expand all 20 labels")},
    };
    for (const Case& c : cases) {
        expanded = c.expanded;
        build(preview(c.segments));
        EXPECT_EQ(rows().size(), c.rows) << c.segments;
        // Singular only for exactly one label; 0 labels reads "0 labels".
        EXPECT_EQ(countLabel()->text(),
                  c.segments == 1 ? QStringLiteral("1 label") : QStringLiteral("%1 labels").arg(c.segments));
        QPushButton* toggle = pushButton("segmentationExpandButton");
        EXPECT_EQ(bool(toggle), !c.toggleText.isEmpty()) << c.segments;
        if (toggle) {
            EXPECT_EQ(toggle->text(), c.toggleText);
            // Cleared so that only the toggle's own callback is checked. The card reports the
            // click and leaves the expanded member unchanged.
            calls.clear();
            click(toggle);
            EXPECT_EQ(calls, QStringList{"toggle seg-1"});
        }
        // Add button and action bar are always there.
        EXPECT_TRUE(pushButton("segmentationAddLabelButton"));
        EXPECT_TRUE(pushButton("segmentationShow3DButton"));
    }
    // Reset so the saved picture shows the collapsed six-label card.
    expanded = false;
    build(preview(6));
    saveShot(window.get(), QStringLiteral("segmentation-card-six"));
}

// A segmentation the library does not hold says so under its name: the usual name stays whole
// beside the label count or the rename button, in each language's words.
TEST_F(SegmentationCardTest, NotSavedBadgeLeavesTheNameWhole)
{
    // Each language is applied in turn, so every check below runs against that language's texts.
    for (const char* language : {"en", "de", "fr", "es", "pt", "ja", "ko"}) {
        SCOPED_TRACE(language);
        services::LanguageService::instance().applyConfiguredLanguage(QString::fromLatin1(language));
        SegmentationPreview shown = preview(3);
        // The default name of the first segmentation in the current language, which the test
        // requires to show in full.
        shown.label = services::LanguageService::instance().formatText(
            QStringLiteral("segmentation.naming.segmentation"), {1});
        shown.notStored = true;
        // The width the right panel gives a card, which nothing in the card may widen.
        build(shown, QString(), 238);
        // Lets layout and resize events settle before widths are measured.
        testsupport::drainEvents();
        EXPECT_EQ(card->width(), 238);
        auto* name = card->findChild<QLabel*>(QStringLiteral("segmentationNameLabel"));
        auto* badge = card->findChild<QLabel*>(QStringLiteral("segmentationNotStoredBadge"));
        ASSERT_TRUE(name && badge);
        EXPECT_EQ(badge->text(), services::LanguageService::instance().text(QStringLiteral("right.segmentation.notStored")));
        EXPECT_TRUE(badge->isVisible());
        // Maps a child's rectangle into card coordinates so overlaps between siblings in different
        // layouts can be compared.
        const auto inCard = [this](QWidget* widget) { return QRect(widget->mapTo(card, QPoint()), widget->size()); };
        // The badge must not be squeezed below its preferred width, or its text would be cut.
        EXPECT_GE(badge->width(), badge->sizeHint().width());
        EXPECT_TRUE(card->rect().contains(inCard(badge)));
        // Unhovered, the count label sits beside the name; hovered, the rename button takes its
        // place. Both layouts must leave the name unelided and free of overlaps.
        for (const bool hovered : {false, true}) {
            if (hovered) {
                enter(header());
                testsupport::drainEvents();
            }
            QWidget* beside = hovered ? editButton() : countLabel();
            EXPECT_TRUE(beside->isVisible());
            EXPECT_EQ(name->text(), shown.label) << "hovered " << hovered << ", name " << name->width() << " px wide";
            EXPECT_FALSE(inCard(name).intersects(inCard(badge)));
            EXPECT_FALSE(inCard(beside).intersects(inCard(badge)));
            EXPECT_FALSE(inCard(name).intersects(inCard(beside)));
        }
        // Returns the header to its unhovered state before the screenshot is taken.
        leave(header());
        testsupport::drainEvents();
        if (QByteArray(language) == "de") saveShot(window.get(), QStringLiteral("segmentation-card-not-saved-de"));
        if (QByteArray(language) == "en") saveShot(window.get(), QStringLiteral("segmentation-card-not-saved"));
    }
}

TEST_F(SegmentationCardTest, ActiveCardHasACyanBorder)
{
    for (const bool active : {true, false}) {
        build(preview(2, active));
        const QImage shot = saveShot(window.get(), active ? QStringLiteral("segmentation-card-active")
                                                          : QStringLiteral("segmentation-card-inactive"));
        // The card's topmost row at its horizontal middle must carry the border colour. Four
        // pixels down must already be the card's fill.
        const QPoint top = card->mapTo(window.get(), QPoint(card->width() / 2, 0));
        EXPECT_EQ(shot.pixelColor(top), active ? QColor("#20D7E5") : QColor("#2A3036"));
        EXPECT_EQ(shot.pixelColor(top + QPoint(0, 4)), QColor("#1F2326"));
    }
}

TEST_F(SegmentationCardTest, ActionButtonsCallTheirCallbacks)
{
    build(preview(2));
    click(pushButton("segmentationAddLabelButton"));
    click(pushButton("segmentationShow3DButton"));
    click(pushButton("segmentationExportButton"));
    click(pushButton("segmentationApplyButton"));
    // The second row, so the selection callback receives segment index 2.
    click(rows().at(1), QPoint(14, 16));
    EXPECT_EQ(calls, (QStringList{"add seg-1", "show3d seg-1", "export seg-1", "apply seg-1", "select seg-1 2"}));

    // Buttons in order at the bar's right end, each 24 x 24 with a tinted icon.
    QList<QPushButton*> buttons{pushButton("segmentationShow3DButton"), pushButton("segmentationExportButton"),
                                pushButton("segmentationApplyButton"), pushButton("segmentationDeleteButton")};
    for (int i = 0; i < buttons.size(); ++i) {
        EXPECT_EQ(buttons[i]->size(), QSize(24, 24));
        EXPECT_FALSE(buttons[i]->icon().isNull());
        if (i > 0) {
            // Buttons are 24 px wide with 5 px gaps, so each x is the previous one plus 29.
            EXPECT_EQ(buttons[i]->x(), buttons[i - 1]->x() + 24 + 5);
        }
    }
    // geometry().right() is x + width - 1, so this puts the delete button flush with its parent's
    // right edge.
    EXPECT_EQ(buttons.last()->geometry().right(), buttons.last()->parentWidget()->width() - 1);
    const QImage shot = saveShot(window.get(), QStringLiteral("segmentation-card-actions"));
    // The delete icon is red, the apply icon cyan.
    const auto hasColour = [&shot, this](QPushButton* button, const QColor& colour) {
        const QRect area(button->mapTo(window.get(), QPoint(0, 0)), button->size());
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (shot.pixelColor(x, y) == colour) return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(hasColour(buttons[3], QColor("#F56C6C")));
    EXPECT_TRUE(hasColour(buttons[2], QColor("#20D7E5")));
    // The apply colour must not leak into the delete icon.
    EXPECT_FALSE(hasColour(buttons[3], QColor("#20D7E5")));
}

TEST_F(SegmentationCardTest, DeleteIsConfirmedInTheActionBar)
{
    build(preview(1));
    // Without confirmingDelete the delete button only asks to begin the confirmation.
    click(pushButton("segmentationDeleteButton"));
    EXPECT_EQ(calls, QStringList{"begin delete seg-1"});

    calls.clear();
    confirmingDelete = true;
    build(preview(1));
    QWidget* bar = card->findChild<QWidget*>(QStringLiteral("segmentationActionBar"));
    // While confirming, the confirm button is the only visible button in the action bar.
    EXPECT_EQ(visibleButtonNames(bar), QStringList{"segmentationDeleteConfirmButton"});
    EXPECT_EQ(pushButton("segmentationDeleteConfirmButton")->text(), text("right.segmentation.confirm"));
    saveShot(window.get(), QStringLiteral("segmentation-card-confirming"));
    // Moving the pointer into the bar and out again cancels the confirmation.
    enter(bar);
    leave(bar);
    EXPECT_EQ(calls, QStringList{"cancel delete seg-1"});

    calls.clear();
    // confirmingDelete is still true here, so this card opens directly in the confirming state.
    build(preview(1));
    click(pushButton("segmentationDeleteConfirmButton"));
    EXPECT_EQ(calls, QStringList{"delete seg-1"});
}

TEST_F(SegmentationCardTest, ShowThreeDSpinsOnlyOnTheOpeningCardAndDisablesAll)
{
    // The opening id matches this card. Its button shows a spinner instead of an icon, is
    // disabled, and keeps the arrow cursor.
    build(preview(1), QStringLiteral("seg-1"));
    QPushButton* show3D = pushButton("segmentationShow3DButton");
    EXPECT_FALSE(show3D->isEnabled());
    EXPECT_TRUE(show3D->icon().isNull());
    EXPECT_EQ(show3D->toolTip(), text("right.segmentation.generating3d"));
    EXPECT_EQ(show3D->cursor().shape(), Qt::ArrowCursor);
    // The arc turns: two pictures a few timer ticks apart differ.
    const QImage first = show3D->grab().toImage();
    // Waits a few timer ticks, then QTRY_VERIFY polls until a grab differs, proving the arc moves.
    QTest::qWait(200);
    QTRY_VERIFY(show3D->grab().toImage() != first);
    const QImage shot = saveShot(window.get(), QStringLiteral("segmentation-card-opening-3d"));
    // A 14 x 14 square inset 5 px on each side of the 24 px button (5 + 14 + 5 = 24), where the
    // arc is drawn.
    const QRect area(show3D->mapTo(window.get(), QPoint(5, 5)), QSize(14, 14));
    bool accent = false;
    for (int y = area.top(); y <= area.bottom() && !accent; ++y) {
        for (int x = area.left(); x <= area.right() && !accent; ++x) {
            accent = shot.pixelColor(x, y) == QColor("#20D7E5");
        }
    }
    EXPECT_TRUE(accent);

    // Another card is opening, so this one is disabled too but keeps its still icon and usual
    // tooltip.
    build(preview(1), QStringLiteral("seg-other"));
    show3D = pushButton("segmentationShow3DButton");
    EXPECT_FALSE(show3D->isEnabled());
    EXPECT_FALSE(show3D->icon().isNull());
    EXPECT_EQ(show3D->toolTip(), text("right.segmentation.show3d"));
    const QImage still = show3D->grab().toImage();
    QTest::qWait(200);
    EXPECT_EQ(show3D->grab().toImage(), still);

    // No opening id at all: the button is enabled again and shows the pointing-hand cursor.
    build(preview(1));
    show3D = pushButton("segmentationShow3DButton");
    EXPECT_TRUE(show3D->isEnabled());
    EXPECT_EQ(show3D->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(SegmentationCardTest, HeaderShowsTheRenameButtonUnderTheMouse)
{
    build(preview(3));
    EXPECT_TRUE(countLabel()->isVisible());
    EXPECT_FALSE(editButton()->isVisible());
    enter(header());
    EXPECT_FALSE(countLabel()->isVisible());
    EXPECT_TRUE(editButton()->isVisible());
    leave(header());
    EXPECT_TRUE(countLabel()->isVisible());
    EXPECT_FALSE(editButton()->isVisible());

    // With suppression on, hovering keeps the count label and hides the rename button. Leaving the
    // header asks for the suppression to be released.
    headerSuppressed = true;
    build(preview(3));
    enter(header());
    EXPECT_TRUE(countLabel()->isVisible());
    EXPECT_FALSE(editButton()->isVisible());
    leave(header());
    EXPECT_EQ(calls, QStringList{"release header seg-1"});
}

TEST_F(SegmentationCardTest, RenameCommitsOnlyANewTrimmedName)
{
    struct Case {
        QString typed;
        Qt::Key key;
        QStringList expected;
    };
    // Enter commits the trimmed text. Escape, a blank name, and a name equal to the current one
    // ("Abdomen") commit nothing.
    const QList<Case> cases{
        {QStringLiteral("  Liver study  "), Qt::Key_Enter, {"rename seg-1 [Liver study]"}},
        {QStringLiteral("Liver study"), Qt::Key_Escape, {}},
        {QStringLiteral("  "), Qt::Key_Return, {}},
        {QStringLiteral("Abdomen"), Qt::Key_Return, {}},
    };
    for (const Case& c : cases) {
        calls.clear();
        build(preview(2));
        enter(header());
        click(editButton());
        ASSERT_TRUE(editor());
        EXPECT_TRUE(editor()->hasFocus());
        // The editor opens focused, with the whole current name selected, in place of the count
        // label and edit button.
        EXPECT_EQ(editor()->selectedText(), QStringLiteral("Abdomen"));
        EXPECT_FALSE(countLabel()->isVisible());
        EXPECT_FALSE(editButton()->isVisible());
        editor()->setText(c.typed);
        QTest::keyClick(editor(), c.key);
        EXPECT_EQ(calls.filter(QStringLiteral("rename")), c.expected) << c.typed.toStdString();
        // Still under the mouse: the count shows, the edit button waits until the mouse leaves.
        EXPECT_TRUE(calls.contains(QStringLiteral("suppress header seg-1")));
        EXPECT_TRUE(countLabel()->isVisible());
        EXPECT_FALSE(editButton()->isVisible());
        EXPECT_TRUE(card->findChild<QLabel*>(QStringLiteral("segmentationNameLabel"))->isVisible());
    }
    // headerSuppressed is still false here, so after the release call the next hover shows the
    // edit button again.
    leave(header());
    EXPECT_TRUE(calls.contains(QStringLiteral("release header seg-1")));
    enter(header());
    EXPECT_TRUE(editButton()->isVisible());
}

TEST_F(SegmentationCardTest, RenameEndsWithTheConfirmButtonOrAPressOutsideTheHeader)
{
    build(preview(2));
    enter(header());
    click(editButton());
    editor()->setText(QStringLiteral("Chest"));
    auto* confirm = card->findChild<QToolButton*>(QStringLiteral("segmentationRenameConfirmButton"));
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->toolTip(), text("right.segmentation.confirmSegmentationName"));
    saveShot(window.get(), QStringLiteral("segmentation-card-renaming"));
    // The confirm button commits the typed name just as Enter does.
    click(confirm);
    EXPECT_EQ(calls.filter(QStringLiteral("rename")), QStringList{"rename seg-1 [Chest]"});

    calls.clear();
    build(preview(2));
    enter(header());
    click(editButton());
    editor()->setText(QStringLiteral("Pelvis"));
    // A press elsewhere in the header keeps the edit; one below it commits.
    click(header(), QPoint(header()->width() / 2, 0));
    EXPECT_TRUE(calls.filter(QStringLiteral("rename")).isEmpty());
    // A press below the header commits the rename, and the button pressed still receives its
    // click.
    click(pushButton("segmentationAddLabelButton"));
    EXPECT_EQ(calls.filter(QStringLiteral("rename")), QStringList{"rename seg-1 [Pelvis]"});
    EXPECT_TRUE(calls.contains(QStringLiteral("add seg-1")));
}

TEST_F(SegmentationCardTest, DashedAddButtonOutlineFollowsTheMouse)
{
    build(preview(1));
    QPushButton* add = pushButton("segmentationAddLabelButton");
    // The add button is 30 px high and labelled in the current language.
    EXPECT_EQ(add->height(), 30);
    EXPECT_EQ(add->text(), text("right.segmentation.addLabel"));
    // Only the top pixel row of a grab is searched, where the dashed outline is drawn.
    const auto outlineHas = [add](const QColor& colour) {
        const QImage image = add->grab().toImage();
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, 0).rgb() == colour.rgb()) return true;
        }
        return false;
    };
    EXPECT_TRUE(outlineHas(QColor("#4A5662")));
    EXPECT_FALSE(outlineHas(QColor("#20D7E5")));
    // The move is sent to the window, and QTRY_VERIFY waits until Qt marks the button as under the
    // mouse before the outline is checked again.
    QTest::mouseMove(window->windowHandle(), add->mapTo(window.get(), add->rect().center()));
    QTRY_VERIFY(add->underMouse());
    EXPECT_TRUE(outlineHas(QColor("#20D7E5")));
}

} // namespace
