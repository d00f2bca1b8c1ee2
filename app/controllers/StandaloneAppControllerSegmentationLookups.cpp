// Which segmentation a grid cell shows, and its label.
#include "app/controllers/StandaloneAppController.h"

#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"
#include "services/segmentation/SegmentationService.h"
#include "ui/center/CenterViewPanel.h"

namespace app::standalone::controllers {

namespace segmentation = render::tools::stateManagement::segmentation;

namespace {

// The id of the viewport's active segmentation while it is shown; empty otherwise.
QString shownSegmentationId(const QString& viewportId)
{
    if (viewportId.isEmpty()) return {};
    const std::optional<segmentation::SegmentationRepresentation> active =
        segmentation::SegmentationStateManager::instance().getActiveSegmentation(viewportId);
    // A hidden active segmentation counts as nothing shown.
    return active && active->visible ? active->segmentationId : QString();
}

} // namespace

QString StandaloneAppController::segmentationLabelById(const QString& segmentationId) const
{
    if (segmentationId.isEmpty()) return {};
    // Returns the label of the first listed item with this id. An id not in the list gives an
    // empty label, so the overlay shows no text.
    for (const services::models::SegmentationListItem& item : services::SegmentationService::instance().segmentations()) {
        if (item.segmentationId == segmentationId) return item.label;
    }
    return {};
}

void StandaloneAppController::refreshDefaultViewportSegmentationOverlay(int row, int column) const
{
    CenterViewPanel* center = window.centerViewPanel();
    if (row < 1 || column < 1 || center == nullptr) return;
    // An empty viewport id gives an empty shown id, and the cell's overlay label is then cleared.
    const QString shownId = shownSegmentationId(center->getDefaultModeViewportId(row, column));
    center->updateDefaultViewportSegmentationOverlay(row, column,
                                                     shownId.isEmpty() ? QString() : segmentationLabelById(shownId));
}

std::optional<QString> StandaloneAppController::activeDefaultSegmentationIdForSeries(const QString& seriesId) const
{
    CenterViewPanel* center = window.centerViewPanel();
    if (seriesId.isEmpty() || center == nullptr) return std::nullopt;
    // The selected cell, clamped to 1-based indexes, is preferred when it shows the series. For
    // example, if cell (2,1) is selected and shows S with A visible, A is returned without
    // searching.
    const int row = std::max(selectedDefaultViewportRow, 1);
    const int column = std::max(selectedDefaultViewportCol, 1);
    if (center->getDefaultModeViewportSeriesId(row, column) == seriesId) {
        const QString shownId = shownSegmentationId(center->getDefaultModeViewportId(row, column));
        if (!shownId.isEmpty()) return shownId;
    }
    // Otherwise only the single cell findDefaultViewportBySeriesId returns is checked. A hidden
    // segmentation there gives no result even if another cell of the series shows one.
    const CenterViewPanel::ViewportPosition cell = center->findDefaultViewportBySeriesId(seriesId);
    if (!cell) return std::nullopt;
    const QString shownId = shownSegmentationId(center->getDefaultModeViewportId(cell->first, cell->second));
    if (shownId.isEmpty()) return std::nullopt;
    return shownId;
}

} // namespace app::standalone::controllers
