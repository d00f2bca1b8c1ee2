/*
 * Declares the page enum and the centre panel's interface, in four groups: page, bar and strip
 * control; default-page operations; MPR-page operations; and callback setters. The private fields
 * hold the shared state: modeStack picks the shown page, mode says which page holds the cine bar,
 * and toolPanelExpanded with toolPanelAnimation give the strip's target state and any slide under
 * way. Forwarding only reaches a page after addDefaultModeView or addMprModeView has made it,
 * which the constructor does.
 */
#pragma once

#include "ui/center/CenterViewData.h"
#include "ui/center/toolStrip/CenterToolPanel.h"

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

// Only pointers to these appear here, so forward declarations suffice.
class CenterPlaybackPanel;
class DefaultModeView;
class MprModeView;
class QParallelAnimationGroup;
class QStackedLayout;

// The pages of the centre panel.
enum class CenterViewMode : int {
    // Values equal the page indexes used in CenterViewPanel.cpp.
    Default = 0, // the stack grid
    Mpr = 1,     // the three MPR cells
};

// The centre of the main window: the default grid page and the MPR page, one shown at a
// time, the one cine bar under them bound to the page shown, and the tool strip on the right
// that slides open and shut. Everything else forwards to a page or to the strip.
//
// Implementation: CenterViewPanel.cpp (tree, pages, bar, strip animation) and
// CenterViewPanelForwarding.cpp (the forwarding operations and callback setters).
class CenterViewPanel : public QWidget {
    Q_OBJECT

public:
    using ViewportPosition = std::optional<std::pair<int, int>>;
    // Length of the strip's slide in milliseconds, used for its width animation.
    static constexpr int kToolPanelAnimationMs = 180;

    explicit CenterViewPanel(QWidget* parent = nullptr);
    ~CenterViewPanel() override;

    // --- pages, bar and strip ---
    void updateMode(CenterViewMode mode);
    // Each acts only while its own page is shown.
    void updateDefaultCinePlaybackVisible(bool visible);
    void updateMprCinePlaybackVisible(bool visible);
    void updateToolPanelMode(CenterToolPanelMode mode);
    // Mode 0 slides the strip shut; any other mode slides it open.
    void animateToolPanelMode(CenterToolPanelMode mode);
    void setToolPanelModeImmediately(CenterToolPanelMode mode);
    // Public, though updateMode is what calls it; called alone it leaves mode unchanged.
    void detachPlaybackPanelFromMode(CenterViewMode mode) const;
    void bindPlaybackPanelToCurrentMode() const;
    void updatePlaybackPanelVisible(bool visible) const;
    void addDefaultModeView();
    void addMprModeView();

    // --- default page ---
    void updateDefaultGridLayout(int rows, int cols) const;
    // Hands the whole list to the default page.
    void updateStackData(const QList<CenterStackData>& stacks) const;
    void updateDefaultViewportStackData(int row, int col, const QString& seriesId, const QList<QString>& imageIds,
                                        int initialImageIndex) const;
    void updateDefaultViewportFrameManifestBySeriesId(const QString& seriesId, const QList<QString>& imageIds) const;
    void clearDefaultViewportsBySeriesId(const QString& seriesId) const;
    void updateDefaultViewportSegmentationOverlay(int row, int col, const QString& text) const;
    // Despite its name, also reaches the MPR page.
    void updateDefaultViewportOverlayVisibility(const StackViewportOverlayVisibilityConfig& config) const;
    void applyDefaultInvertForPtNmSettingToDefaultViewports() const;
    void updateDefaultSegmentationToolPaletteVisible(bool visible) const;
    // Reaches the tool strip and the default page; updateDefaultActiveToolSelection reaches only
    // the page.
    void updateActiveToolSelection(const QString& toolId) const;
    void updateDefaultActiveToolSelection(const QString& toolId) const;
    void refreshTexts() const;
    void selectDefaultViewport(int row, int col) const;
    QString getDefaultModeViewportSeriesId(int row, int col) const;
    QString getDefaultModeViewportCurrentImageId(int row, int col) const;
    QString getSelectedDefaultModeViewportCurrentImageId() const;
    QString getDefaultModeViewportId(int row, int col) const;
    QList<QString> getDefaultModeViewportIdsBySeriesId(const QString& seriesId) const;
    // Each finder returns an empty position when the default page does not exist.
    ViewportPosition findDefaultViewportByViewportId(const QString& viewportId) const;
    ViewportPosition findDefaultViewportByCurrentImageId(const QString& imageId) const;
    ViewportPosition findDefaultViewportBySeriesId(const QString& seriesId) const;
    // With a position it reports success; the overload below finds the cell itself and returns
    // where it jumped.
    bool jumpDefaultViewportToImageId(int row, int col, const QString& imageId) const;
    ViewportPosition jumpDefaultViewportToImageId(const QString& imageId) const;
    // loop is passed to the page unchanged; what it does at the ends is the page's rule.
    void jumpSelectedDefaultViewportFrameByOffset(int offset, bool loop) const;
    void jumpSelectedDefaultViewportToFirstFrame() const;
    void jumpSelectedDefaultViewportToLastFrame() const;
    void zoomSelectedDefaultViewportByFactor(double factor) const;
    void rotateSelectedDefaultViewportClockwise90() const;
    void toggleSelectedDefaultViewportInvert() const;
    void resetSelectedDefaultViewportView() const;
    QPixmap grabSelectedDefaultViewportSnapshot() const;

