// The stack cell's memory of how each series was last viewed, and the invert rules: the
// user's invert, the reset of the view and the default invert of PT and NM series.
#include "ui/center/stack/StackViewportWidget.h"

#include "data/dicom/MetaData.h"
#include "render/core/stack/StackViewport.h"
#include "render/tools/TriggerAnnotationRender.h"
#include "services/metadata/MetaDataService.h"
#include "services/settings/SettingService.h"

#include <algorithm>

namespace {

constexpr double kMinimumZoom = 1e-6;

// Properties of a series nobody has windowed yet.
render::core::StackViewportProperties untouchedProperties(std::optional<bool> invert)
{
    render::core::StackViewportProperties properties;
    properties.voiRange.reset();
    properties.voiLutFunction = render::core::kVoiLutLinear;
    properties.isDefaultVoi = true;
    properties.invert = invert;
    return properties;
}

} // namespace

void StackViewportWidget::cacheCurrentStackState()
{
    if (!stackViewport || seriesIdValue.isEmpty() || stackViewport->imageIds().isEmpty()) return;

    CachedStackState state;
    if (pendingStackState) {
        // Nothing of the series has rendered since it was shown: the view still to be
        // restored is its view, not the camera and window left from the series before.
        state = *pendingStackState;
    } else if (!stackViewport->initialCamera()) {
        // No image of this stack reached the screen (still loading or failed): the camera
        // belongs to an earlier stack, so none is kept and the next showing fits afresh.
        state.properties = stackViewport->getProperties();
    } else {
        state.camera = stackViewport->getCamera();
        state.zoom = stackViewport->getZoom();
        state.properties = stackViewport->getProperties();
    }
    state.imageIndex = std::max(0, stackViewport->currentImageIndex());
    // A window the user never changed is not remembered: the series gets its own again.
    if (state.properties && state.properties->isDefaultVoi) state.properties->voiRange.reset();

    const auto existing = stackStateCache.constFind(seriesIdValue);
    state.followsDefaultInvertForPtNm = existing != stackStateCache.constEnd()
                                            ? existing->followsDefaultInvertForPtNm
                                            : shouldFollowDefaultInvertForPtNm(stackViewport->imageIds());
    stackStateCache.insert(seriesIdValue, state);
}

void StackViewportWidget::ensureStackPropertiesCache(const QString& seriesId, const QList<QString>& imageIds,
                                                     int initialIndex)
{
    if (!stackViewport || seriesId.isEmpty() || stackStateCache.contains(seriesId)) return;
    CachedStackState state;
    state.imageIndex = std::max(0, initialIndex);
    state.camera.reset();
    state.zoom = 1.0;
    state.followsDefaultInvertForPtNm = shouldFollowDefaultInvertForPtNm(imageIds);
    state.properties = untouchedProperties(
        state.followsDefaultInvertForPtNm ? services::SettingService::instance().defaultInvertForPtNm() : false);
    stackStateCache.insert(seriesId, state);
}

void StackViewportWidget::restorePendingStackStateIfReady(const QString& renderedImageId)
{
    if (!stackViewport || !pendingStackState) return;
    if (currentFrameImageId() != renderedImageId) return;

    const CachedStackState state = *pendingStackState;
    pendingStackState.reset();

    if (state.properties) stackViewport->setProperties(*state.properties, false);
    if (state.camera) {
        render::core::Camera camera = *state.camera;
        // The saved zoom relative to the fit of the fresh render; direction, view-up and
        // position come back as saved.
        if (const std::optional<render::core::Camera> current = stackViewport->getCamera()) {
            camera.parallelScale = current->parallelScale / std::max(state.zoom, kMinimumZoom);
        }
        stackViewport->setCamera(camera);
        stackViewport->refreshRenderWindow();
    }

    updateOverlayDataForCurrentFrame();
    render::tools::triggerAnnotationRenderForViewportIds({viewportIdValue});
}

bool StackViewportWidget::shouldFollowDefaultInvertForPtNm(const QList<QString>& imageIds)
{
    if (imageIds.isEmpty()) return false;
    const std::optional<data::dicom::GeneralSeriesModuleMetadata> series =
        data::dicom::getGeneralSeriesModuleMetadata(services::MetaDataService::instance().metaData(), imageIds.first());
    if (!series || !series->modality) return false;
    const QString modality = series->modality->trimmed().toUpper();
    return modality == QLatin1String("PT") || modality == QLatin1String("NM");
}

void StackViewportWidget::applyInvertAndCache(bool invert)
{
    if (!stackViewport || seriesIdValue.isEmpty() || stackViewport->imageIds().isEmpty()) return;

    render::core::StackViewportProperties properties = stackViewport->getProperties();
    // Setting the properties back must not turn the image's default window into a user window.
    if (properties.isDefaultVoi && properties.voiRange) properties.voiRange.reset();
    properties.invert = invert;
    stackViewport->setProperties(properties, false);
    // The restore still to come keeps the new invert; patched first, so that it is also
    // what gets saved.
    if (pendingStackState) pendingStackState->properties = properties;
    cacheCurrentStackState();

    updateInvertPresentation(invert);
    render::tools::triggerAnnotationRenderForViewportIds({viewportIdValue});
}

void StackViewportWidget::toggleInvertAndCache()
{
    if (!stackViewport || seriesIdValue.isEmpty() || stackViewport->imageIds().isEmpty()) return;
    const std::optional<bool> invert = stackViewport->getProperties().invert;
    applyInvertAndCache(!(invert && *invert));
}

void StackViewportWidget::applyDefaultInvertForPtNmSetting()
{
    const bool setting = services::SettingService::instance().defaultInvertForPtNm();
    for (auto it = stackStateCache.begin(); it != stackStateCache.end(); ++it) {
        if (!it->followsDefaultInvertForPtNm) continue;
        if (!it->properties) it->properties = untouchedProperties(std::nullopt);
        it->properties->invert = setting;
    }
    if (stackViewport && shouldFollowDefaultInvertForPtNm(stackViewport->imageIds())) applyInvertAndCache(setting);
}

void StackViewportWidget::resetView()
{
    if (!stackViewport) return;
    // The reset wins over a restore that is still waiting for its image.
    pendingStackState.reset();
    stackViewport->resetProperties(false);
    if (shouldFollowDefaultInvertForPtNm(stackViewport->imageIds())) {
        applyInvertAndCache(services::SettingService::instance().defaultInvertForPtNm());
    }
    stackViewport->resetCamera();
    cacheCurrentStackState();
    updateOverlayDataForCurrentFrame();
    render::tools::triggerAnnotationRenderForViewportIds({viewportIdValue});
}
