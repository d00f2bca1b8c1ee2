#include "ui/dialogs/ToastWidget.h"

#include "tests/ui/DialogTestSupport.h"
#include "ui/common/WindowCompositing.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

using app::standalone::ui::ToastOptions;
using app::standalone::ui::ToastWidget;

namespace {

const QString kLongMessage = QStringLiteral(
    "Exported 240 DICOM files: /home/reader/Downloads/Chest CT with contrast, arterial and venous phases.zip");

// What the X server shows in the toast's rectangle.
QImage toastOnScreen(const ToastWidget* t)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, t->x(), t->y(), t->width(), t->height()).toImage();
}

// Announces a compositing manager on the display, as one does: it owns the selection
// "_NET_WM_CM_S<screen>" through a window of its own. The announcement ends with the object.
class AnnouncedCompositor {
public:
    AnnouncedCompositor()
    {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        connection = x11 ? x11->connection() : nullptr;
        if (!connection) return;
        const QByteArray name = ui::compositorSelectionName();
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, quint16(name.size()), name.constData()), nullptr);
        if (!atom) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        owner = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, owner, screen->root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(connection, owner, atom->atom, XCB_CURRENT_TIME);
        std::free(atom);
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)); // a round trip
    }
    ~AnnouncedCompositor()
    {
        if (!owner) return;
        xcb_destroy_window(connection, owner); // gives the selection up
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    bool announced() const { return owner != 0; }

private:
    xcb_connection_t* connection = nullptr;
    xcb_window_t owner = 0;
};

class ToastWidgetTest : public uitest::EnglishUiTest {
protected:
    void SetUp() override
    {
        EnglishUiTest::SetUp();
        host = std::make_unique<QWidget>();
        host->setStyleSheet(QStringLiteral("background-color: #111418;"));
        host->move(100, 80);
        host->resize(640, 400);
        showWindow(host.get());
    }
    void TearDown() override
    {
        host.reset();
        EnglishUiTest::TearDown();
    }

    QList<ToastWidget*> toasts() const
    {
        return host->findChildren<ToastWidget*>(QString(), Qt::FindDirectChildrenOnly);
    }
    ToastWidget* toast() const
    {
        const auto list = toasts();
        return list.size() == 1 ? list.first() : nullptr;
    }
    static QLabel* messageLabel(ToastWidget* t)
    {
        for (QLabel* label : t->findChildren<QLabel*>()) {
            if (label->pixmap().isNull() && label->width() > 16) return label;
        }
        return nullptr;
    }
    static QLabel* iconLabel(ToastWidget* t)
    {
        for (QLabel* label : t->findChildren<QLabel*>()) {
            if (label->size() == QSize(16, 16)) return label;
        }
        return nullptr;
    }
    static qreal opacity(ToastWidget* t)
    {
        return static_cast<QGraphicsOpacityEffect*>(t->graphicsEffect())->opacity();
    }
    // Shows the message and waits until the fade-in has ended.
    ToastWidget* showFully(const QString& message, const ToastOptions& options)
    {
        ToastWidget::showToast(host.get(), message, options);
        ToastWidget* t = toast();
        EXPECT_NE(t, nullptr);
        if (!t) return nullptr;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(t));
        EXPECT_EVENTUALLY_EQ(opacity(t), 1.0);
        return t;
    }

    std::unique_ptr<QWidget> host;
};

TEST_F(ToastWidgetTest, BlankMessagesShowNothingAndASecondMessageReusesTheToast)
{
    ToastWidget::showToast(host.get(), QStringLiteral("  \n "), {});
    ToastWidget::showToast(nullptr, QStringLiteral("No host"), {});
    EXPECT_TRUE(toasts().isEmpty());

    ToastWidget* first = showFully(QStringLiteral("Snapshot saved"), {});
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->objectName(), "standaloneToastWidget");
    EXPECT_TRUE(first->isWindow());
    EXPECT_EQ(first->height(), 46);
    ToastWidget::showToast(host.get(), QStringLiteral("   "), {});
    EXPECT_EQ(messageLabel(first)->text(), "Snapshot saved");

    ToastWidget::showToast(host.get(), QStringLiteral("  Series exported  "), {});
    ASSERT_EQ(toasts().size(), 1);
    EXPECT_EQ(toast(), first);
    EXPECT_EQ(messageLabel(first)->text(), "Series exported");
    uitest::saveGrab(first, QStringLiteral("toast-plain"));
}

