/*
 * Widget tests for the standalone right panel. The fixture builds the panel at 288×760 and finds
 * its tab bar and its page stack. Each test then drives the panel with mouse events on the bar or
 * with the panel's select and update calls, and checks geometry, current indices, forwarded
 * callbacks and colours sampled from grabbed screenshots. PaintCounter counts paint events, which
 * shows that selecting the tab already shown causes no repaint. pixelOfBar turns a point given in
 * bar coordinates into a pixel of the panel's grab.
 */
#include "ui/rightPanel/StandaloneRightPanel.h"

#include "services/models/DisplaySet.h"
#include "services/models/MeasurementListData.h"
#include "services/models/SegmentationListData.h"
#include "tests/ui/RightPanelTestSupport.h"
#include "ui/rightPanel/StandaloneInfoPanelView.h"
#include "ui/rightPanel/StandaloneMeasurementPanelView.h"
#include "ui/rightPanel/StandalonePlaceholderPanelView.h"
#include "ui/rightPanel/StandaloneRightPanelTabs.h"
#include "ui/rightPanel/StandaloneSegmentationPanelView.h"

#include <QLabel>
#include <QMouseEvent>
#include <QStackedLayout>
#include <QToolButton>

#include <memory>

using namespace rightpaneltest;

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    // Always returns false, so the paint still reaches the widget; the filter only counts.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
};

class RightPanelTest : public LanguageFixture {
protected:
    void SetUp() override
    {
        LanguageFixture::SetUp();
        panel = std::make_unique<StandaloneRightPanel>();
        panel->resize(288, 760);
        // findChild returns the first matching descendant; the asserts below end the test at once
        // if the panel holds no bar or no stack.
        tabs = panel->findChild<StandaloneRightPanelTabs*>();
        stack = panel->findChild<QStackedLayout*>();
        ASSERT_TRUE(tabs);
        ASSERT_TRUE(stack);
    }
    void TearDown() override
    {
        panel.reset();
        LanguageFixture::TearDown();
    }

    // mouseClick sends a press and a release at the same point with no modifiers; the bar acts on
    // the release.
    void releaseOnTab(Qt::MouseButton button, QPoint position)
    {
        QTest::mouseClick(tabs, button, {}, position);
    }

    // The grab is in device pixels, so the panel point is scaled by the image's ratio: at ratio 2,
    // bar point (52, 50) maps to panel point (58, 50) and to pixel (116, 100).
    QColor pixelOfBar(const QImage& image, QPoint position) const
    {
        return image.pixelColor(tabs->mapTo(panel.get(), position) * image.devicePixelRatio());
    }

    std::unique_ptr<StandaloneRightPanel> panel;
    StandaloneRightPanelTabs* tabs = nullptr;
    QStackedLayout* stack = nullptr;
};

} // namespace

TEST_F(RightPanelTest, BuildsCardTabsAndThreePagesInOrder)
{
    showAndWait(panel.get());
    EXPECT_EQ(panel->width(), 288);
    // 274 = 288 − 6 on the left − 8 on the right; the bar spans the card's width, and the card's
    // height 750 = 760 − 10.
    EXPECT_EQ(tabs->width(), 274);
    EXPECT_EQ(tabs->height(), 52);
    EXPECT_EQ(tabs->mapTo(panel.get(), QPoint(0, 0)), QPoint(6, 0));
    // The card ends 10 px above the panel's bottom edge.
    QWidget* card = tabs->parentWidget();
    EXPECT_EQ(card->geometry(), QRect(6, 0, 274, 750));

    ASSERT_EQ(stack->count(), 3);
    EXPECT_TRUE(qobject_cast<StandaloneInfoPanelView*>(stack->widget(0)));
    EXPECT_TRUE(qobject_cast<StandaloneMeasurementPanelView*>(stack->widget(1)));
    EXPECT_TRUE(qobject_cast<StandaloneSegmentationPanelView*>(stack->widget(2)));
    EXPECT_EQ(stack->currentIndex(), 0);
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(tabs->tabTitles(), (QStringList{"Info", "Measure", "Segment"}));

    const QImage shot = saveShot(panel.get(), QStringLiteral("right-panel-info"));
    // (52, 50) lies in tab 0's rect (x 10–94, y 10–51) on its last row, where the current tab's
    // underline is drawn; (137, 50) is the same row under tab 1.
    EXPECT_EQ(pixelOfBar(shot, QPoint(52, 50)), QColor("#20D7E5")); // underline of tab 0
    EXPECT_EQ(pixelOfBar(shot, QPoint(137, 50)), QColor("#1A1E21")); // no underline under tab 1
    // x = 2 lies left of the card, which starts at x = 6; y = 755 lies below the card, which ends
    // at y = 749.
    EXPECT_EQ(shot.pixelColor(2, 300), QColor("#111418"));           // page colour left of the card
    EXPECT_EQ(shot.pixelColor(100, 755), QColor("#111418"));         // and below it
}

