/*
 * Declares the right-hand panel's interface, which moves data one way and user actions the other.
 * Callers push data into the three pages through the update methods, and the panel hands user
 * actions back through std::function callbacks that the caller installs. The panel's own state is
 * only five pointers: the tab bar, the stacked layout and the three page views. All of them start
 * null, and every public method is const. The page and model types are only forward-declared, so
 * including this header pulls in none of their headers.
 */
#pragma once

#include <QWidget>

#include <functional>

// Only pointers to these classes appear below, so declarations suffice and their headers stay out
// of this one.
class QStackedLayout;
class StandaloneInfoPanelView;
class StandaloneMeasurementPanelView;
class StandaloneRightPanelTabs;
class StandaloneSegmentationPanelView;

namespace services::models {
struct DisplaySet;
struct SegmentationListData;
}
namespace standalone::services::models {
// The measurement list type sits in standalone::services::models, unlike the two types above, so
// callers must name it with that longer namespace.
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

    // Const applies to the pointer fields, not to the objects they point at, so these const
    // methods can still forward data and callbacks into the pages.
    void updateInformation(const services::models::DisplaySet& displaySet, const QString& imageId) const;
    void updateInformationEmpty() const;
    void updateSeriesNote(const QString& note, bool editable) const;
    // Each callback setter takes its std::function by value, so the caller may pass a temporary
    // lambda.
    void updateViewDicomTagsCallback(std::function<void()> callback) const;
    void updateSeriesNoteChangedCallback(std::function<void(const QString& note)> callback) const;

    void updateMeasurements(const standalone::services::models::MeasurementListData& data) const;
    void updateMeasurementNoteChangedCallback(
        std::function<void(const QString& recordId, const QString& note)> callback) const;
    void updateMeasurementSelectedCallback(std::function<void(const QString& recordId)> callback) const;
    void updateMeasurementDeleteRequestedCallback(std::function<void(const QString& recordId)> callback) const;

    void updateSegmentations(const services::models::SegmentationListData& data) const;
    void updateSegmentationImporting(bool importing, const QString& text) const;
    void updateSegmentationProcessing(bool processing, const QString& title, const QString& detail) const;
    void updateOpeningSegmentation3D(const QString& segmentationId) const;
    void updateCreateSegmentationCallback(std::function<void()> callback) const;
    void updateImportSegmentationCallback(std::function<void()> callback) const;
    void updateAiSegmentationCallback(std::function<void()> callback) const;
    void updateApplySegmentationCallback(std::function<void(const QString& segmentationId)> callback) const;
    void updateExportSegmentationCallback(std::function<void(const QString& segmentationId)> callback) const;
    void updateShowSegmentation3DCallback(std::function<void(const QString& segmentationId)> callback) const;
    void updateDeleteSegmentationCallback(std::function<void(const QString& segmentationId)> callback) const;
    void updateAddSegmentCallback(std::function<void(const QString& segmentationId)> callback) const;
    void updateSelectSegmentCallback(
        std::function<void(const QString& segmentationId, int segmentIndex)> callback) const;
    void updateRenameSegmentationCallback(
        std::function<void(const QString& segmentationId, const QString& name)> callback) const;
    void updateRenameSegmentCallback(
        std::function<void(const QString& segmentationId, int segmentIndex, const QString& name)> callback) const;
    void updateDeleteSegmentCallback(
        std::function<void(const QString& segmentationId, int segmentIndex)> callback) const;
    void updateSegmentVisibilityCallback(
        std::function<void(const QString& segmentationId, int segmentIndex, bool visible)> callback) const;

    void refreshTexts() const;
    // Tab indices follow the title order set in the tab bar: 0 information, 1 measurements, 2
    // segmentation.
    void selectTab(int index) const;
    void selectMeasurementTab() const;
    void selectSegmentationTab() const;

private:
    void setupUi();
    void showPage(int index) const;

    // Null until assigned; the header holds raw pointers, not owning smart pointers.
    StandaloneRightPanelTabs* tabs = nullptr;
    QStackedLayout* stackedLayout = nullptr;
    StandaloneInfoPanelView* infoPanelView = nullptr;
    StandaloneMeasurementPanelView* measurementPanelView = nullptr;
    StandaloneSegmentationPanelView* segmentationPanelView = nullptr;
};
