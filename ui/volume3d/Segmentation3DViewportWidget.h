#pragma once

#include "render/core/utilities/SliceGeometry.h"
#include "render/polymorphicSegmentation/SurfaceData.h"
#include "ui/volume3d/Volume3DStatusOverlay.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class Volume3DLoadingIndicator;

namespace render::core {
class VolumeViewport3D;
}

// The spinner of the segmentation window is the volume window's.
using Segmentation3DLoadingIndicator = Volume3DLoadingIndicator;

// The central widget of the 3D segmentation window: one 3D viewport showing the surfaces of
// one labelmap segmentation (the volume rendering itself hidden) in the scene of its series,
// a title box at the top left, a view direction box at the top right and a detail panel at
// the bottom right that lists the segments and hides or shows their surfaces. Only the
// latest request changes the display.
class Segmentation3DViewportWidget : public QWidget {
    Q_OBJECT

public:
    using SurfaceList = QList<render::polymorphicSegmentation::surface::SurfaceData>;

    explicit Segmentation3DViewportWidget(QWidget* parent = nullptr);
    ~Segmentation3DViewportWidget() override;

    void updateSegmentationSurfaceData(const QString& seriesId, const QList<QString>& imageIds,
                                       const QString& segmentationId, const SurfaceList& surfaces);
    void refreshTexts();

    void updateStatusByKey(const QString& key, bool visible);
    // Shows why the series' slices make no volume, and keeps it across language changes.
    void updateStatusRefused(const render::core::utilities::SliceGeometryProblem& problem);
    void updateStatus(const QString& text, bool visible);
    void repositionOverlays();

    void updateSegmentationDetailExpanded(bool expanded);
    void updateAllSegmentationSurfacesVisible(bool visible);
    void updateSingleSegmentationSurfaceVisible(int segmentIndex, bool visible);
    void applySelectedViewDirection(int index);
    void rebuildSegmentationDetailItems();
    void updateSegmentationDetailControls();

    QString segmentLabelForIndex(int segmentIndex) const;
    // "#RRGGBB" of the segment in the default colour table; "#FFFFFF" without an entry.
    static QString colorForSegmentIndex(int segmentIndex);
    QPushButton* createEyeButton(QWidget* parent, bool visible, const QString& tooltip) const;

    // State and parts, for the window and its tests.
    const QString& viewportIdValue() const { return viewportId; }
    const QString& currentVolumeId() const { return volumeId; }
    const QString& currentSegmentationId() const { return segmentationId; }
    const QString& currentStatusKey() const { return statusKey; }
    const QList<int>& currentSegmentIndices() const { return segmentIndices; }
    const QHash<int, bool>& currentSegmentVisibility() const { return segmentVisibility; }
    bool isDetailExpanded() const { return detailExpanded; }
    bool areAllSurfacesVisible() const { return allSurfacesVisible; }
    render::core::VolumeViewport3D* viewport3D() const { return viewport; }
    QFrame* titleBox() const { return titleOverlay; }
    QLabel* title() const { return titleLabel; }
    QLabel* segmentationName() const { return segmentationNameLabel; }
    QFrame* directionBox() const { return directionOverlay; }
    QLabel* directionCaption() const { return viewDirectionLabel; }
    QComboBox* viewDirectionList() const { return viewDirectionComboBox; }
    QFrame* details() const { return detailPanel; }
    QLabel* detailTitle() const { return detailTitleLabel; }
    QPushButton* allVisibility() const { return allVisibilityButton; }
    QPushButton* detailExpand() const { return detailExpandButton; }
    QScrollArea* detailScroll() const { return detailScrollArea; }
    QVBoxLayout* detailItems() const { return detailItemsLayout; }
    Segmentation3DLoadingIndicator* spinner() const { return loadingIndicator; }
    QLabel* status() const { return statusLabel; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void createOverlayControls();
    void createSegmentationDetailPanel();
    // Sets the eye icon of the state, or its short text when the icon file is missing.
    void showEyeState(QPushButton* button, bool visible) const;
    ui::volume3d::StatusOverlay statusOverlay();
    QSize detailPanelSize() const;

    QString viewportId;
    QString volumeId;
    render::core::VolumeViewport3D* viewport = nullptr;
    QFrame* titleOverlay = nullptr;
    QLabel* titleLabel = nullptr;
    QLabel* segmentationNameLabel = nullptr;
    QFrame* directionOverlay = nullptr;
    QLabel* viewDirectionLabel = nullptr;
    QComboBox* viewDirectionComboBox = nullptr;
    QFrame* detailPanel = nullptr;
    QLabel* detailTitleLabel = nullptr;
    QPushButton* allVisibilityButton = nullptr;
    QPushButton* detailExpandButton = nullptr;
    QScrollArea* detailScrollArea = nullptr;
    QVBoxLayout* detailItemsLayout = nullptr;
    Segmentation3DLoadingIndicator* loadingIndicator = nullptr;
    QLabel* statusLabel = nullptr;
    QString statusKey;
    // Shown instead of the key's text while set.
    std::optional<render::core::utilities::SliceGeometryProblem> statusProblem;
    QString segmentationId;
    QList<int> segmentIndices;
    QHash<int, QString> segmentLabels;
    QHash<int, bool> segmentVisibility;
    bool detailExpanded = false;
    bool allSurfacesVisible = true;
    // Counts valid requests: a result or failure is applied only for the latest one.
    quint64 requestSerial = 0;
};
