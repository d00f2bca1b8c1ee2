/*
 * Tests the segmentation overlay: its label, its clear button and its two readout lines (position
 * and value). A fixture puts the overlay in a dark host widget and records each hover report and
 * clear click through its callbacks. The tests check which parts show for a given label, readout
 * and set of visibility switches, and where the overlay sits in a screen grab. They also check the
 * hover and click reports, and that the tooltip follows the language after `refreshTexts()`.
 */
#include "ui/center/CenterViewData.h"
#include "ui/center/overlay/StackViewportOverlayVisibility.h"
#include "ui/center/overlay/StackViewportSegmentationOverlay.h"

#include "tests/ui/CenterWidgetTestSupport.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

class SegmentationOverlayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The overlay is parented to the host, so destroying `host` also deletes `overlay` and
        // `button`.
        host = std::make_unique<QWidget>();
        host->resize(420, 260);
        host->setStyleSheet(QStringLiteral("background-color: #090B10;"));
        overlay = new StackViewportSegmentationOverlay(host.get());
        // Each hover change appends to `hoverReports`, so the tests can compare the whole sequence
        // of enter and leave reports.
        overlay->updateClearButtonHoverChangedCallback([this](bool hovered) { hoverReports << hovered; });
        overlay->updateClearClickedCallback([this] { ++clearClicks; });
        button = overlay->findChild<QToolButton*>();
    }

    // Shows the host once, then pins the overlay 14 px in from the bottom-right. With a 420 x 260
    // host the width cap is 210, and x = 406 - width, so the right edge lands on pixel 405.
    void showAndPlace()
    {
        if (!host->isVisible()) {
            host->show();
            // Mouse events and grabs need an exposed window, so the helper waits for exposure
            // before placing the overlay.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        }
        // The width cap is half the host's width, and never less than 120.
        overlay->setMaximumWidth(std::max(120, host->width() / 2));
        overlay->adjustSize();
        // If the overlay is larger than the host minus 14, the max() clamps that coordinate to 0.
        overlay->move(std::max(host->width() - overlay->width(), 14) - 14,
                      std::max(host->height() - overlay->height(), 14) - 14);
        overlay->raise();
    }

    // Visible parts: "label", "button", "position", "value".
    QStringList visibleParts() const
    {
        QStringList parts;
        // This relies on `findChildren` returning the three labels in creation order: label,
        // position, value.
        const QList<QLabel*> labels = overlay->findChildren<QLabel*>();
        // `isVisibleTo(overlay)` judges each part relative to the overlay, so this works while the
        // host is still hidden.
        if (labels.at(0)->isVisibleTo(overlay)) parts << QStringLiteral("label");
        if (button->isVisibleTo(overlay)) parts << QStringLiteral("button");
        if (labels.at(1)->isVisibleTo(overlay)) parts << QStringLiteral("position");
        if (labels.at(2)->isVisibleTo(overlay)) parts << QStringLiteral("value");
        return parts;
    }

    std::unique_ptr<QWidget> host;
    StackViewportSegmentationOverlay* overlay = nullptr;
    QToolButton* button = nullptr;
    QList<bool> hoverReports;
    int clearClicks = 0;
};

