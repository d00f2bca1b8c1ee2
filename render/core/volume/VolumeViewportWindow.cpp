/*
 * Controls how the 2D volume viewport maps values to grey or colour and how thick a slab it
 * reslices. One stored VOI range (lower and upper) is the window. applyVoiToActor turns it into
 * the image property's window and level and a 256-entry grey lookup table that honours inversion,
 * while colour images take a separate path. setVOI, setInvert and setProperties change this state,
 * draw, and send a VoiModifiedEvent to the viewport and the engine unless the event is suppressed.
 * Slab thickness and blend mode are stored on the viewport and copied to the reslice mapper.
 */
#include "render/core/volume/VolumeViewport.h"

#include "render/cache/IImageCache.h"
#include "render/core/RenderingEngine.h"
#include "render/core/utilities/ColourImageDisplay.h"
#include "render/events/RenderEvents.h"

#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkImageData.h>
#include <vtkImageProperty.h>
#include <vtkImageResliceMapper.h>
#include <vtkImageSlice.h>
#include <vtkLookupTable.h>
#include <vtkRenderer.h>
#include <vtkSystemIncludes.h>

#include <algorithm>
#include <cmath>

namespace render::core {

namespace {

// The value stored for any requested thickness below 0.1.
constexpr double kThinSlab = 0.05;
// The mapper gets 0 (a single plane) for thickness up to this; the margin over kThinSlab avoids
// relying on exact floating-point equality.
constexpr double kThinSlabLimit = 0.050001;
// VOI ranges whose bounds differ by no more than this count as equal, and setVOI then skips the
// redraw.
constexpr double kVoiTolerance = 1e-6;

// White behind an inverted picture, the dark default otherwise.
void applyInvertBackground(vtkRenderer* renderer, bool inverted)
{
    if (!renderer) return;
    if (inverted) {
        renderer->SetBackground(1.0, 1.0, 1.0);
    } else {
        renderer->SetBackground(0.02, 0.03, 0.04);
    }
}

bool sameRange(const VoiRange& a, const VoiRange& b)
{
    return std::abs(a.lower - b.lower) <= kVoiTolerance && std::abs(a.upper - b.upper) <= kVoiTolerance;
}

} // namespace

void VolumeViewport::applyDefaultVoi(const render::cache::IImageVolume& volume)
{
    if (!imageSlice_ || !imageData_) return;
    double windowWidth = 0.0;
    double windowCenter = 0.0;
    bool fromImage = false;
    if (!volume.imageIds.isEmpty()) {
        // The default window comes from the middle image of the stack, e.g. image 50 of 101, when
        // its cached width is positive.
        const QString middle = volume.imageIds.at(volume.imageIds.size() / 2);
        if (const auto image = render::cache::IImageCache::instance()->getImage(middle)) {
            if (image->windowWidth > 0.0) {
                windowWidth = image->windowWidth;
                windowCenter = image->windowCenter;
                fromImage = true;
            }
        }
    }
    // Colour images ignore the grey window and take a colour default range.
    if (utilities::isColourImage(imageData_)) {
        voiRange_ = utilities::defaultColourVoiRange(imageData_);
        applyVoiToActor();
        applyInvertBackground(renderer_, inverted_);
        return;
    }
    if (!fromImage) {
        double range[2] = {0.0, 0.0};
        imageData_->GetScalarRange(range);
        // The fallback is the full scalar range, with width at least 1 so that a constant image
        // still gets a range. Example: -1024..3071 gives width 4095 and centre 1023.5.
        windowWidth = std::max(range[1] - range[0], 1.0);
        windowCenter = (range[1] + range[0]) / 2.0;
    }
    // Turns centre and width into bounds: centre 40 with width 400 gives lower -160 and upper 239.
    voiRange_ = VoiRange{windowCenter - 0.5 - (windowWidth - 1.0) / 2.0,
                         windowCenter - 0.5 + (windowWidth - 1.0) / 2.0};
    applyVoiToActor();
    applyInvertBackground(renderer_, inverted_);
}

void VolumeViewport::applyVoiToActor()
{
    if (!imageSlice_ || !voiRange_) return;
    rebuildGrayscaleLookupTable(*voiRange_);
    vtkImageProperty* property = imageSlice_->GetProperty();
    if (utilities::isColourImage(imageData_)) {
        utilities::applyColourWindow(property, *voiRange_, inverted_);
        return;
    }
    // The inverse of the default's conversion: -160..239 gives window 400 and level 40.
    property->SetColorWindow(std::abs(voiRange_->upper - voiRange_->lower) + 1.0);
    property->SetColorLevel((voiRange_->lower + voiRange_->upper + 1.0) / 2.0);
    property->SetLookupTable(grayLookupTable_);
    // VTK then maps through the table's range, which is set to the VOI, rather than through window
    // and level.
    property->UseLookupTableScalarRangeOn();
    property->SetInterpolationTypeToLinear();
    property->Modified();
}

void VolumeViewport::rebuildGrayscaleLookupTable(const VoiRange& range)
{
    // Created on first use and reused afterwards.
    if (!grayLookupTable_) grayLookupTable_ = vtkSmartPointer<vtkLookupTable>::New();
    grayLookupTable_->SetNumberOfTableValues(256);
    grayLookupTable_->SetRange(range.lower, range.upper);
    grayLookupTable_->SetTableRange(range.lower, range.upper);
    for (int i = 0; i < 256; ++i) {
        // An inverted table runs from white to black.
        const double grey = inverted_ ? 1.0 - i / 255.0 : i / 255.0;
        grayLookupTable_->SetTableValue(i, grey, grey, grey, 1.0);
    }
    grayLookupTable_->Build();
}

void VolumeViewport::dispatchVoiModifiedEvent(const VoiRange& range, bool invertStateChanged) const
{
    const render::events::VoiModifiedEvent event{id(), range, voiLutFunction_, inverted_, invertStateChanged};
    eventTarget().dispatchEvent(event);
    RenderingEngine::instance()->eventTarget().dispatchEvent(event);
}

void VolumeViewport::setVOI(const VoiRange& range, bool suppressEvent)
{
    // Rejects empty or reversed ranges, and NaN bounds.
    if (!(range.lower < range.upper)) return;
    // An unchanged range gives no redraw and no event.
    if (voiRange_ && sameRange(*voiRange_, range)) return;
    voiRange_ = range;
    applyVoiToActor();
    renderNow();
    if (!suppressEvent) dispatchVoiModifiedEvent(range, false);
}

void VolumeViewport::applyInvertState(bool invert)
{
    inverted_ = invert;
    applyVoiToActor();
    applyInvertBackground(renderer_, inverted_);
    renderNow();
}

void VolumeViewport::setInvert(bool invert, bool suppressEvent)
{
    if (invert == inverted_) return;
    applyInvertState(invert);
    // The event is sent only when a VOI exists, with invertStateChanged set.
    if (!suppressEvent && voiRange_) dispatchVoiModifiedEvent(*voiRange_, true);
}

VolumeViewportProperties VolumeViewport::getProperties() const
{
    VolumeViewportProperties properties;
    properties.voiRange = voiRange_;
    properties.voiLutFunction = voiLutFunction_;
    properties.invert = inverted_;
    return properties;
}

void VolumeViewport::setProperties(const VolumeViewportProperties& properties, bool suppressEvent)
{
    voiLutFunction_ = properties.voiLutFunction;
    // Invert is applied first, so a range set below builds its table with the new inversion; when
    // a range is given, any event is left to setVOI.
    if (properties.invert && *properties.invert != inverted_) {
        applyInvertState(*properties.invert);
        if (!suppressEvent && !properties.voiRange && voiRange_) dispatchVoiModifiedEvent(*voiRange_, true);
    }
    if (properties.voiRange) setVOI(*properties.voiRange, suppressEvent);
}

void VolumeViewport::setSlabThickness(double thickness)
{
    if (deferToOwnThread([this, thickness] { setSlabThickness(thickness); })) return;
    // Thickness below 0.1 is stored as kThinSlab, which the mapper reads as 0.
    slabThickness_ = thickness < 0.1 ? kThinSlab : thickness;
    if (vtkImageResliceMapper* mapper = sliceMapper(); mapper && imageData_) {
        mapper->SetSlabThickness(slabThickness_ <= kThinSlabLimit ? 0.0 : slabThickness_);
        mapper->SetSlabSampleFactor(1);
        mapper->Modified();
    }
    if (imageSlice_) imageSlice_->Modified();
    // Everything is only marked modified; nothing is drawn here.
    markLabelmapOverlayActorsModified();
    if (renderer_) renderer_->Modified();
    if (renderWindow_) renderWindow_->Modified();
}

void VolumeViewport::syncMapperSlabThickness()
{
    vtkImageResliceMapper* mapper = sliceMapper();
    if (!mapper || !imageData_) return;
    mapper->SetSlabThickness(slabThickness_ <= kThinSlabLimit ? 0.0 : slabThickness_);
    mapper->SetSlabSampleFactor(1);
    mapper->Modified();
    imageSlice_->Modified();
    markLabelmapOverlayActorsModified();
}

void VolumeViewport::resetSlabThickness()
{
    // Blend mode 0 is mean; together with the thin slab this gives a plain single-plane view.
    setBlendMode(0);
    setSlabThickness(kThinSlab);
}

void VolumeViewport::setBlendMode(VolumeBlendMode mode)
{
    if (deferToOwnThread([this, mode] { setBlendMode(mode); })) return;
    // An unchanged mode leaves the mapper untouched.
    if (mode == blendMode_) return;
    blendMode_ = mode;
    if (sliceMapper()) syncMapperBlendMode();
}

void VolumeViewport::syncMapperBlendMode()
{
    vtkImageResliceMapper* mapper = sliceMapper();
    if (!mapper) return;
    // Mode 0 sets mean and mode 1 sets max; any other value leaves the mapper's slab type as it
    // was.
    if (blendMode_ == 0) {
        mapper->SetSlabTypeToMean();
    } else if (blendMode_ == 1) {
        mapper->SetSlabTypeToMax();
    }
    mapper->Modified();
    imageSlice_->Modified();
}

} // namespace render::core
