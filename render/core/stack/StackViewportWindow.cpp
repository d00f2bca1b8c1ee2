// Grey-level presentation: VOI range, VOI function, invert, the grey table and VOI events.
#include "render/core/stack/StackViewport.h"

#include "render/cache/IImageCache.h"
#include "render/core/RenderingEngine.h"
#include "render/core/utilities/ColourImageDisplay.h"
#include "render/events/RenderEvents.h"

#include <vtkImageProperty.h>
#include <vtkImageSlice.h>
#include <vtkLookupTable.h>

#include <cmath>

namespace render::core {

namespace {

constexpr double kEpsilon = 1e-6;

} // namespace

// Returns the grey range from the image's stored window centre and width; colour images use the
// colour default instead.
VoiRange StackViewport::getDefaultVoiRange(const render::cache::IImage& image) const
{
    // A stored window describes grey levels; colours are shown as they are.
    if (utilities::isColourImage(image.imageData)) return utilities::defaultColourVoiRange(image.imageData);
    const double width = image.windowWidth;
    const double center = image.windowCenter;
    // For centre 40 and width 400, the exact function gives [-160, 240], while the branch below
    // gives [-160, 239].
    if (voiLutFunction == kVoiLutLinearExact) return {center - width / 2.0, center + width / 2.0};
    return {center - 0.5 - (width - 1.0) / 2.0, center - 0.5 + (width - 1.0) / 2.0};
}

VoiRange StackViewport::getInitialVoiRange(const render::cache::IImage& image) const
{
    // A range set through setProperties is carried over to each new image; otherwise each image
    // starts at its own default.
    if (currentVoi && voiFromProperties) return *currentVoi;
    return getDefaultVoiRange(image);
}

void StackViewport::rebuildGrayscaleLookupTable(const VoiRange& range)
{
    if (!grayLookupTable) grayLookupTable = vtkSmartPointer<vtkLookupTable>::New();
    const bool inverted = effectiveInvert();
    // A 256-entry ramp from black to white is spread over the range, and reversed when inverted;
    // values outside the range take the end colours.
    grayLookupTable->SetNumberOfTableValues(256);
    grayLookupTable->SetTableRange(range.lower, range.upper);
    for (int i = 0; i < 256; ++i) {
        const double grey = inverted ? 1.0 - i / 255.0 : i / 255.0;
        grayLookupTable->SetTableValue(i, grey, grey, grey, 1.0);
    }
    grayLookupTable->Build();
}

void StackViewport::applyVoiRangeToActor(const VoiRange& range)
{
    rebuildGrayscaleLookupTable(range);
    if (!imageSlice) return;
    vtkImageProperty* property = imageSlice->GetProperty();
    if (utilities::isColourImage(imageData)) {
        utilities::applyColourWindow(property, range, effectiveInvert());
        return;
    }
    // Window and level are derived back from the range: [-160, 239] gives window 400 and level 40.
    property->SetColorWindow(std::abs(range.upper - range.lower) + 1.0);
    property->SetColorLevel((range.upper + range.lower + 1.0) * 0.5);
    property->SetLookupTable(grayLookupTable);
    property->UseLookupTableScalarRangeOn();
    property->SetInterpolationTypeToLinear();
    property->Modified();
}

void StackViewport::applyInvertToActor()
{
    // Before any VOI has been set, nothing is drawn with a table, so the invert state is only
    // stored.
    if (currentVoi) applyVoiRangeToActor(*currentVoi);
}

void StackViewport::setVOI(const VoiRange& range, bool suppressEvents)
{
    // Empty or reversed ranges are ignored. A range within 1e-6 of the current one at both ends is
    // also ignored, with no redraw and no event.
    if (!(range.lower < range.upper)) return;
    if (currentVoi && std::abs(currentVoi->lower - range.lower) <= kEpsilon &&
        std::abs(currentVoi->upper - range.upper) <= kEpsilon) {
        return;
    }
    currentVoi = range;
    applyVoiRangeToActor(range);
    refreshRenderWindow();
    if (!suppressEvents) dispatchVoiModifiedEvent(range, false);
}

void StackViewport::setInvert(bool invert, bool suppressEvents)
{
    if (invert == userInvert) return;
    userInvert = invert;
    applyInvertToActor();
    applyBackground();
    refreshRenderWindow();
    // No event is sent before a VOI exists, because the event carries the current range.
    if (!suppressEvents && currentVoi) dispatchVoiModifiedEvent(*currentVoi, true);
}

StackViewportProperties StackViewport::getProperties() const
{
    StackViewportProperties properties;
    properties.voiRange = currentVoi;
    properties.voiLutFunction = voiLutFunction;
    // The invert reported is the user's choice, not the image's own invert.
    properties.isDefaultVoi = !voiFromProperties;
    properties.invert = userInvert;
    return properties;
}

void StackViewport::setProperties(const StackViewportProperties& properties, bool suppressEvents)
{
    // Takes effect at the next default range; nothing is recomputed now.
    voiLutFunction = properties.voiLutFunction;
    if (properties.voiRange) {
        // This is set even when setVOI below returns early for an unchanged range, so later images
        // keep this range.
        voiFromProperties = true;
        setVOI(*properties.voiRange, suppressEvents);
    }
    if (properties.invert && *properties.invert != userInvert) setInvert(*properties.invert, suppressEvents);
}

void StackViewport::resetProperties(bool suppressEvents)
{
    const std::optional<render::cache::IImage> image =
        render::cache::IImageCache::instance()->getImage(currentImageId());
    if (!image) return;

    // Captured before imageInvert and userInvert are reset, so it can be compared with the state
    // after the reset.
    const bool invertBefore = effectiveInvert();
    voiFromProperties = false;
    const VoiRange defaultRange = getDefaultVoiRange(*image);
    imageInvert = image->invert;
    userInvert = false;
    applyBackground();

    const bool invertChanged = effectiveInvert() != invertBefore;
    // When the invert changes, the plain VOI event is held back, and the one below is sent instead
    // with invertStateChanged set.
    setVOI(defaultRange, suppressEvents || invertChanged);
    // Needed even when setVOI returned early for an unchanged range, because the table still has
    // to follow the new invert state.
    applyInvertToActor();
    if (invertChanged && !suppressEvents && currentVoi) dispatchVoiModifiedEvent(*currentVoi, true);
}

void StackViewport::dispatchVoiModifiedEvent(const VoiRange& range, bool invertStateChanged) const
{
    const render::events::VoiModifiedEvent event{id(), range, voiLutFunction, effectiveInvert(),
                                                 invertStateChanged};
    // The event goes first to this viewport's listeners and then to the engine-wide ones.
    eventTarget().dispatchEvent(event);
    RenderingEngine::instance()->eventTarget().dispatchEvent(event);
}

bool StackViewport::isInvertedDisplay() const
{
    return effectiveInvert();
}

} // namespace render::core
