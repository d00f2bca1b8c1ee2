#pragma once

#include "render/core/utilities/SliceGeometry.h"
#include "ui/center/CenterViewData.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class CenterPlaybackPanel;
class MprGridView;

// The MPR page of the centre panel: builds the series' volume through the volume cache and
// shows it in a fresh three-cell grid, keeps one invert flag for the three cells, and drives
// the shared cine bar from the selected cell. A result for a series that is no longer the
// current request is dropped.
class MprModeView : public QWidget {
    Q_OBJECT

public:
    using DisplaySetDroppedCallback = std::function<void(const QString& seriesId)>;
    using ViewportClickedCallback = std::function<void(int row, int col)>;

    explicit MprModeView(QWidget* parent = nullptr);
    ~MprModeView() override;

    void updateMprData(const QString& seriesId, const QList<QString>& imageIds);
    void addMprGridView();
    void removeMprGridView();
    void unloadMprViewportsForModeExit();

    void updateSegmentationOverlay(const QString& text);
    void updateViewportOverlayVisibility(const StackViewportOverlayVisibilityConfig& config);
    void refreshTexts() const;
    void updateDisplaySetDroppedCallback(DisplaySetDroppedCallback callback);
    void updateViewportClickedCallback(ViewportClickedCallback callback);

    void selectViewport(int row, int col) const;
    void jumpSelectedViewportSliceByOffset(int offset) const;
    void jumpSelectedViewportToSliceIndex(int sliceIndex) const;
    void jumpSelectedViewportToFirstSlice() const;
    void jumpSelectedViewportToLastSlice() const;
    void zoomSelectedViewportByFactor(double factor) const;
    void rotateSelectedViewportClockwise90() const;
    void resetSelectedViewportView() const;
    void toggleInvertForAllViewports();

    void updatePlaybackPanel(CenterPlaybackPanel* bar);
    void updateCinePlaybackVisible(bool visible);
    void refreshPlaybackBarFromSelectedViewport() const;
    void pauseAllPlayback() const;
    void handlePlaybackBarToggled(bool playing, int fps) const;
    void handlePlaybackBarSliceIndexChanged(int sliceIndex) const;
    void handlePlaybackBarFpsChanged(int fps) const;

    // Read access for the owner and tests.
    MprGridView* currentGridView() const { return gridView; }
    const QString& currentVolumeIdValue() const { return currentVolumeId; }
    bool isInvertEnabled() const { return invertEnabled; }
    bool isCinePlaybackVisible() const { return cinePlaybackVisible; }
    CenterPlaybackPanel* boundPlaybackPanel() const;

private:
    void handleVolumeReady(const QString& volumeId);
    void handleVolumeFailed(const QString& volumeId, const QString& reason,
                            const std::optional<render::core::utilities::SliceGeometryProblem>& problem = {});

    MprGridView* gridView = nullptr;
    QPointer<CenterPlaybackPanel> playbackPanel;
    QString currentVolumeId;
    QString segmentationOverlayText;
    StackViewportOverlayVisibilityConfig overlayVisibilityConfig;
    bool cinePlaybackVisible = false;
    bool invertEnabled = false;
    DisplaySetDroppedCallback displaySetDroppedCallback;
    ViewportClickedCallback viewportClickedCallback;
};
