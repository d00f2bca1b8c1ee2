// Tooltips over the tool strip, whose containers set "background: transparent" for their
// children: with the application's tooltip filter they are opaque dark boxes with light text on
// the screen itself (the root window's pixels; under Xvfb, as on any X11 desktop without a
// compositor, a transparent tooltip shows black).
#include "ui/center/toolStrip/CenterToolButton.h"
#include "ui/center/toolStrip/CenterToolPanel.h"
#include "ui/common/ReadableToolTips.h"

#include "tests/ui/UiTestSupport.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QToolTip>

#include <memory>

namespace {

QWidget* shownToolTip()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (ui::isToolTipWindow(widget) && widget->isVisible()) return widget;
    }
    return nullptr;
}

struct Pixels {
    int dark = 0;  // near black
    int light = 0; // text
    int body = 0;  // the tooltip's own background
    int total = 0;
};

Pixels countPixels(const QImage& image)
{
    Pixels pixels;
    const QColor body(0x24, 0x2A, 0x30);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            ++pixels.total;
            if (qGray(c.rgb()) < 12) ++pixels.dark;
            if (qGray(c.rgb()) > 150) ++pixels.light;
            if (std::abs(c.red() - body.red()) + std::abs(c.green() - body.green()) + std::abs(c.blue() - body.blue()) < 6) {
                ++pixels.body;
            }
        }
    }
    return pixels;
}

class ReadableToolTipsTest : public uitest::EnglishUiTest {
protected:
    void SetUp() override
    {
        EnglishUiTest::SetUp();
        filter = ui::installReadableToolTips(*qApp);
        host = std::make_unique<QWidget>();
        host->setStyleSheet(QStringLiteral("background-color: #111418;"));
        host->resize(160, 760);
        host->move(200, 60);
        auto* layout = new QHBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addStretch(1);
        panel = new CenterToolPanel(host.get());
        layout->addWidget(panel);
        panel->updateMode(1);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    }
    void TearDown() override
    {
        QToolTip::hideText();
        (void)QTest::qWaitFor([] { return shownToolTip() == nullptr; }, 3000);
        host.reset();
        delete filter.data();
        EnglishUiTest::TearDown();
    }

    // The help event the application sends a widget once the pointer has rested on it (sent
    // directly: moving the shared pointer would disturb the tests that follow); returns the
    // tooltip that shows.
    static QWidget* hover(QWidget* widget)
    {
        const QPoint centre = widget->rect().center();
        QHelpEvent rest(QEvent::ToolTip, centre, widget->mapToGlobal(centre));
        QApplication::sendEvent(widget, &rest);
        QWidget* tip = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                tip = shownToolTip();
                return tip && qobject_cast<QLabel*>(tip)->text() == widget->toolTip();
            },
            3000);
        return tip;
    }

    QPointer<QObject> filter;
    std::unique_ptr<QWidget> host;
    CenterToolPanel* panel = nullptr;
};

TEST_F(ReadableToolTipsTest, ToolStripTipsAreOpaqueDarkBoxesWithLightText)
{
    QList<CenterToolButton*> buttons = panel->findChildren<CenterToolButton*>();
    ASSERT_GE(buttons.size(), 2);
    // Two buttons in a row: the second tooltip reuses the first one's window.
    for (CenterToolButton* button : {buttons.first(), buttons.last()}) {
        SCOPED_TRACE(button->toolTip().toStdString());
        ASSERT_FALSE(button->toolTip().isEmpty());
        QWidget* tip = hover(button);
        ASSERT_NE(tip, nullptr) << "no tooltip";
        EXPECT_EQ(qobject_cast<QLabel*>(tip)->text(), button->toolTip());
        EXPECT_EQ(tip->styleSheet(), QString::fromLatin1(ui::readableToolTipStyleSheet()));
        // The whole text fits: the box was sized with the readable sheet.
        EXPECT_GE(tip->width(), tip->fontMetrics().horizontalAdvance(button->toolTip()) + 12);
        // The X server shows the box once it has mapped and painted it: wait for the box's own
        // surface to cover most of its place (a failing box never does, and the checks below say why).
        const auto grabTip = [&] {
            return QGuiApplication::primaryScreen()
                ->grabWindow(0, tip->x(), tip->y(), tip->width(), tip->height())
                .toImage();
        };
        QImage screen;
        (void)QTest::qWaitFor(
            [&] {
                screen = grabTip();
                const Pixels seen = countPixels(screen);
                return seen.body > seen.total / 2 && seen.light > 5;
            },
            10000);
        screen.save(QStringLiteral(SEREVIN_TEST_BINARY_DIR) + QStringLiteral("/ui-grabs/tooltip-") +
                    QString::number(buttons.indexOf(button)) + QStringLiteral(".png"));
        const Pixels pixels = countPixels(screen);
        EXPECT_GT(pixels.body, pixels.total / 2) << "the box is not the dark theme's surface";
        EXPECT_LT(pixels.dark, pixels.total / 20) << "a black box";
        EXPECT_GT(pixels.light, 5) << "no light text on it";
    }
}

} // namespace
