/*
 * These tests check the segmentation panel's small widgets: eliding name labels, tinted icon
 * pixmaps and icon loading, the icon tool button and delete-confirm button factories, and the
 * inline name editor. Most tests build a host widget, create the widget through its constructor or
 * factory, then check its geometry, styling and text. The NameEditorTest fixture places the editor
 * in an owner box beside an outside button, in a window that is shown and active. It records each
 * onFinished call in finishes and drives the editor with clicks and keys to see when an edit ends
 * and whether it commits.
 */
#include "ui/rightPanel/SegmentationPanelWidgets.h"

#include "tests/ui/SegmentationPanelTestSupport.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <memory>

using namespace rightpaneltest;
using namespace segmentationtest;
using segmentationPanel::SegmentNameEditor;

namespace {

using SegmentationPanelWidgetsTest = LanguageFixture;

TEST_F(SegmentationPanelWidgetsTest, NameLabelsElideToTheirWidth)
{
    QWidget host;
    auto* label = new segmentationPanel::SegmentNameLabel(&host);
    label->fullText = QStringLiteral("Left kidney upper pole with a very long description");
    label->setGeometry(0, 0, 90, 20);
    // Eliding is requested once by hand here; the later resizes make no such call, so they also
    // test that the label re-elides on its own when its width changes.
    label->updateElidedText();
    showAndWait(&host);

    // At 90 px the long name cannot fit, so it must end in an ellipsis, and chopped(1) drops that
    // ellipsis so the visible part can be checked as a prefix of fullText.
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026)));
    EXPECT_TRUE(label->fullText.startsWith(label->text().chopped(1)));
    const int narrowLength = label->text().size();

    label->resize(220, 20);
    EXPECT_GT(label->text().size(), narrowLength);
    EXPECT_TRUE(label->fullText.startsWith(label->text().chopped(1)));

    // A zero width must give empty text, not a lone ellipsis.
    label->resize(0, 20);
    EXPECT_TRUE(label->text().isEmpty());

    // At 600 px the whole string fits, so it appears unchanged with no ellipsis.
    label->resize(600, 20);
    EXPECT_EQ(label->text(), label->fullText);

    // The header label type is expected to elide the same way, here at only 40 px.
    auto* header = new segmentationPanel::ElidedTextLabel(&host);
    header->fullText = QStringLiteral("Segmentation with a long name");
    header->resize(40, 20);
    header->updateElidedText();
    EXPECT_TRUE(header->text().endsWith(QChar(0x2026)));
}

TEST_F(SegmentationPanelWidgetsTest, TintedIconKeepsTheShapeInOneColour)
{
    const QColor red(QStringLiteral("#F56C6C"));
    const QPixmap pixmap = segmentationPanel::cachedTintedIconPixmap(QStringLiteral("icon_trash2.svg"), QSize(14, 14), red);
    ASSERT_FALSE(pixmap.isNull());
    EXPECT_EQ(pixmap.deviceIndependentSize().toSize(), QSize(14, 14));
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int visible = 0;
    int transparent = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 0) {
                ++transparent;
                continue;
            }
            // Every visible pixel has the colour (within premultiplied rounding); only its
            // coverage varies.
            ++visible;
            // With premultiplied storage, un-premultiplying scales rounding error by about
            // 255/alpha, so fainter pixels get more slack: alpha 51 gives 255/51+2 = 7, while a
            // fully opaque pixel must match exactly.
            const int tolerance = pixel.alpha() == 255 ? 0 : 255 / pixel.alpha() + 2;
            EXPECT_NEAR(pixel.red(), red.red(), tolerance) << x << "," << y;
            EXPECT_NEAR(pixel.green(), red.green(), tolerance) << x << "," << y;
            EXPECT_NEAR(pixel.blue(), red.blue(), tolerance) << x << "," << y;
        }
    }
    // Of the 196 pixels in a 14x14 icon, both bounds must hold, so the icon has a drawn shape and
    // also a transparent background.
    EXPECT_GT(visible, 20);
    EXPECT_GT(transparent, 10);

    // A missing file yields a null pixmap and a null icon, not a placeholder image.
    EXPECT_TRUE(segmentationPanel::cachedTintedIconPixmap(QStringLiteral("no_such_icon.svg"), QSize(14, 14), red).isNull());
    EXPECT_TRUE(segmentationPanel::loadIcon(QStringLiteral("no_such_icon.svg")).isNull());
    EXPECT_FALSE(segmentationPanel::loadIcon(QStringLiteral("icon_plus.svg")).isNull());
}

