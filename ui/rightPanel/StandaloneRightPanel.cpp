/*
 * Builds a fixed-width right panel. A rounded dark card holds a tab bar above a stacked page host
 * with three pages in a fixed order: information at 0, measurements at 1 and segmentations at 2.
 * Clicking a tab calls showPage, which switches the stack and marks that tab as selected, so the
 * two stay in step. The public update methods each pass their data or callback to the matching
 * page. refreshTexts passes a language change on to the tabs and all three pages.
 */
#include "ui/rightPanel/StandaloneRightPanel.h"

#include "services/models/DisplaySet.h"
#include "services/models/MeasurementListData.h"
#include "services/models/SegmentationListData.h"
#include "ui/rightPanel/StandaloneInfoPanelView.h"
#include "ui/rightPanel/StandaloneMeasurementPanelView.h"
#include "ui/rightPanel/StandaloneRightPanelTabs.h"
#include "ui/rightPanel/StandaloneSegmentationPanelView.h"

#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// The rounded card that carries the tab bar and the pages.
class StandaloneRightPanelFrame : public QWidget {
public:
    explicit StandaloneRightPanelFrame(QWidget* parent) : QWidget(parent)
    {
        // The styled background and auto-fill are turned off, so only paintEvent fills the frame.
        // Its rounded corners then show the panel's background.
        setAttribute(Qt::WA_StyledBackground, false);
        setAutoFillBackground(false);
    }
    ~StandaloneRightPanelFrame() override = default;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(QStringLiteral("#1A1E21")));
        // Subtracting 1 keeps the right and bottom edges of the antialiased rectangle inside the
        // widget. The corner radius is 8 px on both axes.
        painter.drawRoundedRect(QRectF(0, 0, width() - 1, height() - 1), 8, 8);
    }
};

} // namespace

StandaloneRightPanel::StandaloneRightPanel(QWidget* parent) : QWidget(parent)
{
    setupUi();
}

StandaloneRightPanel::~StandaloneRightPanel() = default;