TEST_F(SegmentationOverlayTest, PartsFollowLabelReadoutAndSwitches)
{
    // A new overlay starts hidden until it has something to show.
    EXPECT_TRUE(overlay->isHidden());
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_FALSE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(button->size(), QSize(16, 16));
    EXPECT_EQ(button->iconSize(), QSize(12, 12));
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(button->icon().isNull()); // icon_x.svg is found next to the tree

    // Surrounding spaces are trimmed, as the texts checked below show.
    overlay->update(QStringLiteral("  Liver segmentation  "));
    overlay->updateReadout(QStringLiteral(" X: 12  Y: 40 "), QStringLiteral("Value: 3.46 HU"));
    EXPECT_FALSE(overlay->isHidden());
    EXPECT_EQ(visibleParts(), QStringList({"label", "button", "position", "value"}));
    const QList<QLabel*> labels = overlay->findChildren<QLabel*>();
    EXPECT_EQ(labels.at(0)->text(), QStringLiteral("Liver segmentation"));
    EXPECT_EQ(labels.at(1)->text(), QStringLiteral("X: 12  Y: 40"));
    EXPECT_EQ(labels.at(0)->styleSheet(),
              QStringLiteral("QLabel {  color: #5ACCE6;  font-size: 12px;  font-weight: 500;  background: transparent;  "
                             "border: none;}"));
    EXPECT_TRUE(labels.at(2)->styleSheet().contains(QLatin1String("color: #C9CCD4;  font-size: 12px;  font-weight: 400;")));

    showAndPlace();
    const QImage shot = centertest::grabToPng(host.get(), QStringLiteral("segmentation-overlay"));
    EXPECT_TRUE(centertest::containsColor(shot.copy(overlay->geometry()), QColor("#5ACCE6"), 20));
    // This is the same arithmetic as the x placement: 260 - 14 - 1 = 245.
    EXPECT_EQ(overlay->geometry().bottom(), 260 - 14 - 1);
    EXPECT_EQ(overlay->geometry().right(), 420 - 14 - 1);

    // Switch rule: the readout follows the master and mouse switches, the label none.
    StackViewportOverlayVisibilityConfig config;
    config.mousePositionVisible = false;
    // Only the sixth slot holds an overlay, so the switches reach the segmentation overlay alone.
    applyStackViewportOverlayVisibility(config, {nullptr, nullptr, nullptr, nullptr, nullptr, overlay});
    EXPECT_EQ(visibleParts(), QStringList({"label", "button", "value"}));
    // Resetting to the defaults turns the mouse switch back on, so only the master switch is off
    // below.
    config = {};
    config.overlayVisible = false;
    applyStackViewportOverlayVisibility(config, {nullptr, nullptr, nullptr, nullptr, nullptr, overlay});
    EXPECT_EQ(visibleParts(), QStringList({"label", "button"}));

    overlay->update(QString());
    // With the readout switched off and the label empty, nothing is left, so the whole overlay
    // hides.
    EXPECT_TRUE(overlay->isHidden()); // readout switched off and no label

    overlay->updateReadoutVisibility(true, true);
    // The button goes with the label, so only the two readout lines show.
    EXPECT_EQ(visibleParts(), QStringList({"position", "value"}));
    overlay->updateReadout(QString(), QString());
    EXPECT_TRUE(overlay->isHidden());

    overlay->updateInverted(true);
    EXPECT_TRUE(labels.at(0)->styleSheet().contains(QLatin1String("color: #007C89;")));
    EXPECT_TRUE(labels.at(1)->styleSheet().contains(QLatin1String("color: #2A3036;")));
}

TEST_F(SegmentationOverlayTest, ClearButtonClickAndHoverReports)
{
    overlay->update(QStringLiteral("Segmentation 1"));
    overlay->updateReadout(QStringLiteral("X: 1  Y: 2"), QString());
    showAndPlace();
    const QPoint buttonCentre = button->rect().center();

    // Starting away from the button makes the next move a fresh enter.
    QTest::mouseMove(host.get(), QPoint(20, 20));
    QTest::mouseMove(button, buttonCentre);
    // Hover reports come through the event loop, so QTRY polls until they arrive.
    QTRY_COMPARE(hoverReports, QList<bool>({true}));
    QTest::mouseClick(button, Qt::LeftButton, {}, buttonCentre);
    EXPECT_EQ(clearClicks, 1);
    QTest::mouseMove(host.get(), QPoint(20, 20));
    QTRY_COMPARE(hoverReports, QList<bool>({true, false}));

    // Losing the label while the pointer is on the button reports the hover's end once.
    QTest::mouseMove(button, buttonCentre);
    QTRY_COMPARE(hoverReports.size(), 3);
    overlay->update(QString());
    // The false report for the lost hover is already there, with no wait.
    EXPECT_EQ(hoverReports, QList<bool>({true, false, true, false}));
    EXPECT_TRUE(button->isHidden());
    EXPECT_FALSE(overlay->isHidden()); // the position line is still there

    // An empty function clears the callback.
    overlay->updateClearClickedCallback({});
    overlay->update(QStringLiteral("Segmentation 1"));
    showAndPlace();
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    EXPECT_EQ(clearClicks, 1); // an unset callback is skipped
}

TEST_F(SegmentationOverlayTest, TooltipFollowsTheLanguage)
{
    {
        centertest::ScopedLanguage chinese(QStringLiteral("zh-Hans"));
        // The overlay is built after the language change, so its tooltip comes from the language
        // service.
        StackViewportSegmentationOverlay fresh;
        const QString zh = fresh.findChild<QToolButton*>()->toolTip();
        EXPECT_EQ(zh, services::LanguageService::instance().text(QStringLiteral("tool.clearCurrentViewSegmentation")));
        EXPECT_NE(zh, QStringLiteral("tool.clearCurrentViewSegmentation"));
        // The tooltip is checked against both the raw key and the English text, so a missing
        // translation cannot pass.
        EXPECT_NE(zh, QStringLiteral("Clear current view segmentation"));

        services::LanguageService::instance().applyConfiguredLanguage(QStringLiteral("en"));
        // Changing the language alone leaves the tooltip as it was.
        EXPECT_EQ(fresh.findChild<QToolButton*>()->toolTip(), zh); // until refreshed
        fresh.refreshTexts();
        EXPECT_EQ(fresh.findChild<QToolButton*>()->toolTip(), QStringLiteral("Clear current view segmentation"));
    }
}

} // namespace