TEST_F(SegmentationPanelWidgetsTest, IconToolButtonWithAndWithoutItsIcon)
{
    QWidget host;
    QToolButton* withIcon = segmentationPanel::createIconToolButton(&host, QStringLiteral("icon_edit.svg"),
                                                                    QColor(QStringLiteral("#8D98A8")),
                                                                    QStringLiteral("Edit"));
    QToolButton* missing = segmentationPanel::createIconToolButton(&host, QStringLiteral("no_such_icon.svg"),
                                                                   QColor(QStringLiteral("#8D98A8")),
                                                                   QStringLiteral("Nothing"));
    // With or without its icon, each button gets the same fixed 20x20 size, no focus, a pointing
    // cursor and a stylesheet carrying #8D98A8 as rgba(141, 152, 168) at 0.14 alpha.
    for (QToolButton* button : {withIcon, missing}) {
        EXPECT_EQ(button->parentWidget(), &host);
        EXPECT_EQ(button->minimumSize(), QSize(20, 20));
        EXPECT_EQ(button->maximumSize(), QSize(20, 20));
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
        EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
        EXPECT_TRUE(button->styleSheet().contains(QStringLiteral("rgba(141, 152, 168, 0.14)")));
    }
    EXPECT_EQ(withIcon->toolTip(), QStringLiteral("Edit"));
    EXPECT_FALSE(withIcon->icon().isNull());
    // The icon is drawn at 13x13 inside the 20 px button.
    EXPECT_EQ(withIcon->iconSize(), QSize(13, 13));
    EXPECT_EQ(missing->toolTip(), QStringLiteral("Nothing"));
    EXPECT_TRUE(missing->icon().isNull());
}

TEST_F(SegmentationPanelWidgetsTest, DeleteConfirmButtonFitsItsCaption)
{
    struct Case {
        const char* language;
        int width; // 0: wider than 40 px, as the caption needs
    };
    // The Chinese caption is expected to fit exactly 40 px; the English and German captions need
    // more, so for them only a lower bound is checked.
    for (const Case& c : {Case{"zh-Hans", 40}, Case{"en", 0}, Case{"de", 0}}) {
        // The language is switched before the button is created, since the caption must be in the
        // current language.
        services::LanguageService::instance().applyConfiguredLanguage(QString::fromLatin1(c.language));
        QWidget host;
        QPushButton* button = segmentationPanel::createDeleteConfirmButton(&host, QStringLiteral("tip"));
        EXPECT_EQ(button->text(), text("right.segmentation.confirm"));
        EXPECT_EQ(button->height(), 20);
        EXPECT_EQ(button->toolTip(), QStringLiteral("tip"));
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
        if (c.width) {
            EXPECT_EQ(button->width(), c.width) << c.language;
        } else {
            EXPECT_GT(button->width(), 40) << c.language;
        }
        // Whatever width was chosen, the caption's pixel advance must fit inside the button.
        EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width()) << c.language;
    }
}

// An editor inside an owner box, beside another widget, in a shown window.
class NameEditorTest : public LanguageFixture {
protected:
    void SetUp() override
    {
        LanguageFixture::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(360, 120);
        auto* layout = new QHBoxLayout(window.get());
        owner = new QWidget(window.get());
        auto* ownerLayout = new QHBoxLayout(owner);
        editor = new SegmentNameEditor(QStringLiteral("Liver"), owner);
        ownerButton = new QPushButton(QStringLiteral("ok"), owner);
        ownerLayout->addWidget(editor);
        ownerLayout->addWidget(ownerButton);
        outside = new QPushButton(QStringLiteral("elsewhere"), window.get());
        layout->addWidget(owner);
        layout->addWidget(outside);
        // Setting owner makes presses anywhere in the owner box count as inside the edit.
        editor->owner = owner;
        // Each finish is recorded in order as its commit flag, so tests can check both how many
        // times the edit ended and how.
        editor->onFinished = [this](bool commit) { finishes << commit; };
        // Return is wired to a committing finish in the test itself, so the Return case exercises
        // this connection.
        QObject::connect(editor, &QLineEdit::returnPressed, editor, [this] { editor->finish(true); });
        window->show();
        // The window must be exposed and active before focus is set, or key clicks and focus
        // checks would not reach the editor.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        editor->setFocus();
    }
    void TearDown() override
    {
        // Destroying the window deletes every child widget, so the raw pointers below dangle after
        // this line.
        window.reset();
        LanguageFixture::TearDown();
    }

