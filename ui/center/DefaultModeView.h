/*
 * Declares the centre panel's default-mode page as a QWidget that exposes grid, stack data,
 * overlay, palette, callback, lookup and selected-cell command operations for the centre panel to
 * call. The only state it keeps is a guarded pointer to the bound cine playback panel and a cine
 * visibility flag. The other operations ignore their arguments and return empty or false results.
 * A panel must be bound with updatePlaybackPanel before updateCinePlaybackVisible can pause it.
 */
#pragma once

// Interim stand-in for the default page (the stack grid), with the operations the centre
// panel forwards to it. The page itself is built with the default grid work; when it lands,
// its DefaultModeView replaces this file and DefaultModeView.cpp whole.

#include "ui/center/CenterViewData.h"

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class CenterPlaybackPanel;

class DefaultModeView : public QWidget {
    Q_OBJECT

public:
    using ViewportClickedCallback = std::function<void(int row, int col)>;
    using DisplaySetDroppedCallback = std::function<void(int row, int col, const QString& seriesId)>;
    using SegmentationOverlayClearClickedCallback = std::function<void(int row, int col)>;
    using ToolSelectedCallback = std::function<void(const QString& toolId)>;
    using BrushSizeChangedCallback = std::function<void(int size)>;

    explicit DefaultModeView(QWidget* parent = nullptr);
    ~DefaultModeView() override;

    void updateGridLayout(int rows, int cols);
    void updateStackData(const QList<CenterStackData>& stacks);
    void updateViewportStackData(int row, int col, const QString& seriesId, const QList<QString>& imageIds,
                                 int initialImageIndex);
    void updateViewportFrameManifestBySeriesId(const QString& seriesId, const QList<QString>& imageIds);
    void clearViewportsBySeriesId(const QString& seriesId);
    void updateViewportSegmentationOverlay(int row, int col, const QString& text);
    void updateViewportOverlayVisibility(const StackViewportOverlayVisibilityConfig& config);
    void applyDefaultInvertForPtNmSetting() const;
    void updateSegmentationToolPaletteVisible(bool visible);
    void updateActiveToolSelection(const QString& toolId);
    void refreshTexts() const;

    // Each setter takes its callback by value, but none is kept, so installing one has no effect
    // on later behaviour.
    void updateViewportClickedCallback(ViewportClickedCallback callback);
    void updateViewportDisplaySetDroppedCallback(DisplaySetDroppedCallback callback);
    void updateSegmentationOverlayClearClickedCallback(SegmentationOverlayClearClickedCallback callback);
    void updateSegmentationToolSelectedCallback(ToolSelectedCallback callback);
    void updateSegmentationBrushSizeChangedCallback(BrushSizeChangedCallback callback);

    // Selection takes (row, col) but records nothing, so the getters below cannot report a
    // selected cell.
    void selectViewport(int row, int col);
    QString getDefaultModeViewportSeriesId(int row, int col) const;
    QString getDefaultModeViewportCurrentImageId(int row, int col) const;
    QString getSelectedViewportCurrentImageId() const;
    QString getDefaultModeViewportId(int row, int col) const;
    QList<QString> getDefaultModeViewportIdsBySeriesId(const QString& seriesId) const;
    // Positions come back as a (row, col) pair inside std::optional, and std::nullopt means no
    // viewport matched.
    std::optional<std::pair<int, int>> findViewportByViewportId(const QString& viewportId) const;
    std::optional<std::pair<int, int>> findViewportByCurrentImageId(const QString& imageId) const;
    std::optional<std::pair<int, int>> findViewportBySeriesId(const QString& seriesId) const;
    bool jumpViewportToImageId(int row, int col, const QString& imageId) const;
    // Unlike jumpViewportToImageId, this is non-const and returns the position it jumped to rather
    // than a bool.
    std::optional<std::pair<int, int>> jumpToImageId(const QString& imageId);

    void jumpSelectedViewportFrameByOffset(int offset, bool loop) const;
    void jumpSelectedViewportToFirstFrame() const;
    void jumpSelectedViewportToLastFrame() const;
    void zoomSelectedViewportByFactor(double factor) const;
    void rotateSelectedViewportClockwise90() const;
    void toggleSelectedViewportInvert() const;
    void resetSelectedViewportView() const;
    QPixmap grabSelectedViewportSnapshot() const;

    // Accepts nullptr to unbind; a non-null panel has its callbacks set to nullptr and its frame
    // and playing state reset.
    void updatePlaybackPanel(CenterPlaybackPanel* bar);
    void updateCinePlaybackVisible(bool visible);

    // Returns nullptr once the bound panel is destroyed, because the pointer is held in a
    // QPointer.
    CenterPlaybackPanel* boundPlaybackPanel() const;
    // Reports the last value given to updateCinePlaybackVisible, or false before any call.
    bool isCinePlaybackVisible() const { return cinePlaybackVisible; }

private:
    // Not owned: the QPointer clears itself automatically when the panel is destroyed elsewhere.
    QPointer<CenterPlaybackPanel> playbackPanel;
    // Starts hidden, and only updateCinePlaybackVisible changes it.
    bool cinePlaybackVisible = false;
};