void StandaloneRightPanel::setupUi()
{
    // The width is fixed, so the panel does not stretch with the window. The margins set below
    // form the gap around the card.
    setFixedWidth(288);
    setStyleSheet(QStringLiteral("background-color: #111418;"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 0, 8, 10);
    layout->setSpacing(0);

    auto* card = new StandaloneRightPanelFrame(this);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->setSpacing(0);

    tabs = new StandaloneRightPanelTabs(card);
    tabs->setFixedHeight(52);
    // A tab click goes through showPage, so its range check and tab marking apply to clicks too.
    tabs->updateTabChangedCallback([this](int index) { showPage(index); });
    cardLayout->addWidget(tabs, 0);

    auto* pageHost = new QWidget(card);
    pageHost->setStyleSheet(QStringLiteral("background: transparent;"));
    stackedLayout = new QStackedLayout(pageHost);
    stackedLayout->setContentsMargins(0, 0, 0, 0);
    stackedLayout->setSpacing(0);
    infoPanelView = new StandaloneInfoPanelView(pageHost);
    measurementPanelView = new StandaloneMeasurementPanelView(pageHost);
    segmentationPanelView = new StandaloneSegmentationPanelView(pageHost);
    // The order in which pages are added fixes their indices. selectMeasurementTab relies on index
    // 1 and selectSegmentationTab on index 2.
    stackedLayout->addWidget(infoPanelView);
    stackedLayout->addWidget(measurementPanelView);
    stackedLayout->addWidget(segmentationPanelView);

    cardLayout->addWidget(pageHost, 1);
    layout->addWidget(card, 1);

    // The information page is shown first, and tab 0 is marked to match it.
    if (stackedLayout->count() > 0) showPage(0);
}

void StandaloneRightPanel::showPage(int index) const
{
    // An index outside the stack is ignored. For example, selectTab(3) with three pages changes
    // neither the page nor the tab.
    if (!stackedLayout || index < 0 || index >= stackedLayout->count()) return;
    stackedLayout->setCurrentIndex(index);
    if (tabs) tabs->updateSelectedTab(index);
}

void StandaloneRightPanel::updateInformation(const services::models::DisplaySet& displaySet,
                                             const QString& imageId) const
{
    // The information page forwarders pass their arguments on unchanged. The page decides how to
    // show an image's details, a blank state or the series note.
    if (infoPanelView) infoPanelView->updateInformation(displaySet, imageId);
}

void StandaloneRightPanel::updateInformationEmpty() const
{
    if (infoPanelView) infoPanelView->updateInformationEmpty();
}

void StandaloneRightPanel::updateSeriesNote(const QString& note, bool editable) const
{
    if (infoPanelView) infoPanelView->updateSeriesNote(note, editable);
}

void StandaloneRightPanel::updateViewDicomTagsCallback(std::function<void()> callback) const
{
    if (infoPanelView) infoPanelView->updateViewDicomTagsCallback(std::move(callback));
}

void StandaloneRightPanel::updateSeriesNoteChangedCallback(std::function<void(const QString&)> callback) const
{
    if (infoPanelView) infoPanelView->updateSeriesNoteChangedCallback(std::move(callback));
}

void StandaloneRightPanel::updateMeasurements(const standalone::services::models::MeasurementListData& data) const
{
    // The measurement page compares the pushed list with its last one and rebuilds nothing when
    // they match. Repeated pushes of the same data are therefore cheap.
    if (measurementPanelView) measurementPanelView->updateMeasurements(data);
}

void StandaloneRightPanel::updateMeasurementNoteChangedCallback(
    std::function<void(const QString&, const QString&)> callback) const
{
    if (measurementPanelView) measurementPanelView->updateNoteChangedCallback(std::move(callback));
}

void StandaloneRightPanel::updateMeasurementSelectedCallback(std::function<void(const QString&)> callback) const
{
    if (measurementPanelView) measurementPanelView->updateMeasurementSelectedCallback(std::move(callback));
}

void StandaloneRightPanel::updateMeasurementDeleteRequestedCallback(
    std::function<void(const QString&)> callback) const
{
    if (measurementPanelView) measurementPanelView->updateMeasurementDeleteRequestedCallback(std::move(callback));
}

void StandaloneRightPanel::updateSegmentations(const services::models::SegmentationListData& data) const
{
    if (segmentationPanelView) segmentationPanelView->updateSegmentations(data);
}

void StandaloneRightPanel::updateSegmentationImporting(bool importing, const QString& text) const
{
    // Importing and processing states go straight to the segmentation page, which owns their
    // display.
    if (segmentationPanelView) segmentationPanelView->updateImporting(importing, text);
}

void StandaloneRightPanel::updateSegmentationProcessing(bool processing, const QString& title,
                                                        const QString& detail) const
{
    if (segmentationPanelView) segmentationPanelView->updateProcessing(processing, title, detail);
}

void StandaloneRightPanel::updateOpeningSegmentation3D(const QString& segmentationId) const
{
    if (segmentationPanelView) segmentationPanelView->updateOpeningSegmentation3D(segmentationId);
}

void StandaloneRightPanel::updateCreateSegmentationCallback(std::function<void()> callback) const
{
    // The segmentation callbacks are passed on to the segmentation page in the same way. Each one
    // is called with the segmentation id, and with a segment index where the signature has one.
    if (segmentationPanelView) segmentationPanelView->updateCreateSegmentationCallback(std::move(callback));
}

void StandaloneRightPanel::updateImportSegmentationCallback(std::function<void()> callback) const
{
    if (segmentationPanelView) segmentationPanelView->updateImportSegmentationCallback(std::move(callback));
}

void StandaloneRightPanel::updateAiSegmentationCallback(std::function<void()> callback) const
{
    if (segmentationPanelView) segmentationPanelView->updateAiSegmentationCallback(std::move(callback));
}

void StandaloneRightPanel::updateApplySegmentationCallback(std::function<void(const QString&)> callback) const
{
    if (segmentationPanelView) segmentationPanelView->updateApplySegmentationCallback(std::move(callback));
}

void StandaloneRightPanel::updateExportSegmentationCallback(std::function<void(const QString&)> callback) const
{
    if (segmentationPanelView) segmentationPanelView->updateExportSegmentationCallback(std::move(callback));
}

void StandaloneRightPanel::updateShowSegmentation3DCallback(std::function<void(const QString&)> callback) const
{
    if (segmentationPanelView) segmentationPanelView->updateShowSegmentation3DCallback(std::move(callback));
}

void StandaloneRightPanel::updateDeleteSegmentationCallback(std::function<void(const QString&)> callback) const
{
    if (segmentationPanelView) segmentationPanelView->updateDeleteSegmentationCallback(std::move(callback));
}

void StandaloneRightPanel::updateAddSegmentCallback(std::function<void(const QString&)> callback) const
{
    if (segmentationPanelView) segmentationPanelView->updateAddSegmentCallback(std::move(callback));
}

void StandaloneRightPanel::updateSelectSegmentCallback(std::function<void(const QString&, int)> callback) const
{
    if (segmentationPanelView) segmentationPanelView->updateSelectSegmentCallback(std::move(callback));
}

void StandaloneRightPanel::updateRenameSegmentationCallback(
    std::function<void(const QString&, const QString&)> callback) const
{
    if (segmentationPanelView) segmentationPanelView->updateRenameSegmentationCallback(std::move(callback));
}

void StandaloneRightPanel::updateRenameSegmentCallback(
    std::function<void(const QString&, int, const QString&)> callback) const
{
    if (segmentationPanelView) segmentationPanelView->updateRenameSegmentCallback(std::move(callback));
}

void StandaloneRightPanel::updateDeleteSegmentCallback(std::function<void(const QString&, int)> callback) const
{
    if (segmentationPanelView) segmentationPanelView->updateDeleteSegmentCallback(std::move(callback));
}

void StandaloneRightPanel::updateSegmentVisibilityCallback(
    std::function<void(const QString&, int, bool)> callback) const
{
    if (segmentationPanelView) segmentationPanelView->updateSegmentVisibilityCallback(std::move(callback));
}

void StandaloneRightPanel::refreshTexts() const
{
    // The measurement page rebuilds every card here, so any open measurement note edit is closed.
    if (tabs) tabs->refreshTexts();
    if (infoPanelView) infoPanelView->refreshTexts();
    if (measurementPanelView) measurementPanelView->refreshTexts();
    if (segmentationPanelView) segmentationPanelView->refreshTexts();
}

void StandaloneRightPanel::selectTab(int index) const
{
    // This uses the same path as a tab click, so the page and the tab stay in step.
    showPage(index);
}

void StandaloneRightPanel::selectMeasurementTab() const
{
    // The count check keeps the fixed index within the stack.
    if (stackedLayout && stackedLayout->count() > 1) showPage(1);
}

void StandaloneRightPanel::selectSegmentationTab() const
{
    // The count check keeps the fixed index within the stack; with fewer than three pages nothing
    // happens.
    if (stackedLayout && stackedLayout->count() > 2) showPage(2);
}