    std::unique_ptr<QWidget> window;
    QWidget* owner = nullptr;
    SegmentNameEditor* editor = nullptr;
    QPushButton* ownerButton = nullptr;
    QPushButton* outside = nullptr;
    QList<bool> finishes;
};

TEST_F(NameEditorTest, BuildsTheStyledLineEdit)
{
    EXPECT_EQ(editor->text(), QStringLiteral("Liver"));
    EXPECT_EQ(editor->height(), 22);
    EXPECT_GE(editor->width(), 80);
    EXPECT_EQ(editor->focusPolicy(), Qt::StrongFocus);
    EXPECT_TRUE(editor->styleSheet().contains(QStringLiteral("#20D7E5")));
}

TEST_F(NameEditorTest, KeysEndTheEditOnlyWithEnterOrEscape)
{
    QTest::keyClicks(editor, QStringLiteral("X"));
    EXPECT_TRUE(finishes.isEmpty());
    // Escape ends the edit without committing, while ordinary typing ends nothing.
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(finishes, QList<bool>{false});
    // Escape does not reach the line edit (its text stays as typed).
    EXPECT_EQ(editor->text(), QStringLiteral("LiverX"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(finishes, (QList<bool>{false, true}));
}

TEST_F(NameEditorTest, PressesOutsideTheEditorAndOwnerCommit)
{
    // Presses on the editor, on the owner box and on a button inside the owner must all leave the
    // edit open.
    click(editor);
    click(owner, QPoint(1, 1));
    click(ownerButton);
    EXPECT_TRUE(finishes.isEmpty());

    // A press that lands outside every window of the application.
    QMouseEvent far(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(-5000, -5000), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    // This press carries a global position far outside every window, so it must not count as a
    // press outside the editor.
    QApplication::sendEvent(outside, &far);
    EXPECT_TRUE(finishes.isEmpty());

    // A real click on the outside button ends the edit and commits it.
    click(outside);
    ASSERT_FALSE(finishes.isEmpty());
    EXPECT_TRUE(finishes.first());
}

TEST_F(NameEditorTest, LosingTheFocusAloneKeepsTheEdit)
{
    // Tabbing away and then deactivating the whole window must not end the edit; only presses and
    // keys do.
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_FALSE(editor->hasFocus());
    QWidget other;
    other.resize(100, 60);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    other.activateWindow();
    QTRY_VERIFY(!window->isActiveWindow());
    EXPECT_TRUE(finishes.isEmpty());
}

TEST_F(NameEditorTest, WatchesPressesOnlyWhileShown)
{
    // While the editor is hidden it ignores presses, and once shown again it reacts to them.
    editor->hide();
    click(outside);
    EXPECT_TRUE(finishes.isEmpty());
    editor->show();
    click(outside);
    EXPECT_FALSE(finishes.isEmpty());
}

TEST_F(NameEditorTest, AbandonedEditorEndsNothing)
{
    // After abandon, clicks, Escape and even a direct finish(true) must all leave onFinished
    // uncalled.
    editor->abandon();
    click(outside);
    QTest::keyClick(editor, Qt::Key_Escape);
    editor->finish(true);
    EXPECT_TRUE(finishes.isEmpty());
}

// Choosing an entry of the editor's own context menu must not end the edit first: the entry
// (Paste here) would then act on an editor that is already gone.
TEST_F(NameEditorTest, PressInsideAPopupKeepsTheEdit)
{
    // The menu is parented to the editor and popped up just below its left edge, the way a context
    // menu would appear.
    auto* menu = new QMenu(editor);
    QAction* action = menu->addAction(QStringLiteral("Paste"));
    menu->popup(editor->mapToGlobal(QPoint(4, editor->height())));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    // The click lands on the action inside the popup window, which lies outside both the editor
    // and its owner.
    click(menu, menu->actionGeometry(action).center());
    EXPECT_TRUE(finishes.isEmpty());
}

} // namespace
