/*
 * Tests the standalone import choice dialog in two ways: its static showDialog result, and its
 * layout in each language. showDialog should return 1 for files, 2 for folder and 0 for any
 * dismissal; each case is acted out on the modal dialog from a callback registered before the
 * blocking call. The layout test shows the dialog in English and Simplified Chinese and checks
 * fixed sizes and pixel gaps against the 480 px width and the panel border. A last test checks
 * that buildIconPixmap yields a null pixmap for a missing or empty name, and otherwise a tinted
 * pixmap of the requested logical size.
 */
#include "ui/dialogs/StandaloneImportChoiceDialog.h"

#include "tests/ui/DialogTestSupport.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

using app::standalone::ui::StandaloneImportChoiceDialog;

namespace {

// Matches a push button by comparing its visible text with the translation of key in the current
// language, so the result depends on the language the fixture set. Returns nullptr when no button
// matches; with duplicates, the first button in findChildren order wins.
QPushButton* buttonWithText(QWidget* dialog, const char* key)
{
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == uitest::text(key)) return button;
    }
    return nullptr;
}

// The close button is matched by object name because the shown code never checks it for any text.
QPushButton* closeButton(QWidget* dialog)
{
    return dialog->findChild<QPushButton*>(QStringLiteral("standaloneImportChoiceDialogCloseButton"));
}

class StandaloneImportChoiceDialogTest : public uitest::EnglishUiTest {};

TEST_F(StandaloneImportChoiceDialogTest, ReturnsFilesFolderOrNoImport)
{
    // Each case pairs an action on the shown dialog with the value showDialog must return: 1 for
    // the files choice, 2 for the folder choice and 0 for every way of dismissing it.
    struct Case {
        const char* name;
        std::function<void(QDialog*)> act;
        int expected;
    };
    // Return is expected to give 1 because the files button is the default button, as the layout
    // test also checks.
    const QList<Case> cases = {
        {"files button",
         [](QDialog* d) { QTest::mouseClick(buttonWithText(d, "dialog.importDicom.file"), Qt::LeftButton); }, 1},
        {"folder button",
         [](QDialog* d) { QTest::mouseClick(buttonWithText(d, "dialog.importDicom.directory"), Qt::LeftButton); },
         2},
        {"close button", [](QDialog* d) { QTest::mouseClick(closeButton(d), Qt::LeftButton); }, 0},
        {"Escape", [](QDialog* d) { dialogtest::pressKey(d, Qt::Key_Escape); }, 0},
        {"Return presses the files button", [](QDialog* d) { dialogtest::pressKey(d, Qt::Key_Return); }, 1},
        {"closed by the window system", [](QDialog* d) { d->close(); }, 0},
    };
    // A shown parent window lets each case check that the modal dialog is parented to it.
    QWidget window;
    window.resize(800, 500);
    showWindow(&window);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // showDialog does not return until the dialog is closed, so the action is registered
        // before the call and receives the modal dialog once it is shown.
        dialogtest::whenModalShown([&](QDialog* d) {
            EXPECT_EQ(d->parentWidget(), &window);
            c.act(d);
        });
        // SCOPED_TRACE adds the case name to any failure reported inside this iteration.
        EXPECT_EQ(StandaloneImportChoiceDialog::showDialog(&window), c.expected);
    }
}

