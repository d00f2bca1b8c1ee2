/*
 * Tests VolumeViewport3D's built-in volume-rendering presets: the order and uniqueness of the name
 * table, the number-list parser, how applyPresetToVolumeProperty turns a preset's strings into
 * colour, opacity, gradient and lighting settings, and how setPreset matches names on a viewport
 * loaded from the image volume cache. Two helpers find a preset by name and read
 * piecewise-function nodes as (x, value) pairs.
 */
#include "render/cache/IImageVolumeCache.h"
#include "render/core/volume3d/VolumeViewport3D.h"

#include <gtest/gtest.h>

#include <QSet>

#include <map>

#include <vtkColorTransferFunction.h>
#include <vtkImageData.h>
#include <vtkPiecewiseFunction.h>
#include <vtkSmartPointer.h>
#include <vtkVolume.h>
#include <vtkVolumeProperty.h>

using render::core::VolumeViewport3D;
using Preset = VolumeViewport3D::VolumeRenderingPreset;

namespace {

// A missing name records a non-fatal failure and returns a default-built preset, so the calling
// test keeps running.
Preset findPreset(const QString& name)
{
    for (const Preset& preset : VolumeViewport3D::volumeRenderingPresets()) {
        if (preset.name == name) return preset;
    }
    ADD_FAILURE() << "no preset " << name.toStdString();
    return {};
}

// A null function yields an empty list. GetNodeValue fills x, value, midpoint and sharpness, and
// only the first two are kept.
std::vector<std::array<double, 2>> pieceNodes(vtkPiecewiseFunction* f)
{
    std::vector<std::array<double, 2>> nodes;
    for (int i = 0; f && i < f->GetSize(); ++i) {
        double node[4];
        f->GetNodeValue(i, node);
        nodes.push_back({node[0], node[1]});
    }
    return nodes;
}

} // namespace

// Besides the count and a few fixed positions, the QSet check fails if any name appears twice,
// since duplicates would shrink the set below 26.
TEST(VolumePreset, TableListsTwentySixUniqueNamesInOrder)
{
    const QStringList names = VolumeViewport3D::availablePresetNames();
    ASSERT_EQ(names.size(), 26);
    EXPECT_EQ(names.first(), QStringLiteral("CT-AAA"));
    EXPECT_EQ(names.at(2), QStringLiteral("CT-Bone"));
    EXPECT_EQ(names.at(13), QStringLiteral("CT-Fat"));
    EXPECT_EQ(names.at(20), QStringLiteral("CT-Air"));
    EXPECT_EQ(names.last(), QStringLiteral("DTI-FA-Brain"));
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 26);
}

// Parsing stops at the first token that is not wholly a number. "2,5" ends "1 2,5 3" after {1},
// and a leading "abc" gives an empty list even though a number follows.
TEST(VolumePreset, ParsesWhitespaceSeparatedNumbersUpToTheFirstBadToken)
{
    struct Case {
        const char* text;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"4 0 1 255 1", {4, 0, 1, 255, 1}},
        {"  -3024\t0.5\n1e3  ", {-3024, 0.5, 1000}},
        {"8 1 2 x 3", {8, 1, 2}},
        {"1 2,5 3", {1}},
        {"abc 1", {}},
        {"6 0 1 985.12 1 988 1", {6, 0, 1, 985.12, 1, 988, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VolumeViewport3D::parsePresetNumberList(QString::fromUtf8(c.text)), c.expected) << c.text;
    }
    // The trailing blank of "CT-Air" is no number.
    EXPECT_EQ(VolumeViewport3D::parsePresetNumberList(findPreset(QStringLiteral("CT-Air")).colorTransfer).size(), 17u);
}

