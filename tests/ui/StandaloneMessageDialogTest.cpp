/*
 * Tests StandaloneMessageDialog through its blocking showDialog entry and by building it directly:
 * which clicks and keys accept or reject, button count, modality over a parent, the icon chosen
 * per kind, defaults for blank texts, width and wrapping, plain-text rendering and icon pixels at
 * a device pixel ratio of 2. Modal cases first arm dialogtest::whenModalShown with an action and
 * then call showDialog, so the action runs inside the dialog's own loop and has to close it.
 * Direct cases use shown() or a stack dialog and inspect children found by object name, so every
 * lookup depends on the dialog keeping those names.
 */
#include "ui/dialogs/StandaloneMessageDialog.h"

#include "tests/ui/DialogTestSupport.h"

#include <QLabel>
#include <QPushButton>

#include <QSet>

#include <array>
#include <utility>
#include <memory>

using app::standalone::ui::StandaloneMessageDialog;
using app::standalone::ui::StandaloneMessageDialogOptions;

namespace {

// Finds a label by its object name; it yields null when no child has that name, and the tests use
// the result unchecked.
QLabel* label(QWidget* dialog, const char* name)
{
    return dialog->findChild<QLabel*>(QString::fromLatin1(name));
}

QPushButton* button(QWidget* dialog, const char* name)
{
    return dialog->findChild<QPushButton*>(QString::fromLatin1(name));
}

// A confirmation with a Cancel button; iconKind 4 is the kind the icon test maps to the help icon.
StandaloneMessageDialogOptions question(const QString& message)
{
    StandaloneMessageDialogOptions options;
    options.iconKind = 4;
    options.title = QStringLiteral("Delete series");
    options.message = message;
    options.showCancel = true;
    return options;
}

class StandaloneMessageDialogTest : public uitest::EnglishUiTest {
protected:
    // Builds the dialog and shows it as showDialog would, without its event loop.
    std::unique_ptr<StandaloneMessageDialog> shown(const StandaloneMessageDialogOptions& options)
    {
        auto dialog = std::make_unique<StandaloneMessageDialog>(options);
        dialog->show();
        // EXPECT rather than ASSERT, so the dialog is still returned and inspected even if
        // exposure times out.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return dialog;
    }
};

TEST_F(StandaloneMessageDialogTest, ConfirmAndReturnAcceptWhileCancelAndEscapeReject)
{
    // Each action runs once the modal dialog is up and must close it; expected is what showDialog
    // returns.
    struct Case {
        const char* name;
        std::function<void(QDialog*)> act;
        bool expected;
    };
    const QList<Case> cases = {
        {"confirm click",
         [](QDialog* d) { QTest::mouseClick(button(d, "standaloneMessageDialogConfirmButton"), Qt::LeftButton); },
         true},
        {"cancel click",
         [](QDialog* d) { QTest::mouseClick(button(d, "standaloneMessageDialogCancelButton"), Qt::LeftButton); },
         false},
        {"Return", [](QDialog* d) { dialogtest::pressKey(d, Qt::Key_Return); }, true},
        // The cancel button holds the focus, yet Return still answers with the confirm button.
        {"Return after Tab to cancel",
         [](QDialog* d) {
             dialogtest::pressKey(d, Qt::Key_Tab);
             // Confirms the Tab really moved focus, so the following Return checks the default
             // button and not the focused one.
             EXPECT_EQ(QApplication::focusWidget(), button(d, "standaloneMessageDialogCancelButton"));
             dialogtest::pressKey(d, Qt::Key_Return);
         },
         true},
        {"Escape", [](QDialog* d) { dialogtest::pressKey(d, Qt::Key_Escape); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Armed before showDialog, because showDialog does not return until the action has closed
        // the dialog.
        dialogtest::whenModalShown(c.act);
        EXPECT_EQ(StandaloneMessageDialog::showDialog(nullptr, question(QStringLiteral("Continue?"))), c.expected);
        // No modal widget is left after each case, so the next case's hook meets only its own
        // dialog.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

TEST_F(StandaloneMessageDialogTest, ANoticeHasOneButtonAndEscapeGivesFalse)
{
    // No showCancel and no iconKind: a notice with the confirm button alone.
    StandaloneMessageDialogOptions options;
    options.title = QStringLiteral("Snapshot");
    options.message = QStringLiteral("Select a valid view first.");
    dialogtest::whenModalShown([](QDialog* d) {
        const auto buttons = d->findChildren<QPushButton*>();
        ASSERT_EQ(buttons.size(), 1);
        EXPECT_EQ(buttons.first()->text(), uitest::text("dialog.common.ok"));
        EXPECT_TRUE(buttons.first()->isDefault());
        uitest::saveGrab(d, QStringLiteral("message-dialog-notice"));
        // Escape rejects even when OK is the only button, so showDialog gives false; only the
        // confirm click gives true.
        dialogtest::pressKey(d, Qt::Key_Escape);
    });
    EXPECT_FALSE(StandaloneMessageDialog::showDialog(nullptr, options));

    dialogtest::whenModalShown([](QDialog* d) {
        QTest::mouseClick(button(d, "standaloneMessageDialogConfirmButton"), Qt::LeftButton);
    });
    EXPECT_TRUE(StandaloneMessageDialog::showDialog(nullptr, options));
}

TEST_F(StandaloneMessageDialogTest, ItIsModalOverItsParentWindow)
{
    QWidget window;
    window.resize(640, 400);
    // The parent is shown first so the dialog can be checked as modal over a visible window.
    showWindow(&window);
    dialogtest::whenModalShown([&window](QDialog* d) {
        EXPECT_EQ(d->parentWidget(), &window);
        EXPECT_TRUE(d->isModal());
        EXPECT_TRUE(d->windowFlags().testFlag(Qt::FramelessWindowHint));
        // Accepting ends the dialog's loop, so showDialog returns true.
        d->accept();
    });
    EXPECT_TRUE(StandaloneMessageDialog::showDialog(&window, question(QStringLiteral("Continue?"))));
}

TEST_F(StandaloneMessageDialogTest, IconKindsPickTheirFilesAndOthersShowInformation)
{
    // Kinds 1 to 4 have their own files; 0, 5 and -1 all fall back to the information icon.
    const QList<QPair<int, QString>> kinds = {
        {1, "icon_circle_check.svg"}, {2, "icon_triangle_alert.svg"}, {3, "icon_circle_x.svg"},
        {4, "icon_circle_help.svg"},  {0, "icon_info.svg"},           {5, "icon_info.svg"},
        {-1, "icon_info.svg"},
    };
    // Seven kinds but only four distinct colours are expected, since help and information share
    // one.
    QSet<QRgb> colours;
    for (const auto& [kind, file] : kinds) {
        SCOPED_TRACE(kind);
        StandaloneMessageDialogOptions options;
        options.iconKind = kind;
        StandaloneMessageDialog dialog(options);
        EXPECT_EQ(dialog.iconFileName(), file);
        const QPixmap icon = label(&dialog, "standaloneMessageDialogIcon")->pixmap();
        ASSERT_FALSE(icon.isNull());
        // The logical size stays 18 x 18; the ratio-2 test checks the device pixels separately.
        EXPECT_EQ(icon.deviceIndependentSize().toSize(), QSize(18, 18));
        // Each icon keeps the colours of its own file: success, warning, error and question differ.
        colours.insert(uitest::opaqueColorOf(icon).rgb());
    }
    EXPECT_EQ(colours.size(), 4) << "check, triangle, cross and the shared question/information colour";
}

TEST_F(StandaloneMessageDialogTest, BlankTextsFallBackToTheDefaultsOfTheActiveLanguage)
{
    StandaloneMessageDialogOptions options;
    // Whitespace-only title and confirm text count as blank, and the message is left empty, so all
    // three take defaults.
    options.title = QStringLiteral("  ");
    options.confirmText = QStringLiteral(" ");
    options.showCancel = true;
    // Each row holds a language code, the default title, the default message, and the expected OK
    // and Cancel words, null where only the match with the translation is checked.
    const QList<std::array<const char*, 5>> languages = {
        {"en", "Notice", "The operation is complete.", "OK", "Cancel"},
        {"zh-Hans", "提示", "操作已完成。", nullptr, nullptr},
    };
    for (const auto& language : languages) {
        SCOPED_TRACE(language[0]);
        // Switches the language for the whole application, so each dialog built after it takes its
        // defaults from that language.
        services::LanguageService::instance().applyConfiguredLanguage(QString::fromLatin1(language[0]));
        StandaloneMessageDialog dialog(options);
        EXPECT_EQ(label(&dialog, "standaloneMessageDialogTitle")->text(), QString::fromUtf8(language[1]));
        EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(language[1]));
        EXPECT_EQ(label(&dialog, "standaloneMessageDialogMessage")->text(), QString::fromUtf8(language[2]));
        EXPECT_EQ(button(&dialog, "standaloneMessageDialogConfirmButton")->text(), uitest::text("dialog.common.ok"));
        EXPECT_EQ(button(&dialog, "standaloneMessageDialogCancelButton")->text(),
                  uitest::text("dialog.common.cancel"));
        if (language[3]) {
            EXPECT_EQ(uitest::text("dialog.common.ok"), QString::fromLatin1(language[3]));
        }
        if (language[4]) {
            EXPECT_EQ(uitest::text("dialog.common.cancel"), QString::fromLatin1(language[4]));
        }
    }

    // Given texts are used trimmed.
    options.title = QStringLiteral("  Export series \n");
    options.message = QStringLiteral("\tExported 3 files. ");
    options.confirmText = QStringLiteral(" Yes ");
    options.cancelText = QStringLiteral(" No ");
    // Built in whichever language the loop left active, which does not matter because every text
    // here is given.
    StandaloneMessageDialog dialog(options);
    EXPECT_EQ(dialog.windowTitle(), "Export series");
    EXPECT_EQ(label(&dialog, "standaloneMessageDialogMessage")->text(), "Exported 3 files.");
    EXPECT_EQ(button(&dialog, "standaloneMessageDialogConfirmButton")->text(), "Yes");
    EXPECT_EQ(button(&dialog, "standaloneMessageDialogCancelButton")->text(), "No");
}

TEST_F(StandaloneMessageDialogTest, AShortMessageGivesTheNarrowDialogAndALongOneWrapsWithinTheWidest)
{
    auto shortDialog = shown(question(QStringLiteral("Continue?")));
    // 420 px is the narrow width that a one-line question keeps.
    EXPECT_EQ(shortDialog->width(), 420);
    uitest::saveGrab(shortDialog.get(), QStringLiteral("message-dialog-question"));

    const QString longMessage = QStringLiteral(
        "This will clear all local image data, the series information in the database, measurement markers, "
        "series notes, the runtime segmentation state, the local frame cache and temporary AI segmentation "
        "output. Continue?");
    auto longDialog = shown(question(longMessage));
    // The long message widens the dialog at most to 520 px and then wraps instead.
    EXPECT_GE(longDialog->width(), 420);
    EXPECT_LE(longDialog->width(), 520);
    QLabel* message = label(longDialog.get(), "standaloneMessageDialogMessage");
    const int lineHeight = message->fontMetrics().lineSpacing();
    // At least three line spacings tall, e.g. a 16 px spacing needs a 48 px label.
    EXPECT_GE(message->height(), 3 * lineHeight) << "the message wraps over several lines";
    // Every line of the message fits beside the left indent, inside the panel.
    const QRect inDialog(message->mapTo(longDialog.get(), QPoint(0, 0)), message->size());
    // 520 - 22 is the widest dialog less a 22 px right margin.
    EXPECT_LE(inDialog.right(), 520 - 22);
    // The 28 px left contents margin is the indent the message keeps beside the icon.
    EXPECT_EQ(message->contentsMargins().left(), 28);
    // The button row sits below the whole message.
    EXPECT_GT(button(longDialog.get(), "standaloneMessageDialogConfirmButton")->mapTo(longDialog.get(), QPoint(0, 0)).y(),
              inDialog.bottom());
    uitest::saveGrab(longDialog.get(), QStringLiteral("message-dialog-long"));
}

TEST_F(StandaloneMessageDialogTest, TitlesAndMessagesAreShownAsPlainText)
{
    // A path or an error text that looks like markup shows every character: drawn as rich text it
    // would lose its tags and entity and come out far narrower.
    const QString markup = QStringLiteral("<b>/tmp/a&amp;<i>b</i>.png</b>");
    StandaloneMessageDialogOptions options;
    options.title = markup;
    options.message = QStringLiteral("Saved: ") + markup;
    auto dialog = shown(options);
    for (const auto& [name, text] : {std::pair{"standaloneMessageDialogTitle", options.title},
                                     std::pair{"standaloneMessageDialogMessage", options.message}}) {
        SCOPED_TRACE(name);
        QLabel* shownLabel = label(dialog.get(), name);
        EXPECT_EQ(shownLabel->text(), text);
        const int plainWidth = shownLabel->fontMetrics().horizontalAdvance(text);
        // At least nine tenths of the plain advance in integer arithmetic, e.g. an advance of 200
        // needs 180 px of ink.
        EXPECT_GE(dialogtest::inkWidth(shownLabel), plainWidth * 9 / 10);
        // At most the plain advance plus 32 px, e.g. 200 allows 232, leaving room for the 28 px
        // indent and 4 px slack.
        EXPECT_LE(dialogtest::inkWidth(shownLabel), plainWidth + 28 + 4);
    }
    uitest::saveGrab(dialog.get(), QStringLiteral("message-dialog-markup"));
}

// Run by ItsIconsAreDrawnAtTheDevicePixelRatio in a process at a device pixel ratio of 2.
TEST_F(StandaloneMessageDialogTest, DISABLED_IconsAtRatioTwo)
{
    StandaloneMessageDialogOptions options;
    options.iconKind = 2;
    auto dialog = shown(options);
    // ASSERT so the pixel checks run only when the process really runs at ratio 2.
    ASSERT_EQ(dialog->devicePixelRatioF(), 2.0);
    const QPixmap icon = label(dialog.get(), "standaloneMessageDialogIcon")->pixmap();
    // 36 device pixels is the 18 px logical icon times the ratio of 2.
    EXPECT_EQ(icon.size(), QSize(36, 36));
    EXPECT_EQ(icon.devicePixelRatio(), 2.0);
    EXPECT_EQ(label(dialog.get(), "standaloneMessageDialogIcon")->size(), QSize(18, 18));
}

TEST_F(StandaloneMessageDialogTest, ItsIconsAreDrawnAtTheDevicePixelRatio)
{
    QString output;
    // Reruns this binary on the disabled test with QT_SCALE_FACTOR=2, since Qt reads the scale
    // factor when the application starts; the child's output is printed on failure.
    EXPECT_TRUE(dialogtest::runSelfWithEnvironment(QStringLiteral("StandaloneMessageDialogTest.DISABLED_IconsAtRatioTwo"),
                                                   {QStringLiteral("QT_SCALE_FACTOR=2")}, &output))
        << output.toStdString();
}

} // namespace