TEST_F(ToastWidgetTest, TheWidthFollowsTheMessageWithinTheHostAndTheLimits)
{
    struct Case {
        int hostWidth;
        bool longMessage;
        int expectedWidth;
    };
    const QList<Case> cases = {
        {640, false, 250}, // short text: the narrowest toast
        {300, true, 276},  // host width less 24
        {200, true, 250},  // wider than the host, aligned with its left edge
        {484, true, 460},  // the widest toast
        {900, true, 460},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostWidth);
        host->resize(c.hostWidth, 300);
        ToastWidget* t = showFully(c.longMessage ? kLongMessage : QStringLiteral("Saved"), {});
        ASSERT_NE(t, nullptr);
        EXPECT_EVENTUALLY_EQ(t->width(), c.expectedWidth);
        const QPoint corner = host->mapToGlobal(QPoint(0, 0));
        EXPECT_EQ(t->x(), corner.x() + std::max((c.hostWidth - c.expectedWidth) / 2, 0));
        EXPECT_EQ(t->y(), corner.y() + 20);
        // The message stays on one line inside the toast.
        QLabel* label = messageLabel(t);
        EXPECT_EQ(label->height(), label->sizeHint().height());
        EXPECT_LE(label->geometry().right(), t->width() - 20 - 22);
        if (c.hostWidth == 484) uitest::saveGrab(t, QStringLiteral("toast-long"));
    }
}

// A wrapping toast shows a message too long for one line whole, on as many lines as it needs,
// in a toast that grows to hold them; a one-line message afterwards gives it its height back.
TEST_F(ToastWidgetTest, AWrappingToastShowsALongMessageWhole)
{
    const QString german = QStringLiteral("Messungen auf einer rekonstruierten MPR-Ebene werden nicht gespeichert und "
                                          "sind nach einem Neustart verschwunden.");
    ToastOptions wrapping;
    wrapping.kind = 2;
    wrapping.durationMs = 0;
    wrapping.wrap = true;
    struct Case {
        int hostWidth;
        QString message;
        int lines; // at least
    };
    const QList<Case> cases = {{640, german, 2}, {640, kLongMessage, 2}, {300, german, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostWidth);
        host->resize(c.hostWidth, 300);
        ToastWidget* t = showFully(c.message, wrapping);
        ASSERT_NE(t, nullptr);
        QLabel* label = messageLabel(t);
        EXPECT_EQ(label->text(), c.message);
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        EXPECT_GE(label->height(), c.lines * label->fontMetrics().lineSpacing());
        // Inside the body, clear of the close button, and the toast no wider than before.
        EXPECT_GT(t->height(), 46);
        EXPECT_GE(label->geometry().top(), 4 + 4);
        EXPECT_LE(label->geometry().bottom(), t->height() - 5 - 4);
        EXPECT_LE(label->geometry().right(), t->width() - 20 - 22);
        EXPECT_LE(t->width(), std::max(250, std::min(460, c.hostWidth - 24)));
        if (c.message == german && c.hostWidth == 640) {
            QDir().mkpath(QStringLiteral(SEREVIN_TEST_BINARY_DIR) + QStringLiteral("/ui-grabs"));
            toastOnScreen(t).save(QStringLiteral(SEREVIN_TEST_BINARY_DIR) + QStringLiteral("/ui-grabs/toast-wrapped.png"));
        }
    }

    // A wider host takes the lines back.
    ToastWidget* t = toast();
    ASSERT_NE(t, nullptr);
    const int narrowHeight = t->height();
    host->resize(640, 300);
    EXPECT_EVENTUALLY(t->height() < narrowHeight);
    EXPECT_GE(messageLabel(t)->height(), messageLabel(t)->heightForWidth(messageLabel(t)->width()));

    t = showFully(QStringLiteral("Saved"), {});
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->height(), 46);
    EXPECT_EQ(messageLabel(t)->height(), messageLabel(t)->sizeHint().height());
}