// Every preset text is complete (its leading count matches) and lands in the property as
// described: points, gradient opacity in effect, linear interpolation, shading and lighting.
TEST(VolumePreset, EveryPresetFillsTheVolumeProperty)
{
    // Exactly these presets are expected to leave shading off; every other preset must turn it on.
    const QSet<QString> unshaded{"CT-Coronary-Arteries", "CT-Cropped-Volume-Bone", "CT-Fat",
                                 "CT-Liver-Vasculature", "CT-Soft-Tissue",        "MR-MIP"};
    for (const Preset& preset : VolumeViewport3D::volumeRenderingPresets()) {
        SCOPED_TRACE(preset.name.toStdString());
        const std::vector<double> colour = VolumeViewport3D::parsePresetNumberList(preset.colorTransfer);
        const std::vector<double> opacity = VolumeViewport3D::parsePresetNumberList(preset.scalarOpacity);
        const std::vector<double> gradient = VolumeViewport3D::parsePresetNumberList(preset.gradientOpacity);
        // The first number of each list is the count of the numbers after it, e.g. "4 0 1 255 1"
        // parses to five entries whose front is 4.
        for (const std::vector<double>* list : {&colour, &opacity, &gradient}) {
            ASSERT_FALSE(list->empty());
            EXPECT_EQ(list->front(), static_cast<double>(list->size() - 1));
        }
        // Colour points come as (x, r, g, b) quadruples and opacity points as (x, value) pairs
        // after the count.
        ASSERT_EQ((colour.size() - 1) % 4, 0u);
        ASSERT_EQ((opacity.size() - 1) % 2, 0u);

        auto volume = vtkSmartPointer<vtkVolume>::New();
        VolumeViewport3D::applyPresetToVolumeProperty(volume, preset);
        vtkVolumeProperty* property = volume->GetProperty();

        // Points are sorted by value; a repeated value keeps the later point ("DTI-FA-Brain").
        std::map<double, std::array<double, 3>> expectedColour;
        // The map orders points by x, and a later point with the same x overwrites the earlier
        // one. The i + 3 < size bound skips a trailing partial quadruple.
        for (size_t i = 1; i + 3 < colour.size(); i += 4) expectedColour[colour[i]] = {colour[i + 1], colour[i + 2], colour[i + 3]};
        vtkColorTransferFunction* ctf = property->GetRGBTransferFunction(0);
        ASSERT_EQ(ctf->GetSize(), static_cast<int>(expectedColour.size()));
        int index = 0;
        for (const auto& [x, rgb] : expectedColour) {
            double node[6];
            // A colour node holds x, r, g, b, midpoint and sharpness, hence six doubles.
            ctf->GetNodeValue(index++, node);
            EXPECT_DOUBLE_EQ(node[0], x);
            for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(node[1 + k], rgb[k]);
        }
        std::map<double, double> expectedOpacity;
        for (size_t i = 1; i + 1 < opacity.size(); i += 2) expectedOpacity[opacity[i]] = opacity[i + 1];
        const auto opacityNodes = pieceNodes(property->GetScalarOpacity(0));
        ASSERT_EQ(opacityNodes.size(), expectedOpacity.size());
        index = 0;
        for (const auto& [x, value] : expectedOpacity) {
            EXPECT_DOUBLE_EQ(opacityNodes[index][0], x);
            EXPECT_DOUBLE_EQ(opacityNodes[index][1], value);
            ++index;
        }
        // The gradient function must hold exactly two nodes, placed at the x of the first and
        // second gradient points (entries 1 and 3 of the list).
        const auto gradientNodes = pieceNodes(property->GetGradientOpacity(0));
        ASSERT_EQ(gradientNodes.size(), 2u);
        EXPECT_DOUBLE_EQ(gradientNodes[0][0], gradient[1]);
        EXPECT_DOUBLE_EQ(gradientNodes[1][0], gradient[3]);
        EXPECT_FALSE(property->GetDisableGradientOpacity(0));
        EXPECT_TRUE(property->GetIndependentComponents());
        EXPECT_EQ(property->GetInterpolationType(), VTK_LINEAR_INTERPOLATION);
        // Shading is off exactly when the preset is in the unshaded set.
        EXPECT_EQ(property->GetShade(0) == 0, unshaded.contains(preset.name));
        EXPECT_DOUBLE_EQ(property->GetAmbient(0), preset.ambient.toDouble());
        EXPECT_DOUBLE_EQ(property->GetDiffuse(0), preset.diffuse.toDouble());
        EXPECT_DOUBLE_EQ(property->GetSpecular(0), preset.specular.toDouble());
        EXPECT_DOUBLE_EQ(property->GetSpecularPower(0), preset.specularPower.toDouble());
    }
}

// For these two presets, the gradient function holds (0, 1) and (985.12, 1) and no further nodes.
TEST(VolumePreset, FatAndLungUseOnlyTheFirstTwoGradientPoints)
{
    for (const char* name : {"CT-Fat", "CT-Lung"}) {
        SCOPED_TRACE(name);
        auto volume = vtkSmartPointer<vtkVolume>::New();
        VolumeViewport3D::applyPresetToVolumeProperty(volume, findPreset(QString::fromLatin1(name)));
        const auto nodes = pieceNodes(volume->GetProperty()->GetGradientOpacity(0));
        ASSERT_EQ(nodes.size(), 2u);
        EXPECT_DOUBLE_EQ(nodes[0][0], 0.0);
        EXPECT_DOUBLE_EQ(nodes[0][1], 1.0);
        EXPECT_DOUBLE_EQ(nodes[1][0], 985.12);
        EXPECT_DOUBLE_EQ(nodes[1][1], 1.0);
    }
}