TEST_F(RightPanelTest, TabGeometryFollowsTheBarWidth)
{
    showAndWait(panel.get());
    // The 254 px between the two 10 px side margins (274 − 20) are split 85 + 85 + 84, so the tabs
    // end at x = 94, 179 and 263 and span y 10–51.
    EXPECT_EQ(tabs->tabRect(0), QRect(10, 10, 85, 42));
    EXPECT_EQ(tabs->tabRect(1), QRect(95, 10, 85, 42));
    EXPECT_EQ(tabs->tabRect(2), QRect(180, 10, 84, 42));
    EXPECT_FALSE(tabs->tabRect(3).isValid());
    EXPECT_FALSE(tabs->tabRect(-1).isValid());

    const struct {
        QPoint point;
        int index;
    } cases[] = {{{10, 10}, 0}, {{95, 30}, 1}, {{263, 51}, 2}, {{264, 30}, -1}, {{50, 9}, -1}, {{50, 52}, -1}};
    for (const auto& c : cases) EXPECT_EQ(tabs->tabIndexAt(c.point), c.index) << c.point.x() << "," << c.point.y();

    // At 20 px the margins leave 0 px for the tabs, so every rect is empty and no point hits a
    // tab.
    StandaloneRightPanelTabs narrow;
    narrow.resize(20, 52);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(narrow.tabRect(i).width(), 0);
    for (int x = 0; x < 20; ++x) EXPECT_EQ(narrow.tabIndexAt(QPoint(x, 30)), -1);
}

TEST_F(RightPanelTest, LeftReleaseOnATabSwitchesThePage)
{
    showAndWait(panel.get());
    // x = 130 lies in tab 1 (95–179); x = 220 below lies in tab 2.
    releaseOnTab(Qt::LeftButton, QPoint(130, 30));
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(stack->currentIndex(), 1);
    const QImage shot = saveShot(panel.get(), QStringLiteral("right-panel-measure"));
    EXPECT_EQ(pixelOfBar(shot, QPoint(137, 50)), QColor("#20D7E5"));
    EXPECT_EQ(pixelOfBar(shot, QPoint(52, 50)), QColor("#1A1E21"));

    // A right-button release changes nothing; a release outside every tab neither.
    releaseOnTab(Qt::RightButton, QPoint(220, 30));
    // y = 5 lies above the tabs' top edge at y = 10, so this release hits no tab.
    releaseOnTab(Qt::LeftButton, QPoint(220, 5));
    EXPECT_EQ(stack->currentIndex(), 1);
    EXPECT_EQ(tabs->currentIndex(), 1);

    releaseOnTab(Qt::LeftButton, QPoint(220, 30));
    EXPECT_EQ(stack->currentIndex(), 2);
    EXPECT_EQ(tabs->currentIndex(), 2);
}

// Expected reports: the first click on tab 1 gives 1, the repeat gives nothing, the press on tab 2
// released on tab 0 gives 0, and the right click gives nothing.
TEST_F(RightPanelTest, BarCallbackFiresOnlyOnAChange)
{
    StandaloneRightPanelTabs bar;
    bar.resize(274, 52);
    showAndWait(&bar);
    QList<int> reported;
    bar.updateTabChangedCallback([&reported](int index) { reported << index; });
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(130, 30));
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(130, 30));
    // A press on tab 2 released on tab 0: the release decides.
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(220, 30));
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(20, 30));
    QTest::mouseClick(&bar, Qt::RightButton, {}, QPoint(220, 30));
    EXPECT_EQ(reported, (QList<int>{1, 0}));
}