TEST_F(StandaloneImportChoiceDialogTest, TheTwoButtonsFillThePanelWidthUnderTheTextsOfTheActiveLanguage)
{
    for (const char* language : {"en", "zh-Hans"}) {
        SCOPED_TRACE(language);
        // The language is applied before the dialog is built, so its labels and button widths are
        // computed from the texts of that language.
        services::LanguageService::instance().applyConfiguredLanguage(QString::fromLatin1(language));
        StandaloneImportChoiceDialog dialog;
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_EQ(dialog.width(), 480);
        EXPECT_EQ(dialog.windowTitle(), uitest::text("dialog.importDicom.title"));
        auto* title = dialog.findChild<QLabel*>(QStringLiteral("standaloneImportChoiceDialogTitle"));
        auto* message = dialog.findChild<QLabel*>(QStringLiteral("standaloneImportChoiceDialogMessage"));
        ASSERT_TRUE(title && message);
        EXPECT_EQ(title->text(), uitest::text("dialog.importDicom.title"));
        EXPECT_EQ(message->text(), uitest::text("dialog.importDicom.message"));

        QPushButton* files = buttonWithText(&dialog, "dialog.importDicom.file");
        QPushButton* folder = buttonWithText(&dialog, "dialog.importDicom.directory");
        ASSERT_TRUE(files && folder);
        EXPECT_TRUE(files->isDefault());
        EXPECT_EQ(files->size(), QSize(204, 36));
        EXPECT_EQ(folder->size(), QSize(204, 36));
        // The panel's 1 px border takes its place inside the 480 px, so the row of two buttons
        // and their gap gives up at most one pixel of gap and one of margin.
        auto* panel = dialog.findChild<QFrame*>(QStringLiteral("standaloneImportChoiceDialogPanel"));
        ASSERT_NE(panel, nullptr);
        // The left inset of the panel's contents, which the position checks below use as the
        // border width.
        const int border = panel->contentsRect().left();
        const QRect filesRect(files->mapTo(&dialog, QPoint(0, 0)), files->size());
        const QRect folderRect(folder->mapTo(&dialog, QPoint(0, 0)), folder->size());
        // Worked example with a 1 px border: the files button starts at 29 and ends at 232, a 15
        // px gap puts the folder button at 248 to 451, and 480 - 1 - 1 - 451 leaves exactly 27 px
        // on the right.
        EXPECT_EQ(filesRect.left(), border + 28);
        EXPECT_GE(folderRect.left() - filesRect.right() - 1, 15);
        EXPECT_LE(folderRect.left() - filesRect.right() - 1, 16);
        EXPECT_GE(480 - border - 1 - folderRect.right(), 27);
        EXPECT_EQ(filesRect.top(), folderRect.top());
        // Measured from the buttons' last pixel row to the inside of the bottom border.
        EXPECT_EQ(dialog.height() - border - 1 - filesRect.bottom(), 24) << "the panel's bottom margin";
        const QRect messageRect(message->mapTo(&dialog, QPoint(0, 0)), message->size());
        // The message must end at least 24 px above the button row, so a long translation cannot
        // push into the buttons.
        EXPECT_LE(messageRect.bottom(), filesRect.top() - 24);

        // The header icon is tinted in the accent, the close button sits top right.
        auto* icon = dialog.findChild<QLabel*>(QStringLiteral("standaloneImportChoiceDialogIcon"));
        ASSERT_TRUE(icon && !icon->pixmap().isNull());
        EXPECT_EQ(uitest::opaqueColorOf(icon->pixmap()), QColor("#5ACCE6"));
        EXPECT_FALSE(files->icon().isNull());
        EXPECT_FALSE(folder->icon().isNull());
        EXPECT_FALSE(closeButton(&dialog)->icon().isNull());
        EXPECT_EQ(closeButton(&dialog)->size(), QSize(24, 24));
        // Mapping the point (24, 0) gives the x just past the close button's right edge, so this
        // is its distance to the inner right edge.
        EXPECT_GE(480 - border - closeButton(&dialog)->mapTo(&dialog, QPoint(24, 0)).x(), 27);
        // The close button's top sits exactly 24 px inside the border.
        EXPECT_EQ(closeButton(&dialog)->mapTo(&dialog, QPoint(0, 0)).y(), border + 24);
        // One capture per language, told apart by the suffix.
        uitest::saveGrab(&dialog, QStringLiteral("import-choice-dialog-") + QString::fromLatin1(language));
    }
}

TEST_F(StandaloneImportChoiceDialogTest, AMissingIconGivesANullPicture)
{
    StandaloneImportChoiceDialog dialog;
    // A name with no matching file and an empty name both give a null pixmap rather than an empty
    // picture.
    EXPECT_TRUE(dialog.buildIconPixmap(QStringLiteral("no_such_icon.svg"), Qt::white, 18).isNull());
    EXPECT_TRUE(dialog.buildIconPixmap(QString(), Qt::white, 18).isNull());
    const QPixmap folder = dialog.buildIconPixmap(QStringLiteral("icon_folder_tree.svg"), QColor("#172026"), 16);
    ASSERT_FALSE(folder.isNull());
    // deviceIndependentSize checks the logical 16x16 size, which stays the same whatever the
    // screen's device pixel ratio.
    EXPECT_EQ(folder.deviceIndependentSize().toSize(), QSize(16, 16));
    EXPECT_EQ(uitest::opaqueColorOf(folder), QColor("#172026"));
}

} // namespace
