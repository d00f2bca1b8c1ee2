#pragma once

#include "render/cache/ImageRecords.h"
#include "render/core/utilities/SliceGeometry.h"
#include "render/events/RenderEventTarget.h"
#include "ui/center/CenterViewData.h"
#include "ui/center/overlay/StackViewportOverlayData.h"
#include "ui/center/stack/StackViewportOverlayMetadata.h"
#include "ui/volume3d/Volume3DLoadingIndicator.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QDropEvent;
class QLabel;
class QMouseEvent;
class StackViewportFrameWidget;
class StackViewportLeftBottomOverlay;
class StackViewportLeftOrientationOverlay;
class StackViewportLeftTopOverlay;
class StackViewportRightTopOverlay;
class StackViewportSegmentationOverlay;
class StackViewportTopOrientationOverlay;
struct StackViewportOverlaySet;

namespace render::core {
class VolumeViewport;
struct VoiRange;
} // namespace render::core

// The spinner an MPR cell shows over its frame until its first volume is on screen: the
// arc of the 3D window's indicator in a fixed 44 x 44 px square.
class MprLoadingIndicator : public Volume3DLoadingIndicator {
    Q_OBJECT

public:
    static constexpr int kSide = 44;
    explicit MprLoadingIndicator(QWidget* parent = nullptr);
};

// One cell of the MPR layout: hosts the volume viewport "mpr-<row>-<col>" showing one
// orientation of a cached volume in the rounded frame, lays the corner overlays over it and
// shows a spinner until its first volume is loaded (or a status text when the volume could
// not be built). Clicks and drops are reported on the next turn of the event loop, so the
// owner may rebuild the grid (and delete this cell) in answer.
//
// Implementation: VolumeViewportWidget.cpp (construction, loading, commands, input) and
// VolumeViewportWidgetOverlays.cpp (overlay records, placement, readout, spinner).
class VolumeViewportWidget : public QWidget {
    Q_OBJECT

public:
    using DisplaySetDroppedCallback = std::function<void(const QString& seriesId)>;
    using ViewportClickedCallback = std::function<void(int row, int col)>;
    using PlaybackSliceStateChangedCallback = std::function<void(int sliceIndex, int sliceCount, bool playing)>;

    VolumeViewportWidget(int row, int col, render::cache::VolumeOrientation orientation, QWidget* parent = nullptr);
    ~VolumeViewportWidget() override;

    // --- identity and queries ---
    int row() const { return rowValue; }
    int col() const { return colValue; }
    const QString& viewportId() const { return viewportIdValue; }
    render::cache::VolumeOrientation orientation() const { return orientationValue; }
    const QString& volumeId() const { return volumeIdValue; }
    render::core::VolumeViewport* renderViewport() const;
    QString currentImageId() const;
    bool isPlaying() const;
    int currentSliceIndex() const;
    int totalSliceCount() const;

    // --- data ---
    void loadView(const QString& volumeId);
    // The volume could not be built: the spinner gives way to a status text.
    void updateLoadFailed();
    // The series' slices make no volume: the status text says where they fail.
    void updateLoadRefused(render::core::utilities::SliceGeometryProblem problem);
    void updateSelected(bool selected);
    void updateInvert(bool invert);
    void updateInvertPresentation(bool inverted);
    void updateSegmentationOverlay(const QString& label);
    void updateViewportOverlayVisibility(const StackViewportOverlayVisibilityConfig& config);
    void applyViewportOverlayVisibility();
    void refreshTexts();

    // --- commands ---
    void jumpSliceByOffset(int offset);
    void jumpToSliceIndex(int index);
    void jumpToFirstSlice();
    void jumpToLastSlice();
    void zoomByFactor(double factor);
    void rotateClockwise90();
    void resetView();
    void play(int fps);
    void pause();
    void updatePlaybackFps(int fps);

    // --- callbacks ---
    void updateDisplaySetDroppedCallback(DisplaySetDroppedCallback callback);
    void updateViewportClickedCallback(ViewportClickedCallback callback);
    void updatePlaybackSliceStateChangedCallback(PlaybackSliceStateChangedCallback callback);
    void notifyPlaybackSliceStateChanged();
    void notifyViewportClicked();