TEST_F(ToastWidgetTest, TopOffsetPlacesTheToastBelowTheHostsTopEdge)
{
    for (const auto& [offset, expected] : QList<QPair<int, int>>{{-1, 20}, {-30, 20}, {0, 0}, {64, 64}}) {
        SCOPED_TRACE(offset);
        ToastOptions options;
        options.topOffset = offset;
        ToastWidget* t = showFully(QStringLiteral("Saved"), options);
        ASSERT_NE(t, nullptr);
        EXPECT_EVENTUALLY_EQ(t->y(), host->mapToGlobal(QPoint(0, 0)).y() + expected);
    }
}

TEST_F(ToastWidgetTest, TheToastFollowsItsHostWindow)
{
    ToastWidget* t = showFully(QStringLiteral("Saved"), {});
    ASSERT_NE(t, nullptr);
    host->move(260, 190);
    EXPECT_EVENTUALLY_EQ(t->pos(), host->mapToGlobal(QPoint((640 - 250) / 2, 20)));
    host->resize(500, 300);
    EXPECT_EVENTUALLY_EQ(t->pos(), host->mapToGlobal(QPoint((500 - 250) / 2, 20)));
}

TEST_F(ToastWidgetTest, ItFadesOutAfterItsTimeOrOnTheCloseButton)
{
    // 100 ms is raised to 600 ms.
    ToastOptions brief;
    brief.durationMs = 100;
    QElapsedTimer clock;
    clock.start();
    ToastWidget* t = showFully(QStringLiteral("Saved"), brief);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->isVisible());
    EXPECT_EVENTUALLY(!t->isVisible());
    // The hide timer is a coarse one, which may fire up to 5 % early; then the fade takes 140 ms.
    EXPECT_GE(clock.elapsed(), 600 * 95 / 100 + 140);
    EXPECT_EQ(opacity(t), 0.0);

    auto* timer = t->findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    ToastOptions longer;
    longer.durationMs = 2000;
    ToastWidget::showToast(host.get(), QStringLiteral("Saved again"), longer);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 2000);

    // 0 keeps it until the close button is clicked.
    ToastOptions sticky;
    sticky.durationMs = 0;
    showFully(QStringLiteral("Stays"), sticky);
    EXPECT_FALSE(timer->isActive());
    auto* close = t->findChild<QToolButton*>();
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->toolTip(), uitest::text("toast.close"));
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EVENTUALLY(!t->isVisible());
    EXPECT_EQ(opacity(t), 0.0);
}

TEST_F(ToastWidgetTest, ANewMessageDuringTheFadeOutCancelsTheHide)
{
    ToastWidget* t = showFully(QStringLiteral("First"), {});
    ASSERT_NE(t, nullptr);
    t->hideAnimated();
    EXPECT_EVENTUALLY(opacity(t) < 1.0);
    ToastWidget::showToast(host.get(), QStringLiteral("Second"), {});
    // The fade-in has ended, and with it no pending hide may fire.
    EXPECT_EVENTUALLY_EQ(opacity(t), 1.0);
    EXPECT_TRUE(t->isVisible());
    EXPECT_EQ(messageLabel(t)->text(), "Second");
}