TEST_F(RightPanelTest, SelectOperationsIgnoreBadIndicesAndRepaintOnlyOnChange)
{
    showAndWait(panel.get());
    // Index 3 and −1 lie outside the three pages and leave both indices at 0.
    panel->selectTab(3);
    panel->selectTab(-1);
    EXPECT_EQ(stack->currentIndex(), 0);
    EXPECT_EQ(tabs->currentIndex(), 0);

    panel->selectSegmentationTab();
    EXPECT_EQ(stack->currentIndex(), 2);
    EXPECT_EQ(tabs->currentIndex(), 2);
    panel->selectMeasurementTab();
    EXPECT_EQ(stack->currentIndex(), 1);
    EXPECT_EQ(tabs->currentIndex(), 1);
    // Flushes the repaints queued by the switches above, so that the counter installed next starts
    // from a quiet bar.
    QCoreApplication::processEvents();

    PaintCounter paints(tabs);
    // Measurement is already current, so this call must not trigger a repaint.
    panel->selectMeasurementTab();
    QCoreApplication::processEvents();
    EXPECT_EQ(paints.count, 0);
    panel->selectTab(0);
    QCoreApplication::processEvents();
    EXPECT_GT(paints.count, 0);
    EXPECT_EQ(stack->currentIndex(), 0);
}

TEST_F(RightPanelTest, RefreshTextsFollowsTheLanguageAndKeepsTheSelection)
{
    panel->selectMeasurementTab();
    // The language switches before the panel is shown; refreshTexts must then rename the tabs and
    // keep tab 1 selected.
    services::LanguageService::instance().applyConfiguredLanguage(QStringLiteral("de"));
    panel->refreshTexts();
    EXPECT_EQ(tabs->tabTitles(), (QStringList{"Info", "Messen", "Segment"}));
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(stack->currentIndex(), 1);
    showAndWait(panel.get());
    saveShot(panel.get(), QStringLiteral("right-panel-german"));
}

TEST_F(RightPanelTest, ForwardsCallbacksToTheViews)
{
    int tagRequests = 0;
    panel->updateViewDicomTagsCallback([&tagRequests] { ++tagRequests; });
    services::models::DisplaySet displaySet;
    displaySet.imageIds = {QStringLiteral("wadors:none")};
    // A display set with one image id is given so that the DICOM tag button is enabled and can be
    // clicked.
    panel->updateInformation(displaySet, QString());
    showAndWait(panel.get());
    QPushButton* button = dicomTagButton(panel->findChild<StandaloneInfoPanelView*>());
    ASSERT_TRUE(button);
    ASSERT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(tagRequests, 1);
}

TEST(StandalonePlaceholderPanelViewTest, ShowsOneCentredGreyText)
{
    StandalonePlaceholderPanelView view(QStringLiteral("Nothing here"));
    view.resize(274, 300);
    showAndWait(&view);
    const QList<QLabel*> labels = view.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.first()->text(), QStringLiteral("Nothing here"));
    EXPECT_EQ(labels.first()->alignment(), Qt::AlignCenter);
    // Centred vertically by the two stretches.
    EXPECT_NEAR(labels.first()->geometry().center().y(), 150, 2);
}

TEST_F(RightPanelTest, ForwardsSegmentationDataAndCallbacks)
{
    QStringList calls;
    panel->updateCreateSegmentationCallback([&calls] { calls << QStringLiteral("create"); });
    panel->updateAddSegmentCallback([&calls](const QString& id) { calls << QStringLiteral("add ") + id; });
    services::models::SegmentationListData data;
    services::models::SegmentationListItem item;
    item.segmentationId = QStringLiteral("SEG_1");
    item.label = QStringLiteral("Chest");
    data.segmentations << item;
    panel->updateSegmentations(data);
    panel->selectSegmentationTab();
    showAndWait(panel.get());

    auto* view = panel->findChild<StandaloneSegmentationPanelView*>();
    ASSERT_TRUE(view);
    QTest::mouseClick(view->findChild<QToolButton*>(QStringLiteral("segmentationCreateButton")), Qt::LeftButton);
    QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("segmentationAddLabelButton")), Qt::LeftButton);
    EXPECT_EQ(calls, (QStringList{"create", "add SEG_1"}));

    // While importing, the task detail label shows the given file path.
    panel->updateSegmentationImporting(true, QStringLiteral("/tmp/labels.nii.gz"));
    auto* detail = view->findChild<QLabel*>(QStringLiteral("segmentationTaskDetail"));
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->text(), QStringLiteral("/tmp/labels.nii.gz"));
    panel->updateSegmentationProcessing(false, QString(), QString());
    panel->updateOpeningSegmentation3D(QStringLiteral("SEG_1"));
    // Runs pending deferred deletions, so the findChild below sees only the widgets that exist
    // after the updates.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* show3D = view->findChild<QPushButton*>(QStringLiteral("segmentationShow3DButton"));
    ASSERT_TRUE(show3D);
    EXPECT_FALSE(show3D->isEnabled());
    saveShot(panel.get(), QStringLiteral("right-panel-segmentation"));
}