TEST(VolumePreset, IncompleteOrOddTextsAreHandledQuietly)
{
    // Fewer than one colour point: the property is not touched at all.
    auto volume = vtkSmartPointer<vtkVolume>::New();
    // Applying CT-Bone first gives a known property state to compare against.
    VolumeViewport3D::applyPresetToVolumeProperty(volume, findPreset(QStringLiteral("CT-Bone")));
    vtkVolumeProperty* property = volume->GetProperty();
    vtkColorTransferFunction* before = property->GetRGBTransferFunction(0);
    // An unchanged modification time shows that no setter ran on the property.
    const vtkMTimeType stamp = property->GetMTime();
    Preset broken = findPreset(QStringLiteral("CT-MIP"));
    // "4 0 1 1" has only three numbers after its count, short of one whole (x, r, g, b) point.
    broken.colorTransfer = QStringLiteral("4 0 1 1");
    VolumeViewport3D::applyPresetToVolumeProperty(volume, broken);
    EXPECT_EQ(property->GetRGBTransferFunction(0), before);
    EXPECT_EQ(property->GetMTime(), stamp);
    EXPECT_TRUE(property->GetShade(0)); // "CT-Bone" shades, "CT-MIP" would too; nothing changed

    // Partial trailing entries are dropped; unreadable lighting values become 0; a short
    // gradient list gives an empty function; shade and interpolation other than "1".
    Preset odd;
    odd.name = QStringLiteral("odd");
    // After the count come (0, 0, 0, 0) and (100, 1, 1, 1); the lone 200 is dropped, leaving two
    // colour nodes.
    odd.colorTransfer = QStringLiteral("9 0 0 0 0 100 1 1 1 200");
    // The pairs (0, 0) and (100, 1) are kept and the trailing 7 is dropped.
    odd.scalarOpacity = QStringLiteral("5 0 0 100 1 7");
    // A single gradient point is too few, so the gradient function ends up with no nodes.
    odd.gradientOpacity = QStringLiteral("2 0 1");
    odd.interpolation = QStringLiteral("0");
    // Shade is on and interpolation linear only for "1", so "yes" turns shading off and "0" gives
    // nearest interpolation.
    odd.shade = QStringLiteral("yes");
    odd.ambient = QStringLiteral("abc");
    odd.diffuse = QStringLiteral("0.5");
    odd.specular = QString();
    odd.specularPower = QStringLiteral("12x");
    auto fresh = vtkSmartPointer<vtkVolume>::New();
    VolumeViewport3D::applyPresetToVolumeProperty(fresh, odd);
    vtkVolumeProperty* p = fresh->GetProperty();
    EXPECT_EQ(p->GetRGBTransferFunction(0)->GetSize(), 2);
    EXPECT_EQ(p->GetScalarOpacity(0)->GetSize(), 2);
    EXPECT_EQ(p->GetGradientOpacity(0)->GetSize(), 0);
    EXPECT_EQ(p->GetInterpolationType(), VTK_NEAREST_INTERPOLATION);
    EXPECT_FALSE(p->GetShade(0));
    EXPECT_DOUBLE_EQ(p->GetAmbient(0), 0.0);
    EXPECT_DOUBLE_EQ(p->GetDiffuse(0), 0.5);
    EXPECT_DOUBLE_EQ(p->GetSpecular(0), 0.0);
    EXPECT_DOUBLE_EQ(p->GetSpecularPower(0), 0.0);

    // No prop: nothing happens.
    VolumeViewport3D::applyPresetToVolumeProperty(nullptr, findPreset(QStringLiteral("CT-AAA")));
}

TEST(VolumePreset, SetPresetMatchesNamesExactly)
{
    // An 8 x 8 x 8 short image is put into the shared cache under this id so setVolumes can find
    // it.
    auto image = vtkSmartPointer<vtkImageData>::New();
    image->SetDimensions(8, 8, 8);
    image->AllocateScalars(VTK_SHORT, 1);
    render::cache::IImageVolume volume;
    volume.volumeId = QStringLiteral("preset:exact");
    volume.imageData = image;
    render::cache::IImageVolumeCache::instance()->putVolume(volume);

    VolumeViewport3D viewport(QStringLiteral("preset-exact"));
    viewport.setPreset(QStringLiteral("CT-Bone")); // no volume prop yet: nothing to do
    // Once the volume is loaded, the colour function has six nodes; its pointer is kept to show
    // that later mismatched names leave the same object in place.
    viewport.setVolumes({render::cache::VolumeInput{volume.volumeId}});
    vtkVolumeProperty* property = viewport.volumeActor()->GetProperty();
    vtkColorTransferFunction* aaa = property->GetRGBTransferFunction(0);
    EXPECT_EQ(aaa->GetSize(), 6);

    // Names are matched exactly: a lower-case variant and one with a trailing blank both leave the
    // property unchanged.
    viewport.setPreset(QStringLiteral("ct-bone"));
    viewport.setPreset(QStringLiteral("CT-Bone "));
    EXPECT_EQ(property->GetRGBTransferFunction(0), aaa);

    // The exact name replaces the functions, giving four colour nodes and four opacity nodes.
    viewport.setPreset(QStringLiteral("CT-Bone"));
    EXPECT_EQ(property->GetRGBTransferFunction(0)->GetSize(), 4);
    EXPECT_EQ(property->GetScalarOpacity(0)->GetSize(), 4);
}
