#include "ui/rightPanel/StandaloneRightPanel.h"

#include "services/models/DisplaySet.h"
#include "services/models/MeasurementListData.h"
#include "ui/rightPanel/StandaloneInfoPanelView.h"
#include "ui/rightPanel/StandaloneMeasurementPanelView.h"
#include "ui/rightPanel/StandaloneRightPanelTabs.h"

#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// The rounded card that carries the tab bar and the pages.
class StandaloneRightPanelFrame : public QWidget {
public:
    explicit StandaloneRightPanelFrame(QWidget* parent) : QWidget(parent)
    {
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
    tabs->updateTabChangedCallback([this](int index) { showPage(index); });
    cardLayout->addWidget(tabs, 0);

    auto* pageHost = new QWidget(card);
    pageHost->setStyleSheet(QStringLiteral("background: transparent;"));
    stackedLayout = new QStackedLayout(pageHost);
    stackedLayout->setContentsMargins(0, 0, 0, 0);
    stackedLayout->setSpacing(0);
    infoPanelView = new StandaloneInfoPanelView(pageHost);
    measurementPanelView = new StandaloneMeasurementPanelView(pageHost);
    segmentationPanelSlot = new QWidget(pageHost);
    segmentationPanelSlot->setObjectName(QStringLiteral("segmentationPanelSlot"));
    stackedLayout->addWidget(infoPanelView);
    stackedLayout->addWidget(measurementPanelView);
    stackedLayout->addWidget(segmentationPanelSlot);

    cardLayout->addWidget(pageHost, 1);
    layout->addWidget(card, 1);

    if (stackedLayout->count() > 0) showPage(0);
}

void StandaloneRightPanel::showPage(int index) const
{
    if (!stackedLayout || index < 0 || index >= stackedLayout->count()) return;
    stackedLayout->setCurrentIndex(index);
    if (tabs) tabs->updateSelectedTab(index);
}

void StandaloneRightPanel::updateInformation(const services::models::DisplaySet& displaySet,
                                             const QString& imageId) const
{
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

void StandaloneRightPanel::refreshTexts() const
{
    if (tabs) tabs->refreshTexts();
    if (infoPanelView) infoPanelView->refreshTexts();
    if (measurementPanelView) measurementPanelView->refreshTexts();
}

void StandaloneRightPanel::selectTab(int index) const
{
    showPage(index);
}

void StandaloneRightPanel::selectMeasurementTab() const
{
    if (stackedLayout && stackedLayout->count() > 1) showPage(1);
}

void StandaloneRightPanel::selectSegmentationTab() const
{
    if (stackedLayout && stackedLayout->count() > 2) showPage(2);
}