TEST_F(ToastWidgetTest, KindTwoShowsTheWarningIconAndAnIconFileOverridesIt)
{
    ToastOptions warning;
    warning.kind = 2;
    ToastWidget* t = showFully(QStringLiteral("Export failed"), warning);
    ASSERT_NE(t, nullptr);
    const QPixmap triangle = iconLabel(t)->pixmap();
    ASSERT_FALSE(triangle.isNull());
    EXPECT_EQ(triangle.deviceIndependentSize().toSize(), QSize(16, 16));
    uitest::saveGrab(t, QStringLiteral("toast-warning"));

    ToastOptions custom;
    custom.iconFile = QStringLiteral(" icon_circle_check.svg ");
    EXPECT_NE(t->buildIcon(custom).toImage(), triangle.toImage());
    EXPECT_FALSE(t->buildIcon(custom).isNull());

    ToastOptions none;
    EXPECT_TRUE(t->buildIcon(none).isNull());
    ToastOptions missing;
    missing.iconFile = QStringLiteral("no_such_icon.svg");
    EXPECT_TRUE(t->buildIcon(missing).isNull());

    ToastWidget::showToast(host.get(), QStringLiteral("Saved"), none);
    EXPECT_TRUE(iconLabel(t)->pixmap().isNull());
}

TEST_F(ToastWidgetTest, MessagesAreShownAsPlainText)
{
    const QString markup = QStringLiteral("Saved <b>/tmp/x&amp;y.png</b>");
    ToastWidget* t = showFully(markup, {});
    ASSERT_NE(t, nullptr);
    QLabel* label = messageLabel(t);
    EXPECT_EQ(label->text(), markup);
    EXPECT_GE(label->sizeHint().width(), label->fontMetrics().horizontalAdvance(markup));
    uitest::saveGrab(t, QStringLiteral("toast-markup"));
}

// A sticky warning and a notice of another channel: neither replaces nor hides the other, they
// stand one below the other, and the warning moves up once the notice has gone.
TEST_F(ToastWidgetTest, EachChannelKeepsItsOwnToastAndTheyStack)
{
    ToastOptions warning;
    warning.kind = 2;
    warning.durationMs = 0;
    warning.channel = QStringLiteral("autosave");
    ToastOptions notice;
    notice.durationMs = 0;
    notice.channel = QStringLiteral("import");

    ToastWidget::showToast(host.get(), QStringLiteral("Painted voxels were not saved"), warning);
    ToastWidget::showToast(host.get(), QStringLiteral("Importing"), notice);
    ToastWidget* sticky = ToastWidget::findToast(host.get(), warning.channel);
    ToastWidget* running = ToastWidget::findToast(host.get(), notice.channel);
    ASSERT_NE(sticky, nullptr);
    ASSERT_NE(running, nullptr);
    ASSERT_NE(sticky, running);
    EXPECT_EQ(toasts().size(), 2);
    EXPECT_EQ(ToastWidget::findToast(host.get(), QString()), nullptr);
    EXPECT_EVENTUALLY(opacity(sticky) == 1.0 && opacity(running) == 1.0);
    const int top = host->mapToGlobal(QPoint(0, 0)).y() + 20;
    EXPECT_EQ(sticky->y(), top);
    EXPECT_GE(running->y(), sticky->geometry().bottom());
    EXPECT_EQ(sticky->message(), "Painted voxels were not saved");
    EXPECT_EQ(running->message(), "Importing");
    // The toasts are windows of their own: the screen shows them over the host.
    const QRect area(host->mapToGlobal(QPoint(0, 0)), host->size());
    QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .save(QStringLiteral(SEREVIN_TEST_BINARY_DIR) + QStringLiteral("/ui-grabs/toast-channels.png"));

    // A new notice of its channel replaces only its own text; its end hides only itself.
    ToastWidget::showToast(host.get(), QStringLiteral("Importing 2 folders"), notice);
    EXPECT_EQ(running->message(), "Importing 2 folders");
    EXPECT_EQ(sticky->message(), "Painted voxels were not saved");
    ToastWidget::hideToast(host.get(), notice.channel);
    ToastWidget::hideToast(host.get(), QStringLiteral("no such channel"));
    EXPECT_EVENTUALLY(!running->isVisible());
    EXPECT_TRUE(sticky->isVisible());
    EXPECT_EQ(opacity(sticky), 1.0);

    // Shown again while the warning stays: the notice takes the place below it; once the warning
    // is closed, the notice moves up to the top.
    ToastWidget::showToast(host.get(), QStringLiteral("Importing"), notice);
    EXPECT_EVENTUALLY_EQ(opacity(running), 1.0);
    EXPECT_GE(running->y(), sticky->geometry().bottom());
    QTest::mouseClick(sticky->findChild<QToolButton*>(), Qt::LeftButton);
    EXPECT_EVENTUALLY(!sticky->isVisible());
    EXPECT_EVENTUALLY_EQ(running->y(), top);
}


