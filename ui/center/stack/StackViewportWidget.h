#pragma once

#include "render/events/RenderEventTarget.h"
#include "ui/center/CenterViewData.h"
#include "ui/center/overlay/StackViewportOverlayData.h"
#include "ui/center/stack/CachedStackState.h"
#include "ui/center/stack/StackViewportOverlayMetadata.h"

#include <QHash>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QDropEvent;
class QMimeData;
class QMouseEvent;
class QPainter;
class CinePlaybackWidget;
class StackSliderWidget;
class StackViewportFrameWidget;
class StackViewportLeftBottomOverlay;
class StackViewportLeftOrientationOverlay;
class StackViewportLeftTopOverlay;
class StackViewportRightTopOverlay;
class StackViewportSegmentationOverlay;
class StackViewportTopOrientationOverlay;
struct StackViewportOverlaySet;

namespace render::core {
class StackViewport;
struct VoiRange;
} // namespace render::core

// One cell of the default grid: hosts the 2D stack viewport "stack-<row>-<col>" in a
// rounded frame with the selection border, lays the corner overlays over it, remembers per
// series how it was last viewed, accepts series dropped from the study list and runs the
// commands of the centre panel. Callbacks report clicks, drops and the frame state; the
// click, drop and clear-button callbacks run on the next turn of the event loop, so the
// owner may rebuild the grid (and delete this cell) from them.
//
// Implementation: StackViewportWidget.cpp (construction, data, commands, events, layout),
// StackViewportWidgetOverlays.cpp (overlay records and the mouse readout) and
// StackViewportWidgetViewState.cpp (the per-series view memory and the invert rules).
class StackViewportWidget : public QWidget {
    Q_OBJECT

public:
    using ViewportClickedCallback = std::function<void(int row, int col)>;
    using DisplaySetDroppedCallback = std::function<void(int row, int col, const QString& seriesId)>;
    using SegmentationOverlayClearClickedCallback = std::function<void(int row, int col)>;
    using PlaybackFrameStateChangedCallback = std::function<void(int currentIndex, int frameCount, bool playing)>;

    StackViewportWidget(int row, int col, QWidget* parent = nullptr);
    ~StackViewportWidget() override;

    // --- identity and queries ---
    int row() const { return rowValue; }
    int col() const { return colValue; }
    const QString& viewportId() const { return viewportIdValue; }
    const QString& seriesId() const { return seriesIdValue; }
    render::core::StackViewport* renderViewport() const; // null when the id was taken
    int currentImageIndex() const;
    int totalFrameCount() const;
    bool isPlaying() const;
    QString currentFrameImageId() const;
    QString currentImageId() const;
    bool containsImageId(const QString& id) const;
    bool isCurrentImageId(const QString& id) const;

    // --- data ---
    void updateStackData(const QString& seriesId, const QList<QString>& imageIds, int initialIndex);
    void updateFrameManifest(const QList<QString>& imageIds);
    bool jumpToImageId(const QString& id);
    void updateSegmentationOverlay(const QString& label);
    void updateViewportOverlayVisibility(const StackViewportOverlayVisibilityConfig& config);
    void refreshTexts();
    void updateSelected(bool selected);
    void applySelectedStyle();
    void updateCinePlaybackVisible(bool visible);

    // --- commands ---
    void jumpFrameByOffset(int offset, bool loop);
    void jumpToFrameIndex(int index);
    void jumpToFirstFrame();
    void jumpToLastFrame();
    void zoomByFactor(double factor);
    void rotateClockwise90();
    void toggleInvertAndCache();
    void applyInvertAndCache(bool invert);
    void applyDefaultInvertForPtNmSetting();
    void resetView();
    void play(int fps);
    void pause();
    void updatePlaybackFps(int fps);
    QPixmap grabViewportSnapshot();

    // --- callbacks ---
    void updateViewportClickedCallback(ViewportClickedCallback callback);
    void updateDisplaySetDroppedCallback(DisplaySetDroppedCallback callback);
    void updateSegmentationOverlayClearClickedCallback(SegmentationOverlayClearClickedCallback callback);
    void updatePlaybackFrameStateChangedCallback(PlaybackFrameStateChangedCallback callback);
    void notifyPlaybackFrameStateChanged();
    void notifyViewportClicked();

    // --- drag and drop ---
    static QString parseDroppedSeriesId(const QMimeData* mimeData);
    void handleDropEvent(QDropEvent* event);