    // --- MPR page ---
    void updateMprData(const QString& seriesId, const QList<QString>& imageIds) const;
    void updateMprViewportSegmentationOverlay(const QString& text) const;
    void selectMprViewport(int row, int col) const;
    void jumpSelectedMprViewportSliceByOffset(int offset) const;
    void jumpSelectedMprViewportToSliceIndex(int sliceIndex) const;
    void jumpSelectedMprViewportToFirstSlice() const;
    void jumpSelectedMprViewportToLastSlice() const;
    void zoomSelectedMprViewportByFactor(double factor) const;
    void rotateSelectedMprViewportClockwise90() const;
    void resetSelectedMprViewportView() const;
    void toggleMprInvertForAllViewports() const;

    // --- callbacks ---
    void updateDefaultViewportClickedCallback(std::function<void(int row, int col)> callback) const;
    void updateDefaultViewportDisplaySetDroppedCallback(
        std::function<void(int row, int col, const QString& seriesId)> callback) const;
    void updateMprDisplaySetDroppedCallback(std::function<void(const QString& seriesId)> callback) const;
    void updateMprViewportClickedCallback(std::function<void(int row, int col)> callback) const;
    void updateDefaultSegmentationOverlayClearClickedCallback(std::function<void(int row, int col)> callback) const;
    void updateToolPanelMeasurementToolSelectedCallback(std::function<void(const QString& toolId)> callback) const;
    void updateToolPanelSegmentationToolSelectedCallback(std::function<void(const QString& toolId)> callback) const;
    void updateToolPanelSegmentationBrushSizeChangedCallback(std::function<void(int size)> callback) const;
    void updateDefaultSegmentationToolSelectedCallback(std::function<void(const QString& toolId)> callback) const;
    void updateDefaultSegmentationBrushSizeChangedCallback(std::function<void(int size)> callback) const;

    // Read access for the owner and tests.
    CenterViewMode currentMode() const { return mode; }
    // Pointers into the panel's Qt child tree, never owned by the caller.
    DefaultModeView* defaultPage() const { return defaultModeView; }
    MprModeView* mprPage() const { return mprModeView; }
    CenterPlaybackPanel* playbackBar() const { return playbackPanel; }
    CenterToolPanel* toolStrip() const { return toolPanel; }
    QWidget* currentPage() const;
    bool isToolPanelExpanded() const { return toolPanelExpanded; }
    QParallelAnimationGroup* runningToolPanelAnimation() const;

private:
    void stopToolPanelAnimation() const;

    QStackedLayout* modeStack = nullptr;
    CenterPlaybackPanel* playbackPanel = nullptr;
    CenterToolPanel* toolPanel = nullptr;
    // Set once in the constructor from the strip's minimum width.
    int toolPanelExpandedWidth = 0;
    // Changed only by the two strip methods; it records the target state, so it turns false as
    // soon as a close begins.
    mutable bool toolPanelExpanded = false;
    // Mutable so the const stopToolPanelAnimation can clear it; as a QPointer it also turns null
    // when the group is deleted.
    mutable QPointer<QParallelAnimationGroup> toolPanelAnimation;
    DefaultModeView* defaultModeView = nullptr;
    MprModeView* mprModeView = nullptr;
    // Matches the constructor's first updateMode, so starting up detaches nothing.
    CenterViewMode mode = CenterViewMode::Default;
};
