/*
 * Tests for one segment label row made by segmentationPanel::createLabelRow. The fixture's build
 * puts the row in a 240×60 window with 10 px margins and passes callbacks that record each call as
 * a line of text in calls. It then shows and activates the window so that hover, clicks and keys
 * reach the row. Each build replaces the previous window; a test that needs the row in another
 * state, such as confirming or suppressed, builds it again the way the view would rebuild it.
 * Tests hover with enter and leave, then compare the recorded calls, the visible buttons, the
 * geometry and sampled pixels.
 */
#include "ui/rightPanel/SegmentLabelRow.h"

#include "tests/ui/SegmentationPanelTestSupport.h"
#include "ui/rightPanel/SegmentationPanelWidgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace rightpaneltest;
using namespace segmentationtest;

namespace {

// One row in a card-coloured window, with every call it makes recorded.
class SegmentLabelRowTest : public LanguageFixture {
protected:
    // The window, and with it the row whose callbacks capture this, is destroyed before the base
    // fixture tears down.
    void TearDown() override
    {
        window.reset();
        LanguageFixture::TearDown();
    }

    // confirming builds the row showing the delete confirmation; suppressed builds it so that
    // hovering reveals no buttons until the mouse has left once.
    QWidget* build(const SegmentLabelPreview& preview, bool confirming = false, bool suppressed = false)
    {
        // Assigning a new window destroys the previous window and its row.
        window = std::make_unique<QWidget>();
        window->setObjectName(QStringLiteral("rowHost"));
        window->setAttribute(Qt::WA_StyledBackground);
        window->setStyleSheet(QStringLiteral("#rowHost { background-color: #1F2326; }"));
        window->resize(240, 60);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(10, 10, 10, 10);
        row = segmentationPanel::createLabelRow(
            window.get(), preview,
            [this](const QString& id, int index) { calls << QStringLiteral("select %1 %2").arg(id).arg(index); },
            [this](const QString& id, int index, const QString& name) {
                // The name is put in brackets so that any leading or trailing spaces would show,
                // e.g. "rename seg-1 3 [Left kidney]".
                calls << QStringLiteral("rename %1 %2 [%3]").arg(id).arg(index).arg(name);
            },
            [this](const QString& id, int index) { calls << QStringLiteral("delete %1 %2").arg(id).arg(index); },
            [this](const QString& id, int index, bool visible) {
                // arg(bool) prints 1 or 0, so "visible seg-1 4 0" records a request to hide.
                calls << QStringLiteral("visible %1 %2 %3").arg(id).arg(index).arg(visible);
            },
            confirming, [this] { calls << QStringLiteral("begin confirmation"); },
            [this] { calls << QStringLiteral("cancel confirmation"); }, suppressed,
            [this] { calls << QStringLiteral("suppress"); }, [this] { calls << QStringLiteral("release"); });
        layout->addWidget(row);
        layout->addStretch(1);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Activation is needed so that key clicks and focus reach the rename editor.
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return row;
    }

    // Defaults to an inactive, visible segment number 3 named "Spleen" with colour #DC5454.
    static SegmentLabelPreview preview(int index = 3, bool active = false, bool visible = true)
    {
        SegmentLabelPreview label;
        label.segmentationId = QStringLiteral("seg-1");
        label.segmentIndex = index;
        label.name = QStringLiteral("Spleen");
        label.color = QColor(QStringLiteral("#DC5454"));
        label.active = active;
        label.visible = visible;
        return label;
    }

    QLabel* nameLabel() const
    {
        // The first label whose text does not start with '#' is taken as the name label; the
        // number label below is the one that does, e.g. "#12".
        for (QLabel* label : row->findChildren<QLabel*>()) {
            if (!label->text().startsWith(QLatin1Char('#'))) return label;
        }
        return nullptr;
    }
    QLabel* numberLabel() const
    {
        for (QLabel* label : row->findChildren<QLabel*>()) {
            if (label->text().startsWith(QLatin1Char('#'))) return label;
        }
        return nullptr;
    }
    QToolButton* button(const char* name) const { return row->findChild<QToolButton*>(QString::fromLatin1(name)); }
    segmentationPanel::SegmentNameEditor* editor() const
    {
        return row->findChild<segmentationPanel::SegmentNameEditor*>();
    }