    // --- overlays (StackViewportWidgetOverlays.cpp) ---
    void updateOverlayPositions();
    void scheduleOverlayPositionsUpdate();
    void updateInvertPresentation(bool inverted);
    void updateLeftTopOverlayData();
    void updateLeftBottomOverlayData();
    void updateRightTopOverlayData();
    void updateOrientationOverlayData();
    void updateOverlayDataForCurrentFrame();
    void updateLeftTopOverlayVoi(const render::core::VoiRange& range);
    void updateLeftTopOverlayZoom();
    void applyViewportOverlayVisibility();
    void updateMouseReadout(const QMouseEvent* event);
    void clearMouseReadout();

    // --- view state (StackViewportWidgetViewState.cpp) ---
    void cacheCurrentStackState();
    void ensureStackPropertiesCache(const QString& seriesId, const QList<QString>& imageIds, int initialIndex);
    void restorePendingStackStateIfReady(const QString& renderedImageId);
    static bool shouldFollowDefaultInvertForPtNm(const QList<QString>& imageIds);

    // Read access for the owner and tests.
    bool isSelected() const { return selected; }
    const StackViewportLeftBottomOverlayData& currentLeftBottomOverlayData() const { return leftBottomOverlayData; }
    const QHash<QString, CachedStackState>& cachedStackStates() const { return stackStateCache; }
    const std::optional<CachedStackState>& pendingState() const { return pendingStackState; }
    const StackViewportOverlayVisibilityConfig& viewportOverlayVisibility() const { return overlayVisibility; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildOverlays();
    StackViewportOverlaySet overlaySet() const;
    void buildCinePlaybackWidget();
    void subscribeViewportEvents();
    void handleViewportFrameStateChanged(int index, int count);
    void handleVoiModified(const render::core::VoiRange& range, bool invert);
    void handleCameraModified(bool directionChanged);
    void handleCinePlaybackToggled(bool playing, int fps);
    void handleClearButtonHovered(bool hovered);
    void handleSliderIndexChanged(int index);
    void finishStackChange();
    void resetSegmentationOverlayAndReadout();
    void handOverLeftBottomOverlayData();
    void afterOverlayUpdate(QWidget* changedOverlay);
    void placeOverlay(QWidget* overlay);
    void forgetHandedOverlayData();
    void syncPlaybackOverlayDrawing();
    void requestViewportDrawnOverlayRepaint();
    const StackViewportImageOverlayMetadata& currentImageMetadata();

    int rowValue = 0;
    int colValue = 0;
    QString viewportIdValue;
    QString seriesIdValue;
    render::core::StackViewport* stackViewport = nullptr;
    bool invertPresented = false;
    render::events::Subscription voiModifiedSubscription;
    render::events::Subscription cameraModifiedSubscription;
    render::events::Subscription imageRenderedSubscription;
    StackViewportFrameWidget* frameWidget = nullptr;
    QWidget* viewportHost = nullptr;
    StackViewportLeftTopOverlay* leftTopOverlay = nullptr;
    StackViewportLeftBottomOverlay* leftBottomOverlay = nullptr;
    StackViewportLeftBottomOverlayData leftBottomOverlayData;
    StackViewportRightTopOverlay* rightTopOverlay = nullptr;
    StackViewportTopOrientationOverlay* topOrientationOverlay = nullptr;
    StackViewportLeftOrientationOverlay* leftOrientationOverlay = nullptr;
    StackViewportSegmentationOverlay* segmentationOverlay = nullptr;
    StackViewportOverlayVisibilityConfig overlayVisibility;
    StackSliderWidget* stackSlider = nullptr;
    int sliderFrameCount = -1; // the frame count last pushed into the slider
    CinePlaybackWidget* cinePlaybackWidget = nullptr;
    bool selected = false;
    bool clickReportQueued = false;
    // During playback the top-right corner, which changes with every frame, is drawn by the
    // viewport over the frame; inPlaybackStep marks the frame handler, whose render follows.
    bool rightTopDrawnByViewport = false;
    bool inPlaybackStep = false;
    QHash<QString, CachedStackState> stackStateCache;
    std::optional<CachedStackState> pendingStackState;
    StackViewportOverlayMetadataCache overlayMetadataCache;
    // The records last handed to each overlay: an equal record is not handed again, so a
    // cine frame touches only the lines that change.
    std::optional<StackViewportLeftTopOverlayData> handedLeftTopData;
    std::optional<StackViewportLeftBottomOverlayData> handedLeftBottomData;
    std::optional<StackViewportRightTopOverlayData> handedRightTopData;
    std::optional<StackViewportTopOrientationOverlayData> handedTopOrientationData;
    std::optional<StackViewportLeftOrientationOverlayData> handedLeftOrientationData;
    ViewportClickedCallback viewportClickedCallback;
    DisplaySetDroppedCallback displaySetDroppedCallback;
    SegmentationOverlayClearClickedCallback segmentationOverlayClearClickedCallback;
    PlaybackFrameStateChangedCallback playbackFrameStateChangedCallback;
};