    // --- overlays (VolumeViewportWidgetOverlays.cpp) ---
    void updateLeftTopOverlayData();
    void updateLeftBottomOverlayData();
    void updateRightTopOverlayData();
    void updateOrientationOverlayData();
    void updateOverlayDataForCurrentSlice();
    void updateLeftTopOverlayZoom();
    void updateLeftTopOverlayVoi(const render::core::VoiRange& range);
    void updateOverlayPositions();
    void scheduleOverlayPositionsUpdate();
    void updateLoadingVisible(bool visible);
    void updateMouseReadout(const QMouseEvent* event);
    void clearMouseReadout();

    // --- drag and drop ---
    void handleDropEvent(QDropEvent* event);

    // Read access for the owner and tests.
    bool isSelected() const { return selected; }
    bool isInvertPresented() const { return invertPresented; }
    bool isLoadingVisible() const { return loadingVisible; }
    MprLoadingIndicator* loadingIndicatorWidget() const { return loadingIndicator; }
    QLabel* statusLabelWidget() const { return statusLabel; }
    const StackViewportLeftBottomOverlayData& currentLeftBottomOverlayData() const { return leftBottomOverlayData; }
    const StackViewportOverlayVisibilityConfig& viewportOverlayVisibility() const { return overlayVisibility; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildOverlays();
    StackViewportOverlaySet overlaySet() const;
    void subscribeViewportEvents();
    void runLoadStep(const QString& requestedVolumeId);
    void handleVoiModified(const render::core::VoiRange& range, bool invert);
    // The overlays follow any other slice (wheel, playback, a crosshairs move or turn), then
    // the playback state is reported.
    void handleSliceStateChanged(int sliceIndex, int sliceCount);
    void handleClearButtonHovered(bool hovered);
    void hideViewportLabels() const;
    void afterOverlayUpdate();
    void placeStatusLabel();
    void updateStatusText(const QString& key);

    int rowValue = 0;
    int colValue = 0;
    QString viewportIdValue;
    render::cache::VolumeOrientation orientationValue = render::cache::Axial;
    QString volumeIdValue;
    render::core::VolumeViewport* volumeViewport = nullptr;
    render::events::Subscription volumeNewImageSubscription;
    render::events::Subscription cameraModifiedSubscription;
    render::events::Subscription voiModifiedSubscription;
    QWidget* viewportHost = nullptr;
    StackViewportFrameWidget* frameWidget = nullptr;
    StackViewportLeftTopOverlay* leftTopOverlay = nullptr;
    StackViewportLeftBottomOverlay* leftBottomOverlay = nullptr;
    StackViewportRightTopOverlay* rightTopOverlay = nullptr;
    StackViewportTopOrientationOverlay* topOrientationOverlay = nullptr;
    StackViewportLeftOrientationOverlay* leftOrientationOverlay = nullptr;
    StackViewportSegmentationOverlay* segmentationOverlay = nullptr;
    MprLoadingIndicator* loadingIndicator = nullptr;
    QLabel* statusLabel = nullptr;
    QString statusKey;
    // Shown instead of the key's text while set.
    std::optional<render::core::utilities::SliceGeometryProblem> statusProblem;
    StackViewportOverlayVisibilityConfig overlayVisibility;
    StackViewportLeftBottomOverlayData leftBottomOverlayData;
    StackViewportOverlayMetadataCache overlayMetadataCache;
    std::pair<int, int> shownSliceState{-1, 0}; // slice index and count the overlays show
    DisplaySetDroppedCallback displaySetDroppedCallback;
    ViewportClickedCallback viewportClickedCallback;
    PlaybackSliceStateChangedCallback playbackSliceStateChangedCallback;
    bool selected = false;
    bool invertPresented = false;
    bool invertRequested = false; // the last updateInvert since the last loadView
    bool loadingVisible = false;
    bool clickReportQueued = false;
};