// An X server without a compositor shows a translucent window's transparent pixels black. The
// toast is then opaque and cut to its rounded body: around it the screen shows the host below,
// and no pixel of it is darker than its body.
TEST_F(ToastWidgetTest, WithoutACompositorTheHostShowsAroundTheRoundedBody)
{
    ASSERT_FALSE(ui::translucentWindowsComposited()) << "the test display runs a compositor";
    const QColor hostColour(QStringLiteral("#D9A441"));
    host->setStyleSheet(QStringLiteral("background-color: #D9A441;"));
    ToastOptions warning;
    warning.kind = 2;
    warning.durationMs = 0;
    ToastWidget* t = showFully(QStringLiteral("Painted voxels were not saved"), warning);
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->isTranslucent());
    EXPECT_FALSE(t->testAttribute(Qt::WA_TranslucentBackground));
    const int w = t->width();
    const int h = t->height();
    // The 4 px margin on every side, the rows where the shadow would be, and the corners the
    // rounding cuts off.
    const QList<QPoint> outside = {{0, h / 2}, {3, h / 2},     {w / 2, 0},     {w / 2, 3},    {w - 1, h / 2},
                                   {w - 4, h / 2}, {w / 2, h - 5}, {w / 2, h - 1}, {4, 4},        {w - 5, 4},
                                   {4, h - 6},     {w - 5, h - 6}};
    const auto hostAround = [&](const QImage& shot) {
        for (const QPoint& p : outside) {
            if (shot.pixelColor(p) != hostColour) return false;
        }
        return true;
    };
    QImage shot;
    EXPECT_TRUE(QTest::qWaitFor([&] { return hostAround(shot = toastOnScreen(t)); }, 5000));
    shot.save(QStringLiteral(SEREVIN_TEST_BINARY_DIR) + QStringLiteral("/ui-grabs/toast-without-compositor.png"));
    for (const QPoint& p : outside) {
        EXPECT_EQ(shot.pixelColor(p).name(), hostColour.name()) << p.x() << "," << p.y();
    }
    // Body, outline, icon and text: nothing darker than the body.
    EXPECT_EQ(shot.pixelColor(10, h / 2).name(), QStringLiteral("#23282f"));
    int dark = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (shot.pixelColor(x, y).value() < 40) ++dark;
        }
    }
    EXPECT_EQ(dark, 0);
}

// A toast made while a compositor runs keeps its see-through margin and soft shadow. Once the
// compositor has gone, the next message of that host comes in an opaque toast cut to its body.
TEST_F(ToastWidgetTest, ATranslucentToastOnlyWhileACompositorRuns)
{
    EXPECT_FALSE(ui::translucentWindowsComposited());
    {
        AnnouncedCompositor compositor;
        ASSERT_TRUE(compositor.announced());
        EXPECT_TRUE(ui::translucentWindowsComposited());
        ToastWidget* t = showFully(QStringLiteral("Saved"), {});
        ASSERT_NE(t, nullptr);
        EXPECT_TRUE(t->isTranslucent());
        EXPECT_TRUE(t->testAttribute(Qt::WA_TranslucentBackground));
        EXPECT_TRUE(t->mask().isEmpty());
        ToastWidget::hideToast(host.get(), QString());
        EXPECT_EVENTUALLY(t->isHidden());
    }
    EXPECT_FALSE(ui::translucentWindowsComposited());
    ToastWidget* t = showFully(QStringLiteral("Saved again"), {});
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->isTranslucent());
    EXPECT_FALSE(t->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_FALSE(t->mask().contains(QPoint(4, 4)));
    EXPECT_TRUE(t->mask().contains(QPoint(t->width() / 2, t->height() / 2)));
    EXPECT_EQ(t->message(), "Saved again");
}

} // namespace
