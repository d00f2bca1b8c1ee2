/*
 * Holds the 3D view's named colour and opacity presets as text and turns one of them into VTK
 * transfer functions on the volume's property. Each number list goes through
 * parsePresetNumberList, its leading count is dropped, and the rest is read as colour quadruples,
 * scalar opacity pairs and two gradient pairs; each lighting field is read as a single number.
 * setPreset finds a preset by name and re-renders. applyDefaultPreset also sets the opacity unit
 * distance from the voxel spacing and leaves rendering to its caller.
 */
#include "render/core/volume3d/VolumeViewport3D.h"


#include <vtkColorTransferFunction.h>
#include <vtkImageData.h>
#include <vtkPiecewiseFunction.h>
#include <vtkVolume.h>
#include <vtkVolumeProperty.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace render::core {

namespace {

// Used by applyDefaultPreset; if no preset had this name, the first one in the list would be used
// instead.
const QString kDefaultPresetName = QStringLiteral("CT-AAA");

// Numbers after the leading count.
std::vector<double> presetValues(const QString& text)
{
    // The count is dropped without being checked against the values that follow, and an empty or
    // unreadable list stays empty. Example: "4 0 1 255 1" gives 0 1 255 1.
    std::vector<double> values = VolumeViewport3D::parsePresetNumberList(text);
    if (!values.empty()) values.erase(values.begin());
    return values;
}

// An empty or non-numeric field becomes 0, so for ambient, diffuse or specular that lighting term
// contributes nothing.
double lightingValue(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : 0.0;
}

} // namespace

