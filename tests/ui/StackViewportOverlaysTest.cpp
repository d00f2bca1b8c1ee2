/*
 * Tests five text overlays that a stack cell places in its corners and along its top and left
 * edges. Records are pushed through each overlay's update call, and the test reads back the shown
 * QLabel texts in screen order. It checks that lines with no data are hidden and that an overlay
 * with no lines hides itself. Other cases cover the inverted colour scheme, escaping of file text,
 * eliding to a width limit, and the visibility switches. The fixture's `place` reproduces the
 * cell's layout, with a 14 px margin, so geometry and pixel grabs can be checked.
 */
#include "ui/center/CenterViewData.h"
#include "ui/center/overlay/StackViewportLeftBottomOverlay.h"
#include "ui/center/overlay/StackViewportLeftTopOverlay.h"
#include "ui/center/overlay/StackViewportOrientationOverlays.h"
#include "ui/center/overlay/StackViewportOverlayVisibility.h"
#include "ui/center/overlay/StackViewportRightTopOverlay.h"

#include "tests/ui/CenterWidgetTestSupport.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include <memory>

namespace {

// Texts of the shown lines, top to bottom.
QStringList shownLines(QWidget* overlay)
{
    QList<QLabel*> labels = overlay->findChildren<QLabel*>();
    // Labels are sorted by y because child order follows creation, not on-screen position.
    std::sort(labels.begin(), labels.end(), [](QLabel* a, QLabel* b) { return a->y() < b->y(); });
    QStringList lines;
    for (QLabel* label : labels) {
        if (!label->isHidden()) lines << label->text();
    }
    return lines;
}

// A dark viewport-sized host with the five record overlays placed as a cell places them.
class OverlayHost : public ::testing::Test {
protected:
    // The overlays start as unplaced children of a dark host; nothing is positioned until `place`
    // runs.
    void SetUp() override
    {
        host = std::make_unique<QWidget>();
        host->resize(640, 420);
        host->setStyleSheet(QStringLiteral("background-color: #090B10;"));
        leftTop = new StackViewportLeftTopOverlay(host.get());
        leftBottom = new StackViewportLeftBottomOverlay(host.get());
        rightTop = new StackViewportRightTopOverlay(host.get());
        top = new StackViewportTopOrientationOverlay(host.get());
        left = new StackViewportLeftOrientationOverlay(host.get());
    }

    // Corners sit 14 px from the edges, the letter overlays are centred on their edge, and each
    // offset is clamped so a tall or wide overlay never lands off the host.
    void place()
    {
        const int W = host->width();
        const int H = host->height();
        for (QWidget* overlay : {static_cast<QWidget*>(leftTop), static_cast<QWidget*>(leftBottom),
                                 static_cast<QWidget*>(top), static_cast<QWidget*>(left)}) {
            overlay->adjustSize();
        }
        // The right-top block is limited to the right half minus the margin: 640 gives 640 - 320 -
        // 14 = 306. The limit is set before adjustSize so the elided text decides the block's
        // size.
        rightTop->updateMaximumTextWidth(std::max(0, W - W / 2 - 14));
        rightTop->adjustSize();
        leftTop->move(14, 14);
        leftBottom->move(14, std::max(H - leftBottom->height(), 14) - 14);
        // The right edge lands at W - 14, which as QRect::right() is 640 - 14 - 1 = 625.
        rightTop->move(std::max(W - rightTop->width(), 14) - 14, 14);
        top->move(std::max(0, (W - top->width()) / 2), 14);
        left->move(14, std::max(0, (H - left->height()) / 2));
    }

    void fillAll()
    {
        // The padded name checks trimming, and an age of 44.5 must show rounded as 45Y.
        leftTop->update({QStringLiteral("  DOE^JANE "), QStringLiteral("PID-0042"), QStringLiteral("F"), 44.5});
        rightTop->update({QStringLiteral("CT"), 3.0, QStringLiteral("Chest 1.25mm axial"),
                          QStringLiteral("2024-03-05 10:15:30"), 12, 120, 1.25, -102.5});
        // The spacing 0.703125 must show as 0.7 and the zoom of 125 as a percentage.
        leftBottom->update({400.0, 40.0, 125.0, 512, 256, 0.703125, 0.703125});
        top->update({QStringLiteral("A")});
        left->update({QStringLiteral("R")});
    }