    std::unique_ptr<QWidget> window;
    QWidget* row = nullptr;
    QStringList calls;
};

TEST_F(SegmentLabelRowTest, ShowsSwatchNumberAndNameThenButtonsOnHover)
{
    build(preview(12));
    EXPECT_EQ(row->objectName(), QStringLiteral("segmentLabelRow"));
    EXPECT_EQ(row->height(), 32);
    ASSERT_TRUE(numberLabel());
    EXPECT_EQ(numberLabel()->text(), QStringLiteral("#12"));
    EXPECT_EQ(numberLabel()->width(), 34);
    ASSERT_TRUE(nameLabel());
    EXPECT_TRUE(nameLabel()->isVisible());
    EXPECT_EQ(nameLabel()->toolTip(), QStringLiteral("Spleen"));
    EXPECT_TRUE(visibleButtonNames(row).isEmpty());
    saveShot(window.get(), QStringLiteral("segment-row-idle"));

    enter(row);
    EXPECT_FALSE(nameLabel()->isVisible());
    EXPECT_EQ(visibleButtonNames(row),
              (QStringList{"segmentDeleteButton", "segmentRenameButton", "segmentVisibilityButton"}));
    // The three buttons sit at the right end of the row, in order eye, edit, delete.
    QWidget* actions = button("segmentVisibilityButton")->parentWidget();
    // actionsInRow.right() is x + width − 1, so matching row width − 7 − 1 means the 68 px box
    // ends 7 px inside the row's right edge.
    const QRect actionsInRow(actions->mapTo(row, QPoint(0, 0)), actions->size());
    EXPECT_EQ(actionsInRow.width(), 68);
    EXPECT_EQ(row->width() - 7 - 1, actionsInRow.right());
    EXPECT_LT(button("segmentVisibilityButton")->x(), button("segmentRenameButton")->x());
    EXPECT_LT(button("segmentRenameButton")->x(), button("segmentDeleteButton")->x());
    saveShot(window.get(), QStringLiteral("segment-row-hover"));

    leave(row);
    EXPECT_TRUE(nameLabel()->isVisible());
    EXPECT_TRUE(visibleButtonNames(row).isEmpty());
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(SegmentLabelRowTest, ActiveRowIsTintedCyanOthersGrey)
{
    struct Case {
        bool active;
        QColor fill;
        QColor border;
    };
    // Cyan 8 % and 65 % over the card colour #1F2326.
    const auto over = [](int alpha255) {
        const QColor card(QStringLiteral("#1F2326"));
        const QColor cyan(32, 215, 229);
        const auto mix = [alpha255](int a, int b) { return (a * alpha255 + b * (255 - alpha255) + 127) / 255; };
        return QColor(mix(cyan.red(), card.red()), mix(cyan.green(), card.green()), mix(cyan.blue(), card.blue()));
    };
    for (const Case& c : {Case{false, QColor("#242A30"), QColor("#303842")}, Case{true, over(20), over(166)}}) {
        build(preview(2, c.active));
        const QImage shot = saveShot(window.get(), c.active ? QStringLiteral("segment-row-active")
                                                            : QStringLiteral("segment-row-inactive"));
        const QPoint origin = row->mapTo(window.get(), QPoint(0, 0));
        // The fill is sampled 3 px down, at mid-width, and the border on the row's top line; each
        // channel may differ by 2.
        const QColor fill = shot.pixelColor(origin + QPoint(row->width() / 2, 3));
        const QColor border = shot.pixelColor(origin + QPoint(row->width() / 2, 0));
        EXPECT_NEAR(fill.red(), c.fill.red(), 2) << c.active;
        EXPECT_NEAR(fill.green(), c.fill.green(), 2) << c.active;
        EXPECT_NEAR(fill.blue(), c.fill.blue(), 2) << c.active;
        EXPECT_NEAR(border.red(), c.border.red(), 2) << c.active;
        EXPECT_NEAR(border.green(), c.border.green(), 2) << c.active;
        EXPECT_NEAR(border.blue(), c.border.blue(), 2) << c.active;
        // The swatch in the segment's colour, 9 px from the row's left edge.
        EXPECT_EQ(shot.pixelColor(origin + QPoint(9 + 6, 16)), QColor("#DC5454"));
    }
}

TEST_F(SegmentLabelRowTest, ClicksOnSwatchNumberAndNameSelectButtonsDoNot)
{
    build(preview(4));
    // (15, 16) is inside the swatch at the vertical middle of the 32 px row; width − 20 falls on
    // the name, since no buttons show before hovering.
    click(row, QPoint(15, 16));                                         // swatch
    click(row, numberLabel()->mapTo(row, QPoint(5, 10)));               // number
    click(row, QPoint(row->width() - 20, 16));                          // name
    // Each of the three presses records the same select call.
    EXPECT_EQ(calls, QStringList(3, QStringLiteral("select seg-1 4")));
    calls.clear();
    enter(row);
    click(button("segmentVisibilityButton"));
    // The segment is visible, so the eye asks to hide it (0).
    EXPECT_EQ(calls, QStringList{"visible seg-1 4 0"});
}

TEST_F(SegmentLabelRowTest, EyeFollowsTheRecord)
{
    for (const bool visible : {true, false}) {
        calls.clear();
        build(preview(5, false, visible));
        enter(row);
        QToolButton* eye = button("segmentVisibilityButton");
        // The tooltip names the action: hide for a visible segment, show for a hidden one.
        EXPECT_EQ(eye->toolTip(), visible ? text("right.segmentation.hideLabel") : text("right.segmentation.showLabel"));
        EXPECT_FALSE(eye->icon().isNull());
        click(eye);
        EXPECT_EQ(calls, QStringList{QStringLiteral("visible seg-1 5 %1").arg(!visible)});
    }
}

TEST_F(SegmentLabelRowTest, DeleteAsksForConfirmationInThePlaceOfTheButtons)
{
    build(preview(3));
    enter(row);
    // The first click on delete only asks the view to start confirming; nothing is deleted yet.
    click(button("segmentDeleteButton"));
    EXPECT_EQ(calls, QStringList{"begin confirmation"});

    // The view rebuilds the row as confirming.
    calls.clear();
    build(preview(3), true);
    enter(row);
    EXPECT_EQ(visibleButtonNames(row), QStringList{"segmentDeleteConfirmButton"});
    auto* confirm = row->findChild<QPushButton*>(QStringLiteral("segmentDeleteConfirmButton"));
    EXPECT_EQ(confirm->text(), text("right.segmentation.confirm"));
    EXPECT_EQ(confirm->toolTip(), text("right.segmentation.confirmDeleteLabel"));
    // The caption fits, and the row's action box holds the whole button at the row's right end.
    EXPECT_LE(confirm->fontMetrics().horizontalAdvance(confirm->text()), confirm->width());
    // The action box is exactly as wide as the confirm button, and the button's last pixel sits 7
    // px inside the row's right edge.
    EXPECT_EQ(confirm->parentWidget()->width(), confirm->width());
    EXPECT_EQ(confirm->mapTo(row, QPoint(confirm->width() - 1, 0)).x(), row->width() - 7 - 1);
    saveShot(window.get(), QStringLiteral("segment-row-confirming"));
    // Leaving while confirming cancels the confirmation.
    leave(row);
    EXPECT_EQ(calls, QStringList{"cancel confirmation"});

    calls.clear();
    build(preview(3), true);
    enter(row);
    click(row->findChild<QPushButton*>(QStringLiteral("segmentDeleteConfirmButton")));
    EXPECT_EQ(calls, QStringList{"delete seg-1 3"});
}

TEST_F(SegmentLabelRowTest, RenameCommitsOnlyANewTrimmedName)
{
    struct Case {
        QString typed;
        Qt::Key key;
        QStringList expected;
    };
    // Only a trimmed name that differs from "Spleen" is committed; Escape, a blank name and the
    // unchanged name record no rename.
    const QList<Case> cases{
        {QStringLiteral("  Left kidney  "), Qt::Key_Return, {"rename seg-1 3 [Left kidney]"}},
        {QStringLiteral("Left kidney"), Qt::Key_Escape, {}},
        {QStringLiteral("   "), Qt::Key_Return, {}},
        {QStringLiteral("Spleen"), Qt::Key_Return, {}},
    };
    for (const Case& c : cases) {
        calls.clear();
        build(preview(3));
        enter(row);
        click(button("segmentRenameButton"));
        ASSERT_TRUE(editor());
        EXPECT_TRUE(editor()->hasFocus());
        // The editor opens focused with the whole current name selected.
        EXPECT_EQ(editor()->selectedText(), QStringLiteral("Spleen"));
        EXPECT_FALSE(nameLabel()->isVisibleTo(window.get()));
        EXPECT_TRUE(visibleButtonNames(row).contains(QStringLiteral("segmentRenameConfirmButton")));
        editor()->setText(c.typed);
        QTest::keyClick(editor(), c.key);
        // The mouse is still over the row: the name shows and the buttons stay hidden.
        EXPECT_EQ(calls.filter(QStringLiteral("rename")), c.expected) << c.typed.toStdString();
        // Every ending of the edit records suppress, so the buttons stay hidden while the mouse is
        // still over the row.
        EXPECT_TRUE(calls.contains(QStringLiteral("suppress")));
        EXPECT_TRUE(nameLabel()->isVisible());
        EXPECT_TRUE(visibleButtonNames(row).isEmpty());
        // The name label keeps its name until the view rebuilds with new data.
        EXPECT_EQ(nameLabel()->toolTip(), QStringLiteral("Spleen"));
        // The editor is removed by deferred deletion, so it is gone only after pending deletes
        // have run.
        flushDeletes();
        EXPECT_FALSE(editor());
    }
    // Leaving and entering again reveals the buttons once more.
    leave(row);
    // Leaving records release, and a new entry reveals all three buttons again.
    EXPECT_TRUE(calls.contains(QStringLiteral("release")));
    enter(row);
    EXPECT_EQ(visibleButtonNames(row).size(), 3);
}

TEST_F(SegmentLabelRowTest, RenameEndsWithTheConfirmButtonOrAPressElsewhere)
{
    build(preview(3));
    enter(row);
    click(button("segmentRenameButton"));
    editor()->setText(QStringLiteral("Aorta"));
    click(row->findChild<QToolButton*>(QStringLiteral("segmentRenameConfirmButton")));
    EXPECT_EQ(calls.filter(QStringLiteral("rename")), QStringList{"rename seg-1 3 [Aorta]"});

    // A press on the row outside the editor commits (the press then also selects the segment).
    calls.clear();
    build(preview(3));
    leave(row);
    enter(row);
    click(button("segmentRenameButton"));
    editor()->setText(QStringLiteral("Portal vein"));
    // A press on the swatch outside the editor commits the typed name.
    click(row, QPoint(15, 16));
    EXPECT_EQ(calls.filter(QStringLiteral("rename")), QStringList{"rename seg-1 3 [Portal vein]"});
    // A second way of ending the same edit does nothing more.
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_EQ(calls.filter(QStringLiteral("rename")).size(), 1);
}

TEST_F(SegmentLabelRowTest, SuppressedRowRevealsOnlyAfterTheMouseLeftOnce)
{
    build(preview(3), false, true);
    enter(row);
    EXPECT_TRUE(visibleButtonNames(row).isEmpty());
    EXPECT_TRUE(nameLabel()->isVisible());
    leave(row);
    // Leaving is the only thing that lifts the suppression; it records release and no other call.
    EXPECT_EQ(calls, QStringList{"release"});
    enter(row);
    EXPECT_EQ(visibleButtonNames(row).size(), 3);
}

} // namespace
