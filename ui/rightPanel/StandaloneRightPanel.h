#pragma once

#include <QWidget>

#include <functional>

class QStackedLayout;
class StandaloneInfoPanelView;
class StandaloneMeasurementPanelView;
class StandaloneRightPanelTabs;

namespace services::models {
struct DisplaySet;
}
namespace standalone::services::models {
struct MeasurementListData;
}

// The right-hand column of the main window: a painted card with a three-tab bar over the
// information, measurement and segmentation pages. It only switches pages and passes every
// update and callback on to the page that owns it.
class StandaloneRightPanel : public QWidget {
    Q_OBJECT

public:
    explicit StandaloneRightPanel(QWidget* parent = nullptr);
    ~StandaloneRightPanel() override;

    void updateInformation(const services::models::DisplaySet& displaySet, const QString& imageId) const;
    void updateInformationEmpty() const;
    void updateSeriesNote(const QString& note, bool editable) const;
    void updateViewDicomTagsCallback(std::function<void()> callback) const;
    void updateSeriesNoteChangedCallback(std::function<void(const QString& note)> callback) const;

    void updateMeasurements(const standalone::services::models::MeasurementListData& data) const;
    void updateMeasurementNoteChangedCallback(
        std::function<void(const QString& recordId, const QString& note)> callback) const;
    void updateMeasurementSelectedCallback(std::function<void(const QString& recordId)> callback) const;
    void updateMeasurementDeleteRequestedCallback(std::function<void(const QString& recordId)> callback) const;

    void refreshTexts() const;
    void selectTab(int index) const;
    void selectMeasurementTab() const;
    void selectSegmentationTab() const;

private:
    void setupUi();
    void showPage(int index) const;

    StandaloneRightPanelTabs* tabs = nullptr;
    QStackedLayout* stackedLayout = nullptr;
    StandaloneInfoPanelView* infoPanelView = nullptr;
    StandaloneMeasurementPanelView* measurementPanelView = nullptr;
    // Page 2 is the segmentation page. It stays an empty widget (object name
    // "segmentationPanelSlot") until the segmentation view takes its place, with its forwarders.
    QWidget* segmentationPanelSlot = nullptr;
};