    std::unique_ptr<QWidget> host;
    StackViewportLeftTopOverlay* leftTop = nullptr;
    StackViewportLeftBottomOverlay* leftBottom = nullptr;
    StackViewportRightTopOverlay* rightTop = nullptr;
    StackViewportTopOrientationOverlay* top = nullptr;
    StackViewportLeftOrientationOverlay* left = nullptr;
};

TEST_F(OverlayHost, FilledRecordsShowFormattedLinesInTheCorners)
{
    // Until a record yields a line, every overlay stays hidden and lets the mouse through.
    for (QWidget* overlay : host->findChildren<StackViewportTextOverlay*>()) {
        EXPECT_TRUE(overlay->isHidden()); // hidden until a record has a line
        EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    }
    fillAll();
    EXPECT_EQ(shownLines(leftTop), QStringList({"DOE^JANE", "ID: PID-0042", "F / 45Y"}));
    EXPECT_EQ(shownLines(leftBottom), QStringList({"WW/WL: 400/40", "Zoom: 125%", "512 x 256", "Sp: 0.7 x 0.7 mm"}));
    // Series and image numbers are wrapped in accent-coloured spans, so the right-top labels carry
    // markup and not only text.
    EXPECT_EQ(shownLines(rightTop),
              QStringList({"CT  <span style=\"color:#5ACCE6;\">Se:3</span>", "Chest 1.25mm axial",
                           "2024-03-05 10:15:30", "Im:<span style=\"color:#5ACCE6;\">12</span>/120",
                           "ST: 1.25  SL: -102.5"}));
    EXPECT_EQ(shownLines(top), QStringList({"A"}));
    EXPECT_EQ(shownLines(left), QStringList({"R"}));

    host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    place();
    for (QWidget* overlay : host->findChildren<StackViewportTextOverlay*>()) EXPECT_TRUE(overlay->isVisible());
    // Corners do not overlap one another.
    EXPECT_FALSE(leftTop->geometry().intersects(rightTop->geometry()));
    EXPECT_FALSE(leftTop->geometry().intersects(top->geometry()));
    EXPECT_FALSE(leftBottom->geometry().intersects(left->geometry()));
    // The right edge must sit exactly 14 px inside the host's right border.
    EXPECT_EQ(rightTop->geometry().right(), 640 - 14 - 1);

    const QImage shot = centertest::grabToPng(host.get(), QStringLiteral("overlays-normal"));
    // Both the accent colour from the markup and the primary text colour must reach the screen.
    EXPECT_TRUE(centertest::containsColor(shot.copy(rightTop->geometry()), QColor("#5ACCE6"), 20));
    EXPECT_TRUE(centertest::containsColor(shot.copy(leftTop->geometry()), QColor("#C9CCD4"), 20));
}

TEST_F(OverlayHost, InvertedSchemeRestylesOnceAndRecoloursTheMarkup)
{
    // A light image under the overlays.
    auto* image = new QWidget(host.get());
    image->setStyleSheet(QStringLiteral("background-color: #E8EAEE;"));
    image->setGeometry(host->rect());
    // The image is created after the overlays, so it is lowered to sit beneath them.
    image->lower();
    fillAll();
    auto* name = leftTop->findChildren<QLabel*>().first();
    // The default sheet uses the dark-scheme text colour at 12 px, while the orientation letters
    // use 13 px.
    EXPECT_TRUE(name->styleSheet().contains(QLatin1String("color: #C9CCD4; font-size: 12px;")));
    EXPECT_TRUE(top->findChild<QLabel*>()->styleSheet().contains(QLatin1String("font-size: 13px")));

    for (StackViewportTextOverlay* overlay : host->findChildren<StackViewportTextOverlay*>()) {
        // Inversion swaps the text and accent colours and regenerates the markup, so the series
        // span picks up the new accent.
        overlay->updateInverted(true);
    }
    EXPECT_EQ(name->styleSheet(),
              QStringLiteral("color: #2A3036; font-size: 12px; font-weight: 400; background: transparent;"));
    EXPECT_EQ(rightTop->accentColor(), QStringLiteral("#007C89"));
    EXPECT_EQ(rightTop->textPrimaryColor(), QStringLiteral("#2A3036"));
    EXPECT_TRUE(shownLines(rightTop).first().contains(QLatin1String("color:#007C89;\">Se:3")));

    // A second call with the same value changes nothing, so a sheet set meanwhile stays.
    name->setStyleSheet(QStringLiteral("color: red;"));
    leftTop->updateInverted(true);
    EXPECT_EQ(name->styleSheet(), QStringLiteral("color: red;"));
    // A real change re-applies the full sheet and replaces the manual one.
    leftTop->updateInverted(false);
    EXPECT_TRUE(name->styleSheet().startsWith(QLatin1String("color: #C9CCD4;")));
    // The grab below needs the inverted scheme back.
    leftTop->updateInverted(true);

    host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    place();
    const QImage shot = centertest::grabToPng(host.get(), QStringLiteral("overlays-inverted"));
    // This point must show the light image rather than the host's dark sheet.
    EXPECT_EQ(shot.pixelColor(300, 300), QColor("#E8EAEE"));
    EXPECT_TRUE(centertest::containsColor(shot.copy(rightTop->geometry()), QColor("#007C89"), 20));
    // No trace of the dark-scheme accent may remain once the markup has been recoloured.
    EXPECT_FALSE(centertest::containsColor(shot.copy(rightTop->geometry()), QColor("#5ACCE6"), 20));
    EXPECT_TRUE(centertest::containsColor(shot.copy(leftTop->geometry()), QColor("#2A3036"), 20));
}

TEST_F(OverlayHost, AbsentAndBlankFieldsHideTheirLines)
{
    // A default-constructed record has no lines, so the overlay hides. Sex alone is enough to show
    // it.
    StackViewportLeftTopOverlayData patient;
    leftTop->update(patient);
    EXPECT_TRUE(leftTop->isHidden());
    patient.patientSex = QStringLiteral("M");
    leftTop->update(patient);
    EXPECT_FALSE(leftTop->isHidden());
    EXPECT_EQ(shownLines(leftTop), QStringList({"M"}));
    // A blank name and blank sex drop their lines, leaving only the age as "7Y". Ages of 0 and -3
    // give no line, and a blank ID is dropped too.
    leftTop->update({QStringLiteral("   "), std::nullopt, QStringLiteral(" "), 7.0});
    EXPECT_EQ(shownLines(leftTop), QStringList({"7Y"}));
    leftTop->update({std::nullopt, QStringLiteral(" "), QStringLiteral("F"), 0.0});
    EXPECT_EQ(shownLines(leftTop), QStringList({"F"}));
    leftTop->update({std::nullopt, std::nullopt, std::nullopt, -3.0});
    EXPECT_TRUE(leftTop->isHidden());

    const struct {
        std::optional<double> seriesNumber;
        const char* shown;
    } numbers[] = {{3.0, "Se:3"}, {3.0000004, "Se:3"}, {2.25, "Se:2.25"}, {2.50, "Se:2.5"}};
    // Series numbers follow the overlay number rules: 3.0000004 shows as 3 and 2.50 as 2.5.
    // Without a modality, the line is the span alone.
    for (const auto& c : numbers) {
        StackViewportRightTopOverlayData series;
        series.seriesNumber = c.seriesNumber;
        rightTop->update(series);
        EXPECT_EQ(shownLines(rightTop),
                  QStringList({QStringLiteral("<span style=\"color:#5ACCE6;\">%1</span>").arg(c.shown)}));
    }

    StackViewportRightTopOverlayData image;
    image.modality = QStringLiteral("MR");
    // Image number 0 with a count, or 1 without one, gives no image line. The slice location alone
    // shows without a thickness part.
    image.imageNumber = 0;
    image.imageCount = 20;
    image.sliceLocation = -102.5;
    rightTop->update(image);
    EXPECT_EQ(shownLines(rightTop), QStringList({"MR", "SL: -102.5"}));
    image.imageNumber = 1;
    image.imageCount.reset();
    rightTop->update(image);
    EXPECT_EQ(shownLines(rightTop), QStringList({"MR", "SL: -102.5"}));
    // An empty record hides the whole overlay.
    rightTop->update({});
    EXPECT_TRUE(rightTop->isHidden());

    StackViewportLeftBottomOverlayData status;
    // No line can be built here: rows without columns, a width without a centre, and one zero
    // spacing.
    status.rows = 512;
    status.windowWidth = 400.0; // without a centre the window line stays hidden
    status.rowSpacing = 0.5;
    status.columnSpacing = 0.0;
    leftBottom->update(status);
    EXPECT_TRUE(leftBottom->isHidden());
    // Zoom alone is enough to show the overlay; 66.666 shows as 66.67%.
    status.zoomPercent = 66.666;
    leftBottom->update(status);
    EXPECT_EQ(shownLines(leftBottom), QStringList({"Zoom: 66.67%"}));

    // Blank letters hide the overlay, padded letters are trimmed, and an absent value hides it
    // again.
    top->update({QStringLiteral("  ")});
    EXPECT_TRUE(top->isHidden());
    top->update({QStringLiteral(" HL ")});
    EXPECT_EQ(shownLines(top), QStringList({"HL"}));
    top->update({std::nullopt});
    EXPECT_TRUE(top->isHidden());
}

TEST_F(OverlayHost, FileTextsAreEscapedOrShownAsPlainText)
{
    StackViewportRightTopOverlayData series;
    series.modality = QStringLiteral("<b>CT</b>");
    series.seriesNumber = 4.0;
    series.seriesDescription = QStringLiteral("<i>T1</i> & post");
    rightTop->update(series);
    const QStringList lines = shownLines(rightTop);
    // The first line is rich text, so the modality is HTML-escaped before the span is added.
    EXPECT_TRUE(lines.first().startsWith(QLatin1String("&lt;b&gt;CT&lt;/b&gt;  <span")));
    EXPECT_EQ(lines.at(1), QStringLiteral("<i>T1</i> & post"));
    auto labels = rightTop->findChildren<QLabel*>();
    std::sort(labels.begin(), labels.end(), [](QLabel* a, QLabel* b) { return a->y() < b->y(); });
    // The description label is plain text, so its characters stay literal without escaping. The
    // patient name label below is plain text as well.
    EXPECT_EQ(labels.at(1)->textFormat(), Qt::PlainText);

    leftTop->update({QStringLiteral("<img src=\"/etc/passwd\">"), std::nullopt, std::nullopt, std::nullopt});
    EXPECT_EQ(leftTop->findChildren<QLabel*>().first()->textFormat(), Qt::PlainText);
}

TEST_F(OverlayHost, LongDescriptionIsElidedToTheAllowedWidth)
{
    const QString description = QStringLiteral("Thorax arterial phase 1.0 mm reconstruction with iterative kernel Br40");
    StackViewportRightTopOverlayData series;
    series.modality = QStringLiteral("CT");
    series.seriesDescription = description;
    rightTop->update(series);
    // With no width limit set, the description is shown in full.
    EXPECT_EQ(shownLines(rightTop).at(1), description);

    // At 150 px the text ends in an ellipsis and fits within 150 px as measured with the label's
    // styled 12 px font.
    rightTop->updateMaximumTextWidth(150);
    const QString elided = shownLines(rightTop).at(1);
    EXPECT_TRUE(elided.endsWith(QChar(0x2026))) << elided.toStdString();
    EXPECT_LT(elided.size(), description.size());
    auto labels = rightTop->findChildren<QLabel*>();
    std::sort(labels.begin(), labels.end(), [](QLabel* a, QLabel* b) { return a->y() < b->y(); });
    EXPECT_LE(QFontMetrics(labels.at(1)->font()).horizontalAdvance(elided), 150);
    EXPECT_EQ(labels.at(1)->font().pixelSize(), 12); // measured with the styled font

    // A negative limit turns eliding off and restores the full text.
    rightTop->updateMaximumTextWidth(-5);
    EXPECT_EQ(shownLines(rightTop).at(1), description);

    // In a narrow cell the right-top block stays within its half and clear of the left block.
    host->resize(360, 260);
    fillAll();
    StackViewportRightTopOverlayData longSeries;
    longSeries.modality = QStringLiteral("CT");
    longSeries.seriesNumber = 7.0;
    longSeries.seriesDescription = description;
    rightTop->update(longSeries);
    leftTop->update({QStringLiteral("DOE^JANE"), QStringLiteral("PID-0042"), std::nullopt, std::nullopt});
    host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    place();
    EXPECT_FALSE(leftTop->geometry().intersects(rightTop->geometry()));
    EXPECT_GE(rightTop->x(), 360 / 2 - 14);
    centertest::grabToPng(host.get(), QStringLiteral("overlays-narrow-elided"));
}

TEST_F(OverlayHost, SwitchesOnlyHideAndContentReturnsAtTheNextUpdate)
{
    fillAll();
    // The sixth slot of the set is left null here.
    StackViewportOverlaySet set{leftTop, rightTop, leftBottom, top, left, nullptr};
    StackViewportOverlayVisibilityConfig config;
    // A default config shows every overlay that has content.
    applyStackViewportOverlayVisibility(config, set);
    for (QWidget* overlay : host->findChildren<StackViewportTextOverlay*>()) EXPECT_FALSE(overlay->isHidden());

    // The patient switch hides the left-top block, and the orientation switch hides both letter
    // overlays. The other two blocks stay shown.
    config.patientInfoVisible = false;
    config.orientationMarkerVisible = false;
    applyStackViewportOverlayVisibility(config, set);
    EXPECT_TRUE(leftTop->isHidden());
    EXPECT_TRUE(top->isHidden());
    EXPECT_TRUE(left->isHidden());
    EXPECT_FALSE(rightTop->isHidden());
    EXPECT_FALSE(leftBottom->isHidden());

    config = {};
    // With the master switch off, every overlay hides whatever the other switches say.
    config.overlayVisible = false;
    applyStackViewportOverlayVisibility(config, set);
    for (QWidget* overlay : host->findChildren<StackViewportTextOverlay*>()) EXPECT_TRUE(overlay->isHidden());

    // Turning switches on shows nothing by itself; the next update does.
    config.overlayVisible = true;
    applyStackViewportOverlayVisibility(config, set);
    EXPECT_TRUE(leftTop->isHidden());
    fillAll();
    // After fresh records arrive, re-applying the config shows every overlay again.
    applyStackViewportOverlayVisibility(config, set);
    for (QWidget* overlay : host->findChildren<StackViewportTextOverlay*>()) EXPECT_FALSE(overlay->isHidden());
}

} // namespace