// The list is rebuilt on every call. availablePresetNames, setPreset and applyDefaultPreset each
// walk it in this order, and setPreset takes the first preset whose name matches exactly, with
// case counted. Fields follow the struct's order.
QList<VolumeViewport3D::VolumeRenderingPreset> VolumeViewport3D::volumeRenderingPresets()
{
    // name, colour transfer, scalar opacity, gradient opacity, interpolation, shade, ambient,
    // diffuse, specular, specular power
    return {
        {QStringLiteral("CT-AAA"),
         QStringLiteral("24 -3024 0 0 0 143.556 0.615686 0.356863 0.184314 166.222 0.882353 0.603922 0.290196 214.389 1 1 1 419.736 1 0.937033 0.954531 3071 0.827451 0.658824 1"),
         QStringLiteral("12 -3024 0 143.556 0 166.222 0.686275 214.389 0.696078 419.736 0.833333 3071 0.803922"),
         QStringLiteral("4 0 1 255 1"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0.1"), QStringLiteral("0.9"), QStringLiteral("0.2"), QStringLiteral("10")},
        {QStringLiteral("CT-AAA2"),
         QStringLiteral("32 -3024 0 0 0 129.542 0.54902 0.25098 0.14902 145.244 0.6 0.627451 0.843137 157.02 0.890196 0.47451 0.6 169.918 0.992157 0.870588 0.392157 395.575 1 0.886275 0.658824 1578.73 1 0.829256 0.957922 3071 0.827451 0.658824 1"),
         QStringLiteral("16 -3024 0 129.542 0 145.244 0.166667 157.02 0.5 169.918 0.627451 395.575 0.8125 1578.73 0.8125 3071 0.8125"),
         QStringLiteral("4 0 1 255 1"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0.1"), QStringLiteral("0.9"), QStringLiteral("0.2"), QStringLiteral("10")},
        {QStringLiteral("CT-Bone"),
         QStringLiteral("16 -3024 0 0 0 -16.4458 0.729412 0.254902 0.301961 641.385 0.905882 0.815686 0.552941 3071 1 1 1"),
         QStringLiteral("8 -3024 0 -16.4458 0 641.385 0.715686 3071 0.705882"),
         QStringLiteral("4 0 1 255 1"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0.1"), QStringLiteral("0.9"), QStringLiteral("0.2"), QStringLiteral("10")},
        {QStringLiteral("CT-Bones"),
         QStringLiteral("20 -1000 0.3 0.3 1 -488 0.3 1 0.3 463.28 1 0 0 659.15 1 0.912535 0.0374849 953 1 0.3 0.3"),
         QStringLiteral("8 -1000 0 152.19 0 278.93 0.190476 952 0.2"),
         QStringLiteral("4 0 1 985.12 1"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0.2"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("1")},
        {QStringLiteral("CT-Cardiac"),
         QStringLiteral("24 -3024 0 0 0 -77.6875 0.54902 0.25098 0.14902 94.9518 0.882353 0.603922 0.290196 179.052 1 0.937033 0.954531 260.439 0.615686 0 0 3071 0.827451 0.658824 1"),
         QStringLiteral("12 -3024 0 -77.6875 0 94.9518 0.285714 179.052 0.553571 260.439 0.848214 3071 0.875"),
         QStringLiteral("4 0 1 255 1"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0.1"), QStringLiteral("0.9"), QStringLiteral("0.2"), QStringLiteral("10")},
        {QStringLiteral("CT-Cardiac2"),
         QStringLiteral("24 -3024 0 0 0 42.8964 0.54902 0.25098 0.14902 163.488 0.917647 0.639216 0.0588235 277.642 1 0.878431 0.623529 1587 1 1 1 3071 0.827451 0.658824 1"),
         QStringLiteral("12 -3024 0 42.8964 0 163.488 0.428571 277.642 0.776786 1587 0.754902 3071 0.754902"),
         QStringLiteral("4 0 1 255 1"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0.1"), QStringLiteral("0.9"), QStringLiteral("0.2"), QStringLiteral("10")},
        {QStringLiteral("CT-Cardiac3"),
         QStringLiteral("28 -3024 0 0 0 -86.9767 0 0.25098 1 45.3791 1 0 0 139.919 1 0.894893 0.894893 347.907 1 1 0.25098 1224.16 1 1 1 3071 0.827451 0.658824 1"),
         QStringLiteral("14 -3024 0 -86.9767 0 45.3791 0.169643 139.919 0.589286 347.907 0.607143 1224.16 0.607143 3071 0.616071"),
         QStringLiteral("4 0 1 255 1"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0.1"), QStringLiteral("0.9"), QStringLiteral("0.2"), QStringLiteral("10")},
        {QStringLiteral("CT-Chest-Contrast-Enhanced"),
         QStringLiteral("20 -3024 0 0 0 67.0106 0.54902 0.25098 0.14902 251.105 0.882353 0.603922 0.290196 439.291 1 0.937033 0.954531 3071 0.827451 0.658824 1"),
         QStringLiteral("10 -3024 0 67.0106 0 251.105 0.446429 439.291 0.625 3071 0.616071"),
         QStringLiteral("4 0 1 255 1"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0.1"), QStringLiteral("0.9"), QStringLiteral("0.2"), QStringLiteral("10")},
        {QStringLiteral("CT-Chest-Vessels"),
         QStringLiteral("20 -3024 0 0 0 -1278.35 0.54902 0.25098 0.14902 22.8277 0.882353 0.603922 0.290196 439.291 1 0.937033 0.954531 3071 0.827451 0.658824 1"),
         QStringLiteral("10 -3024 0 -1278.35 0 22.8277 0.428571 439.291 0.625 3071 0.616071"),
         QStringLiteral("4 0 1 255 1"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0.2"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("1")},
        {QStringLiteral("CT-Coronary-Arteries"),
         QStringLiteral("24 -2048 0 0 0 136.47 0 0 0 159.215 0.159804 0.159804 0.159804 318.43 0.764706 0.764706 0.764706 478.693 1 1 1 3661 1 1 1"),
         QStringLiteral("12 -2048 0 136.47 0 159.215 0.258929 318.43 0.571429 478.693 0.776786 3661 1"),
         QStringLiteral("4 0 1 255 1"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0.2"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("1")},
        {QStringLiteral("CT-Coronary-Arteries-2"),
         QStringLiteral("28 -2048 0 0 0 142.677 0 0 0 145.016 0.615686 0 0.0156863 192.174 0.909804 0.454902 0 217.24 0.972549 0.807843 0.611765 384.347 0.909804 0.909804 1 3661 1 1 1"),
         QStringLiteral("14 -2048 0 142.677 0 145.016 0.116071 192.174 0.5625 217.24 0.776786 384.347 0.830357 3661 0.830357"),
         QStringLiteral("4 0 1 255 1"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0.2"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("1")},
        {QStringLiteral("CT-Coronary-Arteries-3"),
         QStringLiteral("28 -2048 0 0 0 128.643 0 0 0 129.982 0.615686 0 0.0156863 173.636 0.909804 0.454902 0 255.884 0.886275 0.886275 0.886275 584.878 0.968627 0.968627 0.968627 3661 1 1 1"),
         QStringLiteral("14 -2048 0 128.643 0 129.982 0.0982143 173.636 0.669643 255.884 0.857143 584.878 0.866071 3661 1"),
         QStringLiteral("4 0 1 255 1"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0.1"), QStringLiteral("0.9"), QStringLiteral("0.2"), QStringLiteral("10")},
        {QStringLiteral("CT-Cropped-Volume-Bone"),
         QStringLiteral("20 -2048 0 0 0 -451 0 0 0 -450 0.0556356 0.0556356 0.0556356 1050 1 1 1 3661 1 1 1"),
         QStringLiteral("10 -2048 0 -451 0 -450 1 1050 1 3661 1"),
         QStringLiteral("4 0 1 255 1"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0.2"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("1")},
        {QStringLiteral("CT-Fat"),
         QStringLiteral("36 -1000 0.3 0.3 1 -497.5 0.3 1 0.3 -99 0 0 1 -76.946 0 1 0 -65.481 0.835431 0.888889 0.0165387 83.89 1 0 0 463.28 1 0 0 659.15 1 0.912535 0.0374849 2952 1 0.300267 0.299886"),
         QStringLiteral("14 -1000 0 -100 0 -99 0.15 -60 0.15 -59 0 101.2 0 952 0"),
         QStringLiteral("6 0 1 985.12 1 988 1"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0.2"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("1")},
        {QStringLiteral("CT-Liver-Vasculature"),
         QStringLiteral("28 -2048 0 0 0 149.113 0 0 0 157.884 0.501961 0.25098 0 339.96 0.695386 0.59603 0.36886 388.526 0.854902 0.85098 0.827451 1197.95 1 1 1 3661 1 1 1"),
         QStringLiteral("14 -2048 0 149.113 0 157.884 0.482143 339.96 0.660714 388.526 0.830357 1197.95 0.839286 3661 0.848214"),
         QStringLiteral("4 0 1 255 1"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0.2"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("1")},
        {QStringLiteral("CT-Lung"),
         QStringLiteral("24 -1000 0.3 0.3 1 -600 0 0 1 -530 0.134704 0.781726 0.0724558 -460 0.929244 1 0.109473 -400 0.888889 0.254949 0.0240258 2952 1 0.3 0.3"),
         QStringLiteral("12 -1000 0 -600 0 -599 0.15 -400 0.15 -399 0 2952 0"),
         QStringLiteral("6 0 1 985.12 1 988 1"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0.2"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("1")},
        {QStringLiteral("CT-MIP"),
         QStringLiteral("16 -3024 0 0 0 -637.62 1 1 1 700 1 1 1 3071 1 1 1"),
         QStringLiteral("8 -3024 0 -637.62 0 700 1 3071 1"),
         QStringLiteral("4 0 1 255 1"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0.1"), QStringLiteral("0.9"), QStringLiteral("0.2"), QStringLiteral("10")},
        {QStringLiteral("CT-Muscle"),
         QStringLiteral("20 -3024 0 0 0 -155.407 0.54902 0.25098 0.14902 217.641 0.882353 0.603922 0.290196 419.736 1 0.937033 0.954531 3071 0.827451 0.658824 1"),
         QStringLiteral("10 -3024 0 -155.407 0 217.641 0.676471 419.736 0.833333 3071 0.803922"),
         QStringLiteral("4 0 1 255 1"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0.1"), QStringLiteral("0.9"), QStringLiteral("0.2"), QStringLiteral("10")},
        {QStringLiteral("CT-Pulmonary-Arteries"),
         QStringLiteral("28 -2048 0 0 0 -568.625 0 0 0 -364.081 0.396078 0.301961 0.180392 -244.813 0.611765 0.352941 0.0705882 18.2775 0.843137 0.0156863 0.156863 447.798 0.752941 0.752941 0.752941 3592.73 1 1 1"),
         QStringLiteral("14 -2048 0 -568.625 0 -364.081 0.0714286 -244.813 0.401786 18.2775 0.607143 447.798 0.830357 3592.73 0.839286"),
         QStringLiteral("4 0 1 255 1"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0.2"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("1")},
        {QStringLiteral("CT-Soft-Tissue"),
         QStringLiteral("20 -2048 0 0 0 -167.01 0 0 0 -160 0.0556356 0.0556356 0.0556356 240 1 1 1 3661 1 1 1"),
         QStringLiteral("10 -2048 0 -167.01 0 -160 1 240 1 3661 1"),
         QStringLiteral("4 0 1 255 1"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0.2"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("1")},
        {QStringLiteral("CT-Air"),
         QStringLiteral("16 -3024 1 1 1 -900.0 0.2 1.0 1.0 -500.0 0.3 0.3 1.0 3071 0 0 0 "),
         QStringLiteral("8 -3024 0.705882 -900.0 0.715686 -500.0 0 3071 0"),
         QStringLiteral("4 0 1 255 1"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0.1"), QStringLiteral("0.9"), QStringLiteral("0.2"), QStringLiteral("10")},
        {QStringLiteral("MR-Angio"),
         QStringLiteral("24 -2048 0 0 0 151.354 0 0 0 158.279 0.74902 0.376471 0 190.112 1 0.866667 0.733333 200.873 0.937255 0.937255 0.937255 3661 1 1 1"),
         QStringLiteral("12 -2048 0 151.354 0 158.279 0.4375 190.112 0.580357 200.873 0.732143 3661 0.741071"),
         QStringLiteral("4 0 1 255 1"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0.2"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("1")},
        {QStringLiteral("MR-Default"),
         QStringLiteral("24 0 0 0 0 20 0.168627 0 0 40 0.403922 0.145098 0.0784314 120 0.780392 0.607843 0.380392 220 0.847059 0.835294 0.788235 1024 1 1 1"),
         QStringLiteral("12 0 0 20 0 40 0.15 120 0.3 220 0.375 1024 0.5"),
         QStringLiteral("4 0 1 255 1"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0.2"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("1")},
        {QStringLiteral("MR-MIP"),
         QStringLiteral("16 0 1 1 1 98.3725 1 1 1 416.637 1 1 1 2800 1 1 1"),
         QStringLiteral("8 0 0 98.3725 0 416.637 1 2800 1"),
         QStringLiteral("4 0 1 255 1"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0.2"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("1")},
        {QStringLiteral("MR-T2-Brain"),
         QStringLiteral("16 0 0 0 0 98.7223 0.956863 0.839216 0.192157 412.406 0 0.592157 0.807843 641 1 1 1"),
         QStringLiteral("10 0 0 36.05 0 218.302 0.171429 412.406 1 641 1"),
         QStringLiteral("4 0 1 160.25 1"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0.3"), QStringLiteral("0.6"), QStringLiteral("0.5"), QStringLiteral("40")},
        {QStringLiteral("DTI-FA-Brain"),
         QStringLiteral("28 0 1 0 0 0 1 0 0 0.24974 0.4941 1 0 0.49949 0 0.9882 1 0.7492 0.51764 0 1 0.9950 1 0 0 0.9950 1 0 0"),
         QStringLiteral("16 0 0 0 0 0.3501 0.0158 0.49379 0.7619 0.6419 1 0.9920 1 0.9950 0 0.9950 0"),
         QStringLiteral("4 0 1 0.9950 1"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0.3"), QStringLiteral("0.9"), QStringLiteral("0.5"), QStringLiteral("40")},
    };
}

// Names come in table order, and setPreset accepts each one.
QStringList VolumeViewport3D::availablePresetNames()
{
    QStringList names;
    for (const VolumeRenderingPreset& preset : volumeRenderingPresets()) names.append(preset.name);
    return names;
}

// Splits on ASCII whitespace and reads each token with std::from_chars, which uses no locale and
// accepts no leading '+'. Parsing stops at the first token that is not wholly a number and keeps
// what came before it: "3 1.5 x 2" gives 3 and 1.5. Trailing blanks, as in one preset's colour
// list, are skipped.
std::vector<double> VolumeViewport3D::parsePresetNumberList(const QString& text)
{
    std::vector<double> values;
    // from_chars reads bytes, so the text is converted to UTF-8 first; a non-ASCII character can
    // only be part of a token that fails.
    const QByteArray utf8 = text.toUtf8();
    const char* cursor = utf8.constData();
    const char* const end = cursor + utf8.size();
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (cursor < end) {
        while (cursor < end && isSpace(*cursor)) ++cursor;
        if (cursor == end) break;
        const char* tokenEnd = cursor;
        while (tokenEnd < end && !isSpace(*tokenEnd)) ++tokenEnd;
        double value = 0.0;
        const auto result = std::from_chars(cursor, tokenEnd, value);
        // A partly numeric token such as "2x" also ends the list, because the parse must reach the
        // end of the token.
        if (result.ec != std::errc() || result.ptr != tokenEnd) break;
        values.push_back(value);
        cursor = tokenEnd;
    }
    return values;
}

// Fills component 0 of the volume's property. A null volume or property, or fewer than four colour
// values, returns before anything is changed, so a bad colour list leaves the previous preset in
// place.
void VolumeViewport3D::applyPresetToVolumeProperty(vtkVolume* volume, const VolumeRenderingPreset& preset)
{
    if (!volume) return;
    vtkVolumeProperty* property = volume->GetProperty();
    if (!property) return;

    const std::vector<double> colour = presetValues(preset.colorTransfer);
    if (colour.size() < 4) return;
    auto colourFunction = vtkSmartPointer<vtkColorTransferFunction>::New();
    // Values are read as scalar, red, green and blue in groups of four, and a trailing group of
    // fewer than four is dropped. Example: "8 0 0 0 0 100 1 1 1" gives two points, black at 0 and
    // white at 100.
    for (size_t i = 0; i + 3 < colour.size(); i += 4) {
        colourFunction->AddRGBPoint(colour[i], colour[i + 1], colour[i + 2], colour[i + 3]);
    }

    const std::vector<double> opacity = presetValues(preset.scalarOpacity);
    auto opacityFunction = vtkSmartPointer<vtkPiecewiseFunction>::New();
    // Values are read as scalar and opacity pairs. An odd last value is dropped, and an empty list
    // leaves the function with no points.
    for (size_t i = 0; i + 1 < opacity.size(); i += 2) opacityFunction->AddPoint(opacity[i], opacity[i + 1]);

    const std::vector<double> gradient = presetValues(preset.gradientOpacity);
    auto gradientFunction = vtkSmartPointer<vtkPiecewiseFunction>::New();
    // Only the first two gradient pairs are used, and with fewer than four values the function
    // stays empty. "6 0 1 985.12 1 988 1" keeps (0, 1) and (985.12, 1) and drops (988, 1).
    if (gradient.size() >= 4) {
        gradientFunction->AddPoint(gradient[0], gradient[1]);
        gradientFunction->AddPoint(gradient[2], gradient[3]);
    }

    // With one independent component, the functions set on index 0 drive the whole volume.
    property->SetIndependentComponents(1);
    property->SetColor(0, colourFunction);
    property->SetScalarOpacity(0, opacityFunction);
    property->SetGradientOpacity(0, gradientFunction);
    // Each preset applied here turns gradient opacity on, so it scales opacity together with the
    // scalar function.
    property->SetDisableGradientOpacity(0, 0);
    // Only "1" switches to linear interpolation; any other value leaves the property's
    // interpolation as it was.
    if (preset.interpolation == QLatin1String("1")) property->SetInterpolationTypeToLinear();
    // Shading is on only for the exact text "1".
    property->SetShade(0, preset.shade == QLatin1String("1") ? 1 : 0);
    property->SetAmbient(0, lightingValue(preset.ambient));
    property->SetDiffuse(0, lightingValue(preset.diffuse));
    property->SetSpecular(0, lightingValue(preset.specular));
    property->SetSpecularPower(0, lightingValue(preset.specularPower));
    // Marks the property as modified so that VTK takes up the new settings on the next render.
    property->Modified();
}

// An unknown name is ignored and nothing is rendered. A known preset is applied to volumeActor_
// and rendered; if there is no volume actor yet, applyPresetToVolumeProperty returns at once and
// only the render runs.
void VolumeViewport3D::setPreset(const QString& name)
{
    if (deferToOwnThread([this, name] { setPreset(name); })) return;
    for (const VolumeRenderingPreset& preset : volumeRenderingPresets()) {
        if (preset.name != name) continue;
        applyPresetToVolumeProperty(volumeActor_, preset);
        render();
        return;
    }
}

// Needs both the volume actor and the image data. It sets the scalar opacity unit distance to half
// the mean absolute spacing, then applies the default preset without rendering. Example: spacing
// 0.5, 0.5 and 2 gives (0.5 + 0.5 + 2) / 6 = 0.5.
void VolumeViewport3D::applyDefaultPreset()
{
    if (!volumeActor_ || !imageData_) return;
    if (vtkVolumeProperty* property = volumeActor_->GetProperty()) {
        double spacing[3] = {1.0, 1.0, 1.0};
        imageData_->GetSpacing(spacing);
        property->SetScalarOpacityUnitDistance(
            0, std::max((std::abs(spacing[0]) + std::abs(spacing[1]) + std::abs(spacing[2])) / 6.0, 1e-6));
    }
    const QList<VolumeRenderingPreset> presets = volumeRenderingPresets();
    // Points into the local copy of the list, which lives until the function returns; the fixed
    // table is never empty, so first() always has an entry.
    const VolumeRenderingPreset* chosen = &presets.first();
    for (const VolumeRenderingPreset& preset : presets) {
        if (preset.name == kDefaultPresetName) {
            chosen = &preset;
            break;
        }
    }
    applyPresetToVolumeProperty(volumeActor_, *chosen);
}

} // namespace render::core
